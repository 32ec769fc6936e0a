/*
 * Wraps a Qt line or multi-line editor in a page object that ties its text to a variable and to
 * scripts. The Qt control is made when it is first shown or needed; until then the text waits in
 * FPendingText and the settings wait in fields. An event filter sees keys, drops and menus before
 * the control and makes them obey the mask, the allowed characters, the digit rule, the letter
 * case and the length. A changed text goes through Changed and OnChange to the field, which stores
 * the variable and then runs the change script. A variable changed elsewhere comes back through
 * RuntimeMessage, with that outward route switched off.
 */
#include "objects/VelEdit.h"

#include "base/Global.h"
#include "objects/VelButtons.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <limits>

namespace {

// Caps a text that arrives from the variable when the field has no length limit of its own.
constexpr qint32 VarTextLimit = 60000;
constexpr quint32 MB_ICONWARNING = 0x30;

QString ToCrLf(QString Text)
{
    // Pairs are folded to single line feeds first; otherwise the next step would make two breaks
    // out of each pair. "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return Text;
}

QString FromCrLf(QString Text)
{
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Text;
}

// Tells typed text from command keys: control characters, the delete character and anything with
// Ctrl or Meta are refused. Ch is set only when the result is true.
bool Printable(const QKeyEvent* Key, QChar& Ch)
{
    const QString text = Key->text();
    if (text.isEmpty() || text[0] < QLatin1Char(' ') || text[0] == QChar(0x7F)
        || (Key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    Ch = text[0];
    return true;
}

bool ApplyEditKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    // The cast holds only for objects that pass the class test registered with this function
    // below.
    auto& f = static_cast<TVelloraEditField&>(Obj);
    TSpecialEdit& e = f.Edit();
    switch (Rec.Code) {
    case kwTEXT:
        f.SetTxt(PilcrowsToLineBreaks(Rec.Value));
        // A text key also ends password display, so a password key has effect only when it comes
        // after the text key.
        e.SetPassword(false);
        e.SetText(f.Txt());
        break;
    case kwEDITLEN: e.SetMaxLength(Rec.IntValue); break;
    case kwEDITMASK: e.SetEditMask(Rec.Value); break;
    case kwEDITMULTILINE: e.SetMultiLine(Rec.BoolValue); break;
    case kwEDITCASE: e.CharCase = Rec.IntValue == 1 ? ecUpperCase : Rec.IntValue == 2 ? ecLowerCase : ecNormal; break;
    case kwEDITPASSWORD:
        // Password and mask exclude each other, so the mask goes first. A false value changes
        // nothing and does not switch an earlier password off.
        if (Rec.BoolValue) {
            e.SetEditMask(QString());
            e.SetPassword(true);
        }
        break;
    case kwEDITNUMBER:
        if (Rec.BoolValue) {
            e.SetEditMask(QString());
            e.SetPassword(false);
            e.SetNumbersOnly(true);
        }
        break;
    case kwEDITCHARS: e.CharMask = Rec.Value; break;
    case kwWORDWRAP: e.SetWordWrap(Rec.BoolValue); break;
    case kwSCROLLBAR: e.SetScrollBar(Rec.BoolValue); break;
    case kwALIGN: e.SetAlignment(quint8(Rec.IntValue)); break;
    case kwKEY: f.HotKey = quint16(Rec.IntValue); break;
    case kwVARNAME: f.SetVarName(Rec.Value); break;
    case kwHINT: f.setToolTip(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwOBJACTION: f.ChangeAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJENTERACTION: f.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: f.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJSETFOCUSACTION: f.GainFocusAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJLOSEFOCUSACTION: f.LoseFocusAction = PilcrowsToLineBreaks(Rec.Value); break;
    // Keys unknown here may be font keys; the result of ApplyFontKey tells the caller whether
    // anyone took the key.
    default: return ApplyFontKey(f, Rec);
    }
    return true;
}

// The constant exists for its initialiser, which registers the keys during static initialisation.
const bool EditKeysRegistered = [] {
    RegisterPubClassKeys(
        9, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraEditField*>(&Obj) != nullptr; },
        ApplyEditKey);
    return true;
}();

} // namespace

// ---- Inner edit ----

TSpecialEdit::TSpecialEdit(QWidget* Parent) : QWidget(Parent)
{
}

QWidget* TSpecialEdit::MadeControl() const
{
    // Null until Rebuild has run. Callers that only pass on a setting use this, so that they do
    // not create the control early.
    return FMultiLine ? static_cast<QWidget*>(FMemo.data()) : static_cast<QWidget*>(FLine.data());
}

QWidget* TSpecialEdit::Control() const
{
    // Creating the control changes only how the text is held, not the text, so const readers such
    // as SelStart may trigger it.
    if (!MadeControl())
        const_cast<TSpecialEdit*>(this)->Rebuild();
    return MadeControl();
}

void TSpecialEdit::SetControlFocusPolicy(Qt::FocusPolicy Value)
{
    // Kept for a control that is made later; Rebuild gives it to the first one.
    FControlFocus = Value;
    if (QWidget* control = MadeControl())
        control->setFocusPolicy(Value);
}

void TSpecialEdit::showEvent(QShowEvent* Event)
{
    Control();
    QWidget::showEvent(Event);
}

QString TSpecialEdit::LineText(const QString& Value) const
{
    // Cuts as the line editor would with the limit from ApplyStyle, so the text does not change
    // when the control is made. The mask's length goes before FMaxLength; with no mask and a limit
    // of 5, "abcdefg" is kept as "abcde".
    const qsizetype length = FMask.IsMasked() ? FMask.Length() : FMaxLength > 0 ? FMaxLength : Value.size();
    return Value.left(length);
}

void TSpecialEdit::SetPendingText(const QString& Value, bool CaretAtStart)
{
    const QString text = LineText(Value);
    FPendingCaretAtStart = CaretAtStart;
    // An equal text reports nothing, as with QLineEdit's textChanged. The caret wish is stored
    // before this test and so counts either way.
    if (text == FPendingText)
        return;
    FPendingText = text;
    Changed();
}

void TSpecialEdit::Rebuild()
{
    // The first editor takes the text kept for it as it stands.
    const bool first = !FLine && !FMemo;
    // Read while the old control still exists; after the deletes below only FPendingText would be
    // left to read.
    const QString text = Text();
    const bool focused = MadeControl() && MadeControl()->hasFocus();
    // The old control leaves without the filter: its last events, sent while it is half
    // destroyed, must not reach this object.
    if (FMemo) {
        FMemo->viewport()->removeEventFilter(this);
        FMemo->removeEventFilter(this);
    }
    if (FLine)
        FLine->removeEventFilter(this);
    delete FLine;
    delete FMemo;
    QWidget* control;
    if (FMultiLine) {
        FMemo = new QPlainTextEdit(this);
        FMemo->setFrameShape(QFrame::NoFrame);
        FMemo->viewport()->installEventFilter(this);
        connect(FMemo, &QPlainTextEdit::textChanged, this, &TSpecialEdit::Changed);
        control = FMemo;
    } else {
        FLine = new QLineEdit(this);
        FLine->setFrame(false);
        FLine->setTextMargins(0, 0, 0, 0);
        connect(FLine, &QLineEdit::textChanged, this, &TSpecialEdit::Changed);
        control = FLine;
    }
    control->installEventFilter(this);
    control->setGeometry(rect());
    control->setFocusPolicy(first ? FControlFocus : focusPolicy());
    // A first editor made late takes the place in the focus chain it had when made with the field.
    if (first)
        QWidget::setTabOrder(this, control);
    control->setAcceptDrops(FDropsAccepted);
    if (FMemo)
        FMemo->viewport()->setAcceptDrops(FDropsAccepted);
    control->show();
    // Comes before the text, so that the length limit, the echo mode and the wrapping are already
    // in force when it arrives.
    ApplyStyle();
    {
        // The new control takes over the text: no change to report.
        const QSignalBlocker quiet(control);
        if (FMemo) {
            FMemo->setPlainText(FromCrLf(text));
        } else if (first) {
            // The pending text already has its mask form, so it is not put through EditTextFrom
            // again. Text taken over from an earlier control was read without the mask and needs
            // that step.
            FLine->setText(FPendingText);
            if (FPendingCaretAtStart)
                FLine->setCursorPosition(0);
        } else {
            FLine->setText(FMask.IsMasked() ? FMask.EditTextFrom(text) : text);
        }
        // From now on the control holds the text, and EditText no longer looks here.
        FPendingText.clear();
    }
    if (focused)
        control->setFocus();
}

void TSpecialEdit::ApplyStyle()
{
    QWidget* control = MadeControl();
    // Before the control exists the setters only fill their fields; Rebuild calls this again for
    // the new control.
    if (!control)
        return;
    QPalette palette = control->palette();
    if (FBack.isValid())
        palette.setColor(QPalette::Base, FBack);
    if (FTextColor.isValid())
        palette.setColor(QPalette::Text, FTextColor);
    control->setPalette(palette);
    control->setFont(font());
    const Qt::Alignment align = FAlignment == 2 ? Qt::AlignHCenter : FAlignment == 4 ? Qt::AlignRight : Qt::AlignLeft;
    if (FLine) {
        FLine->setAlignment(align | Qt::AlignVCenter);
        FLine->setEchoMode(FPassword ? QLineEdit::Password : QLineEdit::Normal);
        // Without a limit the maximum is raised explicitly, because QLineEdit by itself stops at
        // 32767 characters.
        FLine->setMaxLength(FMask.IsMasked() ? FMask.Length()
                : FMaxLength > 0                      ? FMaxLength
                                                      : std::numeric_limits<int>::max());
    } else if (FMemo) {
        // QPlainTextEdit has no maximum length, so for a memo SetText, ReplaceSelection and
        // KeyPress enforce FMaxLength instead.
        FMemo->setLineWrapMode(FWordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        FMemo->setVerticalScrollBarPolicy(FScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        // Wrapped lines never run past the width, so the horizontal bar shows only without word
        // wrap.
        FMemo->setHorizontalScrollBarPolicy(FScrollBar && !FWordWrap ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        QTextOption option = FMemo->document()->defaultTextOption();
        option.setAlignment(align);
        FMemo->document()->setDefaultTextOption(option);
    }
}

void TSpecialEdit::SetColours(const QColor& Back, const QColor& Text)
{
    FBack = Back;
    FTextColor = Text;
    ApplyStyle();
}

void TSpecialEdit::SetMultiLine(bool Value)
{
    if (Value == FMultiLine)
        return;
    // Rebuild reads this flag to choose the kind of editor, so it must be set first. The switch
    // makes a control even if none existed yet.
    FMultiLine = Value;
    Rebuild();
}

void TSpecialEdit::SetWordWrap(bool Value)
{
    FWordWrap = Value;
    ApplyStyle();
}

void TSpecialEdit::SetScrollBar(bool Value)
{
    FScrollBar = Value;
    ApplyStyle();
}

void TSpecialEdit::SetNumbersOnly(bool Value)
{
    // Text already present is not touched; the flag is read when keys, pastes and drops come in.
    FNumbersOnly = Value;
}

void TSpecialEdit::SetAlignment(quint8 Value)
{
    FAlignment = Value;
    ApplyStyle();
}

void TSpecialEdit::SetEditMask(const QString& Value)
{
    FEditMask = Value;
    ApplyMask();
}

void TSpecialEdit::SetMaxLength(qint32 Value)
{
    FMaxLength = Value;
    ApplyMask();
}

void TSpecialEdit::ApplyMask()
{
    // Must be read under the old mask, which knows how to strip its own fixed characters; the bare
    // text is then laid into the new mask.
    const QString text = Text();
    FMask = TEditMask(FEditMask);
    // A field shorter than its mask keeps the part of the mask that fits.
    if (FMaxLength > 0)
        FMask.Cut(FMaxLength);
    // The same text under the new mask: no change to report.
    const QSignalBlocker quiet(MadeControl());
    // Needs the new FMask in place, since the line editor's length limit comes from it.
    ApplyStyle();
    const QString edit = FMask.IsMasked() ? FMask.EditTextFrom(text) : text;
    // The pending text is assigned directly, because SetPendingText would report a change. A memo
    // is left alone, as masks apply only to the single line.
    if (FLine)
        FLine->setText(edit);
    else if (!FMemo)
        FPendingText = LineText(edit);
}

void TSpecialEdit::SetPassword(bool Value)
{
    FPassword = Value;
    ApplyStyle();
}

void TSpecialEdit::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    if (QWidget* control = MadeControl())
        control->setGeometry(rect());
}

QString TSpecialEdit::EditText() const
{
    // The text as the control shows it, with the mask's fixed characters and plain line feeds.
    // Text gives the bare form, which is the one stored in the variable.
    if (FMemo)
        return FMemo->toPlainText();
    return FLine ? FLine->text() : FPendingText;
}

void TSpecialEdit::SetEditText(const QString& Value)
{
    if (FMemo)
        FMemo->setPlainText(Value);
    else if (FLine)
        FLine->setText(Value);
    else
        SetPendingText(Value, false);
}

QString TSpecialEdit::Text() const
{
    if (FMemo)
        return ToCrLf(FMemo->toPlainText());
    return FMask.IsMasked() && !FMemo ? FMask.TextFrom(EditText()) : EditText();
}

void TSpecialEdit::SetText(const QString& Value)
{
    // While this is set Changed leaves FModified alone, so a text set by the program does not
    // count as the reader's input. OnChange is still called.
    FSetting = true;
    if (FMemo) {
        QString text = FromCrLf(Value);
        // The cut comes after the line breaks are single characters: "ab\r\ncd" with a limit of 4
        // keeps "ab\nc".
        if (FMaxLength > 0)
            text.truncate(FMaxLength);
        FMemo->setPlainText(text);
    } else if (FLine) {
        FLine->setText(FMask.IsMasked() ? FMask.EditTextFrom(Value) : Value);
        // A new text starts with the caret in front of it.
        FLine->setCursorPosition(0);
    } else {
        SetPendingText(FMask.IsMasked() ? FMask.EditTextFrom(Value) : Value, true);
    }
    FSetting = false;
    FModified = false;
    // DoReset returns to this value. It is in the control's form, mask characters included, and
    // must be put back with SetEditText.
    FOldValue = EditText();
}

QString TSpecialEdit::SelectedText() const
{
    // Qt's text cursor marks breaks between blocks with the paragraph separator, which becomes a
    // line feed before the conversion.
    if (FMemo)
        return ToCrLf(FMemo->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
    return FLine ? FLine->selectedText() : QString();
}

int TSpecialEdit::SelStart() const
{
    Control();
    if (FMemo)
        return FMemo->textCursor().selectionStart();
    // QLineEdit reports a selection start of -1 when nothing is selected, so the caret position
    // stands in.
    return FLine->hasSelectedText() ? FLine->selectionStart() : FLine->cursorPosition();
}

int TSpecialEdit::SelLength() const
{
    Control();
    if (FMemo)
        return FMemo->textCursor().selectionEnd() - FMemo->textCursor().selectionStart();
    return int(FLine->selectedText().size());
}

void TSpecialEdit::SetSelection(int Start, int Length)
{
    Control();
    if (FMemo) {
        QTextCursor cursor = FMemo->textCursor();
        // The anchor goes to Start and the caret to the end of the range, because the second call
        // keeps the anchor.
        cursor.setPosition(Start);
        cursor.setPosition(Start + Length, QTextCursor::KeepAnchor);
        FMemo->setTextCursor(cursor);
    } else {
        FLine->setSelection(Start, Length);
        if (Length == 0)
            FLine->setCursorPosition(Start);
    }
}

void TSpecialEdit::SetCaretToEnd()
{
    Control();
    if (FMemo) {
        FMemo->moveCursor(QTextCursor::End);
        FMemo->ensureCursorVisible();
    } else {
        FLine->end(false);
    }
}

void TSpecialEdit::Changed()
{
    // Both the Qt signals and the pending text end here, so a change is reported whether or not a
    // control exists.
    if (!FSetting)
        FModified = true;
    if (OnChange)
        OnChange();
}

QChar TSpecialEdit::CaseShifted(QChar Ch) const
{
    return CharCase == ecUpperCase ? Ch.toUpper() : CharCase == ecLowerCase ? Ch.toLower() : Ch;
}

bool TSpecialEdit::CharAllowed(QChar Ch) const
{
    // With a forced case the set is compared in that case: the set "abc" in upper case mode
    // accepts both b and B. An empty set would refuse everything, so callers test for that first.
    switch (CharCase) {
    case ecUpperCase: return CharMask.toUpper().contains(Ch.toUpper());
    case ecLowerCase: return CharMask.toLower().contains(Ch.toLower());
    default: return CharMask.contains(Ch);
    }
}

bool TSpecialEdit::Validate(const QString& Value, int& Pos) const
{
    // A character set takes the place of the mask check. Pos receives the index of the first
    // character that fails, and in this branch stays untouched when all pass.
    if (CharMask.isEmpty())
        return FMask.Validate(Value, Pos);
    for (qsizetype i = 0; i < Value.size(); ++i)
        if (!CharMask.contains(Value[i])) {
            Pos = int(i);
            return false;
        }
    return true;
}

bool TSpecialEdit::InputIsValid() const
{
    // A text the reader has not changed counts as valid even if it would fail the check, so a
    // preset value never holds anyone up.
    if ((!FMask.IsMasked() && CharMask.isEmpty()) || !FModified)
        return true;
    int pos = 0;
    // The mask checks the shown form with its fixed characters, the character set the bare text.
    return Validate(CharMask.isEmpty() ? EditText() : Text(), pos);
}

void TSpecialEdit::DoReset()
{
    if (!FModified)
        return;
    // Putting the old value back is not input, so FModified must not be raised again by the change
    // it causes.
    FSetting = true;
    SetEditText(FOldValue);
    FSetting = false;
    FModified = false;
}

QString TSpecialEdit::Filtered(const QString& Text) const
{
    QString out;
    // Drops characters one by one instead of refusing the whole text: with digits only, "12a-3"
    // comes out as "123".
    for (QChar c : Text) {
        if (FNumbersOnly && !c.isDigit())
            continue;
        if (!CharMask.isEmpty() && !CharAllowed(c))
            continue;
        out += CaseShifted(c);
    }
    return out;
}

void TSpecialEdit::ReplaceSelection(const QString& Text, bool Select)
{
    Control();
    QString text = Text;
    // Taken before the insertion, which moves the caret; it is needed to select the new text
    // afterwards.
    const int start = SelStart();
    if (FMemo) {
        text = FromCrLf(text);
        if (FMaxLength > 0) {
            // Selected characters are about to go and so count as room. With a limit of 10, a text
            // of 8 and 3 selected, 5 characters fit.
            const qsizetype room = FMaxLength - (FMemo->toPlainText().size() - SelLength());
            // A text already over its limit gives a negative room, which is treated as none.
            text.truncate(std::max<qsizetype>(room, 0));
        }
        FMemo->textCursor().insertText(text);
    } else {
        // A single line takes the text up to its first line break.
        const qsizetype br = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
        if (br >= 0)
            text.truncate(br);
        // The line editor may cut the insertion at its maximum length, so the part that went in is
        // worked out from the sizes. With a maximum of 5, "abcd" with the d selected and "xyz"
        // inserted gives "abcxy"; 5 - 3 leaves "xy" to select.
        const qsizetype before = FLine->text().size() - SelLength();
        FLine->insert(text);
        text.truncate(FLine->text().size() - before);
    }
    if (Select)
        SetSelection(start, int(text.size()));
}

void TSpecialEdit::Paste()
{
    Control();
    const QString clip = QGuiApplication::clipboard()->text();
    // The clipboard must hold one whole number that fits in 64 bits. It is inserted as printed
    // from its value, so " 007" arrives as "7", while "12x" inserts nothing and sounds the warning
    // if a hook is set.
    if (FNumbersOnly) {
        qsizetype i = 0;
        while (i < clip.size() && clip[i].isSpace())
            ++i;
        bool ok = false;
        const qint64 value = clip.mid(i).toLongLong(&ok, 10);
        if (ok)
            ReplaceSelection(QString::number(value), false);
        else if (MessageBeepHook)
            MessageBeepHook(MB_ICONWARNING);
        return;
    }
    if (!CharMask.isEmpty()) {
        QString accepted;
        for (QChar c : clip)
            if (CharAllowed(c))
                accepted += c;
        // The accepted part stays selected after the paste.
        ReplaceSelection(accepted, true);
        return;
    }
    if (FMask.IsMasked() && FLine) {
        QString edit = FLine->text();
        int pos = SelStart();
        // The edit is made on a copy, first clearing the selection and then typing each character
        // through the mask. The control gets one setText at the end and so reports one change, not
        // one for each character.
        FMask.Clear(edit, pos, pos + SelLength());
        for (QChar c : clip)
            FMask.Type(edit, pos, CaseShifted(c));
        FLine->setText(edit);
        FLine->setCursorPosition(pos);
        return;
    }
    QString text;
    for (QChar c : clip)
        text += CaseShifted(c);
    ReplaceSelection(text, false);
}

bool TSpecialEdit::Drop(const QMimeData* Data, QPoint Pos)
{
    Control();
    if (!Data)
        return false;
    // Files are tested before text. Their paths replace the whole content, and in an unmasked
    // single line only the first path stays, since ReplaceSelection cuts at the line break.
    if (Data->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : Data->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        const QString joined = paths.join(QStringLiteral("\r\n"));
        // Links that are not local files give no path, and without one nothing is changed.
        if (joined.isEmpty())
            return false;
        if (FMask.IsMasked() && FLine) {
            FLine->setText(FMask.EditTextFrom(joined));
        } else {
            SetSelection(0, int(EditText().size()));
            ReplaceSelection(joined, false);
        }
        return true;
    }
    if (!Data->hasText())
        return false;
    // Dropped text goes to the character under the pointer, whatever the caret or selection was
    // before.
    const int at = FMemo ? FMemo->cursorForPosition(Pos).position() : FLine->cursorPositionAt(Pos);
    SetSelection(at, 0);
    if (FMask.IsMasked() && FLine) {
        QString edit = FLine->text();
        int pos = at;
        for (QChar c : Data->text())
            FMask.Type(edit, pos, CaseShifted(c));
        FLine->setText(edit);
        FLine->setCursorPosition(pos);
    } else {
        ReplaceSelection(Filtered(Data->text()), false);
    }
    return true;
}

void TSpecialEdit::SetDropsAccepted(bool Value)
{
    FDropsAccepted = Value;
    if (QWidget* control = MadeControl())
        control->setAcceptDrops(Value);
    // In a scroll area the viewport is the widget under the mouse, so the memo needs the setting
    // on both.
    if (FMemo)
        FMemo->viewport()->setAcceptDrops(Value);
}

bool TSpecialEdit::MaskKey(QKeyEvent* Key)
{
    QString edit = FLine->text();
    const int start = SelStart(), length = SelLength();
    QChar ch;
    // Every printable key ends here, accepted or not. The change is tried on a copy, so a refused
    // character leaves text and selection as they were.
    if (Printable(Key, ch)) {
        int pos = start;
        QString typed = edit;
        FMask.Clear(typed, start, start + length);
        if (FMask.Type(typed, pos, CaseShifted(ch))) {
            FLine->setText(typed);
            FLine->setCursorPosition(pos);
        }
        return true;
    }
    if (Key->matches(QKeySequence::Cut)) {
        if (length > 0) {
            QGuiApplication::clipboard()->setText(FLine->selectedText());
            // Goes through the mask, because the control's own cut would close the gap and shift
            // the fixed characters.
            FMask.Clear(edit, start, start + length);
            FLine->setText(edit);
            FLine->setCursorPosition(start);
        }
        return true;
    }
    if (Key->key() == Qt::Key_Backspace || Key->key() == Qt::Key_Delete) {
        int caret = start;
        if (length > 0) {
            FMask.Clear(edit, start, start + length);
        } else if (Key->key() == Qt::Key_Backspace) {
            // Steps over fixed characters to the input place before the caret. With none there,
            // the key is swallowed and nothing changes.
            caret = FMask.PrevInput(start - 1);
            if (caret < 0)
                return true;
            FMask.Clear(edit, caret, caret + 1);
        } else {
            // Delete clears the next input place, and the caret stays where it was.
            const int at = FMask.NextInput(start);
            FMask.Clear(edit, at, at + 1);
        }
        FLine->setText(edit);
        FLine->setCursorPosition(caret);
        return true;
    }
    // Arrows, Home, End and other keys that do not edit are left to the control.
    return false;
}

bool TSpecialEdit::KeyPress(QKeyEvent* Key)
{
    // True means the key is used up. Escape restores an invalid entry and stops there; with a
    // valid one it passes on, so it can still serve other purposes.
    if (Key->key() == Qt::Key_Escape) {
        if (InputIsValid())
            return false;
        DoReset();
        return true;
    }
    if (Key->matches(QKeySequence::Paste)) {
        Paste();
        return true;
    }
    QChar ch;
    const bool printable = Printable(Key, ch);
    // Comes before the digit and mask branches, so with a character set neither of them sees
    // printable keys.
    if (!CharMask.isEmpty() && printable) {
        if (CharAllowed(ch))
            ReplaceSelection(QString(CaseShifted(ch)), false);
        return true;
    }
    if (FNumbersOnly && printable && !ch.isDigit())
        return true;
    if (FMask.IsMasked() && FLine)
        return MaskKey(Key);
    // The control would insert the character as typed, so the shifted one is inserted in its
    // place.
    if (printable && CharCase != ecNormal) {
        ReplaceSelection(QString(CaseShifted(ch)), false);
        return true;
    }
    // A full memo refuses text and new lines but still takes a key that replaces a selection: with
    // a limit of 10, 10 characters and 2 selected, 8 are below it.
    if (FMemo && FMaxLength > 0 && (printable || Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter)
        && FMemo->toPlainText().size() - SelLength() >= FMaxLength)
        return true;
    return false;
}

bool TSpecialEdit::ValidateOnExit()
{
    int pos = 0;
    // Only a changed, masked single line is checked. In all other cases the focus may go.
    if (!FMask.IsMasked() || !FModified || !FLine || FMask.Validate(FLine->text(), pos))
        return true;
    SetLastErrorVar(LoadNumberedText(320));
    // The field keeps the focus, with the caret at the place to mend.
    QPointer<QLineEdit> line = FLine;
    // The focus is just leaving, so taking it back waits until this event is finished. The guarded
    // pointer covers a control replaced in between, and the timer is dropped if this object dies.
    QTimer::singleShot(0, this, [line, pos] {
        if (line) {
            line->setFocus(Qt::OtherFocusReason);
            line->setCursorPosition(pos);
        }
    });
    return false;
}

bool TSpecialEdit::eventFilter(QObject* Watched, QEvent* Event)
{
    QWidget* control = MadeControl();
    const bool onControl = Watched == control || (FMemo && Watched == FMemo->viewport());
    // While the control is being replaced the old one's last events find no control.
    if (!onControl || !control)
        return QWidget::eventFilter(Watched, Event);
    // Holds back the focus and mouse scripts; keys, drops and the exit check do not depend on it.
    const bool live = control->isEnabled() && !ObjectEventsSuppressed;
    switch (Event->type()) {
    case QEvent::KeyPress:
        if (Watched == control)
            return KeyPress(static_cast<QKeyEvent*>(Event));
        break;
    case QEvent::FocusIn:
        if (Watched != control)
            break;
        // Remembers the value to return to. After a failed check the text still counts as
        // modified, so the focus coming back does not overwrite the last good value.
        if (!FModified)
            FOldValue = EditText();
        if (live && OnGainFocus)
            OnGainFocus();
        break;
    case QEvent::FocusOut:
        if (Watched != control)
            break;
        // The result is not needed here: the check itself arranges the return of the focus, and
        // the lose-focus script runs in both cases.
        ValidateOnExit();
        if (live && OnLoseFocus)
            OnLoseFocus();
        break;
    case QEvent::MouseButtonRelease:
        // After a click that selects nothing the mask decides where the caret goes, so typing does
        // not begin at an arbitrary place.
        if (Watched == control && FLine && FMask.IsMasked() && !FLine->hasSelectedText())
            FLine->setCursorPosition(FMask.FirstFreeBefore(FLine->text(), FLine->cursorPosition()));
        break;
    case QEvent::Enter:
        if (Watched == control && live && OnMouseEnter)
            OnMouseEnter();
        break;
    case QEvent::Leave:
        if (Watched == control && live && OnMouseLeave)
            OnMouseLeave();
        break;
    case QEvent::ContextMenu: {
        // The standard menu, with its paste through our filter.
        auto* menuEvent = static_cast<QContextMenuEvent*>(Event);
        QMenu* menu = FMemo ? FMemo->createStandardContextMenu() : FLine->createStandardContextMenu();
        for (QAction* action : menu->actions())
            if (action->objectName() == QLatin1String("edit-paste")) {
                // Qt's own paste would bypass the mask and the filters, so its connection is cut
                // before ours is made.
                action->disconnect();
                connect(action, &QAction::triggered, this, &TSpecialEdit::Paste);
            }
        menu->exec(menuEvent->globalPos());
        // The standard menu belongs to the caller, and exec returns only after it has closed.
        delete menu;
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(Event);
        const QMimeData* data = drag->mimeData();
        if (!FDropsAccepted || !data || !(data->hasText() || data->hasUrls())) {
            drag->ignore();
            return true;
        }
        // Text shows its landing place with the caret. Files do not, since they replace the whole
        // content.
        if (Event->type() == QEvent::DragMove && data->hasText() && !data->hasUrls()) {
            const QPoint p = drag->position().toPoint();
            SetSelection(FMemo ? FMemo->cursorForPosition(p).position() : FLine->cursorPositionAt(p), 0);
            control->setFocus(Qt::OtherFocusReason);
        }
        // A copy leaves the source its text; a move could make it delete the original.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(Event);
        if (FDropsAccepted)
            Drop(drop->mimeData(), drop->position().toPoint());
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The control must not see the event as well, or it would insert the data a second time.
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---- Object ----

TVelloraEditField::TVelloraEditField(QWidget* AOwner) : TVelloraObj(AOwner), FEdit(new TSpecialEdit(this))
{
    FFillColor = 0xFF000005; // the system window colour
    setCursor(Qt::IBeamCursor);
    FEdit->setFocusPolicy(Qt::ClickFocus);
    // The editor takes focus by click only until RuntimeMessage finds the field visible and lets
    // Tab reach it too.
    FEdit->SetControlFocusPolicy(Qt::ClickFocus);
    FEdit->OnChange = [this] { EditChange(); };
    FEdit->OnMouseEnter = [this] {
        // The flag pairs the two scripts: enter runs once until a leave has followed, and leave
        // runs only after an enter.
        if (!FMouseInControl) {
            FMouseInControl = true;
            RunAction(EnterAction, 3, 4);
        }
    };
    FEdit->OnMouseLeave = [this] {
        if (FMouseInControl) {
            FMouseInControl = false;
            RunAction(ExitAction, 4, 4);
        }
    };
    FEdit->OnGainFocus = [this] { RunAction(GainFocusAction, 26, 4); };
    FEdit->OnLoseFocus = [this] { RunAction(LoseFocusAction, 26, 4); };
    FEdit->show();
    FillChanged();
    SetEditRect();
}

void TVelloraEditField::PaintToEx(QPainter& Canvas, int X, int Y)
{
    // A field that was never shown may have no control yet, and the picture would lack its text.
    FEdit->Control();
    TVelloraObj::PaintToEx(Canvas, X, Y);
}

void TVelloraEditField::SetVarName(const QString& Value)
{
    SetBoundVariable(FVarName, Value);
}

void TVelloraEditField::SetEnabledState(bool Value)
{
    TVelloraObj::SetEnabledState(Value);
    // Reads the state back instead of passing Value, so the editor follows whatever the base class
    // settled on.
    FEdit->setEnabled(EnabledState());
}

void TVelloraEditField::FillChanged()
{
    FEdit->SetColours(ObjColor(FFillColor), palette().color(QPalette::WindowText));
}

void TVelloraEditField::StyleChanged()
{
    // The font goes first, for the editor's rectangle is worked out from its height.
    FEdit->setFont(font());
    FillChanged();
    SetEditRect();
}

void TVelloraEditField::SetEditRect()
{
    const QRect r = AdjustClientRect(rect());
    if (FEdit->MultiLine()) {
        FEdit->setGeometry(r);
        return;
    }
    // A single line is centred by its font height. In an area of 200 by 30 at the origin, with a
    // line width of 1 and a font 16 high, the editor gets x 5, y 7, width 193 and height 18.
    const int h = QFontMetrics(font()).height();
    // One pixel more than the text for the line editor's own margin.
    FEdit->setGeometry(r.left() + FLineWidth + 4, r.height() / 2 - h / 2, r.width() - 2 * FLineWidth - 5, h + 2);
}

void TVelloraEditField::SetCaptionText(const QString& Text)
{
    FEdit->SetText(Text);
}

void TVelloraEditField::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    SetEditRect();
}

void TVelloraEditField::mousePressEvent(QMouseEvent* Event)
{
    TVelloraObj::mousePressEvent(Event);
    // A click on the frame or margin around the editor also puts the focus into it.
    FEdit->Control()->setFocus(Qt::MouseFocusReason);
}

void TVelloraEditField::EditChange()
{
    // The first flag is set while a value comes in from the variable, which must be neither stored
    // again nor answered with the change script.
    if (FOnChangeDisabled || ObjectEventsSuppressed)
        return;
    // Stored before the script runs, so that the script finds the new text in the variable.
    StoreText();
    RunAction(ChangeAction, 6, 0);
}

void TVelloraEditField::StoreText()
{
    if (FVarName.isEmpty())
        return;
    // Marked before the value is stored, so that no route shows it in clear.
    if (FEdit->Password())
        MarkSecretVariable(FVarName);
    SetVariable(FVarName, FEdit->Text());
}

void TVelloraEditField::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_INIT:
        FEdit->SetText(FCaption);
        // Called outright, because a caption equal to the present text raises no change and the
        // variable would not be set.
        StoreText();
        FEdit->SetControlFocusPolicy(IsVisible() ? Qt::StrongFocus : Qt::ClickFocus);
        break;
    case WM_OBJ_VARCHANGED: {
        if (FVarName.isEmpty() || !TextEqualsNoCase(FVarName, Message.WParam.toString()))
            break;
        const QString value = Message.LParam.toString();
        // Ends the round when the field's own text comes back as a variable change, and spares the
        // caret a needless jump.
        if (FEdit->Text() == value)
            break;
        FOnChangeDisabled = true;
        // Clears the flag on every way out of this block; if it stayed set, later input would no
        // longer reach the variable.
        struct TReset {
            bool& Flag;
            ~TReset() { Flag = false; }
        } reset { FOnChangeDisabled };
        const qint32 limit = FEdit->MaxLength() > 0 ? FEdit->MaxLength() : VarTextLimit;
        FEdit->SetText(ToCrLf(value).left(limit));
        // SetText leaves the caret of a line editor in front, while a value from the variable is
        // to be continued at its end.
        FEdit->SetCaretToEnd();
        break;
    }
    case WM_OBJ_PAGELEAVE: FEdit->SetDropsAccepted(false); break;
    case WM_OBJ_PAGEENTER: FEdit->SetDropsAccepted(true); break;
    case WM_OBJ_PAGESHOWN:
        if (Message.WParam.toInt() == 1 && FEdit->MultiLine())
            RepaintInRect(Message.LParam.toRect());
        break;
    case WM_OBJ_TABSTOPS:
        FEdit->SetControlFocusPolicy(IsVisible() ? Qt::StrongFocus : Qt::ClickFocus);
        break;
    default:
        break;
    }
}

TSpecialEdit* FocusedSpecialEdit(QWidget* Focus)
{
    // The focus normally sits on the Qt control inside, so the search goes up through the parents,
    // starting with the widget itself. Null in gives null out.
    for (QWidget* w = Focus; w; w = w->parentWidget())
        if (auto* edit = qobject_cast<TSpecialEdit*>(w))
            return edit;
    return nullptr;
}

bool ResetInvalidEdit(QWidget* Focus)
{
    TSpecialEdit* edit = FocusedSpecialEdit(Focus);
    // True only when an invalid entry was really restored; no editor or a valid entry gives false
    // and changes nothing.
    if (!edit || edit->InputIsValid())
        return false;
    edit->DoReset();
    return true;
}

bool TVelloraEditField::FindOwnText(const QString& Text, bool HoldsHit, int LastPos, int LastLen, int& Pos, int& Len)
{
    // Only the field's text is turned to upper case, so Text must already be. With a hit held at 4
    // of length 3 the search goes on at 7, otherwise it starts at 0.
    const qsizetype at = UpperCaseLocale(Edit().Text()).indexOf(Text, HoldsHit ? qMax(0, LastPos + LastLen) : 0);
    if (at < 0)
        return false;
    Pos = int(at);
    Len = int(Text.size());
    return true;
}

QRect TVelloraEditField::ShowFindHit(int Pos, int Len)
{
    // For a multi-line editor the cast gives null, and no selection is made.
    if (auto* line = qobject_cast<QLineEdit*>(Edit().Control()))
        line->setSelection(Pos, Len);
    return QRect();
}

void TVelloraEditField::ClearFindHit()
{
    // Moving the caret without extending the selection removes the highlight of the hit.
    Edit().SetCaretToEnd();
}
