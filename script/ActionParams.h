#pragma once
// The parameters of a script line: split out of the line, counted against the command's
// row and expanded by their type codes (variables, arithmetic, file names, the literal
// mark "!"). Also the helpers command handlers read their parameters with.

#include "script/ActionManager.h"
#include "script/FloatFormat.h"
#include "script/Vars.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TMathProgram;

// Text read as a number with the decimal separator in force, truncated toward zero
// (clamped to the 32-bit range); Default when unreadable.
qint32 TextToInt(const QString& Text, qint32 Default);

enum TActionParamType : quint8 {
    PT_None = 0,         // substitution only
    PT_Text = 1,
    PT_Message = 2,      // as text
    PT_Number = 3,       // empty values read as "0"; arithmetic
    PT_Operand = 4,      // text or number; arithmetic
    PT_File = 5,         // file substitution; library file name
    PT_Variable = 6,     // names a variable: outer brackets stripped
    PT_DataFile = 7,     // file substitution; file-name part only
    PT_Object = 8,       // substitution only
    PT_MenuItem = 9,     // substitution only
    PT_FileNoExtract = 10, // as PT_File; legacy plug-ins get no extracted copy
};

// One parameter of a script line as a run splits it, once. Its references are read once
// too, so expanding it on the next pass of a loop redoes only the substitution; a text
// without brackets is a constant variable name whose place in the store is remembered.
class TLineParam {
public:
    TLineParam();
    ~TLineParam();
    TLineParam(TLineParam&&) noexcept;
    TLineParam& operator=(TLineParam&&) noexcept;

    void Assign(const QString& Raw);
    const QString& Raw() const { return FRaw; }
    // ExpandActionParam of the raw text. A text without references is kept from the last
    // pass and handed out without a copy; any other is made in Scratch.
    const QString& ExpandInto(QString& Scratch, quint8 Code, bool StripCurrency, bool Evaluate, bool& Literal) const
    {
        if (FLast.Valid && FLast.Code == Code && FLast.StripCurrency == StripCurrency && FLast.Evaluate == Evaluate
            && FLast.Separator == DecimalSeparator()) [[likely]] {
            Literal = FLast.Literal;
            return FLast.Text;
        }
        return ExpandAfresh(Scratch, Code, StripCurrency, Evaluate, Literal);
    }
    // The same as a text of its own.
    QString Expand(quint8 Code, bool StripCurrency, bool Evaluate, bool& Literal) const;
    // True when expanding it by Code gives the same text and mark on every pass: no
    // reference (a variable parameter may be one bracketed name), no library name to look
    // up, and no arithmetic whose reading could depend on the decimal symbol in force.
    bool Constant(quint8 Code) const;
    // The variable a code-6 parameter names when it is a bare name or one bracketed name
    // without inner references; nullptr otherwise.
    const TVarRef* Variable() const { return FVariable.get(); }
    // TextToInt(Text, Default), remembered while Text is the same shared text as last time
    // (a parameter that expands alike on every pass is read as a number once).
    qint32 TextToIntOnce(const QString& Text, qint32 Default) const
    {
        if (FNumber.Valid && Text.isSharedWith(FNumber.Text) && FNumber.Default == Default
            && FNumber.Separator == DecimalSeparator()) [[likely]]
            return FNumber.Value;
        return ReadNumber(Text, Default);
    }
    // The text compiled as a Math expression (currency symbols stripped), made on first
    // use; nullptr when it has no reference or does not compile.
    const TMathProgram* MathProgram() const;

private:
    const QString& ExpandAfresh(QString& Scratch, quint8 Code, bool StripCurrency, bool Evaluate, bool& Literal) const;

    QString FRaw;
    std::unique_ptr<TSubstitutionTemplate> FTemplate; // when the text has "["
    std::unique_ptr<TVarRef> FVariable;               // when it has no bracket at all
    mutable std::unique_ptr<TMathProgram> FMath;
    mutable bool FMathTried = false;
    // The last expansion of a text without references, for the next pass of a loop: it
    // holds while the code, the flags and the decimal symbol are the same.
    struct TExpansion {
        bool Valid = false;
        quint8 Code = 0;
        bool StripCurrency = false, Evaluate = false, Literal = false;
        QChar Separator;
        QString Text;
    };
    mutable TExpansion FLast;
    struct TNumberRead {
        QString Text;
        QChar Separator;
        qint32 Default = 0;
        qint32 Value = 0;
        bool Valid = false;
    };
    mutable TNumberRead FNumber;
    qint32 ReadNumber(const QString& Text, qint32 Default) const;
};

// Expands one parameter by its type code. Literal tells whether a leading "!" was removed.
void ExpandActionParam(QString& Param, quint8 Code, bool StripCurrency, bool Evaluate, bool& Literal);
// Parameter Index of a raw command (whose Params are the texts as split), expanded as
// ExpandActionParam does, through the run's parsed line when there is one.
QString ExpandRawParam(const TActionContext& Ctx, const QStringList& Params, int Index, quint8 Code,
    bool StripCurrency, bool Evaluate, bool& Literal);
// The same without a copy where the run's parsed line keeps the expansion (Scratch holds
// any other).
inline const QString& ExpandRawParamInto(QString& Scratch, const TActionContext& Ctx, const QStringList& Params,
    int Index, quint8 Code, bool StripCurrency, bool Evaluate, bool& Literal)
{
    if (Ctx.LineParams && Index < Ctx.ParamCount)
        return Ctx.LineParams[Index].ExpandInto(Scratch, Code, StripCurrency, Evaluate, Literal);
    Scratch = Params.value(Index);
    ExpandActionParam(Scratch, Code, StripCurrency, Evaluate, Literal);
    return Scratch;
}
// TextToInt of Text, the expansion of parameter Index, read once for all passes when it
// comes out the same each time.
inline qint32 ParamToInt(const TActionContext& Ctx, int Index, const QString& Text, qint32 Default)
{
    return Ctx.LineParams && Index < Ctx.ParamCount ? Ctx.LineParams[Index].TextToIntOnce(Text, Default)
                                                    : TextToInt(Text, Default);
}
// The variable parameter Index names when it is a constant name (Variable() of the run's
// parsed line); nullptr otherwise, and outside a run.
inline const TVarRef* ParamVariable(const TActionContext& Ctx, int Index)
{
    return Ctx.LineParams && Index < Ctx.ParamCount ? Ctx.LineParams[Index].Variable() : nullptr;
}

// Splits Ctx.Line into Ctx.RawParams / Ctx.ParamCount and checks the count against the
// row (Call, id 70, may have more than its maximum). On failure Ctx.Fail gets -1 (open
// quote) or -2 (count outside MinParams..MaxParams, with MinParams as its count).
bool ParseActionParams(TActionContext& Ctx);

// Every parameter of the line by its row's code (arithmetic on, no currency stripping);
// sets Ctx.Literal and returns the expanded texts.
QStringList ExpandActionParams(TActionContext& Ctx);

// A file-name parameter: trimmed, variables substituted when it has "[", then
// ResolveDesignerPath.
QString ExpandFileParam(const QString& Text);
// In a test run, an "embedded:\" name listed in the test run's file map becomes the
// listed disk path; anything else is returned unchanged.
QString ResolveDesignerPath(const QString& Path);
// The test run's file map (name=path pairs of the publication text): the disk path for an
// embedded file name, empty when unlisted. Set by the publication reader.
extern std::function<QString(const QString& FileName)> TestRunFilePathHook;

// Removes a leading "!" and returns True, or returns False.
bool StripLiteralMark(QString& Text);
