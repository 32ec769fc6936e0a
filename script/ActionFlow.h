#pragma once
// Control flow of the action language. There is no parse tree: conditions set the run's
// skip state, loops jump back by searching the lines upward for their start, labels and
// GotoLine move within the script, and GoSub, Call and PlayAction start nested runs.

#include "script/ActionManager.h"
#include "script/FunctionLoader.h"

#include <QString>
#include <QStringList>

class TActionEval;

// Ids of the built-in commands this module handles or the line loop needs to know.
inline constexpr qint32 CMD_GotoLine = 22;
inline constexpr qint32 CMD_If = 23;
inline constexpr qint32 CMD_While = 56;
inline constexpr qint32 CMD_Call = 70;
inline constexpr qint32 CMD_GoSub = 118;
inline constexpr qint32 CMD_Return = 119;
inline constexpr qint32 CMD_Loop = 123;
inline constexpr qint32 CMD_WhileEx = 155;
inline constexpr qint32 CMD_IfEx = 167;
inline constexpr qint32 CMD_ExitLoop = 168;
inline constexpr qint32 CMD_ExitWhile = 169;
inline constexpr qint32 CMD_PlayAction = 212;
inline constexpr qint32 CMD_IfMatch = 331;

// The comparison operators by code: 1 "=", 2 "<>", 3 "<", 4 ">", 5 "<=", 6 ">="; 0 for any
// other text.
int OperatorCode(const QString& Text);
// A against B: as numbers when both are non-empty, NumericAllowed is set and both read as
// numbers, else by their UTF-16 code units. False for an operator outside 1 to 6.
bool CompareOperands(const QString& A, const QString& B, int Operator, bool NumericAllowed);
// A against B by operator code 1 to 6 (whole numbers compare as their long doubles do).
template <class T>
bool CompareNumbers(T A, T B, int Operator)
{
    switch (Operator) {
    case 1: return A == B;
    case 2: return A != B;
    case 3: return A < B;
    case 4: return A > B;
    case 5: return A <= B;
    default: return A >= B;
    }
}
// If and While of one bracketed variable against a whole number, as the line is written:
// the operator's code and the number (as EvalIfCondition reads it; "-0" is 0). False for
// any other line, which is then expanded on every pass.
bool ReadCounterCondition(const TLineParam& First, const QString& Operator, const QString& Second, quint8& Code,
    qint64& Bound);
// The condition of If and While from its expanded parameters.
bool EvalIfCondition(TActionContext& Ctx, const QStringList& Params);
// The condition text of IfEx and WhileEx: comparisons joined by AND and OR from left to
// right, with parenthesised groups.
bool EvalConditionExpression(TActionContext& Ctx, const QString& Text);

enum TBlockKind : quint8 { BlockWhile, BlockLoop };
// Searches upward from the line above the current one for the start of the enclosing
// block, skipping nested blocks. With Reposition the matched line runs next.
bool FindBlockStart(TActionEval& Run, const QString& Keyword, const QString& Second, bool Reposition);
// The jump back of EndWhile and EndLoop (the match is searched once per run and line).
bool JumpToBlockStart(TActionEval& Run, TBlockKind Kind);
// Positions the run so that the line ":Label" (case ignored) is fetched next.
bool FindLabel(TActionEval& Run, const QString& Label);

// Installs the handlers of the control-flow commands.
void InstallFlowCommands();
