#pragma once
// The per-class object commands of the input controls: timers, track bars, list and combo
// boxes and edit fields, with the rows common to all objects (refresh, focus, window
// handle) for those classes.

#include "script/ObjectCommands.h"

#include <QString>

class TVelloraObj;

inline constexpr qint32 CMD_TimerStart = 89;
inline constexpr qint32 CMD_TimerStop = 90;
inline constexpr qint32 CMD_ListBoxGetItem = 91;
inline constexpr qint32 CMD_ListBoxAddItem = 92;
inline constexpr qint32 CMD_ListBoxDeleteItem = 93;
inline constexpr qint32 CMD_ListBoxChangeItem = 94;
inline constexpr qint32 CMD_ListBoxSize = 95;
inline constexpr qint32 CMD_ListBoxFindItem = 96;
inline constexpr qint32 CMD_ListBoxSort = 97;
inline constexpr qint32 CMD_ListBoxMoveItem = 98;
inline constexpr qint32 CMD_TrackBarSetMin = 99;
inline constexpr qint32 CMD_TrackBarSetMax = 100;

// Carries out command Id on Obj when Obj is one of the input controls; false for objects of
// other classes. An id the class does not list does nothing.
bool InputControlCommand(TVelloraObj& Obj, qint32 Id, const QString& Param1, const QString& Param2);
// Focusing a control: only when it is visible; it becomes the active control of its window.
void FocusObjectControl(QWidget* Control);

// Installs the handlers of the commands 89 to 100; refresh, focus and window handle reach the
// input controls through InputControlCommand.
void InstallControlCommands();
