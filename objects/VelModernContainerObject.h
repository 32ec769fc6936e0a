#pragma once
// The modern scrolling container (object type 27): a container whose children lie on a content
// area that may be larger than the container, scrolled with its scroll bars, the mouse wheel and
// script commands. Scrolling moves the children; the position is published in two variables
// named after the object, a script runs when the user or a script scrolls, and the corners are
// rounded only while no scroll bar shows.

#include "objects/VelGroups.h"

#include <algorithm>

class QScrollBar;
class QWheelEvent;

enum TVelModernScrollBarMode : quint8 { msbmNever = 0, msbmAuto = 1, msbmAlways = 2 };

class TVelloraModernContainer : public TVelloraContainer {
    Q_OBJECT
public:
    explicit TVelloraModernContainer(QWidget* AOwner);

    TVelModernScrollBarMode HorizontalScrollBar() const { return FHorizontalScrollBar; }
    void SetHorizontalScrollBar(TVelModernScrollBarMode Value);
    TVelModernScrollBarMode VerticalScrollBar() const { return FVerticalScrollBar; }
    void SetVerticalScrollBar(TVelModernScrollBarMode Value);
    // Values of 0 or less become 1.
    qint32 ContentWidth() const { return FContentWidth; }
    void SetContentWidth(qint32 Value);
    qint32 ContentHeight() const { return FContentHeight; }
    void SetContentHeight(qint32 Value);
    // The content area grows to hold every child.
    bool AutoExpandContent() const { return FAutoExpandContent; }
    void SetAutoExpandContent(bool Value);
    // Taken when the publication is loaded; negative values become 0.
    qint32 InitialScrollX() const { return FInitialScrollX; }
    void SetInitialScrollX(qint32 Value) { FInitialScrollX = std::max(Value, 0); }
    qint32 InitialScrollY() const { return FInitialScrollY; }
    void SetInitialScrollY(qint32 Value) { FInitialScrollY = std::max(Value, 0); }
    // Pixels per wheel notch and per arrow click, 1..1000.
    qint32 WheelStep() const { return FWheelStep; }
    void SetWheelStep(qint32 Value) { FWheelStep = std::clamp(Value, 1, 1000); }
    qint32 ScrollX() const { return FScrollX; }
    qint32 ScrollY() const { return FScrollY; }

    QString ScrollAction;

    // The content size from the children, the bars each mode and size call for, their ranges,
    // the position clamped to them and the corner region.
    void RefreshScrollBars();
    // Scrolls there and runs the scroll script when the position changed.
    void ScrollTo(qint32 X, qint32 Y);
    void ScrollBy(qint32 DX, qint32 DY);
    // The least scroll that shows the named object, nested modern containers searched too,
    // with Margin around it; a name that matches nothing does nothing.
    void EnsureObjectVisible(const QString& ObjectName, qint32 Margin);
    void SetVirtualSize(qint32 Width, qint32 Height);

    // The object without its scroll bars.
    QRect ClientRect() const;
    bool HorzBarShown() const { return FHorzShown; }
    bool VertBarShown() const { return FVertShown; }
    QScrollBar* HorzBar() const { return FHorzBar; }
    QScrollBar* VertBar() const { return FVertBar; }

    // Children align and snap to the scrolled content area, not the visible one.
    QRect AdjustClientRect(QRect Rect) const override;
    // No rounded corners while a scroll bar shows.
    qint32 EffectiveCornerRadius() const override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void childEvent(QChildEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;

private:
    void ScrollToPosition(qint32 X, qint32 Y, bool Notify);
    void MoveChildren(qint32 DX, qint32 DY);
    void ExpandContentToChildren();
    void LayoutBars();
    void SetBar(QScrollBar& Bar, bool Shown, qint32 Content, qint32 Page, qint32 Position);
    void PublishPosition();
    int BarExtent() const;

    TVelModernScrollBarMode FHorizontalScrollBar = msbmAuto;
    TVelModernScrollBarMode FVerticalScrollBar = msbmAuto;
    qint32 FContentWidth = 1;
    qint32 FContentHeight = 1;
    bool FAutoExpandContent = true;
    qint32 FInitialScrollX = 0;
    qint32 FInitialScrollY = 0;
    qint32 FScrollX = 0;
    qint32 FScrollY = 0;
    qint32 FWheelStep = 48;
    bool FUpdatingScrollBars = false;
    bool FMovingChildren = false;
    // The scroll bars' window style: which of them show.
    bool FHorzShown = false;
    bool FVertShown = false;
    // Set while the bars are set from the object, so their changes are not taken as the user's.
    bool FSettingBars = false;
    QScrollBar* FHorzBar = nullptr;
    QScrollBar* FVertBar = nullptr;
    QWidget* FCorner = nullptr;
};

// The first control among Owner's components (modern containers searched depth first) whose
// name equals Name without regard to case.
TVelloraObj* FindOwnedControl(const TObjectOwner& Owner, const QString& Name);
