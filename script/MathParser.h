#pragma once
// The arithmetic of the action language: the Math command, number and operand parameters
// that are not plain numbers, and object movement offsets. Values are long double;
// "+ - * / ^ ( ) &" (& is the integer remainder) and the functions ABS ATAN COS EXP LN
// ROUND SIN SQRT SQR TRUNC FRAC. Numbers are read and written with the current decimal
// separator (FloatFormat.h).

#include <QString>

// Evaluates Text. Returns 1 for a syntax error (Result "Error"), 0 otherwise; an
// arithmetic error (division by zero, LN of 0...) gives 0 with Result "Error". Decimals
// below 0 give the general float form (up to 18 significant digits), otherwise fixed with
// that many decimals (at most 18). StripCurrency drops currency symbols first.
qint32 EvaluateExpression(const QString& Text, qint32 Decimals, QString& Result, bool StripCurrency);
// A plain number that needs no evaluation: not empty; the first character a blank, digit,
// ".", the decimal separator or "-"; every other a blank, digit, "." or the separator.
bool IsNumericText(const QString& Text);
