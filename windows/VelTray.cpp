#include "windows/VelTray.h"

#include "base/VelWin.h"
#include "base/Trace.h"
#include "script/ScriptHost.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

TVelTrayIcon::TVelTrayIcon(QObject* AOwner)
    : QObject(AOwner), FIconImage(QApplication::windowIcon())
{
    // A Linux binary carries no icon of its own; an empty icon would leave the tray blank.
    if (FIconImage.isNull())
        FIconImage = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
}

TVelTrayIcon::~TVelTrayIcon()
{
    SetActive(false);
}

void TVelTrayIcon::SetHint(const QString& Text)
{
    FHint = Text;
    if (FIcon)
        FIcon->setToolTip(ToolTip());
}

void TVelTrayIcon::SetIcon(const QIcon& Value)
{
    FIconImage = Value;
    if (FIcon)
        FIcon->setIcon(FIconImage);
}

void TVelTrayIcon::SetPopupMenu(QMenu* Menu)
{
    FMenu = Menu;
    if (FIcon)
        FIcon->setContextMenu(Menu);
}

void TVelTrayIcon::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    FActive = Value;
    if (!Value) {
        delete FIcon;
        FIcon = nullptr;
        return;
    }
    FIcon = new QSystemTrayIcon(FIconImage, this);
    FIcon->setToolTip(ToolTip());
    FIcon->setContextMenu(FMenu);
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger && OnClick)
            OnClick();
        else if (Reason == QSystemTrayIcon::DoubleClick && OnDblClick)
            OnDblClick();
        else if (QWidget* main = ScriptHost().MainWindow(); Reason == QSystemTrayIcon::Context && main && main->isVisible())
            // The menu closes when the reader clicks elsewhere in the publication.
            ForceForegroundWindow(main);
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        FIcon->show();
    else
        TraceLine(QStringLiteral("tray unavailable"));
}

QString TVelTrayIcon::ToolTip() const
{
    return FHint.section(u'|', 0, 0).left(127);
}

bool TVelTrayIcon::Shown() const
{
    return FIcon && FIcon->isVisible();
}

void TVelTrayIcon::ShowApplication()
{
    QWidget* main = ScriptHost().MainWindow();
    if (!main)
        return;
    main->showNormal();
    ForceForegroundWindow(main);
}

void TVelTrayIcon::HideApplication()
{
    // Without a tray to bring it back from, the window stays: a hidden one could be neither
    // reached nor closed.
    if (QWidget* main = ScriptHost().MainWindow(); main && Shown())
        main->hide();
}
