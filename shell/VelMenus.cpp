/*
 * Turns the menu descriptions read from a publication into trees of Qt actions and draws them in
 * one shared style. BuildMainMenu and BuildTrayMenu run BuildItem over each description, which
 * nests submenus by calling itself. Glyphs are not loaded there: Init does that later and widens
 * the glyph box shared by the items of one menu. The style reads that box whenever it measures or
 * draws, so Init should run before a menu is laid out. Script commands and variable changes then
 * reach the finished items by name or through their variables.
 */
#include "shell/VelMenus.h"

#include "base/VelWin.h"
#include "base/VelloraPalette.h"
#include "objects/HotKeys.h"
#include "pictures/Cache.h"
#include "pictures/VL_ImageLib.h"
#include "platform/NativePath.h"
#include "script/ActionErrors.h"
#include "script/ActionManager.h"
#include "script/Vars.h"
#include "shell/PubReader.h"
#include "shell/RT_Main.h"

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionMenuItem>
#include <qdrawutil.h>

#include <algorithm>

namespace {

// Each number is both the key under which the handler is registered and the command handed on to
// Menu_Command, so changing one changes both.
constexpr qint32 CMD_ShowMenuItem = 181;
constexpr qint32 CMD_HideMenuItem = 182;
constexpr qint32 CMD_EnableMenuItem = 183;
constexpr qint32 CMD_DisableMenuItem = 184;

constexpr int OpacityEnabled = 255;
constexpr int OpacityDisabled = 75;
// Space between the caption and the shortcut's right edge.
constexpr int ShortcutMargin = 12;

// The caption as it shows: "&" marks the accelerator, "&&" is one "&".
QString VisibleCaption(const QString& Caption)
{
    QString text;
    // A "&" is skipped and the character after it is kept, whatever it is, so "&Save && Exit"
    // becomes "Save & Exit". A lone "&" at the very end has nothing to mark and is dropped.
    for (qsizetype i = 0; i < Caption.size(); ++i) {
        if (Caption[i] == u'&' && i + 1 < Caption.size())
            ++i;
        else if (Caption[i] == u'&')
            continue;
        text += Caption[i];
    }
    return text;
}

// Width of "caption TAB shortcut" with the tab expanded to the next tab stop.
int ItemTextWidth(const QFontMetrics& Fm, const QString& Caption, const QString& Shortcut)
{
    const int caption = Fm.horizontalAdvance(VisibleCaption(Caption));
    if (Shortcut.isEmpty())
        return caption;
    // With an average character width of 6 the stops are 48 pixels apart, so a caption of 100
    // pixels puts the shortcut at 144. A caption of exactly 96 also goes to 144, which keeps a gap
    // between the two. The lower limit of 1 prevents a division by zero.
    const int tabStop = 8 * std::max(1, Fm.averageCharWidth());
    return (caption / tabStop + 1) * tabStop + Fm.horizontalAdvance(Shortcut);
}

// "caption\tshortcut" as the menu hands it to the style.
void SplitItemText(const QString& Text, QString& Caption, QString& Shortcut)
{
    // Only the first tab divides the text. Without one the whole text is the caption and the
    // shortcut is empty.
    const qsizetype tab = Text.indexOf(u'\t');
    Caption = tab < 0 ? Text : Text.left(tab);
    Shortcut = tab < 0 ? QString() : Text.mid(tab + 1);
}

// The style option does not name the action it describes, so the item is found by its position in
// the widget. Pos is in the widget's coordinates. The result is nullptr for other widgets and for
// actions that are not a TVelMenuItem.
TVelMenuItem* ItemAt(const QWidget* Widget, const QPoint& Pos)
{
    if (const auto* menu = qobject_cast<const QMenu*>(Widget))
        return qobject_cast<TVelMenuItem*>(menu->actionAt(Pos));
    if (const auto* bar = qobject_cast<const QMenuBar*>(Widget))
        return qobject_cast<TVelMenuItem*>(bar->actionAt(Pos));
    return nullptr;
}

// Both flags take the "&" out of the drawn text; they differ only in whether the accelerator is
// underlined.
int TextFlags(const QStyle& Style, const QStyleOption* Option, const QWidget* Widget)
{
    const bool underline = Style.styleHint(QStyle::SH_UnderlineShortcut, Option, Widget);
    return Qt::TextSingleLine | (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
}

// The runtime's monochrome check mark in Color, centred in Area.
void DrawCheckMark(QPainter& P, const QRect& Area, const QColor& Color)
{
    const QPointF c = QRectF(Area).center();
    QPainterPath tick;
    tick.moveTo(c + QPointF(-4, 0));
    tick.lineTo(c + QPointF(-1, 3));
    tick.lineTo(c + QPointF(4, -3));
    P.save();
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(QPen(Color, 2));
    P.drawPath(tick);
    P.restore();
}

// Item.Glyph must be set and GlyphPaintSize worked out by Init. The glyph is centred in Area: 16
// pixels wide in an area of 24 starting at 0, it begins at 12 - 8 = 4. An image that already has
// its paint size is drawn without stretching.
void DrawGlyph(QPainter& P, TVelMenuItem& Item, const QRect& Area, bool Enabled)
{
    const QSize size = Item.GlyphPaintSize;
    const int x = Area.left() + Area.width() / 2 - size.width() / 2;
    const int y = Area.top() + Area.height() / 2 - size.height() / 2;
    const int opacity = Enabled ? OpacityEnabled : OpacityDisabled;
    const TLogPalette* pal = AppPalette ? &*AppPalette : nullptr;
    TVLImageView& glyph = *Item.Glyph;
    if (glyph.ImageWidth() == size.width() && glyph.ImageHeight() == size.height())
        glyph.DrawToXY(P, pal, x, y, opacity);
    else
        glyph.StretchDrawTo(P, pal, QRect(QPoint(x, y), size), opacity, false);
}

// Red goes in the lowest byte and blue in the third, so red 255, green 128, blue 0 gives 0x0080FF.
// QColor::rgb() has red and blue the other way round.
int PaletteColor(const QColor& Color)
{
    return int(Color.red() | (Color.green() << 8) | (Color.blue() << 16));
}

// Owner becomes the QObject parent and so deletes the item. GlyphBox is kept as a bare pointer and
// must outlive the item.
TVelMenuItem* BuildItem(const TPubMenuItem& Source, QObject* Owner, QSize* GlyphBox,
    const std::function<void(TVelMenuItem*)>& OnClick)
{
    auto* item = new TVelMenuItem(Owner);
    item->setObjectName(Source.Name);
    item->setText(Source.Caption);
    item->setSeparator(Source.Caption == u"-");
    item->RawCaption = Source.RawCaption;
    item->CaptionIsVar = Source.CaptionIsVar;
    item->Action = Source.Action;
    item->VarName = Source.VarName;
    item->ImageFile = Source.ImageFile;
    item->ImageTransColor = TColor(Source.ImageTransColor);
    item->Tag = Source.Tag;
    item->GlyphBox = GlyphBox;
    item->setVisible(Source.Visible);
    item->setEnabled(Source.Enabled);
    // Must come before SetChecked, which looks at isCheckable to decide where the state is stored.
    item->setCheckable(Source.AutoCheck);
    item->SetChecked(Source.Checked);
    if (Source.ShortCut)
        item->setShortcut(ShortCutToKeySequence(Source.ShortCut));
    // The item is also the context object, so the connection ends with it. The handler is copied
    // into the lambda and does not depend on the caller's std::function staying alive.
    if (Source.HasClickHandler && OnClick)
        QObject::connect(item, &QAction::triggered, item, [item, OnClick] { OnClick(item); });
    // SubMenu() is called only when there are children, so an item without them stays a plain
    // command. The children share this item's ChildrenGlyphSize, which remains valid because the
    // item owns the submenu they live in.
    for (const TPubMenuItem& child : Source.Items)
        item->SubMenu()->addAction(BuildItem(child, item->SubMenu(), &item->ChildrenGlyphSize, OnClick));
    return item;
}

// A template gives each command its own plain function with the id built in. A missing parameter
// arrives as an empty name, and without a main window the command does nothing.
template <int Id>
void DoMenuCommand(TActionContext&, const QStringList& Params)
{
    if (WorkForm)
        WorkForm->Menu_Command(Params.value(0), Id, QString());
}

} // namespace

// ---- TVelMenuItem ----

TVelMenuItem::TVelMenuItem(QObject* AOwner) : QAction(AOwner) { }

// Defined here because the header only declares TVLImageView, and destroying the unique_ptr needs
// the complete type.
TVelMenuItem::~TVelMenuItem() = default;

// An item that is not checkable keeps its mark in FChecked, the place Checked() reads in that
// case. The style can then show a mark that clicking does not toggle.
void TVelMenuItem::SetChecked(bool Value)
{
    if (isCheckable())
        setChecked(Value);
    else
        FChecked = Value;
}

// setMenu does not take ownership, so the menu has no parent and is held by FSubMenu. Calling this
// on an item without children gives it an empty submenu; Children() avoids that.
QMenu* TVelMenuItem::SubMenu()
{
    if (!FSubMenu) {
        FSubMenu = std::make_unique<TVelPopupMenu>(&ChildrenGlyphSize);
        setMenu(FSubMenu.get());
    }
    return FSubMenu.get();
}

QList<TVelMenuItem*> TVelMenuItem::Children() const
{
    return FSubMenu ? TopLevelItems(FSubMenu.get()) : QList<TVelMenuItem*>();
}

// Goes through the tree from the top, so BuildItem must have added the children first. The glyph
// box pointers were set during building and are only filled here.
void TVelMenuItem::Init(bool Reloading)
{
    // On a first load an unchecked item leaves its variable alone. On a reload it empties it, or a
    // "Checked" left by the earlier publication would remain.
    if (!VarName.isEmpty() && isCheckable()) {
        if (isChecked())
            SetVariable(VarName, QStringLiteral("Checked"));
        else if (Reloading)
            SetVariable(VarName, QString());
    }
    if (!ImageFile.isEmpty()) {
        Glyph = std::make_unique<TVLImageView>();
        // A result other than 0 means the library did not deliver the image, and the name is then
        // tried as a file on disk.
        if (LoadLibraryImage(ImageFile, *Glyph) != 0)
            Glyph->LoadFromFile(NativePath::ToNative(ImageFile));
        // Without a box there is no room for a glyph, and an empty bitmap means neither source
        // gave a picture. With Glyph reset, the style falls back to the check mark.
        if (!GlyphBox || Glyph->Bitmap().Empty()) {
            Glyph.reset();
        } else {
            qint32 w = Glyph->ImageWidth();
            qint32 h = Glyph->ImageHeight();
            if (w > MaxGlyphSize || h > MaxGlyphSize)
                FitProportional(MaxGlyphSize, MaxGlyphSize, w, h);
            // Only the paint size is limited; the image keeps its own size and DrawGlyph stretches
            // it when the two differ.
            GlyphPaintSize = QSize(w, h);
            // The box only grows, each side by itself: glyphs of 16 by 16 and 24 by 12 make it 24
            // by 16, so captions in one menu line up.
            GlyphBox->setWidth(std::max(GlyphBox->width(), w));
            GlyphBox->setHeight(std::max(GlyphBox->height(), h));
            // An image with its own alpha keeps it; for others ImageTransColor is used to make the
            // channel.
            if (!Glyph->HasAlphaChannel())
                Glyph->CreateAlphaChannel(ImageTransColor);
        }
    }
    for (TVelMenuItem* child : Children())
        child->Init(Reloading);
}

void TVelMenuItem::VarChanged(const QString& AVarName, const QString& AData)
{
    // Setting the state from here does not emit triggered, so a variable change does not run the
    // item's click handler.
    if (!VarName.isEmpty() && TextEqualsNoCase(NormalizeVarName(VarName), AVarName))
        SetChecked(IsTrueWord(AData));
    // RawCaption still holds the references, while text() has them already replaced. The brackets
    // are part of AVarName, so a change of [A] does not match a caption that holds [AB].
    if (CaptionIsVar && UpperCaseLocale(RawCaption).contains(AVarName))
        setText(SubstituteVariables(RawCaption));
}

// The list holds QPointers, which become null when an item is deleted, so a reader has to test
// each entry.
void TVelMenuItem::CollectVarListeners(QList<QPointer<TVelMenuItem>>& Items)
{
    if (HearsVarChanges())
        Items.append(this);
    for (TVelMenuItem* child : Children())
        child->CollectVarListeners(Items);
}

// An item is tested before its children, and the first match wins when names are repeated.
TVelMenuItem* TVelMenuItem::FindItemByName(const QString& AName)
{
    if (TextEqualsNoCaseAscii(objectName(), AName))
        return this;
    for (TVelMenuItem* child : Children())
        if (TVelMenuItem* found = child->FindItemByName(AName))
            return found;
    return nullptr;
}

// A style set on one widget does not pass to other menus, so each pop-up sets it for itself.
// setStyle leaves the ownership with the application.
TVelPopupMenu::TVelPopupMenu(QSize* AGlyphBox, QWidget* Parent) : QMenu(Parent), GlyphBox(AGlyphBox)
{
    setStyle(VelMenuStyle());
}

// ---- Drawing ----

TVelMenuStyle::TVelMenuStyle() : QProxyStyle() { }

// Takes the larger of indicator and glyph box for each side: 13 by 13 with a box of 24 by 10 gives
// 24 by 13. The box is read through its pointer at each call, so glyphs loaded after building
// count. The bar and plain menus get the indicator size.
QSize TVelMenuStyle::CheckSize(const QWidget* Widget) const
{
    const int side = baseStyle()->pixelMetric(PM_IndicatorWidth, nullptr, Widget);
    QSize size(side, baseStyle()->pixelMetric(PM_IndicatorHeight, nullptr, Widget));
    if (const auto* menu = qobject_cast<const TVelPopupMenu*>(Widget); menu && menu->GlyphBox)
        size = size.expandedTo(*menu->GlyphBox);
    return size;
}

QSize TVelMenuStyle::sizeFromContents(ContentsType Type, const QStyleOption* Option, const QSize& Size,
    const QWidget* Widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
    if (!item || (Type != CT_MenuItem && Type != CT_MenuBarItem))
        return QProxyStyle::sizeFromContents(Type, Option, Size, Widget);
    QString caption, shortcut;
    SplitItemText(item->text, caption, shortcut);
    const QFontMetrics& fm = item->fontMetrics;
    if (Type == CT_MenuBarItem) {
        const int height = QProxyStyle::sizeFromContents(Type, Option, Size, Widget).height();
        return QSize(fm.horizontalAdvance(VisibleCaption(caption)) + ShortcutMargin, height);
    }
    // The other items decide the width. Seven pixels leave room around the two lines that
    // DrawMenuItem puts in the middle.
    if (item->menuItemType == QStyleOptionMenuItem::Separator)
        return QSize(1, 7);
    const QSize check = CheckSize(Widget);
    const auto* menu = qobject_cast<const TVelPopupMenu*>(Widget);
    // The 8 extra pixels are added only once a glyph has widened the box. A check area 16 high
    // then gives 24, while 13 without glyphs gives 13 and the font height plus 4 usually decides.
    int height = check.height() + (menu && menu->GlyphBox && menu->GlyphBox->height() > 0 ? 8 : 0);
    // The parts must agree with DrawMenuItem: check area plus 8, the text, then 12 on the right. A
    // submenu adds another check width for its arrow.
    int width = check.width() + 8 + ItemTextWidth(fm, caption, shortcut) + 12;
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
        width += check.width();
    height = std::max(height, fm.height() + 4);
    return QSize(width, height);
}

void TVelMenuStyle::drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
    const QWidget* Widget) const
{
    // An empty rectangle must not get past this test, since an image without pixels cannot be
    // painted on.
    if ((Element != CE_MenuItem && Element != CE_MenuBarItem) || !qstyleoption_cast<const QStyleOptionMenuItem*>(Option)
        || Option->rect.isEmpty()) {
        QProxyStyle::drawControl(Element, Option, Painter, Widget);
        return;
    }
    // Drawn off screen, then copied in one piece.
    QImage picture(Option->rect.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is drawn.
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        // A painter on an image does not take over the widget's font and must be given it.
        p.setFont(Painter->font());
        SelectAppPalette(p);
        // Lets the drawing methods use the widget's coordinates; ItemAt depends on them to find
        // the action.
        p.translate(-Option->rect.topLeft());
        if (Element == CE_MenuBarItem)
            DrawBarItem(Option, p);
        else
            DrawMenuItem(Option, p, Widget);
    }
    Painter->drawImage(Option->rect.topLeft(), picture);
}

void TVelMenuStyle::DrawBarItem(const QStyleOption* Option, QPainter& P) const
{
    const auto& opt = *qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
    const bool enabled = opt.state & State_Enabled;
    const bool selected = opt.state & (State_Selected | State_Sunken);
    const QRect r = opt.rect;
    QColor text = opt.palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    int shift = 0;
    // Screens with at most 8 bits per pixel get a raised or sunken frame instead of the gradient.
    // Only the sunken frame moves the caption, by one pixel down.
    if (enabled && selected && ScreenBitsPerPixel > 8) {
        const QColor highlight = opt.palette.color(QPalette::Highlight);
        GradientFill(P, r, PaletteColor(highlight), PaletteColor(AdjustColor(highlight, -20)), G_Vert);
        text = opt.palette.color(QPalette::HighlightedText);
    } else {
        P.fillRect(r, opt.palette.window());
        if (enabled && (opt.state & State_Sunken)) {
            qDrawShadePanel(&P, r, opt.palette, true, 1);
            shift = 1;
        } else if (enabled && (opt.state & State_Selected)) {
            qDrawShadePanel(&P, r, opt.palette, false, 1);
        }
    }
    P.setPen(text);
    P.drawText(r.translated(0, shift), Qt::AlignCenter | TextFlags(*this, Option, nullptr), opt.text);
}

void TVelMenuStyle::DrawMenuItem(const QStyleOption* Option, QPainter& P, const QWidget* Widget) const
{
    const auto& opt = *qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
    const QRect r = opt.rect;
    const bool enabled = opt.state & State_Enabled;
    const bool selected = opt.state & State_Selected;
    if (opt.menuItemType == QStyleOptionMenuItem::Separator) {
        P.fillRect(r, opt.palette.window());
        // A dark line directly above a light one looks like a groove.
        const int middle = r.top() + r.height() / 2;
        P.setPen(opt.palette.color(QPalette::Dark));
        P.drawLine(r.left(), middle - 1, r.right(), middle - 1);
        P.setPen(opt.palette.color(QPalette::Light));
        P.drawLine(r.left(), middle, r.right(), middle);
        return;
    }
    P.fillRect(r, selected ? opt.palette.highlight() : opt.palette.window());
    QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    // Comes after the choice for selected items, so a disabled item keeps its disabled colour
    // under the highlight.
    if (!enabled)
        text = opt.palette.color(QPalette::Disabled, QPalette::WindowText);

    const QSize check = CheckSize(Widget);
    // The same check width plus 8 as in sizeFromContents; if one changes, the other must follow.
    const QRect area(r.left(), r.top(), check.width() + 8, r.height());
    TVelMenuItem* item = ItemAt(Widget, r.center());
    // The item is asked first because a mark kept in FChecked is unknown to Qt. The option's own
    // state serves for other actions.
    const bool checked = item ? item->Checked() : opt.checked;
    // A glyph takes the place of the check mark, so a checked item with a glyph shows no mark.
    if (item && item->Glyph)
        DrawGlyph(P, *item, area, enabled);
    else if (checked)
        DrawCheckMark(P, area, text);

    QString caption, shortcut;
    SplitItemText(opt.text, caption, shortcut);
    P.setPen(text);
    // QRect::right() is the last pixel inside. For a row from 0 to 199 and an area 24 wide, the
    // text starts at 24 and is 199 - 23 = 176 wide, ending at the row's edge.
    const QRect textRect(area.right() + 1, r.top(), r.right() - area.right(), r.height());
    P.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | TextFlags(*this, Option, Widget), caption);
    if (opt.menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOption arrow = opt;
        arrow.rect = QRect(r.right() - check.width(), r.top(), check.width(), r.height());
        // Gives the arrow the caption's colour in base styles that paint it with the button text
        // colour.
        arrow.palette.setColor(QPalette::ButtonText, text);
        baseStyle()->drawPrimitive(PE_IndicatorArrowRight, &arrow, &P, Widget);
    } else if (!shortcut.isEmpty()) {
        P.drawText(textRect.adjusted(0, 0, -ShortcutMargin, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
            shortcut);
    }
}

TVelMenuStyle* VelMenuStyle()
{
    // Parented to the application, so it lives exactly as long as the widgets using it.
    static TVelMenuStyle* style = [] {
        // The application object must exist at the first call, or the style gets no parent.
        auto* s = new TVelMenuStyle;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

// Static, because tray items and their menu keep pointers to it.
QSize& TrayGlyphBox()
{
    static QSize box;
    return box;
}

// ---- Building ----

QMenuBar* BuildMainMenu(const TPubMenu& Menu, QWidget* Parent, const std::function<void(TVelMenuItem*)>& OnClick)
{
    auto* bar = new QMenuBar(Parent);
    bar->setStyle(VelMenuStyle());
    // Bar items have no glyph box: a glyph on them is dropped.
    for (const TPubMenuItem& source : Menu.Items)
        bar->addAction(BuildItem(source, bar, nullptr, OnClick));
    return bar;
}

QMenu* BuildTrayMenu(const TPubMenu& Menu, const std::function<void(TVelMenuItem*)>& OnClick)
{
    // Emptied first, or glyphs of an earlier tray menu would keep the check area wide. The new
    // menu has no parent, so the caller owns it.
    TrayGlyphBox() = QSize();
    auto* menu = new TVelPopupMenu(&TrayGlyphBox());
    for (const TPubMenuItem& source : Menu.Items)
        menu->addAction(BuildItem(source, menu, &TrayGlyphBox(), OnClick));
    return menu;
}

// A null menu gives an empty list, and actions of other kinds are left out.
QList<TVelMenuItem*> TopLevelItems(const QWidget* Menu)
{
    QList<TVelMenuItem*> items;
    if (Menu)
        for (QAction* action : Menu->actions())
            if (auto* item = qobject_cast<TVelMenuItem*>(action))
                items << item;
    return items;
}

// With Delta -20 the colour (10, 120, 215) becomes (0, 100, 195): red stops at 0 instead of going
// negative.
QColor AdjustColor(const QColor& Color, int Delta)
{
    const auto adjust = [Delta](int Value) { return std::clamp(Value + Delta, 0, 255); };
    return QColor(adjust(Color.red()), adjust(Color.green()), adjust(Color.blue()));
}

void InstallMenuCommands()
{
    SetBuiltinHandler(CMD_ShowMenuItem, DoMenuCommand<CMD_ShowMenuItem>);
    SetBuiltinHandler(CMD_HideMenuItem, DoMenuCommand<CMD_HideMenuItem>);
    SetBuiltinHandler(CMD_EnableMenuItem, DoMenuCommand<CMD_EnableMenuItem>);
    SetBuiltinHandler(CMD_DisableMenuItem, DoMenuCommand<CMD_DisableMenuItem>);
}
