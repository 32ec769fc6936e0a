#pragma once
// The edit field object (type 9): an inner edit, a Qt line editor or, multi-line, a plain-text
// editor, with what publications ask of it: word wrap, digits only, edit masks through our own
// mask engine, a set of allowed characters with its validation, a paste filter, text and file
// drops, case and length limits; the text bound to a variable both ways and the change,
// mouse-enter, mouse-exit and focus scripts.

#include "objects/EditMask.h"
#include "objects/VelloraObjects.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QMimeData;

enum TEditCharCase : quint8 { ecNormal, ecUpperCase, ecLowerCase };

class TSpecialEdit : public QWidget {
    Q_OBJECT
public:
    explicit TSpecialEdit(QWidget* Parent);

    // The editor in use: a line editor, or a plain-text editor when multi-line. The line
    // editor is made when the field is first shown or asked for it: until then the field
    // keeps the editor's text itself, so a page not yet shown lays out no texts.
    QWidget* Control() const;
    // The editor's focus policy, kept for it while it is not made.
    void SetControlFocusPolicy(Qt::FocusPolicy Value);
    bool MultiLine() const { return FMultiLine; }
    void SetMultiLine(bool Value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    bool ScrollBar() const { return FScrollBar; }
    void SetScrollBar(bool Value);
    bool NumbersOnly() const { return FNumbersOnly; }
    void SetNumbersOnly(bool Value);
    quint8 Alignment() const { return FAlignment; }
    void SetAlignment(quint8 Value);
    QString CharMask;
    QString EditMask() const { return FEditMask; }
    void SetEditMask(const QString& Value);
    qint32 MaxLength() const { return FMaxLength; }
    void SetMaxLength(qint32 Value);
    bool Password() const { return FPassword; }
    void SetPassword(bool Value);
    TEditCharCase CharCase = ecNormal;
    void SetColours(const QColor& Back, const QColor& Text);

    // The text with line breaks as CR LF (through the mask: without its blanks and, unless
    // they are kept, its literals); setting it goes through the mask.
    QString Text() const;
    void SetText(const QString& Value);
    QString SelectedText() const;
    int SelStart() const;
    int SelLength() const;
    void SetCaretToEnd();

    bool Modified() const { return FModified; }
    bool InputIsValid() const;
    // The text from before the current changes.
    void DoReset();
    // Value against the character set or, without one, the edit mask; Pos the first bad place.
    bool Validate(const QString& Value, int& Pos) const;
    // Ch may be typed under the character set (compared by CharCase).
    bool CharAllowed(QChar Ch) const;
    // The clipboard's text, filtered as its mode asks.
    void Paste();
    // Dropped data at Pos (in the editor's coordinates): text inserted there, files replace all.
    bool Drop(const QMimeData* Data, QPoint Pos);
    void SetDropsAccepted(bool Value);

    std::function<void()> OnChange, OnMouseEnter, OnMouseLeave, OnGainFocus, OnLoseFocus;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    // The editor when it is made; nullptr before.
    QWidget* MadeControl() const;
    void Rebuild();
    // Value as the line editor keeps it: cut to its length.
    QString LineText(const QString& Value) const;
    // The editor's text while it is not made; as the editor does, a change is reported.
    void SetPendingText(const QString& Value, bool CaretAtStart);
    void ApplyStyle();
    // The edit mask read again, cut to MaxLength, and the text laid into it.
    void ApplyMask();
    // Answers true when the key was dealt with.
    bool KeyPress(QKeyEvent* Key);
    bool MaskKey(QKeyEvent* Key);
    QString EditText() const;
    void SetEditText(const QString& Value);
    void SetSelection(int Start, int Length);
    // Text put in place of the selection; Select leaves it selected.
    void ReplaceSelection(const QString& Text, bool Select);
    QString Filtered(const QString& Text) const;
    void Changed();
    bool ValidateOnExit();
    QChar CaseShifted(QChar Ch) const;

    mutable QPointer<QLineEdit> FLine;
    QPointer<QPlainTextEdit> FMemo;
    QString FPendingText;         // the line editor's text before it is made
    bool FPendingCaretAtStart = false;
    Qt::FocusPolicy FControlFocus = Qt::ClickFocus;
    bool FWordWrap = true;
    bool FMultiLine = false;
    bool FScrollBar = true;
    bool FNumbersOnly = false;
    quint8 FAlignment = 1;
    QString FEditMask;
    TEditMask FMask;
    qint32 FMaxLength = 0;
    bool FPassword = false;
    bool FModified = false;
    bool FSetting = false;
    bool FDropsAccepted = false;
    QString FOldValue;
    QColor FBack, FTextColor;
};

class TVelloraEditField : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraEditField(QWidget* AOwner);

    TSpecialEdit& Edit() const { return *FEdit; }
    QString VarName() const { return FVarName; }
    void SetVarName(const QString& Value);
    bool HearsVarChanges() const override { return !FVarName.isEmpty(); }
    quint16 HotKey = 0;
    QString ChangeAction, GainFocusAction, LoseFocusAction, EnterAction, ExitAction;

    TFindText FindTextKind() const override { return TFindText::Own; }
    bool FindOwnText(const QString& Text, bool HoldsHit, int LastPos, int LastLen, int& Pos, int& Len) override;
    QRect ShowFindHit(int Pos, int Len) override;
    void ClearFindHit() override;
    QStringList FindScripts() const override { return { EnterAction, ExitAction }; }

    void SetEnabledState(bool Value) override;
    // A picture of the page shows the text: the editor is made for it.
    void PaintToEx(QPainter& Canvas, int X, int Y) override;
    void SetEditRect();
    // "SetObjectCaption": the edit's text through the mask.
    void SetCaptionText(const QString& Text);

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void FillChanged() override;
    void BorderChanged() override { SetEditRect(); }
    void StyleChanged() override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    void EditChange();
    // The bound variable takes the field's text; a password field's variable is a secret.
    void StoreText();

    TSpecialEdit* FEdit;
    QString FVarName;
    bool FOnChangeDisabled = false;
};

// The edit field that Focus (the widget holding the keyboard focus) belongs to, if any.
TSpecialEdit* FocusedSpecialEdit(QWidget* Focus);
// Escape in an edit field whose input is not valid restores its text; true when Focus was
// such a field (the key is then used up and never closes the publication).
bool ResetInvalidEdit(QWidget* Focus);
