#pragma once
// Floating windows: a picture, a text file, a classic browser's pop-up or a page object
// (lent by its page until the window closes) in a top-level window of its own beside the
// main window. The module keeps the open windows in the order they were opened, opens and
// re-activates them, closes them by name or kind, relays runtime messages to them and keeps
// their stacking in line with the main window's order.

#include "objects/VelArticles.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QEventLoop;
class QKeyEvent;
class TVelloraBackground;
class TVelloraObj;

enum TWindowDataTypes : quint8 { wdImage = 0, wdText = 1, wdWeb = 2, wdCustom = 3 };

// Border styles a custom window takes.
enum TFloatingBorderStyle : quint8 { fbsNone = 0, fbsSizeable = 2, fbsDialog = 3, fbsToolWindow = 4 };

// WindowOptions bits.
inline constexpr qint32 FWO_WordWrap = 1;
inline constexpr qint32 FWO_Exclusive = 2;
inline constexpr qint32 FWO_NoCloseBtn = 4;
inline constexpr qint32 FWO_FixedPos = 8;
inline constexpr qint32 FWO_NoClose = 16;

// The article of text windows.
class TFloatingArticle : public TVelloraArticle {
    Q_OBJECT
public:
    TFloatingArticle(QWidget* AOwner, bool CreateWPObj);
};

class TFloatingWindowForm : public QWidget {
    Q_OBJECT
public:
    TFloatingWindowForm();
    ~TFloatingWindowForm() override;

    // The client area in screen coordinates.
    QRect GetScreenCoords() const;
    // A web window's page closes its window: the close follows once the page's event is over.
    void BrowserCloseQuery();

    bool FDragging = false;
    QPoint FMinSize;
    QPoint FMaxSize;
    QString FName;
    QPointer<TVelloraObj> FObj;
    TWindowDataTypes DataType = wdImage;
    TVelloraBackground* Bknd = nullptr;
    bool NoClose = false;
    bool IsExclusive = false;
    bool IsClosing = false;
    bool OldVisible = false;
    qint32 WindowOptions = 0;
    qint32 PgNum = -1;
    qint32 OldIndex = -1;
    QPointer<QWidget> OldParent;
    QRect OldPos;
    quint8 OldAlign = 0;
    bool IsOrphaned = false;
    // Stay-on-top unless an exclusive window made it normal.
    bool StaysOnTop = true;
    // The exclusive window's nested loop while it runs.
    QEventLoop* ModalLoop = nullptr;
    // Its close has run (once).
    bool FClosed = false;

    void FormShow();
    void FormClose();
    // Custom windows: Escape resets an edit field's invalid input, F1 shows the
    // publication's help, and the hot keys of the window's objects are taken. True when the
    // key was used.
    bool FormShortCut(const QKeyEvent& Key);
    // Page rectangle from the client size, the lent object filling it.
    void Relayout();
    // A script sizes the lent object: the client area takes the size, and the object with it
    // at once (the window system confirms a window's new size only later).
    void SetClientSize(const QSize& Size);
    void SetStaysOnTop(bool Value);

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void LayOutClient(const QSize& Size);
};

// The window, or nullptr for a custom window whose object does not exist (LastError then
// names it) and for a picture or text file that neither the library nor the disk holds.
// X, Y are screen coordinates (the main window's client coordinates for fixed windows), -1
// centres. Width and Height matter for text and web windows (0 or less: the text's size).
TFloatingWindowForm* OpenFloatingWindow(const QString& Caption, const QString& Name, qint32 X, qint32 Y,
    qint32 Width, qint32 Height, qint32 WindowOptions, TFloatingBorderStyle BorderStyle,
    TWindowDataTypes DataType);
// The first open window of that name (case ignored); nullptr for an empty name.
TFloatingWindowForm* FindFloatingWindow(const QString& Name);
// The page object of that name on a custom window's surface, and that surface.
TVelloraObj* FindObjectInFloatingWindows(const QString& ObjName, TVelloraBackground*& Bknd);
bool IsFloatingWindowChild(const QWidget* Wnd);
// 1225 and 1226 go to every window, 71 hides ("M") or shows the windows while the main
// window stays on top, 1238 restacks them; other codes do nothing.
void BroadcastToFloatingWindows(int Code, const QString& D1, const QString& D2);
// Whether a variable-change announcement would reach anything in the windows.
bool FloatingWindowsHearVarChanges();
// Kind 0 all, 1 all but custom windows, 2 custom windows; posted closes. Windows that
// cannot be closed are included only when forced.
void CloseFloatingWindows(quint8 Kind, bool Force);
// True when a window of that name was found (closed or not).
bool CloseFloatingWindow(const QString& Name);
void OrphanFloatingWindows();
// "[" and "]" as the variable references of themselves, so a file name stays a name.
QString EscapeBrackets(const QString& Text);
// The open windows, oldest first.
const QList<QPointer<TFloatingWindowForm>>& FloatingWindows();
// Closes every window at once, the ones that cannot be closed included, returning the lent
// objects; for the main window's end.
void CloseFloatingWindowsNow();
