#pragma once
// The modern tabs object (object type 28): a container with a strip of tabs along one side.
// Every page object inside it belongs to one tab and only the active tab's members show. The
// strip is a custom-painted control of its own with rounded tabs, optional pictures and, on the
// side strips, text turned by a quarter turn. The tab list travels as one text (TabData), the
// object-to-tab assignment as another (TabMembers); a tab change by the user or a command runs
// the change script and publishes the active tab in four variables named after the object.

#include "objects/VelGroups.h"

#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

class TVelloraModernImage;
class TVelloraModernTabs;

struct TVelModernTabInfo {
    QString ID;
    QString Caption;
    QString ImageFile; // a picture reference as the modern image loads it; empty: none
    bool Enabled = true;
    bool Visible = true;
};

enum TVelModernTabPosition : quint8 { mtpTop = 0, mtpBottom = 1, mtpLeft = 2, mtpRight = 3 };

// The tab strip: paints the visible tabs and turns a left click into a tab change.
class TVelModernTabHeader : public QWidget {
    Q_OBJECT
public:
    explicit TVelModernTabHeader(TVelloraModernTabs& Tabs);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    void PaintTab(QPainter& Canvas, const TVelModernTabInfo& Tab, const QRect& R);
    TVelloraModernTabs& FTabs;
};

class TVelloraModernTabs : public TVelloraContainer {
    Q_OBJECT
public:
    explicit TVelloraModernTabs(QWidget* AOwner);
    ~TVelloraModernTabs() override;

    // "v2|id~caption~enabled~visible~picture|..." with caption and picture in Base64 of UTF-8.
    QString TabData() const;
    // Ignored unless the text starts with "v1" or "v2"; replaces every tab.
    void SetTabData(const QString& Value);
    // "object=tab id;..." of the named members.
    QString TabMembers();
    void SetTabMembers(const QString& Value);
    QString ActiveTab() const { return FActiveTabID; }
    // The selected tab becomes active without the change script; no match is ignored.
    void SetActiveTab(const QString& Selector);
    TVelModernTabPosition TabPosition() const { return FTabPosition; }
    void SetTabPosition(TVelModernTabPosition Value);
    qint32 TabStripSize() const { return FTabStripSize; }
    // Kept within 22..160.
    void SetTabStripSize(qint32 Value);
    TColor ActiveTabColor() const { return FActiveColor; }
    void SetActiveTabColor(TColor Value) { SetHeaderColor(FActiveColor, Value); }
    TColor InactiveTabColor() const { return FInactiveColor; }
    void SetInactiveTabColor(TColor Value) { SetHeaderColor(FInactiveColor, Value); }
    TColor ActiveTabTextColor() const { return FActiveTextColor; }
    void SetActiveTabTextColor(TColor Value) { SetHeaderColor(FActiveTextColor, Value); }
    TColor InactiveTabTextColor() const { return FInactiveTextColor; }
    void SetInactiveTabTextColor(TColor Value) { SetHeaderColor(FInactiveTextColor, Value); }
    TColor TabBorderColor() const { return FBorderColor; }
    void SetTabBorderColor(TColor Value) { SetHeaderColor(FBorderColor, Value); }
    bool ShowTabBorder() const { return FShowBorder; }
    void SetShowTabBorder(bool Value);

    QString ChangeAction;

    // Indices are positions in the tab list, hidden tabs included.
    int TabCount() const { return int(FTabs.size()); }
    // The first tab whose ID is ActiveTab (without regard to case); -1 when none.
    int ActiveTabIndex() const;
    // The trimmed selector as an index in range, else the first tab whose ID equals it trimmed
    // or whose caption equals it as given (without regard to case); -1 when none.
    int TabIndexBySelector(const QString& Selector) const;
    const TVelModernTabInfo* Tab(int Index) const;
    // A visible, enabled tab becomes active with the change script.
    bool SelectTab(const QString& Selector);
    // The next visible, enabled tab forward or backward, past the ends only when wrapping.
    bool SelectNext(bool Forward, bool Wrap);
    bool EnableTab(const QString& Selector, bool Enabled);
    bool ShowTab(const QString& Selector, bool Visible);
    // Default tabs when none is left, a valid active tab, the members shown or hidden, the
    // variables published, the strip laid out and repainted.
    void RefreshTabs();
    // The tab under the point of the strip, when enabled, becomes active with the change script.
    void HeaderClick(QPoint P);
    // The tab under the point of the strip; -1 over none.
    int TabIndexAt(QPoint P) const;
    TVelModernTabHeader* Header() const { return FHeader; }

    // The children's area: the strip's side taken off.
    QRect AdjustClientRect(QRect Rect) const override;

protected:
    bool event(QEvent* Event) override;
    void childEvent(QChildEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;

private:
    friend class TVelModernTabHeader;
    // One membership entry: "object name=tab id", with the member once it is known.
    struct TMember {
        QString Name;
        QString TabID;
        QPointer<TVelloraObj> Obj;
        bool Attached = false;
    };

    void EnsureDefaultTabs();
    void ValidateActiveTab();
    void ResolveMembership();
    void ApplyMembership();
    void PublishTabVariables();
    void LayoutHeader();
    void ActivateTab(int Index, bool Notify);
    void SetHeaderColor(TColor& Field, TColor Value);
    // Draws the tab's picture into R; false when there is none or it does not load.
    bool DrawTabImage(QPainter& Canvas, const QString& Reference, const QRect& R);
    // The visible tabs' indices, in order.
    std::vector<int> VisibleTabs() const;
    // A slot of the strip: the tab size along it for N visible tabs.
    int SlotSize(int N) const;

    std::vector<TVelModernTabInfo> FTabs;
    std::vector<TMember> FMembership;
    TVelModernTabHeader* FHeader = nullptr;
    QString FActiveTabID;
    TVelModernTabPosition FTabPosition = mtpTop;
    qint32 FTabStripSize = 32;
    TColor FActiveColor;
    TColor FInactiveColor;
    TColor FActiveTextColor;
    TColor FInactiveTextColor;
    TColor FBorderColor;
    bool FShowBorder = true;
    // Pictures of the tabs by reference (compared without regard to case).
    std::vector<std::pair<QString, std::unique_ptr<TVelloraModernImage>>> FImageCache;
    bool FUpdatingChildren = false;
};

// The pieces of Text cut at Separator and at every line break; empty pieces dropped; quotes
// protect separators up to the matching quote and stay in the piece.
QStringList SplitTabPieces(const QString& Text, QChar Separator);
QString EncodeTabText(const QString& Text);
// Base64 of UTF-8; empty when either does not decode.
QString DecodeTabText(const QString& Text);
