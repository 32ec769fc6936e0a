#pragma once
// How a media play or an object's movement runs: once, waited for, or in a loop.

#include <QtGlobal>

enum TPlayBackModes : quint8 { PB_Normal, PB_Wait, PB_Loop };
