#pragma once
// The shape objects: rectangle (type 5, the base shape), circle (6), rounded rectangle (17)
// and line (7) with optional arrow heads. Circles, rounded rectangles and lines are always
// transparent, so the page shows around them.

#include "objects/PluginControlHost.h"
#include "objects/VelloraObjects.h"

#include <QPoint>
#include <QPolygon>

// A rectangle is also a host of windows: a started program's window (through its host
// widget) or a modern plug-in's custom control (PluginControlHost). Its child widgets that
// are not page objects are those windows; they hear of the page and of the rectangle
// through message 1274.
class TVelloraRect : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraRect(QWidget* AOwner);
    ~TVelloraRect() override;

    // A program window runs in the rectangle (set by the program runner).
    bool AppAttached() const { return FAppAttached; }
    void SetAppAttached(bool Value) { FAppAttached = Value; }
    // The hosted windows, in creation order.
    QList<QWidget*> ChildWindows() const;

    TModernControlSite& ModernControl() { return FModernControl; }
    const TModernControlSite& ModernControl() const { return FModernControl; }
    bool IsModernPluginControl() const { return FModernControl.IsModernPluginControl(); }
    bool HearsVarChanges() const override { return FModernControl.IsModernPluginControl(); }
    // The caption has a colour of its own (the font's); otherwise it is drawn in the line colour.
    void SetHasTextColor(bool Value) { FHasTextColor = Value; }
    // A control the plug-in draws lets the page show beneath it.
    bool GetIsTransparent() const override { return FModernControl.Created() || TVelloraObj::GetIsTransparent(); }
    void SetEnabledState(bool Value) override;
    // The face and children, then each hosted window paints itself into Canvas (code 5).
    void PaintToEx(QPainter& Canvas, int X, int Y) override;

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void DrawShape(QPainter& Canvas) override;
    bool UsesOwnRegion() const override { return FModernControl.Created(); }
    void StyleChanged() override;
    void resizeEvent(QResizeEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void childEvent(QChildEvent* Event) override;

private:
    bool FHasTextColor = false;
    // A tab stop while it shows and hosts a window that wants one.
    void SetTabStop();
    // Message 1274 with Code to every hosted window.
    void NotifyChildWindows(int Code);

    bool FAppAttached = false;
    TModernControlSite FModernControl { *this };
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
