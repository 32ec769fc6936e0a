#pragma once
// The modern message box (title, message, expandable details, a keyword button set and icon;
// it answers the pressed button's English name) and the toasts: notification windows that
// slide in at a corner or edge, stack, stay while hovered and slide out after their time or
// on a click. Keywords are English or Spanish.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

// Keyword normalised: trimmed, ASCII letters lower-cased, Default (lower-cased) when empty.
QString NormaliseKeyword(const QString& Keyword, const QString& Default);

// The icon of a kind keyword: "success", "warning", "error", "question", "none", "information".
QString KindIconName(const QString& Kind);
QColor KindAccentColor(const QString& Kind);
// The English button names of a button-set keyword, in order.
QStringList ButtonSetNames(const QString& Buttons);
// The default button's name for a default-button keyword within Set.
QString DefaultButtonName(const QString& DefaultButton, const QStringList& Set);

// Shows the box modally over Parent; Result is the pressed button's English name, "Cancel"
// when the box was cancelled or could not be shown.
void ShowModernMessageBox(QWidget* Parent, const QString& Title, const QString& Message, const QString& Kind,
    const QString& Buttons, const QString& DefaultButton, const QString& Details, QString& Result);

enum TVelToastState : quint8 { vtsWaiting, vtsEntering, vtsVisible, vtsLeaving };

class TVelToastForm : public QWidget {
    Q_OBJECT
public:
    TVelToastForm(QWidget* AParentWindow, const QString& ATitle, const QString& AMessage, const QString& AKind,
        const QString& APosition, quint32 ADuration, quint32 ADelay, const QString& AEasing, const QString& AToastID,
        const QString& AClickCallback, const QString& ACloseCallback);
    ~TVelToastForm() override;

    QString PositionName() const { return FPositionName; }
    TVelToastState State() const { return FState; }
    QString ToastID() const { return FToastID; }
    QPoint Target() const { return { FTargetLeft, FTargetTop }; }
    quint32 Duration() const { return FDuration; }
    QWidget* ParentWindow() const { return FParentWindow; }
    void SetTarget(int Left, int Top, bool Animate);
    double Ease(double X) const;
    // One step of the animation and the state (the 16 ms timer calls it).
    void TimerTick();
    void ToastClick();
    void CloseClick();
    // Whether the mouse is over the toast; tests may answer for it.
    std::function<bool()> MouseOver;

    QLabel* FTitleLabel = nullptr;
    QLabel* FMessageLabel = nullptr;
    QLabel* FCloseLabel = nullptr;
    QWidget* FAccent = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool IsMouseOver() const;
    void BeginClose(const QString& Status, const QString& CallbackName);
    void FinishClose();

    QTimer* FTimer = nullptr;
    QString FToastID;
    QString FClickCallback;
    QString FCloseCallback;
    QString FPositionName;
    QString FEasingName;
    TVelToastState FState = vtsWaiting;
    quint32 FCreatedTick = 0;
    quint32 FStateTick = 0;
    quint32 FDuration = 4000;
    quint32 FDelay = 0;
    int FTargetLeft = 0;
    int FTargetTop = 0;
    int FStartLeft = 0;
    QString FCloseStatus;
    QString FCallbackName;
    bool FClosingNow = false;
    QWidget* FParentWindow = nullptr;
};

// Creates the toast, lays out all toasts and shows it; returns at once.
TVelToastForm* ShowToast(QWidget* ParentWnd, const QString& Title, const QString& Message, const QString& Kind,
    const QString& Position, quint32 Duration, quint32 Delay, const QString& Easing, const QString& ToastID,
    const QString& ClickCallback, const QString& CloseCallback);
// Frees every toast at once, without animation and without telling the closed handler.
void CloseAllToasts();
void LayoutToasts();
// The open toasts in creation order.
const QList<TVelToastForm*>& OpenToasts();
using TToastClosedHandler = std::function<void(const QString& ToastID, const QString& CallbackName,
    const QString& CloseStatus)>;
void SetToastClosedHandler(TToastClosedHandler Handler);
