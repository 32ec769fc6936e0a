#pragma once
// The tray icon of a tray publication: its icon and hint, click and double-click events, a
// pop-up menu, and showing or hiding the application. Where the desktop has no tray the icon
// is kept as active with everything it would show, and nothing is shown.

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;

class TVelTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TVelTrayIcon(QObject* AOwner);
    ~TVelTrayIcon() override;

    void SetHint(const QString& Text);
    QString Hint() const { return FHint; }
    // The hint's short part (before a "|"), cut to 127 characters.
    QString ToolTip() const;
    // The icon starts as the application's; a new one shows at once while active.
    void SetIcon(const QIcon& Value);
    QIcon Icon() const { return FIconImage; }
    void SetPopupMenu(QMenu* Menu);
    // Adds or removes the icon.
    void SetActive(bool Value);
    bool Active() const { return FActive; }
    // True when the desktop shows the icon (false without a system tray).
    bool Shown() const;
    // The icon in the notification area while active (nullptr otherwise).
    QSystemTrayIcon* SystemIcon() const { return FIcon; }
    // Only stored: Linux has no task list that a program can leave.
    void SetVisibleInTaskList(bool Value) { FTask = Value; }
    bool VisibleInTaskList() const { return FTask; }

    // Shows and restores the application and brings the main window to the front.
    void ShowApplication();
    // Hides the application into the tray; without a tray on the desktop it stays shown.
    void HideApplication();

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

private:
    QSystemTrayIcon* FIcon = nullptr;
    QIcon FIconImage;
    QMenu* FMenu = nullptr;
    QString FHint;
    bool FActive = false;
    bool FTask = true;
};
