/*
 * Turns the text parameters of script commands into calls on the shared animation manager.
 * InstallAnimationCommands ties command numbers to handlers, and InstallAnimationHost supplies the
 * object lookup and the completion report. Handlers that start an animation first resolve their
 * object and do nothing when the lookup gives null; the others pass an identifier straight to the
 * manager. Results go back to the script through variables.
 */
#include "commands/AnimationCommands.h"

#include "base/Global.h"
#include "objects/VelAnimationManager.h"
#include "objects/VelloraObjects.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/Vars.h"

namespace {

// Empty until InstallAnimationHost sets it; AnimatedObject tests for that, because calling an
// empty std::function throws.
TAnimationObjectFinder FindAnimatedObject;

qint32 Number(const QStringList& Params, int Index)
{
    // QStringList::value gives an empty string past the end of the list, so a command may leave
    // out trailing parameters.
    return TextToInt(Params.value(Index), 0);
}

quint32 Millis(const QStringList& Params, int Index)
{
    // Clamped before the cast: -5 would otherwise wrap to 4294967291 milliseconds instead of
    // becoming 0.
    return quint32(std::max(0, Number(Params, Index)));
}

// The object named by the first parameter; an unknown name is reported through LastError.
TVelloraObj* AnimatedObject(const QStringList& Params)
{
    return FindAnimatedObject ? FindAnimatedObject(Params.value(0)) : nullptr;
}

// Object, two targets, duration, easing, delay, id, callback.
void AnimateTwo(const QStringList& Params, TVelAnimationKind Kind)
{
    // The manager takes the delay before the easing, while the script gives them the other way
    // round, hence index 5 ahead of 4.
    if (TVelloraObj* obj = AnimatedObject(Params))
        AnimationManager().Animate(obj, Kind, Number(Params, 1), Number(Params, 2), Millis(Params, 3),
            Millis(Params, 5), Params.value(4), Params.value(6), Params.value(7));
}

// Object, one target, duration, easing, delay, id, callback.
void AnimateOne(const QStringList& Params, TVelAnimationKind Kind)
{
    // With no second target, 0 fills its place and each later parameter sits one index lower than
    // in AnimateTwo.
    if (TVelloraObj* obj = AnimatedObject(Params))
        AnimationManager().Animate(obj, Kind, Number(Params, 1), 0, Millis(Params, 2), Millis(Params, 4),
            Params.value(3), Params.value(5), Params.value(6));
}

void DoAnimateMove(TActionContext&, const QStringList& Params)
{
    AnimateTwo(Params, TVelAnimationKind::nakMove);
}

void DoAnimateSize(TActionContext&, const QStringList& Params)
{
    AnimateTwo(Params, TVelAnimationKind::nakSize);
}

void DoAnimateMoveFrom(TActionContext&, const QStringList& Params)
{
    // Same parameter layout as AnimateTwo, but through a manager method of its own that takes no
    // kind.
    if (TVelloraObj* obj = AnimatedObject(Params))
        AnimationManager().AnimateMoveFrom(obj, Number(Params, 1), Number(Params, 2), Millis(Params, 3),
            Millis(Params, 5), Params.value(4), Params.value(6), Params.value(7));
}

void DoAnimateOpacity(TActionContext&, const QStringList& Params)
{
    AnimateOne(Params, TVelAnimationKind::nakOpacity);
}

void DoAnimateScale(TActionContext&, const QStringList& Params)
{
    AnimateOne(Params, TVelAnimationKind::nakScale);
}

void DoAnimationStop(TActionContext&, const QStringList& Params)
{
    // Only "Finish", in any letter case, passes true; a missing or different second parameter
    // passes false.
    AnimationManager().Stop(Params.value(0), TextEqualsNoCase(Params.value(1), QStringLiteral("Finish")));
}

void DoAnimationPause(TActionContext&, const QStringList& Params)
{
    AnimationManager().Pause(Params.value(0));
}

void DoAnimationResume(TActionContext&, const QStringList& Params)
{
    AnimationManager().Resume(Params.value(0));
}

void DoAnimationIsRunning(TActionContext&, const QStringList& Params)
{
    // The second parameter names the variable that receives the answer as text.
    SetVariable(Params.value(1),
        AnimationManager().IsRunning(Params.value(0)) ? QStringLiteral("True") : QStringLiteral("False"));
}

} // namespace

void InstallAnimationCommands()
{
    SetBuiltinHandler(CMD_AnimateMove, DoAnimateMove);
    SetBuiltinHandler(CMD_AnimateSize, DoAnimateSize);
    SetBuiltinHandler(CMD_AnimateMoveFrom, DoAnimateMoveFrom);
    SetBuiltinHandler(CMD_AnimateOpacity, DoAnimateOpacity);
    SetBuiltinHandler(CMD_AnimateScale, DoAnimateScale);
    SetBuiltinHandler(CMD_AnimationStop, DoAnimationStop);
    SetBuiltinHandler(CMD_AnimationPause, DoAnimationPause);
    SetBuiltinHandler(CMD_AnimationResume, DoAnimationResume);
    SetBuiltinHandler(CMD_AnimationIsRunning, DoAnimationIsRunning);
}

void InstallAnimationHost(TAnimationObjectFinder Finder)
{
    FindAnimatedObject = std::move(Finder);
    TVelAnimationManager& manager = AnimationManager();
    manager.CancelAll();
    // The three variables are set before the callback runs, so its subroutine can read them; the
    // next completion overwrites them.
    manager.FOnComplete = [](const QString& ID, const QString& Object, const QString& Callback, const QString& Status) {
        SetVariable(QStringLiteral("AnimationID"), ID);
        SetVariable(QStringLiteral("AnimationObject"), Object);
        SetVariable(QStringLiteral("AnimationStatus"), Status);
        if (!Callback.isEmpty())
            RunSubroutine(Callback, 0);
    };
}
