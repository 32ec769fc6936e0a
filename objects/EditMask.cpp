/*
 * Parses an edit mask into a list of slots, one per position of the edit text, and does all later
 * work by walking that list. A slot is either a literal or an input position with a case shift.
 * The edit text always has the blank character in unfilled positions; EditTextFrom builds it from
 * a stored text and TextFrom turns it back. Type, Clear and Validate work on an edit text the
 * caller holds, so the mask itself keeps no typed state.
 */
#include "objects/EditMask.h"

#include <algorithm>

namespace {

bool IsMaskChar(QChar C)
{
    switch (C.unicode()) {
    case '0': case '9': case '#': case 'L': case 'l': case 'A': case 'a': case 'C': case 'c': return true;
    default: return false;
    }
}

bool IsRequired(QChar C)
{
    return C == u'0' || C == u'L' || C == u'A' || C == u'C';
}

} // namespace

TEditMask::TEditMask(const QString& Mask)
{
    // The fields: the mask, then "0" to drop literals, then the blank character. A ";"
    // written as "\;" belongs to the mask.
    QString mask;
    // Splits at ";" first: "00/00;0;_" gives the mask "00/00" and the fields "0" and "_". An
    // escaped pair is copied with its backslash, because the second pass below has to see it to
    // make the literal.
    QStringList fields;
    for (qsizetype i = 0; i < Mask.size(); ++i) {
        const QChar c = Mask[i];
        if (c == u'\\' && i + 1 < Mask.size() && fields.isEmpty()) {
            mask += c;
            mask += Mask[++i];
        } else if (c == u';') {
            fields << QString();
        } else if (fields.isEmpty()) {
            mask += c;
        } else {
            fields.last() += c;
        }
    }
    if (!fields.isEmpty())
        FSaveLiterals = fields[0] != QLatin1String("0");
    if (fields.size() > 1 && !fields[1].isEmpty())
        FBlank = fields[1][0];
    int shift = 0;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        // Counts only before the first slot; a later or second "!" becomes a literal.
        if (c == u'!' && FSlots.isEmpty() && !FReverse) {
            FReverse = true;
        } else if (c == u'<' && i + 1 < mask.size() && mask[i + 1] == u'>') {
            // Has to be tested before the single "<" and ">", which would otherwise set lower and
            // then upper case. ">LL<>-00" gives two upper-case letters, the literal "-" and two
            // digits without a shift.
            shift = 0;
            ++i;
        } else if (c == u'>') {
            shift = 1;
        } else if (c == u'<') {
            shift = -1;
        } else if (c == u'\\') {
            // The escaped character is taken whatever it is, even a mask character; a backslash at
            // the very end adds no slot.
            if (i + 1 < mask.size())
                FSlots.append({ mask[++i], true, 0 });
        } else {
            FSlots.append({ c, !IsMaskChar(c), shift });
        }
    }
    DropIfNoInput();
}

void TEditMask::DropIfNoInput()
{
    // A mask without one input position masks nothing.
    if (std::none_of(FSlots.begin(), FSlots.end(), [](const TSlot& S) { return !S.Literal; }))
        FSlots.clear();
}

void TEditMask::Cut(int Length)
{
    // A negative length, or one not shorter than the mask, leaves the mask whole.
    if (Length < 0 || Length >= this->Length())
        return;
    FSlots.resize(Length);
    DropIfNoInput();
}

QString TEditMask::EmptyEditText() const
{
    QString text;
    text.reserve(FSlots.size());
    for (const TSlot& slot : FSlots)
        text += slot.Literal ? slot.Ch : FBlank;
    return text;
}

QChar TEditMask::Accept(int Pos, QChar Ch) const
{
    if (!IsInput(Pos))
        return QChar();
    // The case is shifted before the test, and the shifted character is what the caller gets.
    // Literals were turned away above, so the default branch below serves only "C" and "c".
    const TSlot& slot = FSlots[Pos];
    if (slot.Shift > 0)
        Ch = Ch.toUpper();
    else if (slot.Shift < 0)
        Ch = Ch.toLower();
    bool fits = false;
    switch (slot.Ch.unicode()) {
    case '0': case '9': fits = Ch.isDigit(); break;
    case '#': fits = Ch.isDigit() || Ch == u'+' || Ch == u'-'; break;
    case 'L': case 'l': fits = Ch.isLetter(); break;
    case 'A': case 'a': fits = Ch.isLetterOrNumber(); break;
    default: fits = Ch.isPrint() || Ch == u' '; break;
    }
    return fits ? Ch : QChar();
}

QString TEditMask::EditTextFrom(const QString& Text) const
{
    QString edit = EmptyEditText();
    const int n = Length();
    // Fills one position and moves Src through the text by Step. Characters that do not fit are
    // passed over until one does, while a space or blank uses up the position and leaves it blank.
    const auto place = [&](int Pos, qsizetype& Src, int Step) {
        const TSlot& slot = FSlots[Pos];
        if (slot.Literal) {
            // A literal is taken from the text only if it is there. With the mask "00/00" both
            // "12/34" and "1234" become "12/34".
            if (FSaveLiterals && Src >= 0 && Src < Text.size() && Text[Src] == slot.Ch)
                Src += Step;
            return;
        }
        while (Src >= 0 && Src < Text.size()) {
            const QChar c = Text[Src];
            Src += Step;
            if (c == u' ' || c == FBlank)
                return; // stays blank
            const QChar accepted = Accept(Pos, c);
            if (!accepted.isNull()) {
                edit[Pos] = accepted;
                return;
            }
        }
    };
    // Filled from the right end, so "!999" with the text "12" gives "_12".
    if (FReverse) {
        qsizetype src = Text.size() - 1;
        for (int pos = n - 1; pos >= 0; --pos)
            place(pos, src, -1);
    } else {
        qsizetype src = 0;
        for (int pos = 0; pos < n; ++pos)
            place(pos, src, 1);
    }
    return edit;
}

QString TEditMask::TextFrom(const QString& EditText) const
{
    QString text;
    for (int pos = 0; pos < Length() && pos < EditText.size(); ++pos)
        if (!FSlots[pos].Literal || FSaveLiterals)
            text += EditText[pos];
    // Trimming is for dropped literals only: "1_/3_" loses the slash, is cut to "1_3" and ends as
    // "1 3".
    if (!FSaveLiterals) {
        if (FReverse) {
            qsizetype start = 0;
            while (start < text.size() && text[start] == FBlank)
                ++start;
            text.remove(0, start);
        } else {
            qsizetype end = text.size();
            while (end > 0 && text[end - 1] == FBlank)
                --end;
            text.truncate(end);
        }
    }
    // Kept literals keep every place: unfilled ones read as spaces.
    text.replace(FBlank, QLatin1Char(' '));
    return text;
}

int TEditMask::NextInput(int Pos) const
{
    while (Pos < Length() && !IsInput(Pos))
        ++Pos;
    return std::max(Pos, 0);
}

int TEditMask::PrevInput(int Pos) const
{
    while (Pos >= 0 && !IsInput(Pos))
        --Pos;
    return Pos;
}

int TEditMask::FirstFreeBefore(const QString& EditText, int Pos) const
{
    // Goes left over literals and blank inputs and stops at a filled one. With "1_/__" and Pos 5
    // it passes 4, 3 and the slash, and returns 1.
    int free = Pos;
    for (int at = std::min(Pos, int(EditText.size())) - 1; at >= 0; --at) {
        if (!IsInput(at))
            continue;
        if (EditText[at] != FBlank)
            break;
        free = at;
    }
    return free;
}

bool TEditMask::Type(QString& EditText, int& Pos, QChar Ch) const
{
    // A caret on a literal moves on first: in "00/00" a digit typed at 2 lands at 3 and leaves Pos
    // at 4. On failure neither the text nor Pos changes.
    const int at = NextInput(std::max(Pos, 0));
    if (at >= Length() || at >= EditText.size())
        return false;
    const QChar accepted = Accept(at, Ch);
    if (accepted.isNull())
        return false;
    EditText[at] = accepted;
    Pos = NextInput(at + 1);
    return true;
}

void TEditMask::Clear(QString& EditText, int Start, int End) const
{
    // Bounded by both the mask and the text, and literals stay in place.
    for (int pos = std::max(Start, 0); pos < End && pos < Length() && pos < EditText.size(); ++pos)
        if (IsInput(pos))
            EditText[pos] = FBlank;
}

bool TEditMask::Validate(const QString& EditText, int& Pos) const
{
    for (int pos = 0; pos < Length(); ++pos) {
        const TSlot& slot = FSlots[pos];
        if (slot.Literal || !IsRequired(slot.Ch))
            continue;
        const QChar c = pos < EditText.size() ? EditText[pos] : FBlank;
        // A position beyond the end of the text counts as blank. A real space fills "C", which
        // accepts any character, but not the other required kinds.
        if (c == FBlank || (c == u' ' && slot.Ch != u'C')) {
            Pos = pos;
            return false;
        }
    }
    return true;
}
