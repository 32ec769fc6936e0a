#pragma once
// The publication's menus: TVelMenuItem carries a glyph, a script, a variable that mirrors its
// check state and a caption that may hold bracketed variable names. The menu bar and the tray
// menu are built from what the publication text defined and drawn by TVelMenuStyle, our own
// owner-drawn look (the classic one: check area enlarged to the glyph box, glyphs faint when
// disabled, gradient highlight of bar items). GUI thread only.

#include "base/Global.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QMenuBar;
class TVLImageView;
struct TPubMenu;
struct TPubMenuItem;

// Glyphs are drawn at most this large.
inline constexpr int MaxGlyphSize = 64;

class TVelMenuItem : public QAction {
    Q_OBJECT
public:
    explicit TVelMenuItem(QObject* AOwner);
    ~TVelMenuItem() override;

    std::unique_ptr<TVLImageView> Glyph;
    QSize GlyphPaintSize;
    // The glyph box of this item's children.
    QSize ChildrenGlyphSize;
    QString ImageFile;
    QString Action;
    QString VarName;
    QString RawCaption;
    TColor ImageTransColor = clDefault;
    bool CaptionIsVar = false;
    // The source code of the item's script: 23 main menu, 24 tray menu.
    quint8 Tag = 0;
    // The glyph box this item's glyph widens; nullptr for items without one (bar items).
    QSize* GlyphBox = nullptr;

    // Loads the glyph and sets the bound variable, then the same for every child. Reloading:
    // another publication is loaded in place of the first.
    void Init(bool Reloading);
    // AVarName is the bracketed upper-case name of the changed variable. The item only;
    // the main window keeps the items that hear such changes.
    void VarChanged(const QString& AVarName, const QString& AData);
    // A bound variable or a caption with references.
    bool HearsVarChanges() const { return !VarName.isEmpty() || CaptionIsVar; }
    // This item and its descendants that hear variable changes, depth first.
    void CollectVarListeners(QList<QPointer<TVelMenuItem>>& Items);
    TVelMenuItem* FindItemByName(const QString& AName);
    QList<TVelMenuItem*> Children() const;
    bool IsSeparator() const { return text() == u"-"; }
    // The check state; items that do not check themselves keep it too.
    bool Checked() const { return isCheckable() ? isChecked() : FChecked; }
    void SetChecked(bool Value);
    // The submenu holding the children (created on first use).
    QMenu* SubMenu();

private:
    bool FChecked = false;
    std::unique_ptr<QMenu> FSubMenu;
};

// A pop-up menu whose items measure their check area against one glyph box.
class TVelPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TVelPopupMenu(QSize* AGlyphBox, QWidget* Parent = nullptr);
    QSize* GlyphBox;
};

class TVelMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    TVelMenuStyle();
    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
        const QWidget* Widget = nullptr) const override;
    QSize sizeFromContents(ContentsType Type, const QStyleOption* Option, const QSize& Size,
        const QWidget* Widget) const override;

private:
    void DrawMenuItem(const QStyleOption* Option, QPainter& P, const QWidget* Widget) const;
    void DrawBarItem(const QStyleOption* Option, QPainter& P) const;
    QSize CheckSize(const QWidget* Widget) const;
};

// The one menu style, alive as long as the application.
TVelMenuStyle* VelMenuStyle();
// The glyph box shared by the top-level items of the tray menu.
QSize& TrayGlyphBox();

// The menus of the publication text; OnClick is told of every chosen item.
QMenuBar* BuildMainMenu(const TPubMenu& Menu, QWidget* Parent, const std::function<void(TVelMenuItem*)>& OnClick);
QMenu* BuildTrayMenu(const TPubMenu& Menu, const std::function<void(TVelMenuItem*)>& OnClick);
// The top-level items of a menu bar or pop-up menu.
QList<TVelMenuItem*> TopLevelItems(const QWidget* Menu);

// Delta added to red, green and blue, each kept within 0..255.
QColor AdjustColor(const QColor& Color, int Delta);

// Installs the handlers of ShowMenuItem, HideMenuItem, EnableMenuItem and DisableMenuItem.
void InstallMenuCommands();
