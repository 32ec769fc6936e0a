#pragma once
// The arithmetic, random-number, date and waiting commands: Math, Random, DateToNum,
// NumToDate and Delay.

#include <QString>

#include <functional>

// Ids of the built-in commands this module handles.
inline constexpr qint32 CMD_Delay = 4;
inline constexpr qint32 CMD_Math = 26;
inline constexpr qint32 CMD_Random = 42;
inline constexpr qint32 CMD_DateToNum = 185;
inline constexpr qint32 CMD_NumToDate = 186;

// Seeds the generator of Random from the clock (the main window's first paint does it
// once); until then Random gives the same sequence in every run.
void Randomize();

// The nested lock of user input (the main window's by default), taken (false) and released
// (true) around a Delay in a suspending run.
extern std::function<void(bool Enable)> DelayInteractionHook;

// Installs the handlers of the commands above.
void InstallMathCommands();
