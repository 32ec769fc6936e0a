/*
 * Plays one audio or video file inside a page object and keeps a tool bar, a track bar and a
 * script variable in step with it. Page messages drive its life: entering creates the device
 * control, showing opens the file, leaving frees both. Play starts a timer whose ticks copy the
 * device position to the track bar or, without one, to the variable; the device's notification
 * then ends in a loop or in the done script. FOpen and FPlaying gate nearly every step, and the
 * viewport's Busy flag follows FPlaying for files that have a display. Code that runs off the page
 * must expect a null FMediaPlayer.
 */
#include "objects/VelMediaPlayer.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/VelToolBar.h"
#include "objects/VelTrackBar.h"
#include "pictures/Cache.h"
#include "pictures/VL_ImageLib.h"
#include "platform/NativePath.h"
#include "platform/TextCompare.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

// Also the starting height of the track bar's thumb and track; the glyph itself is asked for 4
// pixels smaller, at 16.
constexpr int ButtonSize = 20;

// Returns false for a code it does not know, and true for a known one even when its value was
// ignored.
bool ApplyMediaPlayerKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    // The cast is unchecked, so Obj must be a media player; the predicate registered together with
    // this function tests exactly that.
    auto& m = static_cast<TVelloraMediaPlayer&>(Obj);
    switch (Rec.Code) {
    case kwFILENAME: m.SetFileName(Rec.Value); break;
    // The click script goes through a setter because the cursor depends on it; the other scripts
    // are plain fields.
    case kwOBJACTION: m.SetClickAction(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwVARNAME: m.SetVarName(Rec.Value); break;
    case kwOBJENTERACTION: m.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: m.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwPICTSTYLE:
        // Only the low byte counts; a mode that does not exist is ignored.
        if ((Rec.IntValue & 0xFF) <= pAuto)
            m.SetPaintMode(TPicturePaintModes(Rec.IntValue & 0xFF));
        break;
    case kwSHOWCONTROLS: m.SetShowControls(Rec.BoolValue); break;
    case kwLOOPPLAYBACK: m.Loop = Rec.BoolValue; break;
    case kwOBJDONEACTION: m.DoneAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJCANCELACTION: m.CancelAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJPLAYACTION: m.PlayAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return false;
    }
    return true;
}

// Initialising this constant does the registering when the program loads; the value itself carries
// nothing.
const bool MediaPlayerKeysRegistered = [] {
    RegisterPubClassKeys(
        15, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraMediaPlayer*>(&Obj) != nullptr; },
        ApplyMediaPlayerKey);
    return true;
}();

// A tool-bar button: its library picture (up, hot and down side by side) when the library
// holds it, else the style's glyph, drawn light on a dark bar so that it stays visible.
class TMediaToolButton : public QToolButton {
public:
    TMediaToolButton(QWidget* Parent, const QString& Picture, QStyle::StandardPixmap Glyph)
        : QToolButton(Parent), FGlyph(Glyph)
    {
        setAutoRaise(true);
        qint32 w = 0, h = 0;
        bool alpha = false;
        // A width below 3 would give a button 0 pixels wide. A picture of 90 by 30 holds three
        // states and makes a button of 30 by 30.
        if (GetImageInfo(Picture, w, h, alpha) && w >= 3 && h > 0) {
            FPicture = Picture;
            setFixedSize(w / 3, h);
        } else {
            setFixedSize(ButtonSize, ButtonSize);
        }
    }

    bool HasPicture() const { return !FPicture.isEmpty(); }

    // Fetches the glyph from the style anew on each call, so a white tint made for an earlier dark
    // fill does not stick when the fill turns light. Buttons with a picture ignore the fill.
    void SetGlyphBackground(const QColor& Fill)
    {
        if (HasPicture())
            return;
        QPixmap glyph = style()->standardIcon(FGlyph).pixmap(ButtonSize - 4);
        // qGray weighs the channels: pure red gives 87 and counts as dark, pure yellow gives 215
        // and counts as light.
        if (qGray(Fill.rgb()) < 128) {
            QPainter tint(&glyph);
            // SourceIn keeps the glyph's alpha and replaces its colour, so the shape stays and
            // only turns white.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(glyph.rect(), Qt::white);
        }
        setIcon(QIcon(glyph));
    }

protected:
    void paintEvent(QPaintEvent* Event) override
    {
        if (!HasPicture()) {
            QToolButton::paintEvent(Event);
            return;
        }
        TVLImageView* image = nullptr;
        QRegion mask;
        if (!PeekCachedImage(FPicture, image, clDefault, -1, -1, mask) || !image || image->BadImage())
            return;
        // A disabled button shows its up state.
        const int state = !isEnabled() ? 0 : isDown() ? 2 : underMouse() ? 1 : 0;
        // The whole strip is drawn shifted left by the state's number of button widths: on a
        // 30-pixel button the down state starts at -60, which brings the last third into view.
        QPainter painter(this);
        painter.setClipRect(rect());
        image->DrawToXY(painter, nullptr, -state * width(), 0, 255);
    }
    void enterEvent(QEnterEvent* Event) override
    {
        // The hot state is read from underMouse() while painting, so entering and leaving must
        // each ask for a repaint.
        QToolButton::enterEvent(Event);
        update();
    }
    void leaveEvent(QEvent* Event) override
    {
        QToolButton::leaveEvent(Event);
        update();
    }

private:
    QString FPicture;
    QStyle::StandardPixmap FGlyph;
};

} // namespace

// With WA_OpaquePaintEvent Qt does not clear the background first, so paintEvent has to cover the
// whole box itself unless video does.
TVelloraPntBox::TVelloraPntBox(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TVelloraPntBox::paintEvent(QPaintEvent*)
{
    // Runs before the fill because the player's handler refreshes Fill, which is used just below.
    if (OnPaint)
        OnPaint();
    // Video is drawn by the device's own view inside the box.
    if (Busy)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Fill);
}

// A click counts on release and only inside the box, so dragging out before letting go cancels it.
void TVelloraPntBox::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick)
        OnClick();
}

void TVelloraPntBox::enterEvent(QEnterEvent*)
{
    if (isEnabled() && !ObjectEventsSuppressed && OnMouseEnter)
        OnMouseEnter();
}

void TVelloraPntBox::leaveEvent(QEvent*)
{
    if (isEnabled() && !ObjectEventsSuppressed && OnMouseLeave)
        OnMouseLeave();
}

TVelloraMediaPlayer::TVelloraMediaPlayer(QWidget* AOwner, bool CreateMPObj) : TVelloraObj(AOwner)
{
    FViewPanel = new QWidget(this);
    FViewPort = new TVelloraPntBox(FViewPanel);
    FViewPort->OnPaint = [this] { PaintViewport(); };
    FViewPort->OnClick = [this] { RunAction(FClickAction, 1, 0); };
    // FMouseInside pairs the two scripts: the enter script cannot run again until a leave has been
    // handled, and the leave script needs an enter before it.
    FViewPort->OnMouseEnter = [this] {
        if (FMouseInside)
            return;
        FMouseInside = true;
        RunAction(EnterAction, 3, 4);
    };
    FViewPort->OnMouseLeave = [this] {
        if (!FMouseInside)
            return;
        FMouseInside = false;
        RunAction(ExitAction, 4, 4);
    };
    FLockTransparent = true;
    FillViewport();
    if (CreateMPObj)
        CreateMediaControl();
    LayoutVideo();
}

// The device has to go while the child widgets still exist, since Close writes to FViewPort;
// QWidget deletes the children later.
TVelloraMediaPlayer::~TVelloraMediaPlayer()
{
    FreeMediaControl();
}

// Does nothing when the device already exists, so it can be called again without losing an open
// file.
void TVelloraMediaPlayer::CreateMediaControl()
{
    if (FMediaPlayer)
        return;
    FMediaPlayer = new TMediaPlayer(this);
    // Going back to the start is left to PlayerNotify and Rewind, which also decide between
    // looping and the done script.
    FMediaPlayer->AutoRewind = false;
    FMediaPlayer->OnNotify = [this] { PlayerNotify(); };
    FMediaPlayer->OnButtonStateChange = [this] { UpdateButtons(); };
    FTimer = new QTimer(this);
    // The position is polled ten times a second, but only between Play and the next pause, rewind
    // or close.
    FTimer->setInterval(100);
    connect(FTimer, &QTimer::timeout, this, &TVelloraMediaPlayer::PollPosition);
    // With controls the track bar is handed the variable's name; without them the variable is
    // reset here directly.
    if (FShowControls)
        CreateToolBar();
    else if (!FVarName.isEmpty())
        SetVariable(FVarName, QStringLiteral("0"));
    LayoutVideo();
}

// Close comes first because it needs the live device. Every pointer is nulled afterwards, as the
// other methods test them to learn what exists.
void TVelloraMediaPlayer::FreeMediaControl()
{
    if (FMediaPlayer) {
        Close(false);
        delete FMediaPlayer;
        FMediaPlayer = nullptr;
        delete FTimer;
        FTimer = nullptr;
    }
    // Deleting the bar deletes its children too, so the track bar and button pointers are only
    // cleared, never deleted on their own.
    delete FToolBar;
    FToolBar = nullptr;
    FTrackBar = nullptr;
    FPlayBtn = FPauseBtn = FStopBtn = nullptr;
}

void TVelloraMediaPlayer::CreateToolBar()
{
    if (FToolBar)
        return;
    FToolBar = new QWidget(this);
    FToolBar->setObjectName(QStringLiteral("ToolBar"));
    FToolBar->setAutoFillBackground(true);
    FToolBar->setPalette(QPalette(ObjColor(FillColor())));
    int x = 0, maxHeight = 0;
    // Places each button to the right of the last and tracks the tallest. Buttons start disabled;
    // UpdateButtons enables them when the device reports its state.
    auto button = [&](const char* Picture, QStyle::StandardPixmap Icon, const std::function<void()>& Click) {
        auto* b = new TMediaToolButton(FToolBar, ToolBarImageName(QLatin1String(Picture)), Icon);
        b->setEnabled(false);
        b->setFocusPolicy(Qt::NoFocus);
        b->move(x, 0);
        x += b->width();
        maxHeight = qMax(maxHeight, b->height());
        connect(b, &QToolButton::clicked, this, [this, Click] {
            if (FMediaPlayer)
                Click();
        });
        return b;
    };
    // Passing true runs the play script; resuming from a pause and looping pass false so that it
    // is not repeated.
    FPlayBtn = button("MediaPlayerPlayBtn.png", QStyle::SP_MediaPlay, [this] { Play(true); });
    FPauseBtn = button("MediaPlayerPauseBtn.png", QStyle::SP_MediaPause, [this] { Pause(); });
    FStopBtn = button("MediaPlayerStopBtn.png", QStyle::SP_MediaStop, [this] { Stop(); });
    UpdateGlyphs();
    maxHeight += 6;
    FTrackBar = new TVelloraTrackBar(FToolBar);
    FTrackBar->SetFillColor(FillColor());
    FTrackBar->SetVarName(FVarName);
    FTrackBar->OnChange = [this](TVelloraTrackBar*) { TrackBarChange(); };
    FTrackBar->SetEnabledState(false);
    // The thumb and the track take their library pictures' heights; without them 20 pixels.
    qint32 w = 0, h = 0;
    bool alpha = false;
    int thumbHeight = ButtonSize, trackHeight = ButtonSize;
    // Set again on each build, since a track picture from an earlier build may have changed it. It
    // is the greatest width LayoutVideo gives the track bar.
    FTrackBarWidth = 100;
    if (const QString thumb = ToolBarImageName(QStringLiteral("MediaPlayerThumb.png")); GetImageInfo(thumb, w, h, alpha)) {
        thumbHeight = h + 4;
        FTrackBar->SetThumbImageFile(thumb);
    }
    if (const QString track = ToolBarImageName(QStringLiteral("MediaPlayerTrack.png")); GetImageInfo(track, w, h, alpha)) {
        trackHeight = h + 4;
        FTrackBar->SetTrackImageFile(track);
        FTrackBarWidth = w;
    }
    // Without any pictures the buttons are 20 high and the bar 26; the track bar starts at x 64
    // and is 16 high. With mid at 13, the buttons move to y 3 and the track bar to y 5.
    const int barHeight = qMax(thumbHeight, trackHeight);
    maxHeight = qMax(maxHeight, barHeight);
    FTrackBar->setGeometry(x + 4, 0, FTrackBarWidth, barHeight - 4);
    FToolBar->setFixedHeight(maxHeight);
    const int mid = maxHeight / 2;
    for (QToolButton* b : { FPlayBtn, FPauseBtn, FStopBtn })
        b->move(b->x(), mid - b->height() / 2);
    FTrackBar->move(FTrackBar->x(), mid - FTrackBar->height() / 2);
    FToolBar->show();
    FTrackBar->show();
    LayoutVideo();
}

// The downcast holds because CreateToolBar makes all three buttons as TMediaToolButton. Without a
// tool bar they are null and skipped.
void TVelloraMediaPlayer::UpdateGlyphs()
{
    for (QToolButton* b : { FPlayBtn, FPauseBtn, FStopBtn })
        if (b)
            static_cast<TMediaToolButton*>(b)->SetGlyphBackground(ObjColor(FillColor()));
}

// Places tool bar, panel, viewport and video in that order, each from the one before. It must run
// after any change to the size, border, paint mode, tool bar or open file.
void TVelloraMediaPlayer::LayoutVideo()
{
    const QRect client = AdjustClientRect(rect());
    QRect panel = client;
    if (FToolBar) {
        // QRect::bottom() is the last row inside, hence the + 1. In a client 200 high with a bar
        // of 26, the bar starts at row 174 and the panel ends at row 173.
        FToolBar->setGeometry(client.left(), client.bottom() + 1 - FToolBar->height(), client.width(), FToolBar->height());
        panel.setBottom(client.bottom() - FToolBar->height());
    }
    FViewPanel->setGeometry(panel);
    QRect view(QPoint(0, 0), panel.size());
    // Only pStretch lets the video fill the panel; other modes centre it, and pStretchAspect fits
    // it first. An unscaled video 600 wide in a panel of 400 starts at -100, and the panel cuts
    // off both sides.
    if (FOpen && FMediaPlayer && FMediaPlayer->HasVideo() && FMediaPlayer->Display() && FPaintMode != pStretch) {
        qint32 w = FVideoRect.width(), h = FVideoRect.height();
        if (FPaintMode == pStretchAspect)
            FitProportional(panel.width(), panel.height(), w, h);
        view = QRect(panel.width() / 2 - w / 2, panel.height() / 2 - h / 2, w, h);
    }
    FViewPort->setGeometry(view);
    // The display rectangle is in the viewport's own coordinates, so it is set after the viewport
    // has its new size.
    if (FOpen && FMediaPlayer && FMediaPlayer->Display())
        FMediaPlayer->SetDisplayRect(FViewPort->rect());
    // Shrinks with a narrow bar but never grows past the track width: starting at x 64 with a
    // limit of 100, a bar of 150 gives 82 and a bar of 300 gives 100.
    if (FTrackBar && FToolBar)
        FTrackBar->resize(qMax(0, qMin(FToolBar->width() - FTrackBar->x() - 4, FTrackBarWidth)), FTrackBar->height());
}

// Resolves the file name, opens the device and sets up display and track bar. It does not start
// playing. Failures end up in the last-error variable and are not thrown to the caller when they
// are EMCIDeviceError.
void TVelloraMediaPlayer::Open()
{
    if (!FMediaPlayer)
        return;
    // The old file is closed first. The viewport is repainted here only when no new file follows,
    // since the code below fills it when needed.
    if (FOpen)
        Close(FFileName.isEmpty());
    FIsWMVVideo = false;
    if (FFileName.isEmpty())
        return;
    // Override cursors stack, so each one set needs one restore. A return added between here and
    // the end would leave the wait cursor on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (FTrackBar)
        FTrackBar->hide();
    FPopulatedFile = ExpandFileParam(FFileName);
    const bool literal = StripLiteralMark(FPopulatedFile);
    QString element;
    // A name with the literal mark skips the library and is looked for on disk only. Other names
    // try the library first and fall back to the disk.
    if (!literal) {
        const LibraryFileUse use = GetLibraryFileForUse(FPopulatedFile, false);
        if (use.Result == 1 || use.Result == 2)
            element = use.Path;
    }
    if (element.isEmpty() && FileExistsPlain(FPopulatedFile))
        element = NativePath::ToNative(FPopulatedFile);
    if (!element.isEmpty()) {
        try {
            FMediaPlayer->FileName = element;
            // Size, length and position are read right after opening, so the open is made to wait
            // and asks for no notification.
            FMediaPlayer->SetNotify(false);
            FMediaPlayer->SetWait(true);
            FMediaPlayer->Open();
            // Must be set before LayoutVideo, which places the video only when FOpen is true. If
            // the open throws, it stays false and Play, Pause and Rewind do nothing.
            FOpen = true;
            if (FMediaPlayer->HasVideo()) {
                FVideoRect = QRect(QPoint(0, 0), FMediaPlayer->NaturalSize());
                if (FVideoRect.width() > 0 && FVideoRect.height() > 0) {
                    FIsWMVVideo = element.endsWith(QLatin1String(".wmv"), Qt::CaseInsensitive);
                    FMediaPlayer->SetDisplay(FViewPort);
                }
            }
            if (!FMediaPlayer->Display())
                FillViewport();
            LayoutVideo();
            FMediaPlayer->Frames = 1;
            if (FTrackBar) {
                FTrackBar->SetEnabledState(true);
                // The track bar works in 32 bits and gets a maximum of at least 1: a length of 0
                // becomes 1, and a longer one is cut to INT_MAX.
                FTrackBar->SetMaximum(qint32(qBound<qint64>(1, FMediaPlayer->Length(), qint64(INT_MAX))));
                FTrackBar->SetValue(qint32(FMediaPlayer->Position()));
                FTrackBar->update();
            } else if (!FVarName.isEmpty()) {
                SetPositionVar(FMediaPlayer->Position());
            }
            if (FIsWMVVideo)
                FMediaPlayer->Rewind();
            ClearLastErrorVar();
        } catch (const EMCIDeviceError& e) {
            FillViewport();
            SetLastErrorVar(FMediaPlayer->Error() ? FMediaPlayer->ErrorMessage() : e.Text());
        }
    } else {
        if (FTrackBar)
            FTrackBar->SetEnabledState(false);
        FillViewport();
        // A name that expands to nothing, as an empty variable may give, is not reported as an
        // error.
        if (!FPopulatedFile.isEmpty())
            SetLastErrorVar(IoErrorText(2));
    }
    if (FTrackBar)
        FTrackBar->show();
    QGuiApplication::restoreOverrideCursor();
}

void TVelloraMediaPlayer::Close(bool RedrawViewport)
{
    if (!FOpen)
        return;
    // Cleared before the rest, so a track bar change raised meanwhile finds the player closed and
    // does not seek.
    FOpen = false;
    if (FTrackBar) {
        FTrackBar->SetEnabledState(false);
        FTrackBar->update();
    }
    if (FTimer)
        FTimer->stop();
    if (FMediaPlayer) {
        if (FPlaying) {
            // The stop must have finished before the device is closed.
            FMediaPlayer->SetWait(true);
            FMediaPlayer->Stop();
        }
        FViewPort->Busy = false;
        FPlaying = false;
        FMediaPlayer->Close();
        FMediaPlayer->SetDisplay(nullptr);
        FMediaPlayer->FileName.clear();
    }
    FPlaying = false;
    FViewPort->Busy = false;
    if (RedrawViewport)
        FillViewport();
}

void TVelloraMediaPlayer::Play(bool DoPlayAction)
{
    if (!FOpen || !FMediaPlayer)
        return;
    // Both flags are set before the device starts, so anything it calls back already sees the
    // playing state; a failed start takes them back.
    FPlaying = true;
    FViewPort->Busy = FMediaPlayer->Display() != nullptr;
    // Play returns at once, and the end of the file arrives later through PlayerNotify.
    FMediaPlayer->SetNotify(true);
    FMediaPlayer->SetWait(false);
    FMediaPlayer->Play();
    if (FMediaPlayer->Error() != 0) {
        FPlaying = false;
        FViewPort->Busy = false;
    } else {
        FTimer->start();
        ReportSilentPlay();
    }
    if (DoPlayAction)
        RunAction(PlayAction, 14, 0);
}

// Works as a toggle: pauses a playing file, resumes a paused one through Play(false), and does
// nothing in other modes.
void TVelloraMediaPlayer::Pause()
{
    if (!FOpen || !FMediaPlayer)
        return;
    const TMPModes mode = FMediaPlayer->Mode();
    if (mode == mpPlaying) {
        FMediaPlayer->Pause();
        FTimer->stop();
        FPlaying = false;
        FViewPort->Busy = false;
    } else if (mode == mpPaused) {
        Play(false);
    }
}

void TVelloraMediaPlayer::Rewind()
{
    if (!FOpen || !FMediaPlayer)
        return;
    FTimer->stop();
    FMediaPlayer->SetWait(true);
    FMediaPlayer->Stop();
    FMediaPlayer->Rewind();
    // FPlaying is cleared only after this, so while playing, TrackBarChange would not answer the
    // move to 0 with a seek.
    if (FTrackBar)
        FTrackBar->SetValue(0);
    else
        SetPositionVar(0);
    FPlaying = false;
    FViewPort->Busy = false;
}

// The cancel script is kept out of Rewind because PlayerNotify also rewinds at the natural end and
// runs the done script instead.
void TVelloraMediaPlayer::Stop()
{
    Rewind();
    RunAction(CancelAction, 15, 0);
}

void TVelloraMediaPlayer::PlayerNotify()
{
    if (!FMediaPlayer)
        return;
    const TMPModes mode = FMediaPlayer->Mode();
    // Success counts as the end of the file only in stopped or playing mode, so a notification
    // that arrives while paused neither rewinds nor runs the done script.
    if (FMediaPlayer->NotifyValue() == nvSuccessful && (mode == mpStopped || mode == mpPlaying)) {
        // A looping player never gets to the done script.
        if (Loop) {
            FMediaPlayer->Rewind();
            Play(false);
        } else {
            Rewind();
            RunAction(DoneAction, 7, 0);
        }
    } else if (FMediaPlayer->NotifyValue() == nvFailure && FMediaPlayer->Error() != 0) {
        SetLastErrorVar(FMediaPlayer->ErrorMessage());
    }
}

void TVelloraMediaPlayer::UpdateButtons()
{
    if (!FToolBar || !FMediaPlayer)
        return;
    const quint8 buttons = FMediaPlayer->EnabledButtons();
    FPlayBtn->setEnabled(buttons & btPlay);
    FPauseBtn->setEnabled(buttons & btPause);
    FStopBtn->setEnabled(buttons & btStop);
}

void TVelloraMediaPlayer::PollPosition()
{
    const qint64 position = FMediaPlayer ? FMediaPlayer->Position() : 0;
    if (FTrackBar)
        FTrackBar->SetValue(qint32(qMin<qint64>(position, INT_MAX)));
    else
        SetPositionVar(position);
}

void TVelloraMediaPlayer::SetPositionVar(qint64 Value)
{
    if (!FVarName.isEmpty())
        SetVariable(FVarName, QString::number(Value));
}

void TVelloraMediaPlayer::TrackBarChange()
{
    // During play PollPosition moves the bar, and seeking on those changes would disturb playback.
    // Only a bar moved while the file is not playing seeks.
    if (FOpen && !FPlaying && FMediaPlayer)
        FMediaPlayer->SetPosition(FTrackBar->Value());
    if (FTrackBar && !FVarName.isEmpty())
        SetVariable(FVarName, QString::number(FTrackBar->Value()));
}

void TVelloraMediaPlayer::FillViewport()
{
    FViewPort->Fill = ObjColor(FillColor());
    FViewPort->update();
}

// Only refreshes the colour. Calling update() here would schedule a repaint from within each
// repaint, without end.
void TVelloraMediaPlayer::PaintViewport()
{
    if (FPainting)
        return;
    FPainting = true;
    // A still video keeps its last frame in the device's view; the rest is the fill.
    FViewPort->Fill = ObjColor(FillColor());
    FPainting = false;
}

void TVelloraMediaPlayer::SetFileName(const QString& Value)
{
    if (Value == FFileName)
        return;
    FFileName = Value;
    // Set before VarListenersChanged, because HearsVarChanges reads it. The file opens at once
    // only between page enter and page leave; otherwise the name waits for the page to be shown.
    FFileIsVar = HasVariableRef(Value);
    VarListenersChanged();
    if (FShowing)
        Open();
}

void TVelloraMediaPlayer::SetVarName(const QString& Value)
{
    // Normalised before comparing, so another spelling of the same name counts as no change.
    const QString name = Value.isEmpty() ? QString() : NormalizeVarName(Value);
    if (name == FVarName)
        return;
    FVarName = name;
    if (FTrackBar)
        FTrackBar->SetVarName(name);
    VarListenersChanged();
}

void TVelloraMediaPlayer::SetShowControls(bool Value)
{
    if (Value == FShowControls)
        return;
    FShowControls = Value;
    if (Value) {
        // Without a device only the flag is kept, and CreateMediaControl builds the bar later.
        if (FMediaPlayer)
            CreateToolBar();
    } else {
        delete FToolBar;
        FToolBar = nullptr;
        FTrackBar = nullptr;
        FPlayBtn = FPauseBtn = FStopBtn = nullptr;
    }
    LayoutVideo();
}

void TVelloraMediaPlayer::SetPaintMode(TPicturePaintModes Value)
{
    if (Value == FPaintMode)
        return;
    FPaintMode = Value;
    FillViewport();
    LayoutVideo();
    update();
}

void TVelloraMediaPlayer::SetClickAction(const QString& Value)
{
    FClickAction = Value;
    FViewPort->setCursor(Value.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void TVelloraMediaPlayer::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    LayoutVideo();
}

void TVelloraMediaPlayer::FillChanged()
{
    if (FToolBar)
        FToolBar->setPalette(QPalette(ObjColor(FillColor())));
    UpdateGlyphs();
    if (FTrackBar)
        FTrackBar->SetFillColor(FillColor());
    FillViewport();
}

void TVelloraMediaPlayer::BorderChanged()
{
    LayoutVideo();
}

void TVelloraMediaPlayer::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_INIT:
        if (FTrackBar)
            SendRuntimeMessage(FTrackBar, WM_OBJ_INIT, Message.WParam, Message.LParam);
        break;
    case WM_OBJ_PAGEENTER:
        if (!FMediaPlayer)
            CreateMediaControl();
        FShowing = true;
        break;
    case WM_OBJ_PAGESHOWN:
        // A player that is already open keeps its file and position.
        if (FOpen)
            PaintViewport();
        else if (!FFileName.isEmpty())
            Open();
        break;
    case WM_OBJ_PAGELEAVE:
        // Cleared first, so a file name set from here on is stored but not opened.
        FShowing = false;
        FreeMediaControl();
        LayoutVideo();
        if (!FVarName.isEmpty())
            SetVariable(FVarName, QStringLiteral("0"));
        break;
    case WM_OBJ_VARCHANGED: {
        const QString name = Message.WParam.toString();
        // The upper-cased file name is searched for the variable's name, so [DIR] is found in
        // [Dir]/a.mp4 and the file is opened afresh.
        if (FFileIsVar && FFileName.toUpper().contains(name)) {
            Open();
            break;
        }
        // While playing, the variable carries the player's own position reports; acting on them
        // would seek at every tick.
        if (!FOpen || FPlaying || FVarName.isEmpty() || !TextEqualsNoCase(FVarName, name))
            break;
        // The track bar takes in the new value first, and the device then follows the bar. Without
        // a bar the text is read directly, and a negative number such as -5 seeks to 0.
        if (FTrackBar) {
            SendRuntimeMessage(FTrackBar, WM_OBJ_VARCHANGED, Message.WParam, Message.LParam);
            FMediaPlayer->SetPosition(FTrackBar->Value());
        } else {
            FMediaPlayer->SetPosition(qMax(0, TextToInt(Message.LParam.toString(), 0)));
        }
        break;
    }
    default:
        break;
    }
}
