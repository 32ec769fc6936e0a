#pragma once
// The hot keys of page objects: the first visible, enabled object among an owner's objects
// (groups and containers searched through) whose hot key was pressed takes it. A button is
// clicked as a key clicks it (150 ms between press and release); an edit field, combo box or
// list box focuses its inner control.

#include "objects/VelloraObjects.h"

#include <QKeyCombination>
#include <QKeySequence>

// False when no object has Key.
bool TakeHotKey(const TObjectOwner& Owner, QKeyCombination Key);
// The same for Obj itself and then its members.
bool TakeObjectHotKey(TVelloraObj& Obj, QKeyCombination Key);

// A shortcut as the publication stores it: the virtual key in the low byte, 0x2000 Shift,
// 0x4000 Ctrl, 0x8000 Alt.
QKeySequence ShortCutToKeySequence(quint16 ShortCut);
