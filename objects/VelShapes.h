#pragma once
// The shape objects: rectangle (type 5, the base shape), circle (6), rounded rectangle (17)
// and line (7) with optional arrow heads. Circles, rounded rectangles and lines are always
// transparent, so the page shows around them.

#include "objects/VelloraObjects.h"

#include <QPoint>
#include <QPolygon>

class TVelloraRect : public TVelloraObj {
    Q_OBJECT
public:
    using TVelloraObj::TVelloraObj;
};

class TVelloraCircle : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraCircle(QWidget* AOwner);
    void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY) override;

protected:
    void DrawShape(QPainter& Canvas) override;
};

// Its corners have a fixed radius of 10 pixels, whatever CornerRadius says.
class TVelloraRoundRect : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraRoundRect(QWidget* AOwner);
    void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY) override;

protected:
    void DrawShape(QPainter& Canvas) override;
};

enum TLineCapTypes : quint8 { lc_None, lc_Arrow };

class TVelloraLine : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraLine(QWidget* AOwner);

    // The end points in the line's own coordinates.
    QPoint LineStart() const { return FStartPt; }
    QPoint LineEnd() const { return FEndPt; }
    // The end points in the parent's coordinates.
    QPoint StartPoint() const { return FStart; }
    QPoint EndPoint() const { return FEnd; }
    TLineCapTypes StartCap() const { return FStartCap; }
    void SetStartCap(TLineCapTypes Value);
    TLineCapTypes EndCap() const { return FEndCap; }
    void SetEndCap(TLineCapTypes Value);
    void SetLineWidth(qint32 Value) override;

    // P1 and P2 in the parent's coordinates; the window is fitted around them.
    void SetEnds(QPoint P1, QPoint P2);
    // Places the line's diagonal into R (right and bottom exclusive), keeping its direction.
    void SetLineRect(const QRect& R);
    // Moves the ends and the window by the offsets.
    void MoveLine(int OffsX, int OffsY);
    // Printing: the line scaled by Ratio into DestRect with the caller's pen.
    void PaintHiRez(QPainter& DestCanvas, const QRect& DestRect, double Ratio, int DPI, TDrawTarget Target);
    void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY) override;

    // The arrow head at Tip (the start or the end point) for the scale Ratio: tip first.
    QPolygon ComputeArrowHead(bool AtStart, QPoint Tip, double Ratio) const;

protected:
    void Paint(QPainter& Canvas) override;
    void BorderChanged() override;

private:
    void UpdateBounds();
    void DrawLineWithCaps(QPainter& Canvas, QPoint StartP, double Ratio, QPoint EndP) const;

    QPoint FStart, FEnd;
    QPoint FStartPt, FEndPt;
    TLineCapTypes FStartCap = lc_None;
    TLineCapTypes FEndCap = lc_None;
};
