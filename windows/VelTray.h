#pragma once
// The tray icon of a tray publication: a hint, click and double-click events, a pop-up menu,
// and showing or hiding the application. Where the desktop has no tray the icon is
// recorded as active and nothing is shown.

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
    void SetPopupMenu(QMenu* Menu);
    // Adds or removes the icon.
    void SetActive(bool Value);
    bool Active() const { return FActive; }
    // True when the desktop shows the icon (false without a system tray).
    bool Shown() const;

    // Shows and restores the application and brings the main window to the front.
    void ShowApplication();
    // Hides the application into the tray.
    void HideApplication();

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

private:
    QSystemTrayIcon* FIcon = nullptr;
    QMenu* FMenu = nullptr;
    QString FHint;
    bool FActive = false;
};
