#pragma once
// The edit-mask language of masked edit fields, read by an engine of our own (Qt's input
// masks speak another language): "0" digit, "9" optional digit, "#" optional digit or sign,
// "L"/"l" letter, "A"/"a" letter or digit, "C"/"c" any character (capitals required,
// small letters optional); ">" and "<" shift the following characters to upper or lower
// case, "<>" ends the shift; "\" makes the next character a literal; a leading "!" keeps
// optional characters as leading blanks; anything else is a literal. Two further fields
// after ";" say whether the text keeps the literals ("0" drops them) and give the blank.

#include <QList>
#include <QString>

class TEditMask {
public:
    TEditMask() = default;
    explicit TEditMask(const QString& Mask);

    bool IsMasked() const { return !FSlots.isEmpty(); }
    // Only the first Length positions kept (a field shorter than its mask); a mask left
    // without an input position masks nothing.
    void Cut(int Length);
    // One position per slot of the edit text.
    int Length() const { return int(FSlots.size()); }
    QChar Blank() const { return FBlank; }
    bool SaveLiterals() const { return FSaveLiterals; }

    // The edit text with every input position blank.
    QString EmptyEditText() const;
    // Text (with literals when they are kept) laid into the mask; characters that fit no
    // position are dropped.
    QString EditTextFrom(const QString& Text) const;
    // The text a script sees: literals dropped unless kept, blanks trimmed at the end (at
    // the start with "!"), the remaining blanks as spaces.
    QString TextFrom(const QString& EditText) const;
    bool IsInput(int Pos) const { return Pos >= 0 && Pos < Length() && !FSlots[Pos].Literal; }
    // The first input position at or after Pos (Length() when none), or at or before it (-1).
    int NextInput(int Pos) const;
    int PrevInput(int Pos) const;
    // Where a click at Pos puts the caret: at the first blank input position when only
    // blanks and literals lie between it and Pos (a click right of the blanks), else at Pos.
    int FirstFreeBefore(const QString& EditText, int Pos) const;
    // Ch as position Pos takes it (case shifted), or a null character when it does not fit.
    QChar Accept(int Pos, QChar Ch) const;
    // Ch typed at Pos: true with the edit text changed and Pos behind it when it fits.
    bool Type(QString& EditText, int& Pos, QChar Ch) const;
    // The input positions from Start to End (exclusive) made blank.
    void Clear(QString& EditText, int Start, int End) const;
    // Every required position filled; otherwise false with Pos the first one that is not.
    bool Validate(const QString& EditText, int& Pos) const;

private:
    void DropIfNoInput();

    struct TSlot {
        QChar Ch;             // the literal, or the mask character
        bool Literal = false;
        int Shift = 0;        // 1 upper case, -1 lower case
    };
    QList<TSlot> FSlots;
    bool FSaveLiterals = true;
    bool FReverse = false;
    QChar FBlank = QLatin1Char('_');
};
