#pragma once
// The animation commands: AnimateMove, AnimateSize, AnimateMoveFrom, AnimateOpacity,
// AnimateScale, and AnimationStop, AnimationPause, AnimationResume and AnimationIsRunning,
// which address running animations by identifier.

#include <QString>
#include <QtGlobal>

#include <functional>

class TVelloraObj;

inline constexpr qint32 CMD_AnimateMove = 283;
inline constexpr qint32 CMD_AnimateSize = 284;
inline constexpr qint32 CMD_AnimateOpacity = 285;
inline constexpr qint32 CMD_AnimateScale = 286;
inline constexpr qint32 CMD_AnimationStop = 287;
inline constexpr qint32 CMD_AnimationPause = 288;
inline constexpr qint32 CMD_AnimationResume = 289;
inline constexpr qint32 CMD_AnimationIsRunning = 290;
inline constexpr qint32 CMD_AnimateMoveFrom = 291;

void InstallAnimationCommands();
// Finds the object an animation command names, reporting an unknown name through LastError;
// null then.
using TAnimationObjectFinder = std::function<TVelloraObj*(const QString& Name)>;
// At every script reset: cancels every animation, keeps the finder, and installs the completion
// report that sets AnimationID, AnimationObject and AnimationStatus and runs the callback
// subroutine at once.
void InstallAnimationHost(TAnimationObjectFinder Finder);
