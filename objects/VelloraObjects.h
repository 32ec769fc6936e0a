#pragma once
// The base of every page object: a named, typed, non-native widget owned by a page surface,
// a group or a container. It carries what all objects share (caption, outline, fill with its
// 49 patterns, corner radius, snap position, scripted visibility and enabled state, the
// transparency rule), paints itself as a rectangle or rounded rectangle anti-aliased, paints
// into a foreign painter for transitions and printing, and starts the object's scripts.

#include "base/Global.h"
#include "base/RuntimeMessages.h"
#include "script/Vars.h"

#include <QBrush>
#include <QList>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QFontMetrics;
class QPainter;
class QPainterPath;
class TSpecialWPRichText;
struct TObjectPrint;
class TVelloraBackground;

enum TVelloraPenStyle : quint8 {
    vlpsSolid, vlpsDash, vlpsDot, vlpsDashDot, vlpsDashDotDot, vlpsRaised, vlpsSunken, vlpsClear
};

// 1..5 are alignments in the parent (5 fills it), 6..9 corner snaps.
enum TVelloraSnapPosition : quint8 {
    nspNone, nspTop, nspBottom, nspLeft, nspRight, nspCenter,
    nspUpperLeft, nspUpperRight, nspLowerLeft, nspLowerRight
};

enum TDrawTarget : quint8 { dtScreen, dtPrinter };

// Bits of ObjPaintFlags.
inline constexpr quint8 OPF_NoChildren = 1;   // PaintToEx paints no child objects
inline constexpr quint8 OPF_FillOnly = 2;     // shapes paint without their outline
inline constexpr quint8 OPF_NoCaption = 4;    // push buttons omit their caption

// Set by page surfaces and page printing around off-screen renders.
extern quint8 ObjPaintFlags;
// Check boxes clear their variable at 1224 only while another publication is being loaded.
extern bool ReloadingPublication;

class TVelloraObj;

// Something that owns page objects as its components, in creation order (page surfaces,
// groups and containers). The order is kept apart from the widget stacking order, which
// raising and lowering change.
// The objects of a page not shown yet, kept as the publication's records and made the first
// time anything needs them: a script or the host looks one up, lists or counts them, or the
// page is shown or drawn.
class TDeferredObjects {
public:
    virtual ~TDeferredObjects() = default;
    // Makes the objects on their page.
    virtual void Build() = 0;
    // False only when no object made from the records could be named Name.
    virtual bool MayHold(const QString& Name) const = 0;
    // What the objects' first WM_OBJ_INIT shows outside them (the variables it sets), done
    // without them; false, having done nothing, when that needs the objects themselves.
    virtual bool Start() = 0;
};

class TObjectOwner {
public:
    virtual ~TObjectOwner();
    const QList<TVelloraObj*>& Components() const
    {
        EnsureBuilt();
        return FComponents;
    }
    // The deferred objects, when there are any, are made now.
    void EnsureBuilt() const
    {
        if (FDeferred)
            BuildDeferred();
    }
    bool ObjectsDeferred() const { return FDeferred != nullptr; }
    void SetDeferredObjects(std::unique_ptr<TDeferredObjects> Objects) { FDeferred = std::move(Objects); }
    // The deferred objects, no longer this owner's to make.
    std::unique_ptr<TDeferredObjects> TakeDeferredObjects() { return std::move(FDeferred); }
    // Obj, one of these components, becomes the last of them and comes in front of its sibling
    // widgets (painted and found last), or becomes the first and goes behind them.
    void ObjectToFront(TVelloraObj& Obj);
    void ObjectToBack(TVelloraObj& Obj);

protected:
    mutable std::unique_ptr<TDeferredObjects> FDeferred;

private:
    friend class TVelloraObj;
    void BuildDeferred() const;
    QList<TVelloraObj*> FComponents;
};

// True when Child is to be sent variable changes: a page object that hears them (only page
// objects handle message 1226).
bool ChildHearsVarChanges(const QObject* Child);

class TVelloraObj : public QWidget, public TObjectOwner {
    Q_OBJECT
public:
    // AOwner is a page surface, group or container; it becomes the parent too.
    explicit TVelloraObj(QWidget* AOwner);
    ~TVelloraObj() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& Value) { setObjectName(Value); }
    quint8 ObjType() const { return FObjType; }
    // The page surface, group or container that lists this object; nullptr when none does.
    TObjectOwner* Owner() const { return FOwner; }

    QString Txt() const { return FCaption; }
    void SetTxt(const QString& Value)
    {
        FCaption = Value;
        VarListenersChanged();
    }
    // Reacts to a variable change (message 1226) as the object is set up now; only such
    // objects are sent the announcements.
    virtual bool HearsVarChanges() const { return false; }

    bool VisibleState() const { return FVisibleState; }
    void SetVisibleState(bool Value);
    bool EnabledState() const { return FEnabledState; }
    virtual void SetEnabledState(bool Value);

    qint32 LineWidth() const { return FLineWidth; }
    virtual void SetLineWidth(qint32 Value);
    TColor LineColor() const { return FLineColor; }
    void SetLineColor(TColor Value);
    TVelloraPenStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(TVelloraPenStyle Value);
    qint32 CornerRadius() const { return FCornerRadius; }
    // Kept within 0..999.
    virtual void SetCornerRadius(qint32 Value);
    // Only objects that take a rounded window take the radius (publication text).
    void SetCornerRadiusIfRounded(qint32 Value);
    TVelloraSnapPosition GetSnapPosition() const;
    void SetSnapPosition(TVelloraSnapPosition Value);
    // The control's own alignment (0 none, 1 top, 2 bottom, 3 left, 4 right, 5 client; 6,
    // custom, and anything else align nothing); corner snapping stays as it is.
    void SetAlign(quint8 Value);
    // The place in its owner's tab list; -1 keeps the place of creation.
    qint16 TabOrder() const { return FTabOrder; }
    void SetTabOrder(qint16 Value) { FTabOrder = Value; }
    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor Value);
    quint8 FillPattern() const { return FFillPattern; }
    virtual void SetFillPattern(quint8 Value);
    bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool Value);
    // Hollow objects always, patterned ones with a transparent background.
    virtual bool GetIsTransparent() const { return FIsTransparent; }

    // min(CornerRadius, half the smaller side).
    virtual qint32 EffectiveCornerRadius() const;
    // Push buttons, texts and the modern container, progress bar and file drop.
    virtual bool SupportsRoundedWindow() const;

    // The origin relative to the first enclosing widget that is not a page object.
    void GetClientOffset(QPoint& P) const;
    QRect GetBoundsRect() const;
    // The page surface and the origin in its coordinates; nullptr when not on one.
    TVelloraBackground* GetBackgroundAndOrigin(QPoint& Origin) const;
    // Inside the visible page area (always when not on a page surface).
    bool IsVisible() const;
    // R in page-surface coordinates: repaints the part of the object it covers.
    void RepaintInRect(const QRect& R);
    // Moves a corner-snapped object into its corner.
    void ApplySnapPosition();
    // The client area for aligned children: inset by the line width.
    virtual QRect AdjustClientRect(QRect Rect) const;

    // Paints the object and its children into Canvas with the object's origin at (X, Y).
    virtual void PaintToEx(QPainter& Canvas, int X, int Y);
    // Copies the common properties of Source (other kinds of source are ignored).
    void Assign(const QObject* Source);

    // Starts an event script: a suspending one (option 4) at once, any other one posted.
    void RunAction(const QString& Action, quint8 SourceScriptID, quint8 Options);

    // ---- What Find searches ----
    // How Find searches the object's own text: not at all, through FindOwnText, or in its
    // rich-text view (FindView), a label's shown as it stands, an article's scrolled to the hit.
    enum class TFindText : quint8 { None, Own, Label, Article };
    virtual TFindText FindTextKind() const { return TFindText::None; }
    // A view without text is passed over.
    virtual bool FindHasText() const { return true; }
    virtual TSpecialWPRichText* FindView() const { return nullptr; }
    // Looks for Text (upper case) in the object's own text, after the last hit (at LastPos of
    // LastLen) when HoldsHit; true with the hit, Pos -1 when it is the whole object.
    virtual bool FindOwnText(const QString& Text, bool HoldsHit, int LastPos, int LastLen, int& Pos, int& Len)
    {
        return false;
    }
    // Shows the hit at Pos of Len; answers the part of the object to flash (empty: none).
    virtual QRect ShowFindHit(int Pos, int Len) { return rect(); }
    // Takes the mark of a hit away.
    virtual void ClearFindHit() { }
    // The scripts Find reads for the text files they open, in its step order.
    virtual QStringList FindScripts() const { return {}; }
    // Groups and containers: Find searches their members.
    virtual bool FindSearchesMembers() const { return false; }

    // Prints the object at final quality into R of Print's page, its outline PenW wide, its
    // group's offset DX, DY; the base prints its fill and its frame.
    virtual void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY);

    quint8 FObjType = 0;

protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    // A runtime message delivered to the object; a non-zero Result stops a broadcast.
    virtual void RuntimeMessage(TRuntimeMessageEvent& Message);

    // The object's drawing in its own coordinates; the base paints its shape.
    virtual void Paint(QPainter& Canvas);
    // Applies the fill-only paint flag around DrawShape.
    virtual void PaintShape(QPainter& Canvas);
    // Outline and fill of a rectangle, rounded at EffectiveCornerRadius.
    virtual void DrawShape(QPainter& Canvas);
    // True stops the rounded window region.
    virtual bool UsesOwnRegion() const { return false; }
    virtual void FillChanged() {}
    virtual void BorderChanged() {}
    // After every visual property change.
    virtual void StyleChanged() {}
    // After the object itself was shown or hidden (not its page).
    virtual void VisibleChanged() {}

    // The brush of the fill (solid or pattern); false when nothing is to be filled.
    bool ShapeBrush(QBrush& Brush) const;
    // The pen of the outline; false when no outline is drawn.
    bool ShapePen(QPen& Pen) const;

    // The figure's rectangle: right and bottom edges inside the client area, inset by half
    // the outline width when it is wider than 1.
    QRect ShapeRect() const;
    // Fills and outlines Path anti-aliased (pixel centres on whole coordinates).
    void FillAndStroke(QPainter& Canvas, const QPainterPath& Path) const;

    void UpdateCornerRegion();

    // Every setting that decides whether an object hears variable changes is made through
    // one of these (or SetTxt), so the lists of the objects that hear them are made again.
    // A bound variable: its normalised name, empty for none.
    static void SetBoundVariable(QString& Field, const QString& Value);
    // A file name that may hold references; IsVar tells whether it does.
    static void SetVariableFileName(QString& Field, bool& IsVar, const QString& Value);

    qint32 FLineWidth = 1;
    TColor FLineColor = 0;
    TVelloraPenStyle FLineStyle = vlpsSolid;
    qint32 FCornerRadius = 0;
    TVelloraSnapPosition FSnapPosition = nspNone;
    bool FApplyingSnap = false;
    qint32 FCornerRegionRadius = -1;
    QSize FCornerRegionSize { -1, -1 };
    TColor FFillColor;
    quint8 FFillPattern = 0;
    bool FVisibleState = true;
    bool FEnabledState = true;
    bool FIsTransparent = false;
    bool FTransparent = false;
    bool FMouseInControl = false;
    bool FLockTransparent = false;
    QString FCaption;

private:
    friend class TObjectOwner;
    void UpdateTransparency();
    void RunQueuedAction(TRuntimeMessageEvent& Message);
    void DrawBevel(QPainter& Canvas) const;

    TObjectOwner* FOwner = nullptr;
    TVelloraSnapPosition FAlign = nspNone; // alignments 1..5
    qint16 FTabOrder = -1;
    // Aligned and corner-snapped objects follow their parent's resizes.
    void FollowParent();
};

// Objects ignore mouse-enter, mouse-exit and change notifications while this is set: from the
// main window's creation to its first paint, around a page swap, and while the window closes.
extern bool ObjectEventsSuppressed;

bool IsCornerSnap(TVelloraSnapPosition Snap);
// The name of the page object that holds the keyboard focus; empty when none does.
QString GetFocusedObjectName();
// The widget that receives the keys of Widget's window: the application's focus widget, or,
// while no window is active (no window manager), the window's own focus child, where Qt
// delivers its keys all the same.
QWidget* KeyFocus(const QWidget& Widget);
// The character set of an object's font (its "FONTCHARSET=" key or SetObjectFont); Qt's fonts
// have no use for it, so it is only kept for the information query. 1 when none was set.
int ObjFontCharSet(const QWidget& Obj);
void SetObjFontCharSet(QWidget& Obj, int CharSet);
// The sum of the positions of the groups and containers around Control.
void GetGroupOffset(const QWidget* Control, int& DX, int& DY);
// The rectangle spanned by two points: left and top the smaller coordinates, right and
// bottom the larger (QRect's right() and bottom() are the points' own coordinates).
void RectFromPoints(QPoint P1, QPoint P2, QRect& R);
// Links the keyboard focus chain of Owner's objects: siblings by their tab order (those
// without one by creation), each object before its inner controls and its members.
void LinkTabChain(const TObjectOwner& Owner);
// Lays out the aligned children of Parent (top, bottom, left, right, then filling ones).
void AlignControls(QWidget* Parent);
// The same for Controls, children of parents that share Area's coordinates, in list order
// within each side.
void AlignControlList(QRect Area, const QList<TVelloraObj*>& Controls);
// Bold 1, italic 2, underline 512, strike-out 1024.
quint32 FontStyleToRichStyle(TFontStyles Styles);
// $RRGGBB (red high) to the colour value $00BBGGRR.
TColor RGBValueToColor(qint32 Value);
// Variables substituted when the text names one; "&" doubled, then "^" marks the accelerator.
QString ExpandCaption(const QString& Text);
// Width and height of Text in MaxWidth (wrapped when WordWrap); Width at least MaxWidth. An
// "&" marking the hot key takes no room.
void MeasureText(const QFontMetrics& Metrics, const QString& Text, int MaxWidth, bool WordWrap, int& Width,
    int& Height);
// Text in the box and clipped to it: HAlign 2 centre, 4 right, else left; VAlign 8 top, 1
// bottom, else centred. "&" underlines the hot key, "&&" shows one "&".
void DrawAlignedText(QPainter& Canvas, int Left, int Top, int Width, int Height, int HAlign, int VAlign,
    const QString& Text, bool WordWrap, bool Transparent);
// The 8x8 pattern n (2..48) as a texture brush: ink in Color, paper white or, when
// Transparent, see-through. False for numbers without a pattern.
bool CreatePatternBrush(quint8 Pattern, TColor Color, bool Transparent, QBrush& Brush);
// The dash style of a line style; raised, sunken and clear give solid.
Qt::PenStyle QtPenStyle(TVelloraPenStyle Style);
// The opaque QColor of a colour value (system colours resolved).
QColor ObjColor(TColor Color);
