/*
 * Blends and converts colours and builds painter paths whose corners are rounded to a radius. A
 * list of points becomes alternating line and arc items. Execute first fits each arc between its
 * two neighbouring lines, shortening both, and then lets the items add themselves to the path in
 * order, so each one continues where the last ended.
 */
#include "pictures/VelDrawHelpers.h"

#include "base/VelWin.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// Radians from -Pi to Pi; with y growing downwards they run clockwise on screen.
float Direction(QPointF From, QPointF To)
{
    return std::atan2(float(To.y() - From.y()), float(To.x() - From.x()));
}

float Distance(QPointF A, QPointF B)
{
    return float(std::hypot(B.x() - A.x(), B.y() - A.y()));
}

QPointF Along(QPointF From, float Angle, float Length)
{
    return From + QPointF(Length * std::cos(Angle), Length * std::sin(Angle));
}

float Degrees(float Radians)
{
    return Radians * 180.0f / Pi;
}

} // namespace

TColor BlendColors(TColor C1, TColor C2, int Percent)
{
    const quint32 a = quint32(ColorToRGB(int(C1)));
    const quint32 b = quint32(ColorToRGB(int(C2)));
    // From 100 on, Percent counts thousandths: 50 takes half of C1, 250 a quarter, and 100 itself
    // a tenth.
    const int base = Percent < 100 ? 100 : 1000;
    TColor result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int channel = (int(a >> shift & 0xFF) * Percent + int(b >> shift & 0xFF) * (base - Percent) + base / 2) / base;
        result |= TColor(channel & 0xFF) << shift;
    }
    return result;
}

QRgb ColorToGPColor(TColor Color)
{
    const quint32 rgb = quint32(ColorToRGB(int(Color)));
    // The low byte of the Windows colour is red; qRgb puts red high and sets full alpha.
    return qRgb(int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF));
}

QPainterPath RoundedRectPath(const QRect& Bounds, float Radius)
{
    const float l = float(Bounds.x()), t = float(Bounds.y());
    const float r = l + float(Bounds.width()), b = t + float(Bounds.height());
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // The first point is repeated at the end, which makes the list closed and gives the fourth
    // corner its arc.
    TCorners corners({ { l, t }, { r, t }, { r, b }, { l, b }, { l, t } }, Radius);
    corners.Execute(path);
    path.closeSubpath();
    return path;
}

void TCornersLine::addToPath(QPainterPath& Path) const
{
    if (!Visible || Distance(NewStart, NewEnd) <= 0.01f)
        return;
    if (Path.isEmpty())
        Path.moveTo(NewStart);
    else
        Path.lineTo(NewStart);
    Path.lineTo(NewEnd);
}

void TCornersArc::addToPath(QPainterPath& Path) const
{
    if (!Visible)
        return;
    // Qt counts angles counter-clockwise on screen.
    if (Path.isEmpty())
        Path.arcMoveTo(Rect, -StartAngle);
    Path.arcTo(Rect, -StartAngle, -SweepAngle);
}

TCorners::TCorners(std::vector<QPointF> Points, float Radius)
    : Fpoints(std::move(Points)), Fradius(Radius)
{
    BuildItems();
}

void TCorners::BuildItems()
{
    if (Fpoints.size() == 2) {
        Flist.push_back(std::make_unique<TCornersLine>(Fpoints[0], Fpoints[1]));
        return;
    }
    const bool closed = Fpoints.size() > 1 && Fpoints.front() == Fpoints.back();
    for (size_t i = 0; i + 1 < Fpoints.size(); ++i) {
        Flist.push_back(std::make_unique<TCornersLine>(Fpoints[i], Fpoints[i + 1]));
        // An open list ends in a line, a closed one in an arc: five points of a rectangle give
        // eight items.
        if (i + 2 < Fpoints.size() || closed)
            Flist.push_back(std::make_unique<TCornersArc>());
    }
}

void TCorners::Execute(QPainterPath& Path)
{
    for (size_t i = 0; i + 1 < Flist.size(); i += 2) {
        auto* line = dynamic_cast<TCornersLine*>(Flist[i].get());
        auto* arc = dynamic_cast<TCornersArc*>(Flist[i + 1].get());
        // The arc after the last line of a closed list wraps round to the first line, so all
        // corners must be fitted before anything is drawn.
        auto* next = dynamic_cast<TCornersLine*>(Flist[i + 2 < Flist.size() ? i + 2 : 0].get());
        if (line && arc && next)
            RoundCorner(*line, *next, *arc);
    }
    for (const auto& item : Flist)
        item->addToPath(Path);
}

void TCorners::RoundCorner(TCornersLine& Line, TCornersLine& Next, TCornersArc& Arc)
{
    const QPointF corner = Line.End;
    const float a = Direction(corner, Line.Start);
    const float b = Direction(corner, Next.End);
    const float turn = b - a;
    // Straight on or folded back there is no corner to fit, and the tangent or sine below would
    // have no usable value.
    if (turn == 0 || std::abs(turn) == Pi) {
        Arc.Visible = false;
        return;
    }
    const float half = turn / 2;
    float t = Fradius / std::tan(half);
    float r = Fradius;
    const float firstHalf = Distance(Line.Start, corner) / 2;
    const float secondHalf = Distance(corner, Next.End) / 2;
    if (std::abs(t) > firstHalf || std::abs(t) > secondHalf) {
        // Each corner takes at most half of a side, so two arcs never overlap on one line. In a 40
        // by 10 rectangle, radius 8 becomes 5.
        t = std::copysign(std::min(firstHalf, secondHalf), t);
        r = std::tan(half) * t;
    }
    Line.NewEnd = Along(corner, a, std::abs(t));
    Next.NewStart = Along(corner, b, std::abs(t));
    // The sign of t keeps the centre inside the smaller angle when the turn exceeds Pi.
    const QPointF centre = Along(corner, half + a, std::copysign(1.0f, t) * r / std::sin(half));
    const float start = Direction(centre, Line.NewEnd);
    float sweep = Direction(centre, Next.NewStart) - start;
    // Brings the sweep to the short way round: from 170 to -170 degrees it is 20, not -340.
    while (sweep > Pi)
        sweep -= 2 * Pi;
    while (sweep < -Pi)
        sweep += 2 * Pi;
    Arc.StartAngle = Degrees(start);
    Arc.SweepAngle = Degrees(sweep);
    const float side = std::abs(r);
    Arc.Rect = QRectF(centre.x() - side, centre.y() - side, 2 * side, 2 * side);
}
