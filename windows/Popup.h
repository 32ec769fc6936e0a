#pragma once
// The pop-up window base: shown without taking the focus, it watches the whole application's
// input through an event filter of its own and runs a private loop until a click outside, a
// key, its time limit or (in touch-exit mode) a mouse move closes it. The pop-up menu, the
// sticky note, the pop-up picture and the balloon are built on it.

#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <functional>

class QEventLoop;
class QListWidget;
class QTimer;

inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrPopupCancel = 2;

class TPopUpPalette : public QWidget {
    Q_OBJECT
public:
    explicit TPopUpPalette(QWidget* Owner = nullptr);
    ~TPopUpPalette() override;

    // Places the pop-up at X, Y (kept on the work area), shows it and waits until it closes:
    // mrOk or mrPopupCancel; mrNone when it was already showing (it is then closed).
    int Display(int X, int Y);
    void SetModalResult(int Value);
    int ModalResult() const { return FModalResult; }

    bool TouchExit = false;
    bool PaintBackground = true;
    // Milliseconds on the tick clock; 0 or another negative value: none. ShowOnce paints the
    // pop-up, leaves its picture on the screen until the page beneath is painted again and
    // answers mrOk at once.
    static constexpr int ShowOnce = -1;
    int TimeLimit = 0;
    std::function<void(const QPoint& Global)> OnMouseMove;
    // Keys the filter hands to the pop-up although it never has the focus.
    std::function<void(int Key, const QString& Text)> OnKey;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool Outside(QObject* Watched) const;
    QTimer* FDisplayTimer = nullptr;
    quint32 FShownAt = 0;
    QEventLoop* FLoop = nullptr;
    int FModalResult = mrNone;
    QRect TouchExitMouseRect;
    bool TouchExitRectSet = false;
};

// The work area of the monitor nearest to Point.
QRect WorkAreaAt(const QPoint& Point);
// Top-left kept so that a window of Size lies on W.
QPoint KeepOnWorkArea(QPoint TopLeft, const QSize& Size, const QRect& W);

class TPopUpMenuForm : public TPopUpPalette {
    Q_OBJECT
public:
    TPopUpMenuForm();
    QListWidget* MenuBox = nullptr;
    int ActiveItem = -1;
    void MoveMenuSelection(int Index, int Step);
    bool SelectMenuAccelerator(int Key);
    void KeyDown(int Key, const QString& Text);
};

// Shows the menu of the "|" separated Items ("-" a separator). X or Y of -1 centres it on
// PageRect; Width <= 0 sizes it to its widest item; MaxRows > 0 limits the visible rows. True
// when a choice was accepted; Selected is then its 1-based number (0 for Enter without one).
bool ShowPopUpMenu(int X, int Y, const QString& Items, int& Selected, int& ItemCount, const QRect& PageRect,
    int Width, int MaxRows);
// The menu while it is open (tests answer it).
TPopUpMenuForm* OpenPopUpMenu();

// The pop-up note, picture and balloon; one of each at a time.
void ShowStickyNote(const QRect& PageRect, int X, int Y, const QString& Text, int TimeLimit);
bool ShowPopUpImage(const QRect& PageRect, int X, int Y, int TimeLimit, const QString& FileName,
    const QString& Effect, const QString& EffectOptions);
void ShowBalloon(int X, int Y, const QString& Text, int TimeLimit);
// The pop-up open now (note, picture, balloon or menu), or nullptr.
TPopUpPalette* OpenPopUp();
// Runs for each pop-up once it shows (tests look at it and close it).
extern std::function<void(TPopUpPalette& Popup)> PopUpShownHook;

// Balloon stem sides.
enum TBalloonStemPos { spLeft, spTop, spRight, spBottom };

// The drawn contents of the note and the balloon.
class TVelloraStickyNote : public QWidget {
    Q_OBJECT
public:
    explicit TVelloraStickyNote(QWidget* Parent);
    QString Caption;
    QColor BackgroundColor;
    int ShadowSize = 5;
    int XOffset = 8;
    int YOffset = 8;
    Qt::Alignment Alignment = Qt::AlignLeft;
    int CalculateTextBounds();

protected:
    void paintEvent(QPaintEvent*) override;
};

class TVelloraBalloon : public QWidget {
    Q_OBJECT
public:
    explicit TVelloraBalloon(QWidget* Parent);
    QString Caption;
    QColor BackgroundColor = Qt::white;
    int CornerSize = 16;
    int XOffset = 5;
    int YOffset = 3;
    int StemSize = 12;
    int StemWidth = 5;
    TBalloonStemPos StemPos = spLeft;
    Qt::Alignment Alignment = Qt::AlignLeft;
    int StemOffset() const { return FStemOffset; }
    void SetStemOffset(int Value);
    // The stem's tip in the control's coordinates.
    QPoint StemTip() const;
    // The area the balloon covers, body and stem: what lies around the stem stays the
    // page's.
    QRegion Shape() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The outline of body and stem, and the body's rectangle.
    QPainterPath Outline(QRect& Body) const;
    int FStemOffset = 0;
};
