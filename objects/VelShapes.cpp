/*
 * Draws the page's shapes on screen and on paper, and makes the rectangle a host for windows that
 * are not page objects. The rectangle turns page, size and enabled changes into numbered codes for
 * those windows, which it looks up among its children each time instead of keeping a list. A line
 * keeps its ends twice, in the parent's coordinates and in its own. New ends, widths or heads
 * refit the window and derive the second pair from the first; a plain move needs neither. Screen
 * and print share the drawing of line and heads.
 */
#include "objects/VelShapes.h"

#include "objects/ObjectPrint.h"
#include "pictures/VelDrawHelpers.h"

#include <QChildEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

// ---- Rectangle ----

TVelloraRect::TVelloraRect(QWidget* AOwner)
    : TVelloraObj(AOwner)
{
}

TVelloraRect::~TVelloraRect()
{
    // What the plug-in does wrong stays the plug-in's.
    if (FModernControl.Created()) {
        // A destructor is noexcept, so an exception that got out of here would end the whole
        // program.
        try {
            NotifyModernControl(*this, false);
        } catch (...) {
        }
    }
}

// Looks at direct children and leaves out page objects and top-level windows, such as a dialog
// that merely has the rectangle as parent.
QList<QWidget*> TVelloraRect::ChildWindows() const
{
    QList<QWidget*> out;
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !qobject_cast<TVelloraObj*>(w) && !w->isWindow())
            out << w;
    return out;
}

// For these codes WParam is the rectangle's address. Code 5 in PaintToEx passes a painter's
// address instead, so a receiver must look at the code before it uses the pointer.
void TVelloraRect::NotifyChildWindows(int Code)
{
    for (QWidget* w : ChildWindows())
        SendRuntimeMessage(w, WM_OBJ_ATTACHED, QVariant::fromValue(quintptr(this)), Code);
}

void TVelloraRect::PaintToEx(QPainter& Canvas, int X, int Y)
{
    TVelloraObj::PaintToEx(Canvas, X, Y);
    // Another program's window is no widget to render: it draws itself, at its place in the
    // rectangle, into the painter handed over.
    Canvas.save();
    Canvas.translate(X, Y);
    // Set after the translation because rect() is in the rectangle's own coordinates; intersecting
    // keeps a clip the caller has set.
    Canvas.setClipRect(rect(), Qt::IntersectClip);
    // isHidden() asks for the window's own flag, so windows are painted even when the page itself
    // is not on screen, while those hidden at page leave are passed over.
    for (QWidget* w : ChildWindows())
        if (!w->isHidden())
            SendRuntimeMessage(w, WM_OBJ_ATTACHED, QVariant::fromValue(quintptr(&Canvas)), 5);
    Canvas.restore();
}

void TVelloraRect::SetEnabledState(bool Value)
{
    TVelloraObj::SetEnabledState(Value);
    NotifyChildWindows(Value ? 8 : 7);
}

void TVelloraRect::StyleChanged()
{
    TVelloraObj::StyleChanged();
    if (FModernControl.Created())
        FModernControl.Update();
}

void TVelloraRect::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    NotifyChildWindows(4);
    // Unlike StyleChanged, this also calls Update while the control is set up but not yet created.
    if (FModernControl.IsModernPluginControl())
        FModernControl.Update();
}

void TVelloraRect::focusInEvent(QFocusEvent* Event)
{
    TVelloraObj::focusInEvent(Event);
    const QList<QWidget*> windows = ChildWindows();
    // Hands the focus on to the first window, with the reason kept. While a program is attached,
    // the rectangle keeps the focus itself.
    if (!FAppAttached && !windows.isEmpty() && windows.first()->isEnabled())
        windows.first()->setFocus(Event->reason());
}

void TVelloraRect::SetTabStop()
{
    const QList<QWidget*> windows = ChildWindows();
    // The order matters: first() needs a list that is not empty. The window answers code 6 with 1
    // to refuse the tab stop; any other answer accepts it.
    const bool tabStop = IsVisible() && !windows.isEmpty()
        && SendRuntimeMessage(windows.first(), WM_OBJ_ATTACHED, QVariant(), 6) != 1;
    setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
}

void TVelloraRect::childEvent(QChildEvent* Event)
{
    TVelloraObj::childEvent(Event);
    // A window is complete once polished; one that goes takes the program with it.
    if (Event->polished()) {
        SetTabStop();
    } else if (Event->removed() && ChildWindows().isEmpty()) {
        // The removed child has already left children() when this event comes, so an empty list
        // means that no hosted window remains.
        FAppAttached = false;
        setFocusPolicy(Qt::NoFocus);
    }
}

void TVelloraRect::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_INIT:
        if (FModernControl.IsModernPluginControl())
            FModernControl.Update();
        break;
    case WM_OBJ_PAGELEAVE:
        // The windows stay the rectangle's; hidden with their page, they come back with it.
        for (QWidget* w : ChildWindows()) {
            // The window hears code 1 while it is still shown; on return the order is reversed,
            // with show() before code 2.
            SendRuntimeMessage(w, WM_OBJ_ATTACHED, QVariant::fromValue(quintptr(this)), 1);
            w->hide();
        }
        break;
    case WM_OBJ_PAGESHOWN:
        // WParam 0, which is also what an empty value converts to, brings the windows back; any
        // other value just repaints the first one.
        if (Message.WParam.toInt() == 0) {
            for (QWidget* w : ChildWindows()) {
                w->show();
                SendRuntimeMessage(w, WM_OBJ_ATTACHED, QVariant::fromValue(quintptr(this)), 2);
            }
        } else if (const QList<QWidget*> windows = ChildWindows(); !windows.isEmpty()) {
            windows.first()->update();
        }
        if (FModernControl.IsModernPluginControl())
            FModernControl.Update();
        // Showing the page can change both visibility and windows, so the tab stop is worked out
        // again.
        [[fallthrough]];
    case WM_OBJ_TABSTOPS:
        SetTabStop();
        break;
    case WM_OBJ_ATTACHED:
        NotifyChildWindows(3);
        break;
    case WM_OBJ_VARCHANGED:
        // The name test spares the control an update for variables it does not use.
        if (FModernControl.IsModernPluginControl() && FModernControl.NamesVariable(Message.WParam.toString()))
            FModernControl.Update();
        break;
    default:
        TVelloraObj::RuntimeMessage(Message);
    }
}

void TVelloraRect::DrawShape(QPainter& Canvas)
{
    // While the plug-in draws the control, or a program's window fills it, the area is theirs.
    if (FModernControl.Created() || (FModernControl.IsModernPluginControl() && !ChildWindows().isEmpty()))
        return;
    TVelloraObj::DrawShape(Canvas);
    if (!FModernControl.IsModernPluginControl())
        return;
    Canvas.setFont(font());
    Canvas.setPen(FHasTextColor ? palette().color(QPalette::WindowText) : ObjColor(LineColor()));
    // A margin of 8 pixels on each side: a rectangle 100 wide leaves 84 for the text, and a longer
    // text ends in an ellipsis.
    const QRect box = rect().adjusted(8, 8, -8, -8);
    Canvas.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
        Canvas.fontMetrics().elidedText(FModernControl.PlaceholderText(), Qt::ElideRight, box.width()));
}

// ---- Circle and rounded rectangle ----

TVelloraCircle::TVelloraCircle(QWidget* AOwner)
    : TVelloraObj(AOwner)
{
    FIsTransparent = true;
    FLockTransparent = true;
}

void TVelloraCircle::DrawShape(QPainter& Canvas)
{
    QPainterPath path;
    path.addEllipse(QRectF(ShapeRect()));
    FillAndStroke(Canvas, path);
}

TVelloraRoundRect::TVelloraRoundRect(QWidget* AOwner)
    : TVelloraObj(AOwner)
{
    FIsTransparent = true;
    FLockTransparent = true;
}

void TVelloraRoundRect::DrawShape(QPainter& Canvas)
{
    FillAndStroke(Canvas, RoundedRectPath(ShapeRect(), 10));
}

// ---- Line ----

TVelloraLine::TVelloraLine(QWidget* AOwner)
    : TVelloraObj(AOwner)
{
    FIsTransparent = true;
    FLockTransparent = true;
}

void TVelloraLine::SetStartCap(TLineCapTypes Value)
{
    if (Value == FStartCap)
        return;
    FStartCap = Value;
    // A head can reach beyond the box of the bare line, so the window has to be fitted again.
    UpdateBounds();
}

void TVelloraLine::SetEndCap(TLineCapTypes Value)
{
    if (Value == FEndCap)
        return;
    FEndCap = Value;
    UpdateBounds();
}

void TVelloraLine::SetLineWidth(qint32 Value)
{
    if (Value == FLineWidth)
        return;
    FLineWidth = Value;
    // The width decides both the room beside the line and the size of the heads.
    UpdateBounds();
}

void TVelloraLine::BorderChanged()
{
    UpdateBounds();
}

void TVelloraLine::SetEnds(QPoint P1, QPoint P2)
{
    FStart = P1;
    FEnd = P2;
    UpdateBounds();
}

void TVelloraLine::SetLineRect(const QRect& R)
{
    const int right = R.x() + R.width(), bottom = R.y() + R.height();
    // The half of the window that holds the start tells which corner it takes. In a window of 100
    // by 50, a start at (2, 47) is bottom left; for R at (10, 20) sized 200 by 100 the line then
    // runs from (10, 120) to (210, 20).
    const bool startRight = FStartPt.x() >= width() / 2;
    const bool startBottom = FStartPt.y() >= height() / 2;
    SetEnds(QPoint(startRight ? right : R.x(), startBottom ? bottom : R.y()),
        QPoint(startRight ? R.x() : right, startBottom ? R.y() : bottom));
}

void TVelloraLine::MoveLine(int OffsX, int OffsY)
{
    const QPoint offset(OffsX, OffsY);
    FStart += offset;
    FEnd += offset;
    // Ends and window shift together, so the local end points stay right without UpdateBounds.
    move(pos() + offset);
}

// The direction comes from FStart and FEnd, so Tip may be in parent, local or printer coordinates.
// The head is as wide at its base as it is long. Width 1 at Ratio 1 gives length 8; for a line
// from (0, 0) to (100, 0) the end head is (100, 0), (92, -4), (92, 4).
QPolygon TVelloraLine::ComputeArrowHead(bool AtStart, QPoint Tip, double Ratio) const
{
    constexpr double pi = std::numbers::pi;
    const double length = std::nearbyint((std::max(1, FLineWidth) + 1) * 4 * Ratio);
    // The distance from the tip to a base corner; t is the angle between that edge and the line.
    const double m = std::sqrt(length * length / 4 + length * length);
    const double t = std::atan(0.5);
    const int dx = FEnd.x() - FStart.x(), dy = FEnd.y() - FStart.y();
    // A vertical line would divide by zero, so it gets its angle directly. atan covers only half
    // the circle; the turn by pi below supplies the other half. If both ends coincide there is no
    // turn, and both heads have their base below the point.
    double o = dx == 0 ? pi / 2 : std::atan(double(dy) / dx);
    // The base always lies toward the line.
    const bool turn = AtStart ? (dx < 0 || (dx == 0 && dy < 0)) : (dx > 0 || (dx == 0 && dy > 0));
    if (turn)
        o -= pi;
    const auto corner = [&](double Angle) {
        return Tip + QPoint(int(std::nearbyint(m * std::cos(Angle))), int(std::nearbyint(m * std::sin(Angle))));
    };
    return QPolygon({ Tip, corner(o + t), corner(o - t) });
}

void TVelloraLine::UpdateBounds()
{
    const int a = std::max(1, FLineWidth / 2);
    QRect r;
    RectFromPoints(FStart, FEnd, r);
    const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    // Left, top, right and bottom (exclusive) of the window.
    int wl, wt, wr, wb;
    // A level line gets no extra room at its ends, only 2 * a pixels of height. With t = 50, width
    // 1 gives 50 to 52 and width 4 gives 48 to 52.
    if (t == b) {
        wl = l, wr = rt;
        wt = FLineWidth == 1 ? t : t - a;
        wb = wt + 2 * a;
    } else if (l == rt) {
        wt = t, wb = b;
        wl = FLineWidth == 1 ? l : l - a;
        wr = wl + 2 * a;
    } else {
        wl = l - a, wt = t - a, wr = rt + a, wb = b + a;
    }
    const auto include = [&](const QPolygon& Head) {
        // The head's box starts as the pixel at its tip.
        int hl = Head[0].x(), ht = Head[0].y(), hr = hl + 1, hb = ht + 1;
        for (int i = 1; i < Head.size(); ++i) {
            hl = std::min(hl, Head[i].x());
            ht = std::min(ht, Head[i].y());
            hr = std::max(hr, Head[i].x());
            hb = std::max(hb, Head[i].y());
        }
        wl = std::min(wl, hl), wt = std::min(wt, ht), wr = std::max(wr, hr), wb = std::max(wb, hb);
    };
    if (FStartCap == lc_Arrow)
        include(ComputeArrowHead(true, FStart, 1.0));
    if (FEndCap == lc_Arrow)
        include(ComputeArrowHead(false, FEnd, 1.0));
    setGeometry(wl, wt, wr - wl, wb - wt);
    // Must follow setGeometry, because pos() is the new window's origin.
    FStartPt = FStart - pos();
    FEndPt = FEnd - pos();
    update();
}

void TVelloraLine::DrawLineWithCaps(QPainter& Canvas, QPoint StartP, double Ratio, QPoint EndP) const
{
    // The stroke stops at the middle of the head's base; run to the tip, a wide pen would show
    // beside the point.
    const auto baseMiddle = [](const QPolygon& Head) {
        return QPoint((Head[1].x() + Head[2].x()) / 2, (Head[1].y() + Head[2].y()) / 2);
    };
    QPolygon startHead, endHead;
    QPoint from = StartP, to = EndP;
    if (FStartCap == lc_Arrow) {
        startHead = ComputeArrowHead(true, StartP, Ratio);
        from = baseMiddle(startHead);
    }
    if (FEndCap == lc_Arrow) {
        endHead = ComputeArrowHead(false, EndP, Ratio);
        to = baseMiddle(endHead);
    }
    Canvas.drawLine(from, to);
    const QColor color = Canvas.pen().color();
    Canvas.save();
    // The heads get a solid thin outline in the line's colour, so that a dashed or wide line pen
    // does not change their shape.
    Canvas.setPen(QPen(color, 1));
    Canvas.setBrush(color);
    for (const QPolygon* head : { &startHead, &endHead })
        if (!head->isEmpty())
            Canvas.drawPolygon(*head);
    Canvas.restore();
}

void TVelloraLine::Paint(QPainter& Canvas)
{
    const bool straight = FStartPt.x() == FEndPt.x() || FStartPt.y() == FEndPt.y();
    Canvas.save();
    // A level or upright line without heads stays sharp without smoothing.
    Canvas.setRenderHint(QPainter::Antialiasing, !straight || FStartCap == lc_Arrow || FEndCap == lc_Arrow);
    // Odd widths are centred on pixel centres, even ones on pixel edges.
    if (FLineWidth <= 1 || FLineWidth % 2 == 1)
        Canvas.translate(0.5, 0.5);
    // Qt still draws a pen of width 0, one pixel wide. Flat caps keep the stroke from running past
    // its end points.
    Canvas.setPen(QPen(ObjColor(FLineColor), std::max(0, FLineWidth), QtPenStyle(FLineStyle), Qt::FlatCap, Qt::MiterJoin));
    DrawLineWithCaps(Canvas, FStartPt, 1.0, FEndPt);
    Canvas.restore();
}

// Colour and width come from the pen already on DestCanvas, so the caller must set it first. With
// Ratio 6 and DestRect at (600, 300), the local point (10, 5) lands on (660, 330).
void TVelloraLine::PaintHiRez(QPainter& DestCanvas, const QRect& DestRect, double Ratio, int, TDrawTarget)
{
    const auto scaled = [&](QPoint P) {
        return DestRect.topLeft() + QPoint(int(std::nearbyint(Ratio * P.x())), int(std::nearbyint(Ratio * P.y())));
    };
    DestCanvas.save();
    QPen pen = DestCanvas.pen();
    pen.setStyle(QtPenStyle(FLineStyle));
    DestCanvas.setPen(pen);
    DrawLineWithCaps(DestCanvas, scaled(FStartPt), Ratio, scaled(FEndPt));
    DestCanvas.restore();
}

void TVelloraCircle::PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int, int)
{
    Print.PrintFill(*this, R);
    // The outline follows the fill so that it lies on top. Moving it in by half the pen keeps the
    // stroke inside R: a pen of 6 takes 3 from each side.
    if (LineWidth() >= 1)
        Print.Canvas.drawEllipse(QRectF(R).adjusted(PenW / 2.0, PenW / 2.0, -PenW / 2.0, -PenW / 2.0));
}

void TVelloraRoundRect::PrintFinal(const TObjectPrint& Print, const QRect& R, int, int, int)
{
    Print.PrintFill(*this, R);
    // The corner is a diameter, limited to a quarter of the shorter side and halved for the radii
    // below. With XRatio 6 it is 90, but R of 200 by 120 limits it to 30, a radius of 15.
    const int corner = qMin(RoundEven(15 * Print.XRatio), qMin(R.width() / 4, R.height() / 4));
    if (LineWidth() >= 1)
        Print.Canvas.drawRoundedRect(QRect(R.left(), R.top(), R.width() - RoundEven(Print.XRatio),
                                         R.height() - RoundEven(Print.YRatio)),
            corner / 2.0, corner / 2.0);
}

void TVelloraLine::PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int, int)
{
    // A line is drawn with its pen even when its width is 0.
    Print.Canvas.setPen(QPen(ObjColor(LineColor()), PenW, QtPenStyle(LineStyle())));
    PaintHiRez(Print.Canvas, R, Print.XRatio, Print.DpiX, dtPrinter);
}
