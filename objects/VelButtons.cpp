/*
 * Runs and draws the push buttons, check boxes and radio buttons of a page. Settings arrive as
 * records through handlers registered at start-up, and font settings are gathered so that several
 * records cost one layout. A mouse press marks the button busy and saves its state. The release
 * works out the new state first and then raises the click, which for check boxes and radio buttons
 * writes a variable before the script runs. Variable messages bring the state back from that
 * variable. Screen and printer share PaintHiRez, told apart by its ratio, DPI and target.
 */
#include "objects/VelButtons.h"

#include "objects/ObjectPrint.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/DisabledVeil.h"
#include "objects/ObjectPictures.h"
#include "pictures/Cache.h"
#include "script/ActionErrors.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"
#include "pictures/VelDrawHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>

#include <cmath>
#include <optional>

// A global switch over the buttons' own setting: UseTheme needs both, so turning this off gives
// every button the classic look.
bool VisualStylesEnabled = true;

namespace {

constexpr TColor clBtnShadow = 0xFF000010;
constexpr QRgb DisabledGrey = 0xFF808080;

// In the default rounding mode halves go to the even neighbour: 13 * 0.5 = 6.5 gives 6, while 13 *
// 1.5 = 19.5 gives 20.
qint32 Rnd(double Value)
{
    return qint32(std::nearbyint(Value));
}

QCursor SlotCursor(int Slot)
{
    // A slot without a loaded cursor gives the plain arrow.
    return ScreenCursors().value(Slot, QCursor(Qt::ArrowCursor));
}

// Light top and left edges, dark bottom and right edges, Width pixels deep.
void Frame3D(QPainter& Canvas, const QRect& R, const QColor& TopLeft, const QColor& BottomRight, int Width)
{
    // Each pass draws a one-pixel ring further in and stops once the rectangle is used up, so a
    // Width too large for a small button does no harm. The dark edges come last and therefore own
    // the top right and bottom left corners.
    for (int i = 0; i < Width; ++i) {
        const QRect r = R.adjusted(i, i, -i, -i);
        if (r.width() <= 0 || r.height() <= 0)
            return;
        Canvas.fillRect(QRect(r.left(), r.top(), r.width(), 1), TopLeft);
        Canvas.fillRect(QRect(r.left(), r.top(), 1, r.height()), TopLeft);
        Canvas.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), BottomRight);
        Canvas.fillRect(QRect(r.right(), r.top(), 1, r.height()), BottomRight);
    }
}

// The classic check box and radio button box: a sunken frame around a white well with the
// check mark or dot; grey marks and a face-coloured well when inactive or pushed.
void DrawClassicBox(QPainter& Canvas, const QRect& Box, bool Radio, bool Checked, bool Pushed, bool Inactive)
{
    const QColor face = ObjColor(clBtnFace), shadow = ObjColor(clBtnShadow);
    const QColor well = Pushed || Inactive ? face : QColor(Qt::white);
    const QColor mark = Inactive ? shadow : QColor(Qt::black);
    Canvas.save();
    if (Radio) {
        Canvas.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the centre of the one-pixel pen on pixel centres, so the
        // antialiased circle stays inside the box.
        const QRectF r = QRectF(Box).adjusted(0.5, 0.5, -0.5, -0.5);
        Canvas.setPen(QPen(shadow, 1));
        Canvas.setBrush(well);
        Canvas.drawEllipse(r);
        if (Checked) {
            // The dot is a third of the box wide: about 4.3 pixels in a box of 13.
            const qreal d = Box.width() / 3.0;
            Canvas.setPen(Qt::NoPen);
            Canvas.setBrush(mark);
            Canvas.drawEllipse(QRectF(Box).center(), d / 2, d / 2);
        }
    } else {
        Frame3D(Canvas, Box, shadow, Qt::white, 1);
        Frame3D(Canvas, Box.adjusted(1, 1, -1, -1), QColor(64, 64, 64), face, 1);
        // Two one-pixel rings surround the well, which leaves 9 by 9 pixels of a box of 13.
        Canvas.fillRect(Box.adjusted(2, 2, -2, -2), well);
        if (Checked) {
            // The tick is laid out on a grid of 13 units and scaled with the box. A box of 26
            // gives s = 2 and a pen 4 wide; the pen never gets thinner than one pixel.
            const qreal s = Box.width() / 13.0;
            QPainterPath tick;
            tick.moveTo(Box.x() + 3.5 * s, Box.y() + 6.5 * s);
            tick.lineTo(Box.x() + 5.5 * s, Box.y() + 8.5 * s);
            tick.lineTo(Box.x() + 9.5 * s, Box.y() + 4.5 * s);
            Canvas.setRenderHint(QPainter::Antialiasing);
            Canvas.strokePath(tick, QPen(mark, std::max(1.0, 2 * s), Qt::SolidLine, Qt::SquareCap));
        }
    }
    Canvas.restore();
}

void SetFontColor(QWidget& Widget, TColor Color)
{
    // Objects that take one colour onto the same palette share the result, which Qt would
    // otherwise copy whole for each of them.
    struct TLast {
        qint64 From = 0;
        QColor Colour;
        QPalette Palette;
    };
    static TLast last;
    const QPalette& current = Widget.palette();
    const QColor colour = ObjColor(Color);
    // The stored palette fits only if both the palette it was made from and the colour are the
    // same, so a run of objects with equal settings builds it once.
    if (last.From != current.cacheKey() || last.Colour != colour) {
        QPalette palette = current;
        palette.setColor(QPalette::WindowText, colour);
        // Every role counts as set: a palette that leaves a role to the parent is resolved
        // into a whole copy of its colours for each widget, one that leaves none is shared.
        palette.setResolveMask(~QPalette::ResolveMask(0));
        // The key is taken from the palette before the change, because that is what the next
        // object is compared with.
        last = { current.cacheKey(), colour, palette };
    }
    Widget.setPalette(last.Palette);
}

// The keys every button takes.
bool ApplyButtonBaseKey(TVelloraButton& B, const TPubRecord& Rec)
{
    // The result says whether the key was taken. Keys unknown here go on to ApplyFontKey, whose
    // false then comes back through the handlers below.
    switch (Rec.Code) {
    case kwTEXT: B.SetTxt(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwOBJACTION: B.ClickAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJENTERACTION: B.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: B.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwHINT: B.setToolTip(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwALIGN: B.SetAlignment(quint8(Rec.IntValue)); break;
    case kwKEY: B.SetHotKey(quint16(Rec.IntValue)); break;
    case kwXPTHEME: B.SetUseXPTheme(Rec.BoolValue); break;
    default: return ApplyFontKey(B, Rec);
    }
    return true;
}

bool ApplyPushButtonKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    // The cast is unchecked and relies on Obj being a TVelloraPushBtn, which the predicate
    // registered beside this handler tests.
    auto& b = static_cast<TVelloraPushBtn&>(Obj);
    switch (Rec.Code) {
    case kwOBJRACTION: b.RClickAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwIMAGESTYLE:
        // The value is cut to a byte for the test and for the cast alike, so 256 counts as 0. A
        // number past the last style leaves the style as it was.
        if (quint8(Rec.IntValue) <= vlbsIndividual)
            b.SetImageStyle(TVelloraButtonImageStyles(quint8(Rec.IntValue)));
        break;
    case kwUPIMAGE: b.SetUpImage(Rec.Value); break;
    case kwDOWNIMAGE: b.SetDownImage(Rec.Value); break;
    case kwOVERIMAGE: b.SetOverImage(Rec.Value); break;
    case kwLIBIMAGE: b.SetLibImage(Rec.Value); break;
    case kwUPTRANSCOLOR: b.SetUpTransparentColor(TColor(Rec.IntValue)); break;
    case kwDOWNTRANSCOLOR: b.SetDownTransparentColor(TColor(Rec.IntValue)); break;
    case kwOVERTRANSCOLOR: b.SetOverTransparentColor(TColor(Rec.IntValue)); break;
    case kwOVERLAYTEXT: b.SetOverlayText(Rec.BoolValue); break;
    case kwBEVELWIDTH: b.SetBevelWidth(quint8(Rec.IntValue)); break;
    case kwDEPRESSEFFECT: b.DepressEffect = Rec.BoolValue; break;
    default: return ApplyButtonBaseKey(b, Rec);
    }
    return true;
}

bool ApplyButtonKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& b = static_cast<TVelloraButton&>(Obj);
    switch (Rec.Code) {
    case kwVARNAME: b.SetVarName(Rec.Value); break;
    case kwINITSTATE:
        // As with the image style, a number out of range is ignored and the initial state stays.
        if (quint8(Rec.IntValue) <= vlbsGrayed)
            b.SetInitialState(TVelloraBtnStates(quint8(Rec.IntValue)));
        break;
    case kwAUTOSIZE: b.SetAutoSize(Rec.BoolValue); break;
    default: return ApplyButtonBaseKey(b, Rec);
    }
    return true;
}

// The constant exists for its side effect: initialising it registers both handlers, so nothing has
// to call a set-up function. The second predicate accepts push buttons too, since they derive from
// TVelloraButton.
const bool ButtonKeysRegistered = [] {
    RegisterPubClassKeys(
        1, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraPushBtn*>(&Obj) != nullptr; },
        ApplyPushButtonKey);
    RegisterPubClassKeys(
        2, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraButton*>(&Obj) != nullptr; },
        ApplyButtonKey);
    return true;
}();

void SendMouse(QWidget& Target, QEvent::Type Type)
{
    // The button mask must name the left button during the press, as mousePressEvent refuses any
    // other mask, and must be empty on release. The point 0, 0 lies inside the button, so a press
    // and release sent this way count as a click.
    const Qt::MouseButtons held = Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(Type, QPointF(0, 0), Target.mapToGlobal(QPointF(0, 0)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&Target, &event);
}

} // namespace

namespace {

// Each change of an object's font lays out its widgets again; a list lays out its items too.
struct TPendingFont {
    // A guarded pointer: if the object is deleted while its font waits, this turns null and the
    // font is dropped.
    QPointer<TVelloraObj> Obj;
    QFont Font;
};

TPendingFont& PendingFont()
{
    // There is one slot for the whole program, so font changes can wait for only one object at a
    // time.
    static TPendingFont pending;
    return pending;
}

} // namespace

void ApplyPendingFontKeys()
{
    // Until this runs, the object still reports its old font. The last object of a run of records
    // has no successor whose font key would flush it, so it depends on a direct call.
    TPendingFont& pending = PendingFont();
    if (TVelloraObj* obj = pending.Obj) {
        // The slot is emptied before setFont, which sends a font change event at once; code
        // reached from there finds nothing pending and cannot apply the same font twice.
        pending.Obj = nullptr;
        obj->setFont(pending.Font);
    }
}

// "TEXTCOLOR=", "FONT=", "FONTSIZE=", "FONTSTYLE=" (1 bold, 2 italic, 4 underline, 8
// strike-out), "FONTCHARSET=" (its low byte, kept with the object).
bool ApplyFontKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    TPendingFont& pending = PendingFont();
    // A record for another object first flushes the font of the previous one.
    if (pending.Obj != &Obj)
        ApplyPendingFontKeys();
    // Starting from the waiting font lets the keys add up: a family, a size and a style for one
    // object end in a single setFont.
    QFont font = pending.Obj ? pending.Font : Obj.font();
    switch (Rec.Code) {
    case kwTEXTCOLOR:
        // The waiting font goes in first, so that changes reach the object in the order of the
        // records.
        ApplyPendingFontKeys();
        SetFontColor(Obj, TColor(Rec.IntValue));
        return true;
    case kwFONT: font.setFamily(Rec.Value); break;
    // Qt rejects point sizes of zero or less, hence the lower limit of 1.
    case kwFONTSIZE: font.setPointSize(std::max(1, Rec.IntValue)); break;
    case kwFONTSTYLE:
        // All four attributes are set each time: 5 turns on bold and underline and turns off
        // italic and strike-out.
        font.setBold(Rec.IntValue & 1);
        font.setItalic(Rec.IntValue & 2);
        font.setUnderline(Rec.IntValue & 4);
        font.setStrikeOut(Rec.IntValue & 8);
        break;
    case kwFONTCHARSET:
        ApplyPendingFontKeys();
        SetObjFontCharSet(Obj, Rec.IntValue & 0xFF);
        return true;
    default: return false;
    }
    pending.Obj = &Obj;
    pending.Font = font;
    return true;
}

// ---- Base ----

TVelloraButton::TVelloraButton(QWidget* AOwner) : TVelloraObj(AOwner)
{
    setCursor(SlotCursor(crHotSpot));
}

// As the drawing code reads it, 2 puts the box or picture above the caption, 4 puts it to the
// right and other values put it to the left. The automatic size depends on this too, since 2 adds
// the box to the height instead of the width.
void TVelloraButton::SetAlignment(quint8 Value)
{
    if (Value == FAlignment)
        return;
    FAlignment = Value;
    ApplyAutoSize();
    update();
}

void TVelloraButton::SetAutoSize(bool Value)
{
    FAutoSize = Value;
    ApplyAutoSize();
}

void TVelloraButton::SetVarName(const QString& Value)
{
    SetBoundVariable(FVarName, Value);
}

bool TVelloraButton::HearsVarChanges() const
{
    // A bracket in the caption may begin a variable field, so it is enough to make the button
    // listen, as is a bound variable.
    return FCaption.contains(u'[') || !FVarName.isEmpty();
}

void TVelloraButton::SetUseXPTheme(bool Value)
{
    FUseXPTheme = Value;
    update();
}

bool TVelloraButton::UseTheme() const
{
    return FUseXPTheme && VisualStylesEnabled;
}

// The 17 added is the 13 pixel box plus the gap of 4 that PaintBoxButton uses at ratio 1. A
// caption of 60 by 16 gives 80 by 19 with the box beside it and 63 by 36 with the box above.
// Without a caption the width is 16.
QSize TVelloraButton::AutoSizeExtent() const
{
    const QString caption = ExpandCaption(FCaption);
    const QFontMetrics metrics(font());
    int w = 13, h = metrics.height();
    if (!caption.isEmpty()) {
        MeasureText(metrics, caption, 0, false, w, h);
        if (FAlignment == 2)
            h += 17;
        else
            w += 17;
    }
    return QSize(std::max(w + 3, 13), std::max(h + 3, 13));
}

void TVelloraButton::ApplyAutoSize()
{
    if (FAutoSize)
        resize(AutoSizeExtent());
}

void TVelloraButton::UpdateTabStop()
{
    // Without a focus policy the button takes no focus, and DrawFocusMarquee draws nothing for it.
    setFocusPolicy(IsVisible() && ShowMarquee ? Qt::StrongFocus : Qt::NoFocus);
}

// Tells whether the caption shows the given variable, and if so redraws and resizes. Only the
// caption is upper-cased, so the name must come in upper case: "Total [sum]" matches "[SUM]".
bool TVelloraButton::CaptionNames(const QString& BracketedName)
{
    if (BracketedName.isEmpty() || !FCaption.toUpper().contains(BracketedName))
        return false;
    if (isVisible())
        update();
    // The size follows the new text even while the button is hidden; only the redraw is left out
    // then.
    ApplyAutoSize();
    return true;
}

void TVelloraButton::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_INIT:
    case WM_OBJ_TABSTOPS:
        UpdateTabStop();
        break;
    case WM_OBJ_VARCHANGED:
        CaptionNames(Message.WParam.toString());
        break;
    default:
        break;
    }
}

void TVelloraButton::RefreshState()
{
    update();
}

void TVelloraButton::mousePressEvent(QMouseEvent* Event)
{
    // A press counts only if the left button is the sole one held and no press is under way;
    // otherwise FOrigState would be overwritten with the pressed state.
    if (Event->button() != Qt::LeftButton || Event->buttons() != Qt::LeftButton || !isEnabled() || FBusy)
        return;
    FBusy = true;
    FOrigState = FState;
    // State 1 means pressed for push buttons but checked for check boxes and radio buttons, so
    // those show a press as 2. The comparison relies on bsStandard and bsStandardBknd coming
    // before bsToggle and bsRadio in the enumeration.
    FState = FStyle <= bsStandardBknd ? 1 : 2;
    RefreshState();
}

void TVelloraButton::mouseMoveEvent(QMouseEvent* Event)
{
    if (!FBusy)
        return;
    const quint8 pressed = FStyle <= bsStandardBknd ? 1 : 2;
    // Dragging off the button shows the state from before the press, and dragging back shows it
    // pressed again, so the user sees whether a release would click.
    const quint8 wanted = rect().contains(Event->position().toPoint()) ? pressed : FOrigState;
    if (wanted != FState) {
        FState = wanted;
        RefreshState();
    }
}

void TVelloraButton::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || !FBusy)
        return;
    EndPress(rect().contains(Event->position().toPoint()));
}

// Turns the end of a press into the lasting state. A checked check box has FOrigState 1 and shows
// 2 while held; release inside gives 0, release outside gives 1 again. A grayed one, starting from
// 2, becomes checked. A push button that was hot falls back to 0, and its own release handler
// decides on the hot look afterwards.
void TVelloraButton::EndPress(bool Inside)
{
    FBusy = false;
    quint8 state = FState;
    switch (FStyle) {
    case bsStandard:
    case bsStandardBknd: state = Inside && FOrigState != 2 ? FOrigState : 0; break;
    case bsToggle: state = Inside ? (FOrigState == 1 ? 0 : 1) : FOrigState; break;
    case bsRadio: state = Inside ? 1 : FOrigState; break;
    }
    // The state must be final before ClickEvent, because check boxes and radio buttons read it
    // there to set their variable.
    if (state != FState) {
        FState = state;
        RefreshState();
    }
    // A radio button that was already checked raises no click.
    if (Inside && !(FStyle == bsRadio && FOrigState == 1))
        ClickEvent();
}

void TVelloraButton::ClickEvent()
{
    // A stand-alone button without a handler still runs its script.
    if (FStandAlone && OnClick)
        OnClick(this);
    else
        RunAction(ClickAction, 1, 0);
}

// Plays a click through the ordinary mouse handlers, with a pause so that the pressed look can be
// seen. A disabled button ignores the press, and the release then finds FBusy false and raises no
// click.
void TVelloraButton::ClickByKey(quint32 Wait)
{
    SendMouse(*this, QEvent::MouseButtonPress);
    DelayMs(Wait);
    SendMouse(*this, QEvent::MouseButtonRelease);
}

void TVelloraButton::enterEvent(QEnterEvent* Event)
{
    TVelloraObj::enterEvent(Event);
    // The flag pairs the two actions: a second enter is ignored, and if the button was disabled
    // when the pointer came in, the flag stays false and leaving runs no exit action.
    if (FMouseInControl || !isEnabled())
        return;
    FMouseInControl = true;
    // Only check boxes and radio buttons are redrawn here; push buttons get their hot look from
    // SetHot.
    if (FStyle >= bsToggle && UseTheme())
        update();
    if (!ObjectEventsSuppressed)
        RunAction(EnterAction, 3, 4);
}

void TVelloraButton::leaveEvent(QEvent* Event)
{
    TVelloraObj::leaveEvent(Event);
    if (!FMouseInControl || !isEnabled())
        return;
    FMouseInControl = false;
    if (FStyle >= bsToggle && UseTheme())
        update();
    if (!ObjectEventsSuppressed)
        RunAction(ExitAction, 4, 4);
}

void TVelloraButton::keyPressEvent(QKeyEvent* Event)
{
    const bool dialogChar = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter
        || Event->key() == Qt::Key_Space;
    // Enter and Space press the button only while the marquee is in use; otherwise the key goes on
    // to the base class.
    if (dialogChar && hasFocus() && ShowMarquee) {
        ClickByKey(100);
        Event->accept();
        return;
    }
    TVelloraObj::keyPressEvent(Event);
}

void TVelloraButton::focusInEvent(QFocusEvent* Event)
{
    TVelloraObj::focusInEvent(Event);
    update();
}

void TVelloraButton::focusOutEvent(QFocusEvent* Event)
{
    TVelloraObj::focusOutEvent(Event);
    update();
}

void TVelloraButton::changeEvent(QEvent* Event)
{
    TVelloraObj::changeEvent(Event);
    // Font keys arrive here through setFont, so the automatic size follows them without a call
    // from the key handler.
    if (Event->type() == QEvent::FontChange)
        ApplyAutoSize();
}

// Sets the font and pen that the measuring and drawing after it rely on. A 12 point font is 16
// pixels at 96 DPI: a printer ratio of 6.25 makes it 100 pixels, and a screen target at 120 DPI
// makes it 20. At 96 DPI on screen the font is used unchanged.
void TVelloraButton::PrepareFont(QPainter& Canvas, double Ratio, int DPI, TDrawTarget Target) const
{
    QFont f = font();
    if (Target == dtPrinter) {
        // The screen font's pixel height scaled to the printer.
        const double pixels = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96.0 / 72.0;
        f.setPixelSize(std::max(1, Rnd(Ratio * pixels)));
    } else if (DPI != 96 && f.pointSizeF() > 0) {
        f.setPixelSize(std::max(1, Rnd(f.pointSizeF() * DPI / 72.0)));
    }
    Canvas.setFont(f);
    // The font's colour in every state: a disabled button is greyed by its box, veil or
    // embossing, never by its text colour.
    Canvas.setPen(palette().color(QPalette::Active, QPalette::WindowText));
}

void TVelloraButton::DrawFocusMarquee(QPainter& Canvas) const
{
    // FFocusRect is written by the screen drawing in PaintHiRez, so this must come after it.
    if (!ShowMarquee || focusPolicy() == Qt::NoFocus || !hasFocus() || FFocusRect.isEmpty())
        return;
    Canvas.save();
    Canvas.setPen(QPen(Qt::black, 1, Qt::DotLine));
    Canvas.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's width and height, so the
    // rectangle is shrunk by one first.
    Canvas.drawRect(FFocusRect.adjusted(0, 0, -1, -1));
    Canvas.restore();
}

void TVelloraButton::PaintBoxButton(QPainter& Canvas, const QRect& DestRect, double Ratio, int DPI,
    TDrawTarget Target, bool Radio)
{
    // The font must be on the canvas before the caption is measured, because the metrics are taken
    // from the canvas.
    PrepareFont(Canvas, Ratio, DPI, Target);
    const QString caption = ExpandCaption(FCaption);
    const int gap = caption.isEmpty() ? 0 : Rnd(4 * Ratio);
    int tw = 0, th = 0;
    MeasureText(Canvas.fontMetrics(), caption, 0, false, tw, th);
    const int s = Rnd(13 * Ratio);
    const QRect& rc = DestRect;
    const int cx = rc.x() + rc.width() / 2, cy = rc.y() + rc.height() / 2;
    // With ratio 1, a 100 by 20 area and a caption of 40 by 16, the box goes to 0, 4 and the text
    // to 17, 2. Alignment 4 moves the box to x = 87 and the text to x = 43. Alignment 2 centres
    // box, gap and text as one column.
    QPoint box, text;
    if (FAlignment == 2) {
        box = QPoint(cx - s / 2, cy - (s + th + gap) / 2);
        text = QPoint(cx - tw / 2, box.y() + s + gap);
    } else if (FAlignment == 4) {
        box = QPoint(rc.x() + rc.width() - s, cy - s / 2);
        text = QPoint(rc.x() + rc.width() - s - gap - tw, cy - th / 2);
    } else {
        box = QPoint(rc.x(), cy - s / 2);
        text = QPoint(rc.x() + s + gap, cy - th / 2);
    }
    const QRect boxRect(box, QSize(s, s));
    // The style draws the box only on screen; on a printer the classic box is drawn, scaled by the
    // ratio.
    if (UseTheme() && Target == dtScreen) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = boxRect;
        // State 2, pressed or grayed, counts as off and sunken, so a held check box loses its mark
        // until the release.
        option.state |= FState == 1 ? QStyle::State_On : QStyle::State_Off;
        if (FState == 2)
            option.state |= QStyle::State_Sunken;
        if (FMouseInControl)
            option.state |= QStyle::State_MouseOver;
        style()->drawPrimitive(Radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &option,
            &Canvas, this);
    } else {
        DrawClassicBox(Canvas, boxRect, Radio, FState == 1, FState == 2, !isEnabled());
    }
    const QRect captionRect(text, QSize(tw, th));
    if (!caption.isEmpty())
        Canvas.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, caption);
    // Printing must not move the marquee of the button on screen.
    if (Target == dtScreen)
        FFocusRect = captionRect.adjusted(-1, -1, 1, 1);
}

void TVelloraButton::PaintBoxScreen(QPainter& Canvas)
{
    PaintHiRez(Canvas, rect(), 1.0, 96, dtScreen);
    DrawFocusMarquee(Canvas);
}

// ---- Push button ----

TVelloraPushBtn::TVelloraPushBtn(QWidget* AOwner) : TVelloraButton(AOwner)
{
    FUseXPTheme = false;
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent could
    // not turn the button hot.
    setMouseTracking(true);
}

// Field is a reference to the member the caller wants changed, so the four picture setters share
// one comparison and one redraw.
void TVelloraPushBtn::SetPicture(QString& Field, const QString& Value)
{
    if (Value == Field)
        return;
    Field = Value;
    UpdateBuffering();
    update();
}

void TVelloraPushBtn::SetUpImage(const QString& Value) { SetPicture(FUpImage, Value); }
void TVelloraPushBtn::SetDownImage(const QString& Value) { SetPicture(FDownImage, Value); }
void TVelloraPushBtn::SetOverImage(const QString& Value) { SetPicture(FOverImage, Value); }
void TVelloraPushBtn::SetLibImage(const QString& Value) { SetPicture(FLibImage, Value); }

void TVelloraPushBtn::SetUpTransparentColor(TColor Value) { SetLook(FUpTransColor, Value); }
void TVelloraPushBtn::SetDownTransparentColor(TColor Value) { SetLook(FDownTransColor, Value); }
void TVelloraPushBtn::SetOverTransparentColor(TColor Value) { SetLook(FOverTransColor, Value); }

void TVelloraPushBtn::SetImageStyle(TVelloraButtonImageStyles Value)
{
    FImageStyle = Value;
    UpdateBuffering();
    update();
}

void TVelloraPushBtn::SetOverlayText(bool Value) { SetLook(FOverlayText, Value); }
void TVelloraPushBtn::SetBevelWidth(quint8 Value) { SetLook(FBevelWidth, Value); }

void TVelloraPushBtn::SetUseXPTheme(bool Value)
{
    TVelloraButton::SetUseXPTheme(Value);
    UpdateBuffering();
}

bool TVelloraPushBtn::GetIsTransparent() const
{
    return FIsTransparent || UseTheme();
}

void TVelloraPushBtn::UpdateBuffering()
{
    // Qt buffers every widget; what remains is the style a see-through button behaves by.
    FStyle = FIsTransparent ? bsStandardBknd : bsStandard;
}

bool TVelloraPushBtn::HasHotLook() const
{
    // Hot is worth showing only where something is drawn for it: a library picture, an over
    // picture or the theme.
    return (FImageStyle == vlbsLibrary && !FLibImage.isEmpty())
        || (FImageStyle == vlbsIndividual && !FOverImage.isEmpty()) || UseTheme();
}

// Overwrites whatever state is there, including pressed, so callers first check that no press is
// under way or that the state is already hot.
void TVelloraPushBtn::SetHot(bool Hot)
{
    const quint8 state = Hot ? 2 : 0;
    if (state != FState) {
        FState = state;
        update();
    }
}

void TVelloraPushBtn::enterEvent(QEnterEvent* Event)
{
    TVelloraButton::enterEvent(Event);
    if (!FBusy && HasHotLook())
        SetHot(true);
}

void TVelloraPushBtn::leaveEvent(QEvent* Event)
{
    TVelloraButton::leaveEvent(Event);
    // Only the hot look is taken away; a pressed state belongs to the press and is left to it.
    if (FState == 2)
        SetHot(false);
}

void TVelloraPushBtn::mouseMoveEvent(QMouseEvent* Event)
{
    TVelloraButton::mouseMoveEvent(Event);
    // Catches a pointer that already rests on the button without a new enter event, for instance
    // after a page message has cleared the hot look.
    if (!FBusy && FState != 2 && HasHotLook() && rect().contains(Event->position().toPoint()))
        SetHot(true);
}

void TVelloraPushBtn::mouseReleaseEvent(QMouseEvent* Event)
{
    const bool inside = rect().contains(Event->position().toPoint());
    // The right button has no pressed look and does not use FBusy; its script runs on release
    // inside the button.
    if (Event->button() == Qt::RightButton) {
        if (inside && isEnabled())
            RunAction(RClickAction, 2, 0);
        return;
    }
    // Read before the base handler, which clears FBusy, so that a release without a press changes
    // nothing here.
    const bool wasBusy = FBusy;
    TVelloraButton::mouseReleaseEvent(Event);
    // The click's script has already run at this point and may have hidden the button, in which
    // case its look is left alone.
    if (!wasBusy || FState == 1 || !IsVisible())
        return;
    // The pointer decides the look after the press, not where the press ended (keys click at 0, 0).
    FMouseInControl = rect().contains(mapFromGlobal(QCursor::pos()));
    SetHot(FMouseInControl && HasHotLook());
}

void TVelloraPushBtn::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    TVelloraButton::RuntimeMessage(Message);
    switch (Message.Msg()) {
    case WM_OBJ_PAGELEAVE:
    case WM_OBJ_PAGEENTER:
        // Clears hover and press when the page changes, so that the next enter event counts as a
        // new one and runs its action.
        FMouseInControl = false;
        FBusy = false;
        if (FState == 2 && FStyle <= bsStandardBknd) {
            FState = 0;
            update();
        }
        break;
    case WM_OBJ_PAGESHOWN:
        if (isVisible() && EffectiveCornerRadius() > 0)
            repaint();
        break;
    default:
        break;
    }
}

// A missing picture falls back: pressed without a down picture takes the over picture, and failing
// that the up picture. A library picture serves all states, and PaintHiRez picks the frame.
// TransColor is left untouched when the style has no pictures.
QString TVelloraPushBtn::StatePicture(TColor& TransColor) const
{
    if (FImageStyle == vlbsLibrary) {
        TransColor = clDefault;
        return FLibImage;
    }
    if (FImageStyle != vlbsIndividual)
        return {};
    if (FState == 1 && !FDownImage.isEmpty()) {
        TransColor = FDownTransColor;
        return FDownImage;
    }
    if (FState != 0 && !FOverImage.isEmpty()) {
        TransColor = FOverTransColor;
        return FOverImage;
    }
    TransColor = FUpTransColor;
    return FUpImage;
}

void TVelloraPushBtn::Paint(QPainter& Canvas)
{
    const qint32 r = EffectiveCornerRadius();
    // A themed button with square corners gets its face from the style inside PaintHiRez; any
    // other needs its shape painted underneath first.
    if (!(UseTheme() && r == 0))
        PaintShape(Canvas);
    Canvas.save();
    if (r > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), r, r);
        Canvas.setClipPath(clip, Qt::IntersectClip);
    }
    PaintHiRez(Canvas, rect(), 1.0, 96, dtScreen);
    Canvas.restore();
}

void TVelloraPushBtn::DrawCaption(QPainter& Canvas, const QRect& Box, const QString& Caption, bool Disabled,
    bool Clear) const
{
    Canvas.save();
    Canvas.setBrush(ObjColor(FFillColor));
    // A disabled caption looks embossed: a white copy goes down first and a grey one follows, one
    // pixel up and to the left. The second pass asks for a clear background whatever the caller
    // gave, so that the white copy stays visible.
    if (Disabled)
        Canvas.setPen(Qt::white);
    DrawAlignedText(Canvas, Box.x(), Box.y(), Box.width(), Box.height(), FAlignment, 0, Caption, false, Clear);
    if (Disabled) {
        Canvas.setPen(QColor::fromRgb(DisabledGrey));
        DrawAlignedText(Canvas, Box.x() - 1, Box.y() - 1, Box.width(), Box.height(), FAlignment, 0, Caption, false,
            true);
    }
    Canvas.restore();
}

void TVelloraPushBtn::PaintHiRez(QPainter& DestCanvas, const QRect& DestRect, double Ratio, int DPI,
    TDrawTarget Target)
{
    // Draws from back to front: face, picture, caption, then marquee or veil. Pressing moves rc
    // and with it picture and caption, while edges drawn before the move stay in place.
    QPainter& c = DestCanvas;
    QRect rc = DestRect;
    PrepareFont(c, Ratio, DPI, Target);
    const bool themed = UseTheme();
    const bool disabled = !isEnabled();
    // Chooses between two ways to look disabled: an embossed caption with a veil on the picture
    // alone, or, when this is false, a veil over the whole button.
    const bool disabledLook = disabled && ((GetIsTransparent() && FLineWidth == 0) || themed || FStandAlone);
    const QString caption = ExpandCaption(FCaption);
    int gap = Rnd(4 * Ratio);
    int border = Rnd(FLineWidth * Ratio);
    const qint32 radius = EffectiveCornerRadius();
    const bool down = FState == 1;
    // A library picture shows the press through its own frame, so it is not shifted on this
    // account. The bevelled branches below shift by their own rule and do not consult
    // DepressEffect.
    const bool depress = down && FImageStyle != vlbsLibrary && DepressEffect;

    // The face.
    if (themed && radius == 0) {
        if (Target == dtScreen) {
            QStyleOptionButton option;
            option.initFrom(this);
            option.rect = rc;
            option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
            if (FState == 2)
                option.state |= QStyle::State_MouseOver;
            style()->drawControl(QStyle::CE_PushButtonBevel, &option, &c, this);
        }
        if (depress)
            rc.translate(1, 1);
    } else if (FBevelWidth > 0 && radius == 0) {
        const int w = Rnd(FBevelWidth * Ratio);
        // The border now covers line and bevel, and keeps caption and marquee clear of both: a
        // line of 1 and a bevel of 2 give 3.
        border += w;
        const QColor shadow = ObjColor(clBtnShadow), white(Qt::white);
        if (FLineWidth == 0) {
            // Swapping the two colours turns the raised edge into a sunken one.
            Frame3D(c, rc, down ? shadow : white, down ? white : shadow, w);
            if (down)
                rc.translate(1, 1);
        } else {
            const int line = Rnd(FLineWidth * Ratio);
            const QRect inner = rc.adjusted(line, line, -line, -line);
            // Inside an outline, a pressed button shows shadow only at the left and top, w deep,
            // and its content moves by the same w. The top strip starts after the left one, so the
            // corner is filled once.
            if (down) {
                c.fillRect(QRect(inner.left(), inner.top(), w, inner.height()), shadow);
                c.fillRect(QRect(inner.left() + w, inner.top(), inner.width() - w, w), shadow);
                rc.translate(w, w);
            } else {
                Frame3D(c, inner, white, shadow, w);
            }
        }
    } else if (depress) {
        rc.translate(1, 1);
    }

    // The picture of the state.
    TColor transColor = clDefault;
    const QString file = StatePicture(transColor);
    std::optional<THeldPicture> held;
    if (!file.isEmpty()) {
        if (Target == dtPrinter) {
            qint32 w = 0, h = 0;
            bool alpha = false;
            if (GetImageInfo(file, w, h, alpha) && alpha)
                return; // the printer is given nothing for a picture with alpha
            // The printer's copy is requested at its printed size: 32 by 32 at ratio 6.25 becomes
            // 200 by 200.
            held.emplace(file, transColor, Rnd(w * Ratio), Rnd(h * Ratio));
        } else {
            if (FImageStyle == vlbsIndividual && FState == 0) {
                // The other states' pictures are decoded now, so a state change draws at once.
                TVLImageView* peek = nullptr;
                QRegion unused;
                PeekCachedImage(FDownImage, peek, FDownTransColor, -1, -1, unused);
                PeekCachedImage(FOverImage, peek, FOverTransColor, -1, -1, unused);
            }
            held.emplace(file, transColor, -1, -1);
        }
    }
    // Image and mask are used down to the veil at the end, so held has to stay in scope for the
    // whole method.
    TVLImageView* const image = held ? held->Image() : nullptr;
    const QRegion mask = held ? held->Mask() : QRegion();
    const bool library = FImageStyle == vlbsLibrary && image && !image->BadImage();
    QRect frame;
    int shift = 0;
    QRect captionBox;
    bool captionAtPicture = false;
    int tw = 0, th = 0;
    if (image) {
        // A library picture holds three frames of equal width side by side: 96 pixels give frames
        // of 32.
        const int w = library ? image->ImageWidth() / 3 : image->ImageWidth();
        const int h = image->ImageHeight();
        const int iw = Rnd(w * Ratio), ih = Rnd(h * Ratio);
        // With overlaid text tw and th stay 0, so the caption takes no room beside or below the
        // picture.
        if (!FOverlayText && !caption.isEmpty())
            MeasureText(c.fontMetrics(), caption, 0, false, tw, th);
        // Picture, gap and caption are centred as one group. In a 100 by 30 area with a 16 by 16
        // picture, a 40 by 14 caption and a gap of 4, the picture goes to 20, 7 and the text to
        // 40, 8. With alignment 4 the picture goes to x = 65 and the text to x = 21.
        const int cx = rc.x() + rc.width() / 2, cy = rc.y() + rc.height() / 2;
        QPoint pic, text;
        if (FAlignment == 2) {
            if (FOverlayText || caption.isEmpty())
                gap = 0;
            pic = QPoint(cx - iw / 2, cy - (ih + th + gap) / 2);
            text = QPoint(cx - tw / 2, pic.y() + ih + gap);
        } else if (FAlignment == 4) {
            pic = QPoint(cx + (iw + tw + gap) / 2 - iw + 1, cy - ih / 2);
            text = QPoint(pic.x() - gap - tw, cy - th / 2);
        } else {
            pic = QPoint(cx - (iw + tw + gap) / 2, cy - ih / 2);
            text = QPoint(pic.x() + iw + gap, cy - th / 2);
        }
        // Overlaid text is placed on the whole face, so here alignment 1 or 4 pins the picture to
        // the left or right edge, inside border and gap.
        if (FOverlayText && FAlignment == 1)
            pic.setX(rc.x() + border + gap);
        else if (FOverlayText && FAlignment == 4)
            pic.setX(rc.x() + rc.width() - border - gap - iw);
        frame = QRect(pic, QSize(iw, ih));
        c.save();
        if (library) {
            // The frames stand in the order normal, hot, pressed. With frames of 32, pressed gives
            // a shift of 64: the whole picture is drawn 64 pixels further left, and the clip to
            // frame lets only the third part through.
            shift = FState == 2 ? iw : FState == 1 ? 2 * iw : 0;
            c.setClipRect(frame, Qt::IntersectClip);
        }
        // The mask spans the whole picture, so it moves by the same shift.
        if (!mask.isEmpty())
            c.setClipRegion(mask.translated(pic.x() - shift, pic.y()), Qt::IntersectClip);
        if (Target == dtScreen)
            image->DrawToXY(c, nullptr, pic.x() - shift, pic.y(), 255);
        else
            image->StretchDrawTo(c, nullptr,
                QRect(pic.x() - shift, pic.y(), Rnd(image->ImageWidth() * Ratio), ih), 255, false);
        c.restore();
        captionAtPicture = !FOverlayText;
        if (captionAtPicture)
            captionBox = QRect(text, QSize(tw, th));
    }
    // Without a picture, or with overlaid text, the caption is laid out over the whole face within
    // the border.
    if (!captionAtPicture) {
        captionBox = QRect(rc.x() + border, rc.y(), rc.width() - 2 * border, rc.height());
        if (FAlignment == 1)
            captionBox.adjust(gap, 0, 0, 0);
        else if (FAlignment == 4)
            captionBox.adjust(0, 0, -gap, 0);
    }
    // PrintFinal sets OPF_NoCaption while it prints the face as a bitmap, so that the caption is
    // not printed twice.
    if (!caption.isEmpty() && !(ObjPaintFlags & OPF_NoCaption)) {
        // The caption is raised by one pixel at 96 DPI and by 6 at 600 DPI, but by at least one.
        captionBox.translate(0, -std::max(1, Rnd(DPI / 96.0)));
        const bool clear = GetIsTransparent() || FFillPattern != 0 || FOverlayText || themed;
        DrawCaption(c, captionBox, caption, disabledLook, clear);
    }

    if (Target == dtScreen) {
        if (border > 0)
            FFocusRect = rect().adjusted(border + 2, border + 2, -border - 2, -border - 2);
        // Under a full veil no marquee is drawn.
        if (!disabled || disabledLook)
            DrawFocusMarquee(c);
        if (disabled && !disabledLook) {
            DrawDisabledVeil(c, FFillColor, rect(), 0, false, nullptr);
        } else if (disabledLook && image && !image->BadImage()) {
            c.save();
            // The clip confines the veil to the picture's own pixels, leaving the embossed caption
            // untouched.
            if (!mask.isEmpty())
                c.setClipRegion(mask.translated(frame.x() - shift, frame.y()), Qt::IntersectClip);
            else
                c.setClipRect(frame, Qt::IntersectClip);
            // A library picture with alpha shapes the veil, its frames shifted like the picture.
            if (library && image->HasAlphaChannel())
                DrawDisabledVeil(c, FFillColor, frame, -shift, true, image);
            else
                DrawDisabledVeil(c, FFillColor, library ? frame : rect(), 0, false, nullptr);
            c.restore();
        }
    }
}

// ---- Check box and radio button ----

TVelloraCheckBox::TVelloraCheckBox(QWidget* AOwner) : TVelloraButton(AOwner)
{
    // This style makes EndPress flip between 0 and 1 on each click, with 2 as the held or grayed
    // look.
    FStyle = bsToggle;
    FAlignment = 1;
    FIsTransparent = true;
    FLockTransparent = true;
}

void TVelloraCheckBox::PaintHiRez(QPainter& DestCanvas, const QRect& DestRect, double Ratio, int DPI,
    TDrawTarget Target)
{
    PaintBoxButton(DestCanvas, DestRect, Ratio, DPI, Target, false);
}

void TVelloraCheckBox::Paint(QPainter& Canvas)
{
    PaintBoxScreen(Canvas);
}

void TVelloraCheckBox::ClickEvent()
{
    // The variable is set before the base class runs the script, so the script reads the new
    // value. An unchecked box stores an empty string.
    if (!FVarName.isEmpty())
        SetVariable(FVarName, FState == 1 ? QStringLiteral("Checked") : QString());
    TVelloraButton::ClickEvent();
}

void TVelloraCheckBox::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    TVelloraButton::RuntimeMessage(Message);
    if (Message.Msg() == WM_OBJ_INIT) {
        // A checked box announces itself in its variable. One that is not checked clears the
        // variable only on a reload, so that otherwise a value already there survives.
        FState = FInitialState;
        if (!FVarName.isEmpty() && FState == 1)
            SetVariable(FVarName, QStringLiteral("Checked"));
        else if (!FVarName.isEmpty() && ReloadingPublication)
            SetVariable(FVarName, QString());
        update();
    } else if (Message.Msg() == WM_OBJ_VARCHANGED && !FVarName.isEmpty()
        && TextEqualsNoCase(FVarName, Message.WParam.toString())) {
        // The state is taken over without writing the variable back, so the message raises no
        // further one, and check boxes bound to one variable follow each other.
        const quint8 state = IsTrueWord(Message.LParam.toString()) ? 1 : 0;
        if (state != FState) {
            FState = state;
            update();
        }
    }
}

TVelloraRadioBtn::TVelloraRadioBtn(QWidget* AOwner) : TVelloraButton(AOwner)
{
    FStyle = bsRadio;
    FAlignment = 1;
    FIsTransparent = true;
    FLockTransparent = true;
}

void TVelloraRadioBtn::PaintHiRez(QPainter& DestCanvas, const QRect& DestRect, double Ratio, int DPI,
    TDrawTarget Target)
{
    PaintBoxButton(DestCanvas, DestRect, Ratio, DPI, Target, true);
}

void TVelloraRadioBtn::Paint(QPainter& Canvas)
{
    PaintBoxScreen(Canvas);
}

void TVelloraRadioBtn::ClickEvent()
{
    // Writes the caption as the value. The other radio buttons of this variable compare it with
    // their own captions and uncheck themselves.
    if (!FVarName.isEmpty() && FState == 1)
        SetVariable(FVarName, ExpandCaption(FCaption));
    TVelloraButton::ClickEvent();
}

void TVelloraRadioBtn::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    if (Message.Msg() == WM_OBJ_INIT) {
        TVelloraButton::RuntimeMessage(Message);
        FState = FInitialState;
        if (!FVarName.isEmpty() && FState == 1)
            SetVariable(FVarName, ExpandCaption(FCaption));
        else if (!FVarName.isEmpty() && ReloadingPublication)
            SetVariable(FVarName, QString());
        update();
        return;
    }
    // Variable changes are handled below instead of in the base class, because the result of
    // CaptionNames is needed and a second call would redraw and resize twice.
    if (Message.Msg() != WM_OBJ_VARCHANGED) {
        TVelloraButton::RuntimeMessage(Message);
        return;
    }
    const QString name = Message.WParam.toString();
    const bool captionChanged = CaptionNames(name);
    if (!FVarName.isEmpty() && TextEqualsNoCase(FVarName, name)) {
        // The radio buttons of one variable uncheck each other through it.
        const quint8 state = TextEqualsNoCase(ExpandCaption(FCaption), Message.LParam.toString()) ? 1 : 0;
        if (state != FState) {
            FState = state;
            update();
        }
    } else if (captionChanged && FState == 1 && !FVarName.isEmpty()) {
        // The caption of a checked button is also its variable's value, so when a field in the
        // caption changes, the value is written again. Being the other branch, this never runs for
        // a change of the button's own variable, which would otherwise answer itself.
        SetVariable(FVarName, ExpandCaption(FCaption));
    }
}

bool TVelloraButton::FindOwnText(const QString& Text, bool, int, int, int& Pos, int& Len)
{
    // A match in a caption has no position to select, so only the result tells of it. Text must
    // arrive in upper case, as only the caption is converted.
    Pos = -1;
    Len = 0;
    return UpperCaseLocale(ExpandCaption(Txt())).contains(Text);
}

void TVelloraButton::PrintFinal(const TObjectPrint& Print, const QRect& R, int, int, int)
{
    PaintHiRez(Print.Canvas, R, Print.XRatio, Print.DpiX, dtPrinter);
}

void TVelloraPushBtn::PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int, int)
{
    // Fills other than pattern 1 and themed faces are printed as a bitmap. The caption is left out
    // of it and drawn by the last call, at the printer's resolution.
    if (FillPattern() != 1 || UseTheme()) {
        ObjPaintFlags |= OPF_NoCaption;
        Print.PrintObjectBitmap(*this, R);
        // The flag must be cleared before the last call, which tests it too and would otherwise
        // print no caption.
        ObjPaintFlags &= ~OPF_NoCaption;
    }
    if (!UseTheme())
        Print.PrintFrame(*this, R, PenW);
    PaintHiRez(Print.Canvas, R, Print.XRatio, Print.DpiX, dtPrinter);
}
