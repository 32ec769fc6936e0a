#pragma once
// The arithmetic of the action language: the Math command, number and operand parameters
// that are not plain numbers, and object movement offsets. Values are long double;
// "+ - * / ^ ( ) &" (& is the integer remainder) and the functions ABS ATAN COS EXP LN
// ROUND SIN SQRT SQR TRUNC FRAC. Numbers are read and written with the current decimal
// separator (FloatFormat.h).

#include <QString>

#include <memory>
#include <vector>

class TSubstitutionTemplate;
class TVarRef;

// Evaluates Text. Returns 1 for a syntax error (Result "Error"), 0 otherwise; an
// arithmetic error (division by zero, LN of 0...) gives 0 with Result "Error". Decimals
// below 0 give the general float form (up to 18 significant digits), otherwise fixed with
// that many decimals (at most 18). StripCurrency drops currency symbols first.
qint32 EvaluateExpression(const QString& Text, qint32 Decimals, QString& Result, bool StripCurrency);
// The text EvaluateExpression gives for a value it computed with Decimals.
QString ExpressionResultText(long double Value, qint32 Decimals);
// A plain number that needs no evaluation: not empty; the first character a blank, digit,
// ".", the decimal separator or "-"; every other a blank, digit, "." or the separator.
bool IsNumericText(const QString& Text);

// A Math expression with references, compiled once: the text between the references is
// read once and each reference becomes a number slot, so a loop's pass reads the values
// and does the arithmetic without building and parsing a text.
class TMathProgram {
public:
    // nullptr when the template does not compile: nested references, a name that is no
    // variable, a syntax error, a reference that would run into the text beside it.
    static std::unique_ptr<TMathProgram> Compile(const TSubstitutionTemplate& Template, bool StripCurrency);
    struct TMathValue {
        long double Value = 0; // unless WholeOnly: Number() reads the value either way
        bool MathError = false;
        // A whole number below 10^18 in magnitude: both float forms write it as its digits.
        bool IsWhole = false;
        bool WholeOnly = false; // computed in integers, Value left out
        qint64 Whole = 0;
        long double Number() const { return WholeOnly ? static_cast<long double>(Whole) : Value; }
    };
    // The value EvaluateExpression computes for the substituted text (empty values read
    // as 0); a compiled expression has no syntax error, so only MathError can come.
    // False, with nothing done, when a value is not a plain unsigned number or the decimal
    // symbol is not the one compiled with: the caller then substitutes and evaluates.
    bool Evaluate(TMathValue& Result) const;

    // One step: a number, a slot's value, or a reduction of the grammar.
    struct TStep {
        enum Kind : quint8 { Number, Slot, Rule } What;
        quint8 Code;       // the rule (Rule) or the slot's index (Slot)
        quint8 Function;   // of rule 16
        long double Value; // of a number
    };

private:
    TMathProgram() = default;
    // The program in 64-bit integers; false on an overflow (the long double path then runs).
    bool EvaluateWhole(const qint64* Values, qint64& Result) const;

    // The steps of a program of whole numbers, sums, differences, products and signs, in
    // integers (converting a long double on every pass would switch the FPU's rounding
    // mode each time); brackets, which change no value, are left out.
    struct TWholeStep {
        enum Kind : quint8 { Number, Slot, Add, Subtract, Multiply, Negate } What;
        quint8 Index = 0; // of a slot
        qint64 Value = 0; // of a number
    };

    std::vector<TStep> FSteps;
    std::vector<TWholeStep> FWholeSteps; // empty for any other program
    std::vector<const TVarRef*> FSlots;
    QChar FSeparator;
};
