#pragma once
// Colour helpers and the rounded outline shared by page objects and pop-up windows:
// BlendColors mixes two colours, ColorToGPColor gives the opaque ARGB of a colour, and
// RoundedRectPath builds a rectangle outline with quarter-circle corners through TCorners,
// the general builder that rounds the corners of a polyline.

#include "base/Global.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>

#include <memory>
#include <vector>

// The button face colour of the desktop (a system colour).
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0;

// C1 and C2 mixed; Percent is C1's share in per cent, or in per mille from 100 on.
// System colours are resolved first; the result is a plain RGB colour.
TColor BlendColors(TColor C1, TColor C2, int Percent);
// The colour (system colours resolved) as opaque ARGB.
QRgb ColorToGPColor(TColor Color);
// The outline of Bounds with each corner a quarter circle of radius min(Radius, W / 2, H / 2),
// starting with the top edge.
QPainterPath RoundedRectPath(const QRect& Bounds, float Radius);

// One part of a rounded outline.
class TCornersItem {
public:
    virtual ~TCornersItem() = default;
    virtual void addToPath(QPainterPath& Path) const = 0;
    bool Visible = true;
};

// An edge; the New ends are its ends after the neighbouring corners were cut off.
class TCornersLine : public TCornersItem {
public:
    TCornersLine(QPointF P1, QPointF P2) : Start(P1), End(P2), NewStart(P1), NewEnd(P2) {}
    void addToPath(QPainterPath& Path) const override;
    QPointF Start, End;
    QPointF NewStart, NewEnd;
};

// A corner arc: the square around its centre and its angles in degrees (clockwise on screen).
class TCornersArc : public TCornersItem {
public:
    void addToPath(QPainterPath& Path) const override;
    QRectF Rect;
    float StartAngle = 0;
    float SweepAngle = 0;
};

class TCorners {
public:
    TCorners(std::vector<QPointF> Points, float Radius);
    // Rounds every corner that has an arc, then adds the items to Path in order.
    void Execute(QPainterPath& Path);
    const std::vector<std::unique_ptr<TCornersItem>>& Items() const { return Flist; }

private:
    void BuildItems();
    void RoundCorner(TCornersLine& Line, TCornersLine& Next, TCornersArc& Arc);

    std::vector<QPointF> Fpoints;
    float Fradius;
    std::vector<std::unique_ptr<TCornersItem>> Flist;
};
