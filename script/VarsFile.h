#pragma once
// The variables file: SaveVariables writes the global variables to a text file, one
// "name=value" line each, and LoadVariables assigns them back (from the embedded library
// when it holds a file of that name). Both leave LastError empty on success and put the
// reason into it on failure.

#include <QString>

// Ids of the built-in commands this module handles.
inline constexpr qint32 CMD_SaveVariables = 73;
inline constexpr qint32 CMD_LoadVariables = 74;

// A variables-file line: carriage returns become [#13], line feeds [#10], and a "[" that
// would read back as one of these forms is written [#91], so that every text comes back.
QString EncodeVariableLine(const QString& Line);
// The inverse: [#13], [#10] and [#91] (case ignored) become CR, LF and "[".
QString DecodeVariableLine(const QString& Line);

void SaveVariablesFile(const QString& FileName);
void LoadVariablesFile(const QString& FileName);

// Installs SaveVariables and LoadVariables.
void InstallVarsFileCommands();
