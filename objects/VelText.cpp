/*
 * Shows a caption, plain or rich text, in a label widget that is made at construction or page
 * enter and deleted at page leave. Caption, margins and scroll bar setting stay in the object, so
 * they can change without a label and a new label is filled from them. After loading, variables
 * and merge fields are filled in; a later variable change merges just the fields that name it. A
 * font change that comes while there is no label waits for the next load. Printing takes the text
 * from the live label.
 */
#include "objects/VelText.h"

#include "objects/ObjectPrint.h"
#include "base/VelUnicodeText.h"
#include "library/RT_Lib.h"
#include "objects/VelButtons.h"
#include "objects/VelRichText.h"
#include "objects/VelRtf.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>

#include <exception>

namespace {

constexpr quint8 SRC_MouseEnter = 3;
constexpr quint8 SRC_MouseExit = 4;
constexpr quint8 SRC_Hyperlink = 12;

bool ApplyTextKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    // The cast relies on the class test registered with this function below. The result tells
    // whether the key was taken; codes not listed here are left to ApplyFontKey.
    auto& t = static_cast<TVelloraText&>(Obj);
    switch (Rec.Code) {
    case kwTEXT: t.SetTxt(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwOBJACTION: t.SetClickAction(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwOBJRACTION: t.RClickAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJENTERACTION: t.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: t.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwDRAGMODE: t.SetDragMode(quint8(Rec.IntValue)); break;
    case kwDROPACTION: t.DropAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwDROPTARGET: t.DropTargets = Rec.Value; break;
    case kwHMARGIN: t.SetHorzMargin(Rec.IntValue); break;
    case kwVMARGIN: t.SetVertMargin(Rec.IntValue); break;
    case kwTEXTSCROLLBAR: t.SetTextScrollBar(Rec.BoolValue); break;
    default: return ApplyFontKey(t, Rec);
    }
    return true;
}

// Initialising this constant does the registering, before anything calls for it by name. The class
// test also accepts classes derived from TVelloraText.
const bool TextKeysRegistered = [] {
    RegisterPubClassKeys(
        6, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraText*>(&Obj) != nullptr; }, ApplyTextKey);
    return true;
}();

} // namespace

QByteArray CaptionToRtf(const QString& Caption)
{
    if (!Caption.startsWith(QLatin1String("{\\rtf"), Qt::CaseInsensitive))
        return PlainTextToRtf(Caption).toLatin1();
    QByteArray out;
    out.reserve(Caption.size());
    for (const QChar c : Caption) {
        if (c.unicode() < 0x80)
            out += char(c.unicode());
        else
            out += "{\\uc0\\u" + QByteArray::number(qint16(c.unicode())) + '}';
    }
    return out;
}

namespace {

// A caption of plain text goes in as it stands, without its rich-text form written and read.
void LoadCaption(TSpecialWPRichText& View, const QString& Caption)
{
    // The mark must be the very first characters; with a blank before it the caption counts as
    // plain text.
    if (Caption.startsWith(QLatin1String("{\\rtf"), Qt::CaseInsensitive))
        View.SetAsString(CaptionToRtf(Caption));
    else
        View.SetPlainText(Caption);
}

} // namespace

bool MergeFieldsOf(TSpecialWPRichText& View, const QString& VarName)
{
    const QString name = VarName.toUpper();
    bool found = false;
    // Each search goes on from the field just merged, and a result of 0 or less ends it. The
    // return value lets the caller skip repainting when no field had the name.
    for (int tag = View.FindVar(name); tag > 0; tag = View.FindVar(name, tag)) {
        View.MergeTextFor(tag);
        found = true;
    }
    return found;
}

TVelloraText::TVelloraText(QWidget* AOwner, bool CreateWPObj) : TVelloraDragObj(AOwner)
{
    if (CreateWPObj)
        CreateLabel();
}

TVelloraText::~TVelloraText() = default;

TSpecialWPRichText* TVelloraText::WPLabel() const
{
    return FLabel;
}

void TVelloraText::CreateLabel()
{
    try {
        FLabel = new TSpecialWPRichText(this);
        FLabel->SetScrollBars(FShowScrollBar ? rsbVertical : rsbNone);
        FLabel->SetHideUnusableVScrollBar(FShowScrollBar);
        FLabel->SetNoBlockMarking(true);
        FLabel->SetXOffset(0);
        // The label does not handle links itself; each click comes back to the object.
        FLabel->OnHyperlink = [this](const QString& Text, const QString& Stamp) { HyperLinkClick(Text, Stamp); };
        PlaceLabel();
        FLabel->show();
        UpdateDragCursor();
    } catch (const std::exception&) {
        delete FLabel;
    }
}

void TVelloraText::PlaceLabel()
{
    if (FLabel)
        FLabel->setGeometry(AdjustClientRect(rect()));
}

void TVelloraText::RefreshText()
{
    if (!FLabel)
        return;
    FLabel->SetDefaultFont(font());
    LoadCaption(*FLabel, Txt());
    // A font change is still waiting. UpdateFont clears the mode before it calls back here, so the
    // second pass goes on below and the two do not call each other endlessly.
    if (FFontChangeMode != fuNone) {
        UpdateFont(FFontChangeMode);
        return;
    }
    FLabel->SetTextColor(palette().color(QPalette::WindowText));
    PlaceLabel();
    FLabel->ReplaceVariables();
    FLabel->MergeText();
    FLabel->ShowFromStart(0);
}

void TVelloraText::UpdateFont(TVelloraTextFontUpdateModes ChangeMode)
{
    if (!FLabel) {
        FFontChangeMode = ChangeMode;
        return;
    }
    FFontChangeMode = fuNone;
    FLabel->setUpdatesEnabled(false);
    // Loading the caption afresh makes the text stored back below come from the caption, not from
    // a label whose variables and fields are already filled in.
    LoadCaption(*FLabel, Txt());
    FLabel->ChangeFont(font(), ObjFontCharSet(*this), ChangeMode == fuStyle);
    SetTxt(QString::fromLatin1(FLabel->AsString()));
    FLabel->setUpdatesEnabled(true);
    RefreshText();
}

void TVelloraText::SetTextScrollBar(bool Value)
{
    if (Value == FShowScrollBar)
        return;
    FShowScrollBar = Value;
    if (FLabel) {
        FLabel->SetScrollBars(Value ? rsbVertical : rsbNone);
        FLabel->SetHideUnusableVScrollBar(Value);
        FLabel->update();
    }
    // The effective radius depends on the scroll bar, so the remembered one is set to a value no
    // radius has before the region is updated.
    FCornerRegionRadius = -1;
    UpdateCornerRegion();
}

void TVelloraText::SetVertMargin(qint32 Value)
{
    if (Value == FVertMargin)
        return;
    FVertMargin = Value;
    PlaceLabel();
}

void TVelloraText::SetHorzMargin(qint32 Value)
{
    if (Value == FHorzMargin)
        return;
    FHorzMargin = Value;
    PlaceLabel();
}

// Frame and margins add up, and values of 0 or less are ignored. A 200 by 100 rectangle with line
// width 2, vertical margin 5 and horizontal margin 10 leaves 176 by 86 at (12, 7).
QRect TVelloraText::AdjustClientRect(QRect Rect) const
{
    if (FLineWidth > 0)
        Rect.adjust(FLineWidth, FLineWidth, -FLineWidth, -FLineWidth);
    if (FVertMargin > 0)
        Rect.adjust(0, FVertMargin, 0, -FVertMargin);
    if (FHorzMargin > 0)
        Rect.adjust(FHorzMargin, 0, -FHorzMargin, 0);
    return Rect;
}

qint32 TVelloraText::EffectiveCornerRadius() const
{
    return FShowScrollBar ? 0 : TVelloraDragObj::EffectiveCornerRadius();
}

void TVelloraText::UpdateDragCursor()
{
    const int slot = CanDrag() ? crDragCursor : crAppCursor;
    setCursor(ScreenCursors().value(slot, QCursor(slot == crDragCursor ? Qt::OpenHandCursor : Qt::ArrowCursor)));
    if (FLabel) {
        FLabel->SetLinkCursor(ScreenCursors().value(crHotSpot, QCursor(Qt::PointingHandCursor)));
        // The label covers the inside of the object, so it has to be given the same cursor.
        FLabel->SetViewCursor(cursor());
    }
}

void TVelloraText::HyperLinkClick(const QString& Text, const QString& Stamp)
{
    // Set before the action runs, so that its script can read the text. A link without a stamp
    // sets just the variable.
    SetVariable(QStringLiteral("HyperlinkClickedText"), Text);
    if (!Stamp.isEmpty())
        RunAction(PilcrowsToLineBreaks(Stamp), SRC_Hyperlink, 0);
}

void TVelloraText::MergeChanged(const QString& VarName)
{
    // The merging is part of the condition and must stay before the transparency test, or the
    // fields of opaque objects would not be merged.
    if (FLabel && MergeFieldsOf(*FLabel, VarName) && GetIsTransparent())
        update();
}

void TVelloraText::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_PAGEENTER:
        // A label made by the constructor is left as it is, so its caption is not loaded here.
        if (!FLabel) {
            CreateLabel();
            RefreshText();
        }
        break;
    case WM_OBJ_PAGELEAVE: {
        TSpecialWPRichText* label = FLabel;
        // Cleared before the deletion, so that handlers called meanwhile find no label.
        FLabel = nullptr;
        delete label;
        break;
    }
    case WM_OBJ_INIT:
        if (FLabel) {
            FLabel->ReplaceVariables();
            FLabel->MergeText();
        }
        break;
    case WM_OBJ_VARCHANGED: MergeChanged(Message.WParam.toString()); break;
    case WM_OBJ_REALIGN: PlaceLabel(); break;
    default: break;
    }
}

void TVelloraText::FillChanged()
{
    if (FLabel)
        FLabel->update();
}

void TVelloraText::BorderChanged()
{
    PlaceLabel();
}

void TVelloraText::resizeEvent(QResizeEvent* Event)
{
    TVelloraDragObj::resizeEvent(Event);
    PlaceLabel();
}

void TVelloraText::changeEvent(QEvent* Event)
{
    TVelloraDragObj::changeEvent(Event);
    if (FLabel && (Event->type() == QEvent::FontChange || Event->type() == QEvent::PaletteChange))
        FLabel->SetTextColor(palette().color(QPalette::WindowText));
}

void TVelloraText::enterEvent(QEnterEvent* Event)
{
    TVelloraDragObj::enterEvent(Event);
    if (FMouseInControl)
        return;
    // Set even while events are suppressed, so that it follows the mouse. It stays set over the
    // label, which keeps the enter action from running again on the way back.
    FMouseInControl = true;
    if (!ObjectEventsSuppressed)
        RunAction(EnterAction, SRC_MouseEnter, AEO_Suspending);
}

void TVelloraText::leaveEvent(QEvent* Event)
{
    TVelloraDragObj::leaveEvent(Event);
    // Moving onto the label is no exit (the label lies inside the object).
    const QWidget* under = QApplication::widgetAt(QCursor::pos());
    // A leave during a drag is dropped and the flag stays set. No widget under the mouse means it
    // has left the program's windows, which counts as an exit.
    if (!FMouseInControl || IsDragging() || (under && (under == this || isAncestorOf(under))))
        return;
    FMouseInControl = false;
    if (!ObjectEventsSuppressed)
        RunAction(ExitAction, SRC_MouseExit, AEO_Suspending);
}

void TVelloraText::PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY)
{
    TVelloraObj::PrintFinal(Print, R, PenW, DX, DY);
    // Without a label, the object prints without its text.
    if (!WPLabel())
        return;
    // One screen pixel is added to each margin before scaling. With margin 4, XRatio 6 and PenW
    // 12, mx is 30; an R at 100 and 1200 wide gives text from 142, 1116 wide.
    const int mx = RoundEven((HorzMargin() + 1) * Print.XRatio);
    const int my = RoundEven((VertMargin() + 1) * Print.YRatio);
    Print.PrintRichText(*WPLabel(),
        QRect(R.left() + mx + PenW, R.top() + my + PenW, R.width() - 2 * PenW - 2 * mx, R.height() - 2 * PenW - 2 * my),
        Print.TextZoom(*this, R));
}
