/*
 * Shows a strip of tabs along one edge of a container and keeps visible just the children assigned
 * to the active tab. The tabs, the active tab's ID and the members are the shared state; the strip
 * reads the first two when it paints and hands clicks back. A switch of tab passes through
 * ActivateTab and a change to the tabs themselves through RefreshTabs; both reapply the children's
 * visibility, publish the state as variables and lay out the strip. Members and children may
 * arrive in either order, because members are stored by name until a child of that name turns up.
 */
#include "objects/VelModernTabsObject.h"

#include "base/Global.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"
#include "objects/VelModernImageObject.h"
#include "script/ActionParams.h"
#include "script/Vars.h"

#include <QChildEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace {

// Posted to the tabs object after a child joins: the reader names the child only afterwards.
constexpr QEvent::Type WM_TABS_REFRESH = QEvent::Type(0x8000 + 0x13F);

// System colours: 0xFF000000 + the element's index.
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clBtnFaceColor = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clGrayText = 0xFF000011;
constexpr TColor clBtnText = 0xFF000012;

// The cast relies on the registration below, whose test admits tabs objects alone. An unknown code
// goes on to the container's keys.
bool ApplyModernTabsKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& t = static_cast<TVelloraModernTabs&>(Obj);
    const qint32 i = Rec.IntValue;
    switch (Rec.Code) {
    case kwTABDATA: t.SetTabData(Rec.Value); break;
    case kwTABMEMBERS: t.SetTabMembers(Rec.Value); break;
    case kwACTIVETAB: t.SetActiveTab(Rec.Value); break;
    case kwTABPOSITION:
        // As an unsigned number a negative value becomes huge, so one comparison refuses -1 as
        // well as values past the last position.
        if (quint32(i) <= mtpRight)
            t.SetTabPosition(TVelModernTabPosition(i));
        break;
    case kwTABSTRIPSIZE: t.SetTabStripSize(i); break;
    case kwTABACTIVECOLOR: t.SetActiveTabColor(TColor(i)); break;
    case kwTABINACTIVECOLOR: t.SetInactiveTabColor(TColor(i)); break;
    case kwTABACTIVETEXT: t.SetActiveTabTextColor(TColor(i)); break;
    case kwTABINACTIVETEXT: t.SetInactiveTabTextColor(TColor(i)); break;
    case kwTABBORDERCOLOR: t.SetTabBorderColor(TColor(i)); break;
    case kwTABSHOWBORDER: t.SetShowTabBorder(Rec.BoolValue); break;
    case kwTABCHANGEACTION: t.ChangeAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return ApplyContainerKey(Obj, Rec);
    }
    return true;
}

const bool ModernTabsKeysRegistered = [] {
    RegisterPubClassKeys(
        19, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraModernTabs*>(&Obj) != nullptr; },
        ApplyModernTabsKey);
    return true;
}();

// A rounded tab whose two corners toward the content are square.
QRegion TabShapeRegion(const QRect& R, TVelModernTabPosition Position)
{
    // Half the shorter side at most: a tab 8 pixels high gets a radius of 4 and not 6.
    const int r = std::min(6, std::min(std::max(R.width(), 1), std::max(R.height(), 1)) / 2);
    QPainterPath path;
    path.addRoundedRect(QRectF(R), r, r);
    // This rectangle starts r pixels inside the outer edge. United with the rounded shape, it
    // fills the two corners on the content side.
    QRect square = R;
    switch (Position) {
    case mtpTop: square.setTop(R.top() + r); break;
    case mtpBottom: square.setBottom(R.bottom() - r); break;
    case mtpLeft: square.setLeft(R.left() + r); break;
    case mtpRight: square.setRight(R.right() - r); break;
    }
    return QRegion(path.toFillPolygon().toPolygon()) | QRegion(square);
}

// The region's edge pixels, one pixel wide, as a frame drawn with a 1-pixel brush covers them.
QRegion FrameOf(const QRegion& Region)
{
    // A pixel is inner when its four neighbours belong to the region too. In a 3 by 3 square that
    // is the middle one, which leaves a frame of 8.
    const QRegion inner = Region & Region.translated(1, 0) & Region.translated(-1, 0) & Region.translated(0, 1)
        & Region.translated(0, -1);
    return Region - inner;
}

constexpr int TextFlags = Qt::AlignVCenter | Qt::TextSingleLine;

// Text turned a quarter turn into R: clockwise reads top to bottom, otherwise bottom to top.
void DrawRotatedText(QPainter& Canvas, const QString& Text, const QRect& R, bool Clockwise, const QColor& Background,
    const QColor& TextColor)
{
    const QFontMetrics metrics(Canvas.font());
    // Six pixels stay free at both ends. The minimum of 1 here and below keeps the image from
    // having no size, which would leave nothing to paint on.
    const int length = R.height() >= 13 ? R.height() - 12 : 1;
    const int thickness = std::max(1, std::min(metrics.height() + 4, R.width() - 8));
    QImage strip(length, thickness, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Background);
    {
        QPainter p(&strip);
        p.setFont(Canvas.font());
        p.setPen(TextColor);
        p.drawText(strip.rect(), TextFlags | Qt::AlignHCenter, metrics.elidedText(Text, Qt::ElideRight, length));
    }
    const QRect box(R.left() + (R.width() - thickness) / 2, R.top() + (R.height() - length) / 2, thickness, length);
    Canvas.save();
    if (Clockwise) {
        // Turned clockwise, the strip's x axis points down and its y axis left, so its origin goes
        // to the top right corner of the box; turned the other way it goes to the bottom left.
        Canvas.translate(box.left() + box.width(), box.top());
        Canvas.rotate(90);
    } else {
        Canvas.translate(box.left(), box.top() + box.height());
        Canvas.rotate(-90);
    }
    Canvas.drawImage(0, 0, strip);
    Canvas.restore();
}

} // namespace

// Separators and line breaks inside quotes do not split, and the quotes stay in the piece: with a
// semicolon, "a;b";c gives "a;b" and c. Empty pieces are dropped, so a||b split at the bar gives
// two pieces, not three. A quote left open takes in the rest of the text.
QStringList SplitTabPieces(const QString& Text, QChar Separator)
{
    QStringList pieces;
    QString piece;
    QChar quote;
    for (const QChar c : Text) {
        if (quote.isNull() && (c == Separator || c == u'\r' || c == u'\n')) {
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            if (quote.isNull())
                quote = c;
            else if (quote == c)
                quote = QChar();
        }
        piece += c;
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

// Base64 contains no bar, tilde, quote or line break, so a caption can hold them without upsetting
// the splitting. "Tab 1" becomes VGFiIDE=.
QString EncodeTabText(const QString& Text)
{
    return QString::fromLatin1(Text.toUtf8().toBase64());
}

// Broken Base64 and broken UTF-8 both give an empty text; a caption then falls back on the tab's
// ID, and a picture counts as absent.
QString DecodeTabText(const QString& Text)
{
    const auto bytes = QByteArray::fromBase64Encoding(Text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*bytes);
    return utf8.hasError() ? QString() : text;
}

// ---- Tab strip ----

TVelModernTabHeader::TVelModernTabHeader(TVelloraModernTabs& Tabs)
    : QWidget(&Tabs), FTabs(Tabs)
{
    setFont(Tabs.font());
    // Qt then does not clear the background, so paintEvent has to cover the whole strip itself, as
    // its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TVelModernTabHeader::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    canvas.fillRect(rect(), ObjColor(FTabs.FInactiveColor));
    const std::vector<int> visible = FTabs.VisibleTabs();
    const int n = int(visible.size());
    if (n == 0)
        return;
    const bool across = FTabs.FTabPosition == mtpTop || FTabs.FTabPosition == mtpBottom;
    const int size = FTabs.SlotSize(n);
    const int length = across ? width() : height();
    // Tabs past the end of the strip cannot be seen.
    for (int j = 0; j < n && qint64(j) * size < length; ++j) {
        const int start = j * size;
        // The last tab takes what the division leaves over: 3 tabs on 100 pixels start at 0, 33
        // and 66, and the last is 34 wide.
        const int end = j == n - 1 ? length : start + size;
        const QRect r = across ? QRect(start, 0, end - start, height()) : QRect(0, start, width(), end - start);
        PaintTab(canvas, FTabs.FTabs[size_t(visible[size_t(j)])], r);
    }
}

void TVelModernTabHeader::PaintTab(QPainter& Canvas, const TVelModernTabInfo& Tab, const QRect& R)
{
    const bool active = Tab.ID == FTabs.FActiveTabID;
    const QColor background = ObjColor(active ? FTabs.FActiveColor : FTabs.FInactiveColor);
    const QColor text = ObjColor(!Tab.Enabled ? clGrayText : active ? FTabs.FActiveTextColor : FTabs.FInactiveTextColor);
    QFont font = this->font();
    font.setBold(active);
    Canvas.setFont(font);
    const QRegion shape = TabShapeRegion(R, FTabs.FTabPosition);
    Canvas.save();
    Canvas.setClipRegion(shape);
    Canvas.fillRect(R, background);
    if (FTabs.FShowBorder) {
        Canvas.setClipRegion(FrameOf(shape));
        Canvas.fillRect(R, ObjColor(FTabs.FBorderColor));
    }
    Canvas.restore();

    const bool hasPicture = !Tab.ImageFile.trimmed().isEmpty();
    Canvas.setPen(text);
    if (FTabs.FTabPosition == mtpTop || FTabs.FTabPosition == mtpBottom) {
        const QRect area = R.adjusted(6, 2, -6, -2);
        const int s = std::clamp(area.height(), 0, 24);
        const QFontMetrics metrics(font);
        if (hasPicture && s > 0) {
            // Whole pixels that hold the caption's fractional width, so a caption that fits is not cut.
            const int captionWidth = int(std::ceil(QFontMetricsF(font).horizontalAdvance(Tab.Caption)));
            // Picture, a gap of 5 and caption are centred as one. In a tab 120 by 28 the area is
            // 108 by 24 and the picture 24; with a caption of 50 pixels the picture starts at 6 +
            // (108 - 79) / 2 = 20.
            const int tw = std::min(captionWidth, std::max(0, area.width() - s - 5));
            const int left = area.left() + (area.width() - (tw + s + 5)) / 2;
            // When the picture cannot be drawn, control falls through to the plain centred
            // caption, as if no picture were named.
            if (FTabs.DrawTabImage(Canvas, Tab.ImageFile, QRect(left, area.top() + (area.height() - s) / 2, s, s))) {
                const QRect textArea(left + s + 5, area.top(), tw, area.height());
                Canvas.drawText(textArea, TextFlags | Qt::AlignLeft, metrics.elidedText(Tab.Caption, Qt::ElideRight, tw));
                return;
            }
        }
        Canvas.drawText(area, TextFlags | Qt::AlignHCenter, metrics.elidedText(Tab.Caption, Qt::ElideRight, area.width()));
        return;
    }
    QRect area = R;
    // A third of the height, the width less 8, and 24 at most: a tab 40 wide and 90 high gives 24.
    // The caption's area then starts at 4 + 24 + 2 = 30, but stays whole if the picture fails.
    const int d = std::min({ std::max(0, R.height() / 3), std::max(0, R.width() - 8), 24 });
    if (hasPicture && d > 0) {
        const QRect picture(R.left() + (R.width() - d) / 2, R.top() + 4, d, d);
        if (FTabs.DrawTabImage(Canvas, Tab.ImageFile, picture))
            area.setTop(picture.top() + picture.height() + 2);
    }
    DrawRotatedText(Canvas, Tab.Caption, area, FTabs.FTabPosition == mtpRight, background, text);
}

void TVelModernTabHeader::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton)
        FTabs.HeaderClick(Event->position().toPoint());
}

void TVelModernTabHeader::mouseMoveEvent(QMouseEvent* Event)
{
    const TVelModernTabInfo* tab = FTabs.Tab(FTabs.TabIndexAt(Event->position().toPoint()));
    if (tab && tab->Enabled)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

// ---- Tabs object ----

TVelloraModernTabs::TVelloraModernTabs(QWidget* AOwner)
    : TVelloraContainer(AOwner), FActiveColor(clWindow), FInactiveColor(clBtnFaceColor),
      FActiveTextColor(clWindowText), FInactiveTextColor(clBtnText), FBorderColor(clBtnShadow)
{
    FObjType = 28;
    EnsureDefaultTabs();
    // The tabs are in place before the strip is made. FHeader is assigned after the strip has
    // joined as a child, so childEvent returns early for it and it does not become a member.
    FHeader = new TVelModernTabHeader(*this);
    LayoutHeader();
}

TVelloraModernTabs::~TVelloraModernTabs() = default;

void TVelloraModernTabs::EnsureDefaultTabs()
{
    if (!FTabs.empty())
        return;
    FTabs = { { QStringLiteral("tab1"), QStringLiteral("Tab 1"), QString(), true, true },
        { QStringLiteral("tab2"), QStringLiteral("Tab 2"), QString(), true, true } };
    FActiveTabID = QStringLiteral("tab1");
}

QString TVelloraModernTabs::TabData() const
{
    QString text = QStringLiteral("v2");
    for (const TVelModernTabInfo& tab : FTabs)
        text += u'|' + tab.ID + u'~' + EncodeTabText(tab.Caption) + u'~' + (tab.Enabled ? u'1' : u'0') + u'~'
            + (tab.Visible ? u'1' : u'0') + u'~' + EncodeTabText(tab.ImageFile);
    return text;
}

void TVelloraModernTabs::SetTabData(const QString& Value)
{
    const QStringList pieces = SplitTabPieces(Value, u'|');
    if (pieces.isEmpty()
        || !(TextEqualsNoCase(pieces[0], QStringLiteral("v1")) || TextEqualsNoCase(pieces[0], QStringLiteral("v2"))))
        return;
    // Past the version check the old tabs and their pictures are dropped; a text of another kind
    // has changed nothing.
    FImageCache.clear();
    FTabs.clear();
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QStringList fields = SplitTabPieces(pieces[i], u'~');
        // Needs ID, caption, enabled and visible. The picture is optional, as the splitter drops
        // an empty field.
        if (fields.size() < 4 || fields[0].trimmed().isEmpty())
            continue;
        TVelModernTabInfo tab;
        tab.ID = fields[0].trimmed();
        tab.Caption = DecodeTabText(fields[1]);
        if (tab.Caption.isEmpty())
            tab.Caption = tab.ID;
        tab.Enabled = fields[2] != u"0";
        tab.Visible = fields[3] != u"0";
        if (fields.size() >= 5)
            tab.ImageFile = DecodeTabText(fields[4]);
        FTabs.push_back(tab);
    }
    EnsureDefaultTabs();
    ValidateActiveTab();
    RefreshTabs();
}

// Resolves first, so that children added or renamed since are written under their present names.
// Entries still waiting for a child are left out.
QString TVelloraModernTabs::TabMembers()
{
    ResolveMembership();
    QStringList pairs;
    for (const TMember& m : FMembership)
        if (m.Attached && m.Obj && !m.Obj->Name().isEmpty())
            pairs << m.Obj->Name() + u'=' + m.TabID;
    return pairs.join(u';');
}

void TVelloraModernTabs::SetTabMembers(const QString& Value)
{
    FMembership.clear();
    for (const QString& pair : SplitTabPieces(Value, u';')) {
        const qsizetype equals = pair.indexOf(u'=');
        // An entry starts without an object. ResolveMembership attaches it when a child of that
        // name exists, so the list may come before the children.
        if (equals > 0)
            FMembership.push_back({ pair.left(equals), pair.mid(equals + 1), nullptr, false });
    }
    ResolveMembership();
    ApplyMembership();
}

// Unlike SelectTab this runs no change script and accepts a disabled tab; a hidden or unknown one
// changes nothing.
void TVelloraModernTabs::SetActiveTab(const QString& Selector)
{
    const int index = TabIndexBySelector(Selector);
    if (index >= 0)
        ActivateTab(index, false);
}

void TVelloraModernTabs::SetTabPosition(TVelModernTabPosition Value)
{
    if (Value == FTabPosition)
        return;
    FTabPosition = Value;
    // The new position is stored before AlignControls runs, since AdjustClientRect derives the
    // children's room from it.
    LayoutHeader();
    AlignControls(this);
    ApplyChildSnapPositions();
}

void TVelloraModernTabs::SetTabStripSize(qint32 Value)
{
    Value = std::clamp(Value, 22, 160);
    if (Value == FTabStripSize)
        return;
    FTabStripSize = Value;
    LayoutHeader();
    AlignControls(this);
    ApplyChildSnapPositions();
}

void TVelloraModernTabs::SetHeaderColor(TColor& Field, TColor Value)
{
    Field = Value;
    FHeader->update();
}

void TVelloraModernTabs::SetShowTabBorder(bool Value)
{
    FShowBorder = Value;
    FHeader->update();
}

int TVelloraModernTabs::ActiveTabIndex() const
{
    for (size_t i = 0; i < FTabs.size(); ++i)
        if (TextEqualsNoCase(FTabs[i].ID, FActiveTabID))
            return int(i);
    return -1;
}

// A number within range is a zero-based index and wins over IDs and captions: "1" is the second
// tab even if another has the ID 1. Out of range it is tried as text, so "7" among three tabs can
// still be a caption.
int TVelloraModernTabs::TabIndexBySelector(const QString& Selector) const
{
    const QString trimmed = Selector.trimmed();
    const qint32 index = TextToInt(trimmed, -1);
    if (index >= 0 && index < TabCount())
        return index;
    for (size_t i = 0; i < FTabs.size(); ++i)
        if (TextEqualsNoCase(FTabs[i].ID, trimmed) || TextEqualsNoCase(FTabs[i].Caption, Selector))
            return int(i);
    return -1;
}

const TVelModernTabInfo* TVelloraModernTabs::Tab(int Index) const
{
    return Index >= 0 && Index < TabCount() ? &FTabs[size_t(Index)] : nullptr;
}

std::vector<int> TVelloraModernTabs::VisibleTabs() const
{
    std::vector<int> visible;
    for (size_t i = 0; i < FTabs.size(); ++i)
        if (FTabs[i].Visible)
            visible.push_back(int(i));
    return visible;
}

// Keeps the present tab if it is visible, else takes the first visible one, else the first in the
// list. The ID changes without the change script.
void TVelloraModernTabs::ValidateActiveTab()
{
    const std::vector<int> visible = VisibleTabs();
    for (int i : visible)
        if (TextEqualsNoCase(FTabs[size_t(i)].ID, FActiveTabID))
            return;
    if (!visible.empty())
        FActiveTabID = FTabs[size_t(visible.front())].ID;
    else if (!FTabs.empty())
        FActiveTabID = FTabs.front().ID;
}

void TVelloraModernTabs::ActivateTab(int Index, bool Notify)
{
    const TVelModernTabInfo* tab = Tab(Index);
    if (!tab || !tab->Visible)
        return;
    // Compared before the ID is overwritten. Choosing the active tab again still refreshes
    // children and variables but runs no script.
    const bool changed = !TextEqualsNoCase(FActiveTabID, tab->ID);
    FActiveTabID = tab->ID;
    ApplyMembership();
    LayoutHeader();
    PublishTabVariables();
    // Last, so that the script finds the children switched and the variables written.
    if (Notify && changed && isEnabled())
        RunAction(ChangeAction, 29, 0);
}

bool TVelloraModernTabs::SelectTab(const QString& Selector)
{
    const int index = TabIndexBySelector(Selector);
    const TVelModernTabInfo* tab = Tab(index);
    if (!tab || !tab->Visible || !tab->Enabled)
        return false;
    ActivateTab(index, true);
    return true;
}

bool TVelloraModernTabs::SelectNext(bool Forward, bool Wrap)
{
    const int count = TabCount();
    if (count == 0)
        return false;
    int index = ActiveTabIndex();
    // At most one round. From the last of three tabs, forward with wrapping gives index 3 and then
    // 0. If no other tab will do, the round ends on the starting tab, which counts as success when
    // it is visible and enabled.
    for (int step = 0; step < count; ++step) {
        index += Forward ? 1 : -1;
        if (index >= count || index < 0) {
            if (!Wrap)
                return false;
            index = index < 0 ? count - 1 : 0;
        }
        if (FTabs[size_t(index)].Visible && FTabs[size_t(index)].Enabled) {
            ActivateTab(index, true);
            return true;
        }
    }
    return false;
}

bool TVelloraModernTabs::EnableTab(const QString& Selector, bool Enabled)
{
    const int index = TabIndexBySelector(Selector);
    if (index < 0)
        return false;
    FTabs[size_t(index)].Enabled = Enabled;
    RefreshTabs();
    return true;
}

bool TVelloraModernTabs::ShowTab(const QString& Selector, bool Visible)
{
    const int index = TabIndexBySelector(Selector);
    if (index < 0)
        return false;
    FTabs[size_t(index)].Visible = Visible;
    ValidateActiveTab();
    RefreshTabs();
    return true;
}

// Entries are either attached to an object or waiting with a name alone. Attached ones whose
// object is gone or has another owner are removed; waiting ones are kept for children still to
// come.
void TVelloraModernTabs::ResolveMembership()
{
    const TObjectOwner* self = this;
    std::erase_if(FMembership, [self](const TMember& M) { return M.Attached && (!M.Obj || M.Obj->Owner() != self); });
    for (TVelloraObj* obj : Components()) {
        if (obj->Name().isEmpty())
            continue;
        const auto attached = std::find_if(FMembership.begin(), FMembership.end(),
            [obj](const TMember& M) { return M.Attached && M.Obj == obj; });
        if (attached != FMembership.end()) {
            // A renamed member keeps its tab.
            attached->Name = obj->Name();
            continue;
        }
        const auto named = std::find_if(FMembership.begin(), FMembership.end(),
            [obj](const TMember& M) { return !M.Attached && TextEqualsNoCase(M.Name, obj->Name()); });
        if (named != FMembership.end()) {
            named->Obj = obj;
            named->Attached = true;
        } else {
            // An object without an entry joins the active tab.
            FMembership.push_back({ obj->Name(), FActiveTabID, obj, true });
        }
    }
}

// A member is seen when its own visible state allows it and its tab is active. The flag keeps
// childEvent and a nested call from reworking the list while it is walked.
void TVelloraModernTabs::ApplyMembership()
{
    if (FUpdatingChildren)
        return;
    FUpdatingChildren = true;
    ResolveMembership();
    for (const TMember& m : FMembership)
        if (m.Attached && m.Obj)
            m.Obj->setVisible(m.Obj->VisibleState() && TextEqualsNoCase(m.TabID, FActiveTabID));
    FUpdatingChildren = false;
}

// For an object named Tabs1 with the default tabs and the second active: [Tabs1Tab] is 1,
// [Tabs1TabID] tab2, [Tabs1TabCaption] Tab 2 and [Tabs1TabCount] 2. Index and count include hidden
// tabs.
void TVelloraModernTabs::PublishTabVariables()
{
    if (Name().isEmpty())
        return;
    const TVelModernTabInfo* active = Tab(ActiveTabIndex());
    const QString prefix = u'[' + Name();
    SetVariable(prefix + QStringLiteral("Tab]"), QString::number(ActiveTabIndex()));
    SetVariable(prefix + QStringLiteral("TabID]"), FActiveTabID);
    SetVariable(prefix + QStringLiteral("TabCaption]"), active ? active->Caption : QString());
    SetVariable(prefix + QStringLiteral("TabCount]"), QString::number(TabCount()));
}

// The order matters: the active tab must be settled before the children are shown by it and the
// variables written from it.
void TVelloraModernTabs::RefreshTabs()
{
    EnsureDefaultTabs();
    ValidateActiveTab();
    ApplyMembership();
    PublishTabVariables();
    LayoutHeader();
    update();
}

void TVelloraModernTabs::LayoutHeader()
{
    if (!FHeader)
        return;
    const int w = width(), h = height(), s = FTabStripSize;
    switch (FTabPosition) {
    case mtpTop: FHeader->setGeometry(0, 0, w, s); break;
    case mtpBottom: FHeader->setGeometry(0, std::max(0, h - s), w, s); break;
    case mtpLeft: FHeader->setGeometry(0, 0, s, h); break;
    case mtpRight: FHeader->setGeometry(std::max(0, w - s), 0, s, h); break;
    }
    FHeader->raise();
    FHeader->update();
}

QRect TVelloraModernTabs::AdjustClientRect(QRect Rect) const
{
    Rect = TVelloraContainer::AdjustClientRect(Rect);
    switch (FTabPosition) {
    case mtpTop: Rect.setTop(Rect.top() + FTabStripSize); break;
    case mtpBottom: Rect.setBottom(Rect.bottom() - FTabStripSize); break;
    case mtpLeft: Rect.setLeft(Rect.left() + FTabStripSize); break;
    case mtpRight: Rect.setRight(Rect.right() - FTabStripSize); break;
    }
    return Rect;
}

// At least 1, as TabIndexAt divides by it even when there are more tabs than pixels.
int TVelloraModernTabs::SlotSize(int N) const
{
    const bool across = FTabPosition == mtpTop || FTabPosition == mtpBottom;
    return std::max(1, (across ? FHeader->width() : FHeader->height()) / std::max(N, 1));
}

int TVelloraModernTabs::TabIndexAt(QPoint P) const
{
    const std::vector<int> visible = VisibleTabs();
    if (!FHeader || visible.empty())
        return -1;
    const int n = int(visible.size());
    const int along = FTabPosition == mtpTop || FTabPosition == mtpBottom ? P.x() : P.y();
    // The clamp gives the leftover pixels to the last tab, as in painting: with 3 tabs on 100
    // pixels, 99 / 33 is 3 and becomes 2.
    return visible[size_t(std::clamp(along / SlotSize(n), 0, n - 1))];
}

void TVelloraModernTabs::HeaderClick(QPoint P)
{
    const int index = TabIndexAt(P);
    if (const TVelModernTabInfo* tab = Tab(index); tab && tab->Enabled)
        ActivateTab(index, true);
}

bool TVelloraModernTabs::DrawTabImage(QPainter& Canvas, const QString& Reference, const QRect& R)
{
    if (Reference.trimmed().isEmpty() || R.isEmpty())
        return false;
    try {
        auto cached = std::find_if(FImageCache.begin(), FImageCache.end(),
            [&Reference](const auto& Entry) { return TextEqualsNoCase(Entry.first, Reference); });
        // Stored after loading, so a reference whose file throws on reading is tried again at the
        // next paint. A missing file does not throw; it is stored without a picture and fails the
        // size test below.
        if (cached == FImageCache.end()) {
            auto image = std::make_unique<TVelloraModernImage>(nullptr);
            image->LoadFromReference(Reference);
            FImageCache.emplace_back(Reference, std::move(image));
            cached = FImageCache.end() - 1;
        }
        TVelloraModernImage& image = *cached->second;
        // A reference through variables follows them.
        image.RefreshSourceReference(false);
        const QSize size = image.DecodedSize();
        if (size.width() <= 0 || size.height() <= 0)
            return false;
        image.RenderToCanvas(Canvas, R);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- Events ----

bool TVelloraModernTabs::event(QEvent* Event)
{
    if (Event->type() == WM_TABS_REFRESH) {
        RefreshTabs();
        return true;
    }
    return TVelloraContainer::event(Event);
}

void TVelloraModernTabs::childEvent(QChildEvent* Event)
{
    TVelloraContainer::childEvent(Event);
    QObject* child = Event->child();
    // The strip is no member, and changes made by ApplyMembership itself are not to start it
    // again.
    if (!FHeader || child == FHeader || !child->isWidgetType() || FUpdatingChildren)
        return;
    if (Event->added()) {
        ResolveMembership();
        ApplyMembership();
        LayoutHeader();
        QCoreApplication::postEvent(this, new QEvent(WM_TABS_REFRESH));
    } else if (Event->removed()) {
        // The child may be half destroyed here, so just its address is compared.
        std::erase_if(FMembership, [child](const TMember& M) { return M.Attached && (!M.Obj || static_cast<QObject*>(M.Obj.data()) == child); });
    }
}

void TVelloraModernTabs::resizeEvent(QResizeEvent* Event)
{
    TVelloraContainer::resizeEvent(Event);
    LayoutHeader();
}

void TVelloraModernTabs::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    TVelloraContainer::RuntimeMessage(Message);
    if (Message.Msg() == WM_OBJ_INIT) {
        ValidateActiveTab();
        RefreshTabs();
    }
}
