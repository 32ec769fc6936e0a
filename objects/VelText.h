#pragma once
// The text object (type 8): a rich-text label on the page whose caption holds the formatted
// text itself (rich text, or plain text the label turns into rich text), with margins, an
// optional vertical scroll bar, live variable fields and hyperlinks that run scripts. It can
// be dragged onto drop targets; the label exists only while the object's page is shown.

#include "objects/VelDragObj.h"

#include <QPointer>

class TSpecialWPRichText;

enum TVelloraTextFontUpdateModes : quint8 { fuNone, fuNormal, fuStyle };

class TVelloraText : public TVelloraDragObj {
    Q_OBJECT
public:
    explicit TVelloraText(QWidget* AOwner, bool CreateWPObj = false);
    ~TVelloraText() override;

    TSpecialWPRichText* WPLabel() const;
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value) { FWordWrap = Value; }
    bool TextScrollBar() const { return FShowScrollBar; }
    void SetTextScrollBar(bool Value);
    qint32 VertMargin() const { return FVertMargin; }
    void SetVertMargin(qint32 Value);
    qint32 HorzMargin() const { return FHorzMargin; }
    void SetHorzMargin(qint32 Value);
    QString EnterAction, ExitAction;

    TFindText FindTextKind() const override { return TFindText::Label; }
    bool FindHasText() const override { return !Txt().isEmpty(); }
    TSpecialWPRichText* FindView() const override { return WPLabel(); }
    QStringList FindScripts() const override { return { EnterAction, ExitAction, DropAction }; }
    void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY) override;
    TVelloraTextFontUpdateModes PendingFontChange() const { return FFontChangeMode; }

    void CreateLabel();
    // Rebuilds the label's content from the caption and the font.
    void RefreshText();
    // Applies the object's font to the stored text (now with a label, else when it is made).
    void UpdateFont(TVelloraTextFontUpdateModes ChangeMode);

    QRect AdjustClientRect(QRect Rect) const override;
    qint32 EffectiveCornerRadius() const override;
    bool SupportsRoundedWindow() const override { return true; }
    void UpdateDragCursor() override;
    // Live fields come from references in the caption.
    bool HearsVarChanges() const override { return Txt().contains(u'['); }

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void FillChanged() override;
    void BorderChanged() override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void HyperLinkClick(const QString& Text, const QString& Stamp);
    void PlaceLabel();
    void MergeChanged(const QString& VarName);

    QPointer<TSpecialWPRichText> FLabel;
    bool FWordWrap = true;
    bool FShowScrollBar = false;
    qint32 FVertMargin = 0, FHorzMargin = 0;
    TVelloraTextFontUpdateModes FFontChangeMode = fuNone;
};

// The caption as rich-text bytes: rich text as it stands (characters beyond ASCII written as
// Unicode escapes), anything else wrapped into a minimal rich-text document.
QByteArray CaptionToRtf(const QString& Caption);
// Merges into View every field whose name contains VarName; true when one was found.
bool MergeFieldsOf(TSpecialWPRichText& View, const QString& VarName);
