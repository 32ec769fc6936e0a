#pragma once
// How the executable was started: the screen-saver modes (a copy named "*.scr"), the
// generic player ("ZORave"), the command-line switches and the first page they choose.
// The start state is set once, before any window exists.

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>

// Params are always the command-line parameters without the program.

// 0 not a screen saver; 1 started without a switch; 2 configure (C); 3 run (S or any other
// letter); 4 preview (P); 5 password change (A).
extern quint8 ScreenSaverMode;
// Modes 4 and 5: the X window id given as the second parameter, 0 when missing or not a number.
extern quint64 ScreenSaverParentWindow;
// Modes 2 and 3: the X window that had the focus at the start (0 without an X display or
// without one); it gets the focus back when the player ends, and in mode 2 it owns the main
// window and takes no input while that is open.
extern quint64 SavedForegroundWindow;

// When the executable's name ends in ".scr" (any case): ParseScreenSaverSwitches.
void DetectScreenSaverRun(const QString& ExePath, const QStringList& Params);
void ParseScreenSaverSwitches(const QStringList& Params);
void ReadScreenSaverParentHandle(const QStringList& Params);

// Mode 5. The screen-saver password belongs to the desktop's own locker here: nothing to do.
void ChangeScreenSaverPassword();
// Mode 4: draws the library's preview picture (black without one) into a child of
// ScreenSaverParentWindow until that window goes; needs the application object. Platforms
// without X window ids show nothing.
void RunScreenSaverPreview();
// Asked before a mode-3 run closes: the answer of ScreenSaverPasswordCheck. The desktop's
// locker asks its own password, so the real check lets the close go on; tests put in others.
bool VerifyScreenSaverPassword();
extern std::function<bool()> ScreenSaverPasswordCheck;

// A parameter beginning with "-" or "/" whose second character, upper-cased, is Letter;
// Value is the upper-cased rest when there is one. Later matches win.
bool FindCommandLineSwitch(const QStringList& Params, QChar Letter, QString& Value);

// True for the generic player's file name ("ZORave", with or without ".exe", case ignored).
bool IsGenericPlayerName(const QString& ExePath);
// The generic player's publication: the parameter after a first parameter "/R"; empty when
// there is none or the file does not exist.
QString GenericPlayerPublication(const QStringList& Params);

// The index of the first page: "Config" in modes 1 and 2, else the K switch's page, else
// StartPage. A name that no page has gives page 1. PageNames holds the page names by index
// (index 0 is the master page); names are compared without regard to case.
int ChooseFirstPage(const QStringList& PageNames, const QStringList& Params, int StartPage);
