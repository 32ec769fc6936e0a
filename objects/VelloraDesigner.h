#pragma once
// TVelloraBackground, the page surface: fills its page, paints the page's background (solid,
// gradient or wallpaper) inside the page rectangle, owns and parents the page's objects,
// relays broadcasts to the master page, aligns the master page's aligned objects with its own,
// finds objects by name, answers hot keys and renders itself off screen. Objects composed
// over the surface show its background through their transparent parts, so nothing paints
// under them on request.

#include "base/VelWin.h"
#include "base/VelloraPalette.h"
#include "objects/VelloraObjects.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <QKeyCombination>

#include <functional>
#include <memory>
#include <vector>

class QMouseEvent;
class QPainter;
class TVLPage;

enum TBkndStyles : quint8 { pbSolid, pbGradient, pbWallpaper };
enum TWallPaperStyles : quint8 { wsTile, wsCenter, wsStretched };
enum class TPaintTarget : quint8 { Screen, Printer };

class TVelloraBackground : public QWidget, public TObjectOwner {
    Q_OBJECT
public:
    explicit TVelloraBackground(TVLPage* AOwner);
    ~TVelloraBackground() override;

    // The page that owns this surface (the master page's surface moves between parents).
    TVLPage* OwnerPage() const;

    std::function<void()> OnPaint;
    std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;

    QRect PageRect() const { return FPageRect; }
    void SetPageRect(const QRect& Value);
    // Aligned and snapped objects take the page rectangle's place.
    void FollowPageRect();

    QString ExitAction;
    QString EnterAction;
    qint32 GradientColor1 = 0xFF0000;
    qint32 GradientColor2 = 0x0000FF;
    TGradientAngles GradientAngle = G_Vert;
    TBkndStyles BackgroundStyle = pbSolid;
    QString WallpaperFile;
    TWallPaperStyles WallpaperStyle = wsTile;
    QString Effect;
    QString EffectOptions;
    bool IsMasterPage = false;
    bool ShowBorder = true;
    TPaletteEntries Palette {};
    qint32 Color = 0xFFFFFF;

    TVelloraBackground* MasterPage() const { return FMasterPage; }
    void SetMasterPage(TVelloraBackground* Value)
    {
        FMasterPage = Value;
        VarListenersChanged();
    }
    bool ShowMasterPage() const { return FShowMasterPage; }
    // Stores the value only; the main window places the master page again.
    void SetShowMasterPage(bool Value)
    {
        FShowMasterPage = Value;
        VarListenersChanged();
    }

    // Paints the background style into DestRect; for the printer, picture sizes are scaled by
    // the ratios.
    void PaintWallpaper(QPainter& Canvas, const QRect& DestRect, double XRatio, double YRatio, TPaintTarget Target);

    // Delivers the message to the child controls in child order and stops at the first
    // non-zero result, which it answers; relays to the master page as the Part of each says.
    qintptr BroadcastStrMessage(quint16 MsgNum, const QString& D1, const QString& D2, bool RelayToMasterPage);
    // True when a variable change broadcast here would reach an object (of the master page
    // too, when relayed).
    bool HearsVarChanges(bool RelayToMasterPage) const;
    qintptr BroadcastIntMessage(quint16 MsgNum, qint32 D1, qint32 D2, bool RelayToMasterPage);

    // The object of that name (case ignored) in creation order, depth-first into groups and
    // containers; the master page's objects are not searched.
    TVelloraObj* FindObjByName(const QString& ObjName) const;

    // True when a button took the shortcut (clicked) or an input object the focus. Enter on
    // the multi-line edit of an edit field (ActiveObj) belongs to the edit. Lent: the object
    // a floating window shows on this surface, whose hot keys are then the surface's.
    bool IsHotKey(QKeyCombination S, QWidget* ActiveObj, TVelloraObj* Lent = nullptr);

    // The keyboard's tab chain: the objects and their inner controls in creation order.
    void FixTabOrder();

    // Lays out the aligned objects of this surface and of the master page shown on it in one
    // pass over the client rectangle; the master page's surface lets its host do it.
    void AlignControls();

    // Renders the surface, the master page's objects when shown, and its own objects, with
    // the surface's origin at (X, Y) of the painter.
    void PaintTo(QPainter& Canvas, int X, int Y);
    // The same in painting order up to and including LastObj, which (like every object after
    // the stop) paints without its border; groups and containers paint their frame, then
    // their members.
    void PaintToEx(QPainter& Canvas, int X, int Y, const TVelloraObj* LastObj);

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    qintptr Broadcast(TRuntimeMessageEvent& Message) const;
    // Makes the list of children that hear variable changes when it is out of date; true
    // when there is one.
    bool HasVarListeners() const;
    // The master page is set, shown here, and not this surface itself.
    bool ShowsMasterPage() const;
    // Background, then Objects, with the painter's state restored also on failure.
    void RenderCopy(QPainter& Canvas, int X, int Y, const std::function<void()>& Objects);

    QPointer<TVLPage> FOwnerPage;
    QRect FPageRect;
    QPointer<TVelloraBackground> FMasterPage;
    bool FShowMasterPage = true;
    bool FAligning = false;
    // The children that hear variable changes, in order, as of FVarListenersStamp.
    // A listener may change the list while it is being walked, so a walk keeps its own.
    mutable std::shared_ptr<const std::vector<QPointer<QObject>>> FVarListeners;
    mutable quint64 FVarListenersStamp = 0;
};
