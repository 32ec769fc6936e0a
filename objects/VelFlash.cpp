/*
 * Plays a Flash movie in a page by sending script calls such as open, play and go to a player
 * control, and follows it through JSON messages from the player's page. Page entry makes the
 * player and the page-shown message calls Open, which finds the movie, hands it over with its
 * options and starts it if AutoStart is set. Leaving the page releases the movie and keeps the
 * player for later use. FPlaying, FPaused, FLooping and FWatching are shared by the commands and
 * BridgeMessage, so each command sets them to fit the messages its call will bring back.
 */
#include "objects/VelFlash.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"
#include "library/RT_Lib.h"
#include "objects/FlashPlayerControl.h"
#include "objects/ObjectHost.h"
#include "objects/SwfHeader.h"
#include "objects/SwfMovieControl.h"
#include "platform/NativePath.h"
#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/Vars.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

namespace {

// The script sources of the object's events.
constexpr quint8 SRC_Done = 7;
constexpr quint8 SRC_Cancel = 15;
constexpr quint8 SRC_Loaded = 16;
constexpr quint8 SRC_FSCommand = 19;

// The cast is unchecked, so this relies on being called for objects that pass the type test
// registered below. False tells the caller that the key was not taken.
bool ApplyFlashKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& f = static_cast<TVelloraFlash&>(Obj);
    switch (Rec.Code) {
    case kwFILENAME: f.SetFileName(Rec.Value); break;
    case kwIMAGESTYLE: f.SetScaleMode(Rec.IntValue); break;
    case kwAUTOSTART: f.AutoStart = Rec.BoolValue; break;
    case kwAUTOREWIND: f.AutoRewind = Rec.BoolValue; break;
    case kwLOOPPLAYBACK: f.Loop = Rec.BoolValue; break;
    case kwUSEINTERNALLOOP: f.UseFlashLoopSettings = Rec.BoolValue; break;
    case kwUSEBKNDCOLOR: f.SetUseBackgroundColor(Rec.BoolValue); break;
    case kwCONTEXTMENU: f.AllowContextMenu = Rec.BoolValue; break;
    // Stored inverted: enhanced security switched on means no script access.
    case kwENHSECURITY: f.AllowScriptAccess = !Rec.BoolValue; break;
    // The script for a loaded movie arrives under this key, whatever its name suggests.
    case kwNAVCOMPACTION: f.LoadedAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJDONEACTION: f.DoneAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJCANCELACTION: f.CancelAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return false;
    }
    return true;
}

// The constant exists for its initializer, which registers the keys for type 22 while the
// program's static data is set up.
const bool FlashKeysRegistered = [] {
    RegisterPubClassKeys(
        22, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraFlash*>(&Obj) != nullptr; },
        ApplyFlashKey);
    return true;
}();

// Flash's scale modes by number, as Ruffle names them; others show all.
QString RuffleScale(qint32 Mode)
{
    switch (Mode) {
    case 1: return QStringLiteral("noBorder");
    case 2: return QStringLiteral("exactFit");
    case 3: return QStringLiteral("noScale");
    default: return QStringLiteral("showAll");
    }
}

// Ok gives an empty string, which Open would read as no error.
QString SwfCheckText(TSwfCheck Check)
{
    switch (Check) {
    case TSwfCheck::NotFlash: return QStringLiteral("The file is not a Flash movie.");
    case TSwfCheck::Truncated: return QStringLiteral("The Flash movie is incomplete.");
    case TSwfCheck::TooLarge: return QStringLiteral("The Flash movie is too large.");
    case TSwfCheck::Ok: break;
    }
    return QString();
}

const QString NoFrames = QStringLiteral("The Flash player cannot move this movie to another frame.");
const QString NoVariables = QStringLiteral("The Flash player cannot read or set this movie's variables.");

// Quotes a text as a script string. QJsonDocument takes an array or object at its top level, so
// the text goes in as a one-element array and the brackets are cut off again: a"b becomes ["a\"b"]
// and then "a\"b".
QString JsText(const QString& Text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray { Text }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QString JsBool(bool Value)
{
    return Value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

TVelloraFlash::TVelloraFlash(QWidget* AOwner, bool CreateFlashObj) : TVelloraObj(AOwner)
{
    // Must stay the number under which the keys are registered above.
    FObjType = 22;
    FIsTransparent = false;
    FLockTransparent = true;
    if (CreateFlashObj) {
        CreateFlash();
        // An object made this way counts as shown without a page-enter message, so SetFileName
        // opens its movie straight away.
        FShowing = true;
    }
}

// FOpen goes first, so that BridgeMessage ignores whatever the page still sends during the
// teardown.
TVelloraFlash::~TVelloraFlash()
{
    FOpen = false;
    ReleaseMovie();
    ReleasePlayer(false);
}

// Can be called repeatedly: with a player in place, or none to be had, it just repaints, and
// DrawShape then decides whether to show the notice.
void TVelloraFlash::CreateFlash()
{
    if (FFlash || !EnsureFlashPlayer()) {
        update();
        return;
    }
    FFlash = TFlashPlayerControl::Take(*this, this, ObjColor(FillColor()));
    // Placed before it is shown, so the player does not appear at a wrong size first.
    LayoutPlayer();
    FFlash->show();
}

// Builds the argument of the page's open call. A valid Movie wins and WebAddress is left out;
// otherwise WebAddress is the source. FControlled and FPopulatedFile are read here, so Open has to
// set them beforehand.
QString TVelloraFlash::PlayerOptions(const QUrl& Movie, const QString& WebAddress) const
{
    QJsonObject config {
        { QStringLiteral("scale"), RuffleScale(FScaleMode) },
        { QStringLiteral("menu"), AllowContextMenu },
        { QStringLiteral("contextMenu"), AllowContextMenu ? QStringLiteral("on") : QStringLiteral("off") },
        // Ruffle lets FSCommands through only with script access, which no movie from the web
        // gets: its page script could reach the publication's library.
        { QStringLiteral("allowScriptAccess"), Movie.isValid() },
    };
    // QColor::name gives the form #rrggbb, without any transparency. The fill always goes along,
    // but it becomes the movie's background only on request.
    const QString fill = ObjColor(FillColor()).name();
    // Without the object's colour the movie shows its own.
    if (FUseBackgroundColor)
        config.insert(QStringLiteral("backgroundColor"), fill);
    QJsonObject options {
        { QStringLiteral("fill"), fill },
        { QStringLiteral("autostart"), AutoStart },
        { QStringLiteral("controlled"), FControlled },
        { QStringLiteral("name"), NativePath::ExtractFileName(FPopulatedFile) },
        { QStringLiteral("config"), config },
    };
    if (Movie.isValid())
        options.insert(QStringLiteral("movie"), Movie.toString());
    else
        options.insert(QStringLiteral("url"), WebAddress);
    return QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact));
}

// Starts over with the current file name, closing a movie that is still open. The library is asked
// first, then a web address is recognised, then the disk is tried. On failure FOpen stays false
// and LastError holds the reason, so Play does nothing.
void TVelloraFlash::Open()
{
    if (!FFlash)
        return;
    if (FOpen) {
        FFlash->Call(QStringLiteral("close()"));
        ReleaseMovie();
        FOpen = false;
    }
    // Also clears the watch, so that a late stop of the previous movie cannot run the done script.
    FPaused = FPlaying = FWatching = FLooping = false;
    FTotalFrames = -1;
    FLoadedReported = false;
    FWebMovie = false;
    FControlled = FReachable = false;
    if (FFileName.isEmpty())
        return;
    FPopulatedFile = ExpandFileParam(FFileName);
    // A literal mark is taken off the name and makes it skip the library lookup.
    const bool literal = StripLiteralMark(FPopulatedFile);
    if (FPopulatedFile.isEmpty())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString path;
    if (!literal) {
        const LibraryFileUse use = GetLibraryFileForUse(FPopulatedFile, true);
        if (use.Result == 1 || use.Result == 2)
            path = use.Path;
    }
    const QUrl address(FPopulatedFile);
    const bool web = address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https");
    if (path.isEmpty() && !web && FileExistsPlain(FPopulatedFile))
        path = NativePath::ToNative(FPopulatedFile);
    QString error;
    if (!path.isEmpty()) {
        QFile file(path);
        // Filled inside the third condition below, after the size test, so that an oversized file
        // is not read into memory.
        QByteArray movie;
        TSwfHeader header;
        if (!file.open(QIODevice::ReadOnly))
            error = IoErrorText(5);
        else if (file.size() > qint64(MaxSwfLength))
            error = SwfCheckText(TSwfCheck::TooLarge);
        else if (const TSwfCheck check = ReadSwfHeader(movie = file.readAll(), header); check != TSwfCheck::Ok)
            error = SwfCheckText(check);
        else {
            // Unless the movie keeps its own looping, it ends at its last frame; the object
            // loops it when asked.
            if (QByteArray controlled = AddMovieControl(movie, header, !UseFlashLoopSettings); !controlled.isEmpty()) {
                // An empty result leaves the movie as it was read, with FControlled and FReachable
                // false; it still plays, but cannot be moved to a frame.
                movie = std::move(controlled);
                FControlled = true;
                // Ruffle lets a movie offer callbacks to its page from Flash 8 on.
                FReachable = header.Version >= 8;
            }
            // The address is kept because ReleaseMovie needs it to give the registration back.
            FMovieURL = RegisterFlashMovie(movie);
            FFlash->Call(QStringLiteral("open(%1)").arg(PlayerOptions(FMovieURL, QString())));
        }
    } else if (web) {
        // FControlled and FReachable stay false here, as the movie's bytes never pass through
        // AddMovieControl.
        FWebMovie = true;
        FFlash->Call(QStringLiteral("open(%1)").arg(PlayerOptions(QUrl(), address.toString(QUrl::FullyEncoded))));
    } else {
        error = IoErrorText(2);
    }
    // Balances the override above. A return added between the two would leave the wait cursor on.
    QGuiApplication::restoreOverrideCursor();
    if (!error.isEmpty()) {
        SetLastErrorVar(error);
        return;
    }
    // Must come before Play, which returns at once for a movie that is not open.
    FOpen = true;
    if (AutoStart)
        Play(Loop);
}

void TVelloraFlash::ReleaseMovie()
{
    if (FMovieURL.isValid())
        ReleaseFlashMovie(FMovieURL);
    // Clearing the address makes a second call harmless, as when the destructor follows Close.
    FMovieURL = QUrl();
}

// Unlike Stop this runs no cancel script. A movie that is playing simply ends with the page.
void TVelloraFlash::Close()
{
    FOpen = false;
    FPaused = FPlaying = FWatching = FLooping = false;
    ReleaseMovie();
    ReleasePlayer(true);
}

// Either hands the player to Keep, from where CreateFlash may get one back through Take, or
// deletes it. FFlash is null afterwards in both cases, which turns the playback commands into
// no-ops.
void TVelloraFlash::ReleasePlayer(bool KeepIt)
{
    if (!FFlash)
        return;
    if (KeepIt) {
        TFlashPlayerControl::Keep(FFlash);
    } else {
        FFlash->hide();
        // Deferred: the request may come from inside one of the page's own events.
        FFlash->deleteLater();
    }
    FFlash = nullptr;
}

// Also used by MovieStopped to begin the next round of a loop. FWatching is set before the call,
// so that the stop at the end of the movie is recognised.
void TVelloraFlash::Play(bool ALoop)
{
    if (!FFlash || !FOpen)
        return;
    FLooping = ALoop;
    FPaused = false;
    FPlaying = true;
    FWatching = true;
    FFlash->Call(QStringLiteral("play()"));
}

// A toggle: the first call pauses and the next resumes. A movie that is neither playing nor paused
// is left alone.
void TVelloraFlash::Pause()
{
    if (!FFlash)
        return;
    if (FPlaying) {
        // Taken off before the call; otherwise the page's report that the movie stands still would
        // count as its end and run the done script.
        FWatching = false;
        FFlash->Call(QStringLiteral("pause()"));
        FPlaying = false;
        FPaused = true;
    } else if (FPaused) {
        FPaused = false;
        FPlaying = true;
        FWatching = true;
        FFlash->Call(QStringLiteral("play()"));
    }
}

// Ends playback and looping. The cancel script runs if the movie was playing, not if it was paused
// or had already ended.
void TVelloraFlash::Stop()
{
    if (!FFlash)
        return;
    // As in Pause, the standstill caused here must not look like the movie's own end.
    FWatching = false;
    const bool wasPlaying = FPlaying;
    FPaused = FLooping = false;
    if (FPlaying) {
        FFlash->Call(QStringLiteral("pause()"));
        FPlaying = false;
    }
    if (AutoRewind)
        Rewind();
    // Comes last, when the flags already describe a stopped movie, so a script that starts it
    // again is not undone.
    if (wasPlaying)
        RunAction(CancelAction, SRC_Cancel, 0);
}

// Sends FPlaying along, so callers settle that flag first: Stop clears it and thereby sends
// rewind(false).
void TVelloraFlash::Rewind()
{
    if (FFlash && FOpen)
        FFlash->Call(QStringLiteral("rewind(%1)").arg(JsBool(FPlaying)));
}

// Called from the state message with FPlaying already false. A looping movie is rewound and played
// again without the done script. With AutoRewind on, no loop and FReachable false, it stays at its
// last frame and the done script runs.
void TVelloraFlash::MovieStopped()
{
    FWatching = false;
    // A movie without our callbacks rewinds only by loading again, which would run its first
    // frame's scripts once more: it rewinds only to loop.
    if ((AutoRewind && FReachable) || FLooping)
        Rewind();
    if (FLooping)
        Play(true);
    else
        RunAction(DoneAction, SRC_Done, 0);
}

void TVelloraFlash::Cannot(const QString& Error) const
{
    if (FFlash)
        SetLastErrorVar(Error);
}

// Frames are counted from 0 here and from 1 in the call: frame 0 sends go(1, ...). The sum is done
// in 64 bits, so the largest 32-bit frame number does not overflow.
void TVelloraFlash::GotoFrame(qint32 Frame)
{
    if (!FReachable)
        Cannot(NoFrames);
    else if (FFlash && FOpen)
        FFlash->Call(QStringLiteral("go(%1, %2)").arg(qint64(Frame) + 1).arg(JsBool(FPlaying)));
}

// Sends a relative move, +1 or -1. The reachability test comes first, so a movie that cannot be
// moved reports that in LastError.
void TVelloraFlash::Step(int By)
{
    if (!FReachable)
        Cannot(NoFrames);
    else if (FFlash && FOpen)
        FFlash->Call(QStringLiteral("step(%1, %2)").arg(By).arg(JsBool(FPlaying)));
}

void TVelloraFlash::Forward()
{
    Step(1);
}

void TVelloraFlash::Back()
{
    Step(-1);
}

// VarName is written in every case, and with an empty text when the movie cannot be asked, so a
// script does not go on with an old value.
void TVelloraFlash::GetMovieVariable(const QString& Name, const QString& VarName)
{
    QString value;
    if (!FReachable)
        Cannot(NoVariables);
    else if (FFlash && FOpen)
        value = FFlash->Ask(QStringLiteral("get(%1)").arg(JsText(Name))).toString();
    SetVariable(VarName, value);
}

// Name and Value pass through JsText, since a quote or line break in them would otherwise break
// the call apart.
void TVelloraFlash::SetMovieVariable(const QString& Name, const QString& Value)
{
    if (!FReachable)
        Cannot(NoVariables);
    else if (FFlash && FOpen)
        FFlash->Call(QStringLiteral("set(%1, %2)").arg(JsText(Name), JsText(Value)));
}

// ---- The player page's messages ----

void TVelloraFlash::BridgeMessage(const QString& SourceURL, bool IsJSON, const QString& Data)
{
    // A closed movie's page may still be saying something while it goes.
    if (!FOpen || !IsJSON || QUrl(SourceURL) != FlashPlayerPageURL())
        return;
    // Text that is not a JSON object yields an empty one; its kind is then empty and no branch
    // below takes it.
    const QJsonObject message = QJsonDocument::fromJson(Data.toUtf8()).object();
    const QString kind = message.value(QStringLiteral("k")).toString();
    if (kind == QLatin1String("fs")) {
        OnFSCommand(message.value(QStringLiteral("c")).toString(), message.value(QStringLiteral("a")).toString());
    } else if (kind == QLatin1String("loaded")) {
        // A message without a frame count gives 0, which differs from the -1 of a movie that has
        // not loaded.
        FTotalFrames = message.value(QStringLiteral("frames")).toInt(0);
        // A rewind loads the movie again; its script runs once per opening.
        if (!std::exchange(FLoadedReported, true) && !ObjectEventsSuppressed)
            RunAction(LoadedAction, SRC_Loaded, 0);
    } else if (kind == QLatin1String("state")) {
        // The movie's own state: a reader's click inside it counts as much as our commands.
        FPlaying = message.value(QStringLiteral("playing")).toBool();
        // Playing again ends a pause, even when the reader resumed inside the movie. Standing
        // still counts as the end only while FWatching is on, which Pause and Stop prevent.
        if (FPlaying)
            FPaused = false;
        else if (FWatching)
            MovieStopped();
    } else if (kind == QLatin1String("error")) {
        // The text comes from the page, so its length is capped at 500 characters.
        SetLastErrorVar(message.value(QStringLiteral("m")).toString().left(500));
    }
}

// Handles a call from the movie in one of two ways: the command vellora, in any case, runs its
// argument as a script, and any other command goes to the object's own subroutine. For an object
// named Movie1 that is Movie1_FSCommand; without it the command is dropped.
void TVelloraFlash::OnFSCommand(const QString& Command, const QString& Args)
{
    if (!AllowScriptAccess)
        return;
    // Travels with the script or the posted message, so that the restrictions for web content
    // still apply when the subroutine runs later.
    const quint8 options = FWebMovie ? quint8(AEO_FromWebPage) : quint8(0);
    if (TextEqualsNoCase(Command, QStringLiteral("vellora"))) {
        RunAction(Args, SRC_FSCommand, options);
        return;
    }
    if (!ObjectHost().FindSubroutine(Name() + QStringLiteral("_FSCommand")))
        return;
    // Both variables are set before the message is posted, because the subroutine reads its
    // command and arguments from them.
    SetVariable(Name() + QStringLiteral(".fsCommand"), Command);
    SetVariable(Name() + QStringLiteral(".fsArgs"), Args);
    // Posted, not called, so the subroutine runs after the page's message has been dealt with.
    PostRuntimeMessage(this, WM_OBJ_DEFERRED, options);
}

// ---- Setters ----

void TVelloraFlash::SetFileName(const QString& Value)
{
    if (Value == FFileName)
        return;
    // Also settles FFileIsVar, on which HearsVarChanges and the variable message below depend.
    SetVariableFileName(FFileName, FFileIsVar, Value);
    if (FShowing)
        Open();
}

// The number is kept as given; RuffleScale turns values other than 1 to 3 into showAll.
void TVelloraFlash::SetScaleMode(qint32 Value)
{
    if (Value == FScaleMode)
        return;
    FScaleMode = Value;
    // Ruffle takes its scale with the movie.
    if (FShowing && FOpen)
        Open();
}

void TVelloraFlash::SetUseBackgroundColor(bool Value)
{
    if (Value == FUseBackgroundColor)
        return;
    FUseBackgroundColor = Value;
    // The movie starts again from its first frame with the new background.
    if (FShowing && FFlash)
        Open();
}

// ---- Drawing and layout ----

void TVelloraFlash::DrawShape(QPainter& Canvas)
{
    TVelloraObj::DrawShape(Canvas);
    // With a player available its control covers the inside, so the notice is drawn only when
    // there is none.
    if (EnsureFlashPlayer())
        return;
    Canvas.setFont(font());
    Canvas.setPen(palette().color(QPalette::WindowText));
    Canvas.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
        QStringLiteral("Requires Flash Player"));
}

void TVelloraFlash::FillChanged()
{
    if (FUseBackgroundColor && FShowing && FFlash)
        Open();
}

// The player fills the client area, which changes with the border.
void TVelloraFlash::BorderChanged()
{
    LayoutPlayer();
}

void TVelloraFlash::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    LayoutPlayer();
}

void TVelloraFlash::LayoutPlayer()
{
    if (FFlash)
        FFlash->setGeometry(AdjustClientRect(rect()));
}

// ---- Messages ----

void TVelloraFlash::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_PAGEENTER:
        // A player made by the constructor is used again.
        if (!FFlash)
            CreateFlash();
        FShowing = true;
        break;
    case WM_OBJ_PAGESHOWN:
        // Opening waits until the page is shown. A movie that is already open is not started over.
        if (Message.WParam.toInt() == 0 && !FOpen && !FFileName.isEmpty())
            Open();
        break;
    case WM_OBJ_PAGELEAVE:
        // Cleared first, so that from now on the setters just store their values until the page is
        // entered again.
        FShowing = false;
        Close();
        break;
    case WM_OBJ_VARCHANGED:
        // The file name is put in upper case for the comparison, so [dir]\a.swf answers to [DIR].
        // While the page is left there is no player and Open returns at once.
        if (FFileIsVar && FFileName.toUpper().contains(Message.WParam.toString()))
            Open();
        break;
    case WM_OBJ_DEFERRED:
        // The web-page option that OnFSCommand posted is joined to the subroutine's own option.
        RunSubroutine(Name() + QStringLiteral("_FSCommand"), quint8(4 | Message.WParam.toInt()));
        break;
    default: TVelloraObj::RuntimeMessage(Message); break;
    }
}
