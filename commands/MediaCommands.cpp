/*
 * Plays and stops sounds, videos and cartoons, sets volumes, sends MCI commands and drives
 * animator and media player objects. The commands that work on files turn their text parameters
 * into numbers and modes and hand them to the media functions. Those for a named object go through
 * one helper, which finds the object, checks its class and runs a small action on it.
 * MediaObjectCommand is a separate entry for the general object commands; it looks at the object's
 * class first and at the command number second.
 */
#include "commands/MediaCommands.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "objects/MCIStrings.h"
#include "objects/VelAnimator.h"
#include "objects/VelMediaPlayer.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "commands/ObjectCommands.h"
#include "script/Vars.h"
#include "commands/CommandHost.h"
#include "objects/VLPageList.h"
#include "script/ScriptHost.h"
#include "windows/WindowHost.h"
#include "windows/VelloraMedia.h"

#include <cstdlib>
#include <functional>

namespace {

qint32 Number(const QStringList& Params, int Index)
{
    // A missing or unreadable number counts as 0, so handlers need not check the length of the
    // list.
    return TextToInt(Params.value(Index), 0);
}

void DoMCICommand(TActionContext&, const QStringList& Params)
{
    QString response;
    // MCIResult and MCIResponse are written whatever the code is; only LastError depends on it,
    // being cleared for 0 and given the error's text otherwise.
    const int code = MCISendString(Params.value(0), response);
    // The reply buffer holds 259 characters and the terminating zero.
    SetVariable(QStringLiteral("MCIResult"), QString::number(code));
    SetVariable(QStringLiteral("MCIResponse"), response.left(259));
    if (code != 0)
        SetLastErrorVar(MCIErrorText(code).left(259));
    else
        ClearLastErrorVar();
}

void DoPlaySoundFile(TActionContext& Ctx, const QStringList& Params)
{
    // The index into Ctx.Literal matches the position of the file parameter, 0 here and 4 in
    // DoPlayVideoFile, so the two must change together.
    PlayAudioFile(Params.value(0), MediaPlayMode(Params.value(1)), Ctx.Literal[0]);
}

void DoPlayVideoFile(TActionContext& Ctx, const QStringList& Params)
{
    QWidget* main = ScriptHost().MainWindow();
    TVLPageList* pages = WindowHost().PageList();
    // Without a window to play in, the command ends silently and LastError stays as it was.
    if (!main || !pages)
        return;
    PlayMedia(Params.value(4), MediaPlayMode(Params.value(5)), main, Number(Params, 0), Number(Params, 1),
        Number(Params, 2), Number(Params, 3), pages->geometry(), Ctx.Literal[4]);
}

void DoPlayCartoonFile(TActionContext&, const QStringList& Params)
{
    QWidget* main = ScriptHost().MainWindow();
    TVLPageList* pages = WindowHost().PageList();
    if (!main || !pages)
        return;
    // All four coordinates are moved by the page list's position in its parent: with the list at
    // (20, 50), the point (10, 10) becomes (30, 60). DoPlayVideoFile passes its numbers unmoved,
    // along with the list's geometry.
    const QPoint origin = pages->pos();
    PlayCartoon(Params.value(4), main, WindowHost().PageRect(), Number(Params, 0) + origin.x(),
        Number(Params, 1) + origin.y(), Number(Params, 2) + origin.x(), Number(Params, 3) + origin.y(),
        Number(Params, 5), Number(Params, 6), MediaPlayMode(Params.value(7)));
}

void DoStopMedia(TActionContext&, const QStringList& Params)
{
    const QString what = Params.value(0);
    // The two words are tested before file names, so a file called just "sound" cannot be stopped
    // by name. An empty parameter stops everything.
    if (what.compare(QLatin1String("SOUND"), Qt::CaseInsensitive) == 0)
        StopMediaOfKind(0);
    else if (what.compare(QLatin1String("VIDEO"), Qt::CaseInsensitive) == 0)
        StopMediaOfKind(1);
    else if (!what.isEmpty())
        StopMediaFile(what);
    else
        StopAllMedia();
}

void DoPlayTone(TActionContext&, const QStringList& Params)
{
    // The sign is dropped and the value capped: -440 gives 440 and 70000 gives 65535. The widening
    // to 64 bits comes first because the absolute value of the lowest 32-bit number does not fit
    // in 32 bits.
    BeepTone(quint16(qMin(std::abs(qint64(Number(Params, 0))), qint64(0xFFFF))));
}

void DoSoundBuzzer(TActionContext&, const QStringList&)
{
    BeepTone(100);
}

void DoSystemSound(TActionContext&, const QStringList& Params)
{
    PlaySystemSound(Params.value(0));
}

void DoSetVolume(TActionContext&, const QStringList& Params)
{
    SetMixerVolume(Params.value(0), Number(Params, 1));
}

void DoGetVolume(TActionContext&, const QStringList& Params)
{
    SetVariable(Params.value(1), QString::number(GetMixerVolume(Params.value(0))));
}

// The object's command when it is of the class; failures inside are swallowed.
template <typename T>
void OnObject(const QString& ObjName, const std::function<void(T&)>& Command)
{
    // Without a main window the name is not even looked up, so no bad name is reported.
    if (!ScriptHost().MainWindow())
        return;
    TVelloraObj* obj = CommandHost().FindObj(ObjName);
    if (!obj) {
        WindowHost().BadObjectName(ObjName);
        return;
    }
    // LastError is cleared once the name is found, before the class is checked; an object of
    // another class therefore gets no action and no error.
    ClearLastErrorVar();
    if (auto* typed = qobject_cast<T*>(obj)) {
        try {
            Command(*typed);
        } catch (...) {
        }
    }
}

void DoGIFPlay(TActionContext&, const QStringList& Params)
{
    const qint32 count = Number(Params, 1);
    // The class has to be spelled out, because T cannot be deduced from a lambda passed as a
    // std::function.
    OnObject<TVelloraAnimator>(Params.value(0), [count](TVelloraAnimator& A) { A.Play(count); });
}

void DoGIFStop(TActionContext&, const QStringList& Params)
{
    OnObject<TVelloraAnimator>(Params.value(0), [](TVelloraAnimator& A) { A.Stop(); });
}

void DoMediaPlayerPlay(TActionContext&, const QStringList& Params)
{
    OnObject<TVelloraMediaPlayer>(Params.value(0), [](TVelloraMediaPlayer& M) { M.Play(true); });
}

void DoMediaPlayerStop(TActionContext&, const QStringList& Params)
{
    OnObject<TVelloraMediaPlayer>(Params.value(0), [](TVelloraMediaPlayer& M) { M.Stop(); });
}

void DoMediaPlayerPause(TActionContext&, const QStringList& Params)
{
    OnObject<TVelloraMediaPlayer>(Params.value(0), [](TVelloraMediaPlayer& M) { M.Pause(); });
}

void DoMediaPlayerRewind(TActionContext&, const QStringList& Params)
{
    OnObject<TVelloraMediaPlayer>(Params.value(0), [](TVelloraMediaPlayer& M) { M.Rewind(); });
}

} // namespace

// True means that the class was recognised, even if the command number is none of those handled,
// so it does not prove that anything was done.
bool MediaObjectCommand(TVelloraObj& Obj, qint32 Id, const QString& Target)
{
    // The viewport and the inner player may be null: focus is then skipped and the handle is
    // answered as 0.
    if (auto* player = qobject_cast<TVelloraMediaPlayer*>(&Obj)) {
        if (Id == CMD_RefreshObject)
            player->Open();
        else if (Id == CMD_FocusObject && player->ViewPort())
            player->ViewPort()->setFocus(Qt::OtherFocusReason);
        else if (Id == CMD_GetObjectHandle)
            SetVariable(Target, player->MediaPlayer() ? QString::number(SyntheticWindowHandle(player->MediaPlayer()))
                                                      : QStringLiteral("0"));
        return true;
    }
    if (auto* animator = qobject_cast<TVelloraAnimator*>(&Obj)) {
        if (Id == CMD_RefreshObject) {
            // The image is refreshed first; update() only schedules the repaint, which then draws
            // the new state.
            animator->RefreshImage();
            animator->update();
        } else if (Id == CMD_GetObjectHandle) {
            SetVariable(Target, QString::number(SyntheticWindowHandle(animator)));
        }
        return true;
    }
    return false;
}

void InstallMediaCommands()
{
    SetBuiltinHandler(CMD_MCICommand, DoMCICommand);
    SetBuiltinHandler(CMD_PlayCartoonFile, DoPlayCartoonFile);
    SetBuiltinHandler(CMD_PlaySoundFile, DoPlaySoundFile);
    SetBuiltinHandler(CMD_PlayTone, DoPlayTone);
    SetBuiltinHandler(CMD_PlayVideoFile, DoPlayVideoFile);
    SetBuiltinHandler(CMD_SoundBuzzer, DoSoundBuzzer);
    SetBuiltinHandler(CMD_StopMedia, DoStopMedia);
    SetBuiltinHandler(CMD_SetVolume, DoSetVolume);
    SetBuiltinHandler(CMD_GetVolume, DoGetVolume);
    SetBuiltinHandler(CMD_GIFPlay, DoGIFPlay);
    SetBuiltinHandler(CMD_GIFStop, DoGIFStop);
    SetBuiltinHandler(CMD_MediaPlayerPlay, DoMediaPlayerPlay);
    SetBuiltinHandler(CMD_MediaPlayerStop, DoMediaPlayerStop);
    SetBuiltinHandler(CMD_MediaPlayerPause, DoMediaPlayerPause);
    SetBuiltinHandler(CMD_MediaPlayerRewind, DoMediaPlayerRewind);
    SetBuiltinHandler(CMD_SystemSound, DoSystemSound);
}
