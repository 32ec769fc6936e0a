/*
 * Plays an animated GIF inside a page object by driving a QMovie that reads from a buffer held in
 * memory. Page messages and visibility changes decide when the picture is loaded: RefreshImage
 * reads the bytes, builds the movie and may hand over to Play, and ClearGIF drops it all again.
 * The movie reports its frames to FrameChanged, which repaints and counts loops. FPlaying says
 * that playback is wanted and outlives a reload, while FAnimating says that it is going on now.
 * The movie has to be destroyed before the buffer it reads from.
 */
#include "objects/VelAnimator.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Bigger files are not read into memory for a moving picture.
constexpr qint64 MaxGIFBytes = 64 * 1024 * 1024;

bool ApplyAnimatorKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    // The cast holds because this function is registered together with a predicate that accepts
    // TVelloraAnimator objects alone.
    auto& a = static_cast<TVelloraAnimator&>(Obj);
    switch (Rec.Code) {
    case kwFILENAME: a.SetImageFile(Rec.Value); break;
    case kwOBJACTION: a.SetClickAction(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwOBJENTERACTION: a.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: a.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJDONEACTION: a.DoneAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwAUTOSTART: a.AutoStart = Rec.BoolValue; break;
    case kwAUTOREWIND: a.AutoRewind = Rec.BoolValue; break;
    case kwAUTOSIZE: a.SetAutoSizing(Rec.BoolValue); break;
    case kwLOOPTIMES: a.LoopCount = Rec.IntValue; break;
    default: return false;
    }
    return true;
}

const bool AnimatorKeysRegistered = [] {
    RegisterPubClassKeys(
        10, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraAnimator*>(&Obj) != nullptr; },
        ApplyAnimatorKey);
    return true;
}();

} // namespace

TVelloraAnimator::TVelloraAnimator(QWidget* AOwner) : TVelloraObj(AOwner)
{
    setMouseTracking(true);
}

TVelloraAnimator::~TVelloraAnimator()
{
    StopPainting(false);
    // FMovie is declared before FBuffer, so left to the members' own destruction it would outlive
    // the buffer it reads from.
    FMovie.reset();
}

// Full rewinds to frame 0 and ends the playback. Otherwise the movie is just paused, and FPlaying
// and FLastFrame stay as they are, so a reload can tell that playback was wanted.
void TVelloraAnimator::StopPainting(bool Full)
{
    if (!HasGIF())
        return;
    if (Full)
        FLastFrame = 0;
    const bool wasAnimating = FAnimating;
    // Cleared before the movie is touched: jumpToFrame can emit frameChanged, and in a GIF of one
    // frame, frame 0 is also the last one and would count as a finished loop.
    FAnimating = false;
    FMovie->setPaused(true);
    if (Full) {
        FMovie->stop();
        FMovie->jumpToFrame(0);
        if (wasAnimating)
            update();
        FPlaying = false;
    }
}

void TVelloraAnimator::Play(qint32 Count)
{
    if (!HasGIF())
        return;
    // Read before StopPainting, which pauses a running movie and would make it look frozen.
    const bool frozen = FMovie->state() == QMovie::Paused && FLastFrame > 0;
    StopPainting(false);
    // The count is kept in the public LoopCount, so a later start by page entry or reload uses it
    // too: Play(-3) leaves 3.
    LoopCount = Count < 0 ? -Count : Count;
    FNumLoops = 0;
    FAnimating = true;
    // A frozen playback goes on from the frame where it stopped.
    if (frozen && FLastFrame < FMovie->frameCount() - 1)
        FMovie->setPaused(false);
    else if (FMovie->state() == QMovie::Paused)
        FMovie->setPaused(false);
    else
        FMovie->start();
    FLastFrame = 0;
    FPlaying = true;
}

// Counts a loop each time the last frame comes up. With 5 frames and LoopCount 2, the first frame
// 4 raises FNumLoops to 1 and playback goes on; the second raises it to 2 and ends it. LoopCount
// 0, or a frame count the movie can't tell, never ends here.
void TVelloraAnimator::FrameChanged(int Frame)
{
    update();
    const int last = FMovie->frameCount() - 1;
    if (!FAnimating || LoopCount <= 0 || last < 0 || Frame != last)
        return;
    if (++FNumLoops < LoopCount)
        return;
    FAnimating = false;
    FPlaying = false;
    FLastFrame = 0;
    FMovie->setPaused(true);
    if (AutoRewind) {
        FMovie->stop();
        FMovie->jumpToFrame(0);
    }
    // The script runs last, when flags and movie already show a finished playback.
    RunAction(DoneAction, 7, 0);
}

void TVelloraAnimator::Stop()
{
    if (AutoRewind) {
        StopPainting(true);
        return;
    }
    if (!HasGIF())
        return;
    // The frame number is what lets Play recognise a frozen playback; with AutoRewind it is reset
    // to 0 instead.
    FLastFrame = FMovie->currentFrameNumber();
    FAnimating = false;
    FMovie->setPaused(true);
    FPlaying = false;
}

void TVelloraAnimator::ClearGIF()
{
    // FPlaying survives this, so RefreshImage can resume a playback that was going on when the
    // picture was dropped.
    StopPainting(false);
    FMovie.reset();
    FBuffer.close();
    FData.clear();
    update();
}

// Loads the picture anew, but just while the page is shown and the object visible; at other times
// the stored name waits for page entry or VisibleChanged.
void TVelloraAnimator::RefreshImage()
{
    if (!FShowing || !VisibleState())
        return;
    StopPainting(false);
    FLastFrame = 0;
    FPopulatedFile = ExpandFileParam(FImageFile);
    StripLiteralMark(FPopulatedFile);
    FMovie.reset();
    FBuffer.close();
    FData.clear();
    std::shared_ptr<QBuffer> entry;
    qint64 size = 0;
    // The stream call's own result is dropped by the comma; a non-null entry and a size above 0
    // decide. Otherwise the file is read from disk, up to MaxGIFBytes.
    if (LibraryOpen() && FindLibraryFile(FPopulatedFile) && (LibraryFileToIStream(FPopulatedFile, entry, size), entry)
        && size > 0) {
        FData = entry->data();
    } else {
        QByteArray bytes;
        if (RegularFile::ReadAll(NativePath::ToNative(FPopulatedFile), MaxGIFBytes, bytes) == RegularFile::TReadStatus::Ok)
            FData = bytes;
    }
    // A file that can't be read, or is too big, leaves the object without a picture, as the old
    // one is already gone.
    if (FData.isEmpty()) {
        update();
        return;
    }
    FBuffer.setData(FData);
    FBuffer.open(QIODevice::ReadOnly);
    FMovie = std::make_unique<QMovie>(&FBuffer, QByteArray("gif"));
    FMovie->setCacheMode(QMovie::CacheNone);
    if (!FMovie->isValid()) {
        FMovie.reset();
        update();
        return;
    }
    connect(FMovie.get(), &QMovie::frameChanged, this, &TVelloraAnimator::FrameChanged);
    // A GIF that plays only once by itself keeps going for as long as we play it.
    connect(FMovie.get(), &QMovie::finished, this, [this] {
        if (FAnimating && FMovie)
            FMovie->start();
    });
    // Decodes the first frame, which gives ApplySize its measurements and Paint an image even when
    // nothing plays.
    FMovie->jumpToFrame(0);
    if (FAutoSizing)
        ApplySize();
    if (FPlaying || AutoStart)
        Play(LoopCount);
    else
        update();
}

void TVelloraAnimator::ApplySize()
{
    if (!HasGIF())
        return;
    const QSize size = FMovie->frameRect().size().isEmpty() ? FMovie->currentImage().size() : FMovie->frameRect().size();
    if (size.isEmpty())
        return;
    // The border is added on both sides: a 100 x 80 picture with line width 2 makes the object 104
    // x 84.
    const QSize wanted(size.width() + 2 * LineWidth(), size.height() + 2 * LineWidth());
    // resizeEvent calls back into this method, so the comparison is what ends the recursion.
    if (this->size() != wanted)
        resize(wanted);
}

void TVelloraAnimator::SetImageFile(const QString& Value)
{
    if (Value == FImageFile)
        return;
    FImageFile = Value;
    // HearsVarChanges returns this flag, so it has to be set before VarListenersChanged is called.
    FFileIsVar = HasVariableRef(Value);
    VarListenersChanged();
    if (!Value.isEmpty()) {
        RefreshImage();
    } else {
        // ClearGIF alone would leave FPlaying set, and the next file would then start even without
        // AutoStart.
        StopPainting(true);
        ClearGIF();
    }
}

void TVelloraAnimator::SetAutoSizing(bool Value)
{
    FAutoSizing = Value;
    if (Value)
        ApplySize();
}

void TVelloraAnimator::SetClickAction(const QString& Value)
{
    FClickAction = Value;
    setCursor(Value.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void TVelloraAnimator::Paint(QPainter& Canvas)
{
    TVelloraObj::Paint(Canvas);
    if (HasGIF())
        Canvas.drawImage(LineWidth(), LineWidth(), FMovie->currentImage());
}

void TVelloraAnimator::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    if (FAutoSizing)
        ApplySize();
}

void TVelloraAnimator::mouseReleaseEvent(QMouseEvent* Event)
{
    // A press that is dragged off the object and released outside runs nothing.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        RunAction(FClickAction, 1, 0);
}

void TVelloraAnimator::enterEvent(QEnterEvent* Event)
{
    TVelloraObj::enterEvent(Event);
    // The flag makes the two scripts alternate: no second enter script runs before an exit. It
    // changes before the script is started.
    if (isEnabled() && !ObjectEventsSuppressed && !FMouseInControl) {
        FMouseInControl = true;
        RunAction(EnterAction, 3, 4);
    }
}

void TVelloraAnimator::leaveEvent(QEvent* Event)
{
    TVelloraObj::leaveEvent(Event);
    if (isEnabled() && !ObjectEventsSuppressed && FMouseInControl) {
        FMouseInControl = false;
        RunAction(ExitAction, 4, 4);
    }
}

void TVelloraAnimator::VisibleChanged()
{
    if (!FShowing)
        return;
    // Hidden, it holds no picture; shown again, it reloads and plays as on page entry.
    if (!VisibleState())
        ClearGIF();
    else if (!FImageFile.isEmpty())
        RefreshImage();
}

void TVelloraAnimator::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_PAGEENTER:
        // Has to come first, since RefreshImage returns at once while FShowing is false.
        FShowing = true;
        if (!FImageFile.isEmpty())
            RefreshImage();
        break;
    case WM_OBJ_PAGESHOWN:
        // RefreshImage has often started playback on page entry already; testing FAnimating keeps
        // it from starting over.
        if (Message.WParam.toInt() == 0 && VisibleState() && HasGIF() && (FPlaying || AutoStart) && !FAnimating)
            Play(LoopCount);
        break;
    case WM_OBJ_PAGELEAVE: {
        const bool playing = FPlaying;
        ClearGIF();
        // Playing survives the page change.
        FPlaying = playing;
        FShowing = false;
        break;
    }
    case WM_OBJ_VARCHANGED:
        // This is a substring test against the upper-cased file name, so a variable whose name is
        // part of a longer one also causes a reload.
        if (FFileIsVar && FImageFile.toUpper().contains(Message.WParam.toString()))
            RefreshImage();
        break;
    default:
        break;
    }
}
