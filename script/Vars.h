#pragma once
// The variable store: script state as named texts. Names are given with or without their
// square brackets and compared without regard to case.

#include <QString>

// The value of the variable; empty when no variable has that name.
QString GetVariable(const QString& Name);
// Assigns the value; an empty value removes the variable.
void SetVariable(const QString& Name, const QString& Value);
// Empties the store (at start-up and shutdown).
void ResetVariables();
