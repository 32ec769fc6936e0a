/*
 * Implements list boxes and combo boxes around Qt controls that are made when first needed. Until
 * then the items live in FItems; ListBox or ComboBox makes the control, moves the items into it
 * and empties FItems, so the two stores are not filled at once. A reader's choice goes through
 * ReaderChanged and UpdateVar into the bound variable and then runs the change script. The other
 * way, a changed variable or caption arrives in ListRuntimeMessage and ends in SelectFromValue.
 * The code's own edits hold a TOwnChange guard, so that they do not count as the reader's, and new
 * items have to be in place before a selection is restored.
 */
#include "objects/VelLists.h"

#include "library/RT_Lib.h"
#include "objects/VelButtons.h"
#include "objects/VelloraDesigner.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>

namespace {

// The colours of an item, or of the combo box's face: selected ones in the highlight colours,
// the others on the fill colour in the font colour, grey text when disabled.
struct TItemColours {
    QColor Back, Text;
};

// The highlight comes from the application's palette, the ordinary colours from the object.
TItemColours ItemColours(const TVelloraObj& Obj, bool Selected)
{
    const QPalette& pal = QApplication::palette();
    TItemColours c { Selected ? pal.color(QPalette::Highlight) : ObjColor(Obj.FillColor()),
        Selected ? pal.color(QPalette::HighlightedText) : Obj.palette().color(QPalette::WindowText) };
    // Replaces the text colour alone: a selected item of a disabled list keeps the highlight
    // behind its grey text.
    if (!Obj.isEnabled())
        c.Text = pal.color(QPalette::Disabled, QPalette::Text);
    return c;
}

// Text 2 pixels from the left of Rect, and the focus marquee when it is shown.
void DrawItem(QPainter& Painter, const TVelloraObj& Obj, const QRect& Rect, const QString& Text, bool Selected,
    bool Focused)
{
    const TItemColours c = ItemColours(Obj, Selected);
    Painter.fillRect(Rect, c.Back);
    Painter.setPen(c.Text);
    Painter.setFont(Obj.font());
    Painter.drawText(Rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text);
    if (ShowMarquee && Focused) {
        Painter.setPen(QPen(c.Text, 1, Qt::DotLine));
        // A one-pixel outline covers one pixel more than the rectangle it is given, so 99 by 15
        // frames an item of 100 by 16 exactly.
        Painter.drawRect(Rect.adjusted(0, 0, -1, -1));
    }
}

} // namespace

// Items in the object's colours, or the style's own way when the control is themed.
class TListItemDelegate : public QStyledItemDelegate {
public:
    // Parent is the inner control, which thereby owns the delegate; Obj is just referred to.
    TListItemDelegate(TVelloraListObj& Obj, QObject* Parent) : QStyledItemDelegate(Parent), FObj(Obj) { }

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        if (FObj.FLook.Themed) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        DrawItem(*Painter, FObj, Option.rect, Index.data(Qt::DisplayRole).toString(),
            Option.state & QStyle::State_Selected, Option.state & QStyle::State_HasFocus);
    }

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        if (FObj.FLook.Themed)
            return QStyledItemDelegate::sizeHint(Option, Index);
        // All items report the same width, the one UpdateHorzScrollBar found for the widest text,
        // so the list can be scrolled sideways to the end of it.
        return QSize(FObj.FLook.ItemWidth, QFontMetrics(FObj.font()).height());
    }

private:
    TVelloraListObj& FObj;
};

namespace {

// The keys both kinds of list share. Those it does not know go on to the font keys, whose answer
// tells whether the key was taken.
bool ApplyListKey(TVelloraListObj& L, const TPubRecord& Rec)
{
    switch (Rec.Code) {
    case kwTEXT:
        L.SetTxt(PilcrowsToLineBreaks(Rec.Value));
        // Built from Txt(), the text as the object stored it, and not from the record.
        L.SetItemsFromText(L.Txt());
        break;
    case kwVARNAME: L.SetVarName(Rec.Value); break;
    // 1 binds the variable to item numbers; any other value binds it to item texts.
    case kwVARTYPE: L.VariableType = Rec.IntValue == 1 ? vtIndex : vtText; break;
    case kwXPTHEME: L.SetUseXPTheme(Rec.BoolValue); break;
    case kwKEY: L.HotKey = quint16(Rec.IntValue); break;
    case kwHINT: L.setToolTip(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwOBJACTION: L.ChangeAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJENTERACTION: L.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: L.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return ApplyFontKey(L, Rec);
    }
    return true;
}

// Takes the list box's own keys first and leaves the rest to ApplyListKey. The cast relies on the
// type test registered below.
bool ApplyListBoxKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& l = static_cast<TVelloraListBox&>(Obj);
    switch (Rec.Code) {
    case kwSORTED: l.SetSorted(Rec.BoolValue); break;
    case kwMULTISELECT: l.SetMultiSelect(Rec.BoolValue); break;
    case kwDBLCLICK: l.DblClickAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJRACTION: l.RClickAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return ApplyListKey(l, Rec);
    }
    return true;
}

bool ApplyComboBoxKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& c = static_cast<TVelloraComboBox&>(Obj);
    if (Rec.Code == kwSORTED) {
        c.SetSorted(Rec.BoolValue);
        return true;
    }
    return ApplyListKey(c, Rec);
}

// Each type number goes with its own test and function, since the functions cast without checking.
const bool ListKeysRegistered = [] {
    RegisterPubClassKeys(
        10, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraListBox*>(&Obj) != nullptr; },
        ApplyListBoxKey);
    RegisterPubClassKeys(
        11, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraComboBox*>(&Obj) != nullptr; },
        ApplyComboBoxKey);
    return true;
}();

// The lines of a text as the list's items: CR LF, CR and LF end a line; a last line break
// adds no item.
QStringList TextLines(QString Text)
{
    // Pairs first: were CR replaced before them, a CR LF would end two lines and add an empty item
    // between.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (Text.isEmpty())
        return { };
    QStringList lines = Text.split(QLatin1Char('\n'));
    // One trailing break is dropped and no more: "a", break, break gives the items "a" and "".
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Caption refers to the variable (named in brackets). Only a caption with references can;
// long item lists mostly have none and are not upper-cased for each change.
bool CaptionNames(const QString& Caption, const QString& BracketedName)
{
    // The caption is put in upper case and the name is not, so the name must come in upper case
    // already: "[items]" answers to "[ITEMS]".
    return !BracketedName.isEmpty() && Caption.contains(u'[') && Caption.toUpper().contains(BracketedName);
}

// The order of sorted lists: by the locale, without regard to case.
bool ItemBefore(const QString& A, const QString& B)
{
    return QString::localeAwareCompare(A.toUpper(), B.toUpper()) < 0;
}

void SortItemsText(QStringList& Items)
{
    // Stable, so that texts differing in case alone, such as "b" and "B", keep their given order.
    std::stable_sort(Items.begin(), Items.end(), ItemBefore);
}

} // namespace

// ---- Shared ----

TVelloraListObj::TVelloraListObj(QWidget* AOwner) : TVelloraObj(AOwner)
{
    FFillColor = 0xFF000005; // the system window colour
}

TVelloraListObj::~TVelloraListObj() = default;

void TVelloraListObj::SetVarName(const QString& Value)
{
    SetBoundVariable(FVarName, Value);
}

// The base class just remembers the wish; the combo box's override turns it into the themed look.
void TVelloraListObj::SetUseXPTheme(bool Value)
{
    FUseXPTheme = Value;
    update();
}

// Reads through Count and Item, so it works the same with and without the control.
QStringList TVelloraListObj::Items() const
{
    QStringList items;
    items.reserve(Count());
    for (int i = 0; i < Count(); ++i)
        items << Item(i);
    return items;
}

void TVelloraListObj::SetItemsFromText(const QString& Text)
{
    SetItems(TextLines(Text));
}

// Takes items separated by bars: "Red|Green" is stored as two lines and becomes two items.
void TVelloraListObj::SetCaptionItems(const QString& Text)
{
    SetTxt(ReplaceAllText(Text, QStringLiteral("|"), QStringLiteral("\r")));
    SetItemsFromText(Txt());
}

// Variables are put in only when the caption has an opening bracket, which spares long plain lists
// the search.
QString TVelloraListObj::CaptionItemsText() const
{
    return FCaption.contains(QLatin1Char('[')) ? SubstituteVariables(FCaption) : FCaption;
}

void TVelloraListObj::DrawShape(QPainter& Canvas)
{
    // The outline only: the inner control fills the inside.
    const quint8 pattern = FFillPattern;
    // Changed for the base class's drawing alone and put back below, as the pattern is the
    // object's own setting.
    FFillPattern = 1;
    TVelloraObj::DrawShape(Canvas);
    FFillPattern = pattern;
}

void TVelloraListObj::WatchControl(QWidget* Control)
{
    // Brings the control's enter and leave events to eventFilter, which runs the scripts.
    Control->installEventFilter(this);
    Control->setCursor(ScreenCursors().value(crHotSpot, QCursor(Qt::ArrowCursor)));
    Control->setFocusPolicy(Qt::ClickFocus);
    // Looks the control up through MadeControl, so the owner must have stored its pointer before
    // this.
    ApplyColours();
}

// The finishing steps for a new control, called once its pointer is stored. State set while there
// was no control, such as disabling, is passed on here.
void TVelloraListObj::ControlMade(QWidget* Control)
{
    WatchControl(Control);
    Control->setEnabled(FEnabledState);
    // After WatchControl, which sets click focus as the starting point that this may widen to
    // tabbing.
    UpdateTabStop();
    // The page's tab chain was linked without the control.
    QPoint origin;
    if (TVelloraBackground* surface = GetBackgroundAndOrigin(origin))
        surface->FixTabOrder();
}

void TVelloraListObj::PaintToEx(QPainter& Canvas, int X, int Y)
{
    // A picture of the page shows the items.
    InnerControl();
    TVelloraObj::PaintToEx(Canvas, X, Y);
}

void TVelloraListObj::showEvent(QShowEvent* Event)
{
    // Makes the control, if there is none yet, before the object is shown.
    InnerControl();
    TVelloraObj::showEvent(Event);
}

void TVelloraListObj::ApplyColours()
{
    QWidget* control = MadeControl();
    if (!control)
        return;
    // The style's own palette returns, so colours set earlier do not linger in the themed look.
    if (FLook.Themed) {
        control->setPalette(QApplication::palette(control));
        control->update();
        return;
    }
    QPalette palette = control->palette();
    // Base lies behind the items and Window behind the rest, so both take the fill colour.
    palette.setColor(QPalette::Base, ObjColor(FFillColor));
    palette.setColor(QPalette::Window, ObjColor(FFillColor));
    // The local palette hides the member function, hence this->. The object keeps its font colour
    // as WindowText.
    palette.setColor(QPalette::Text, this->palette().color(QPalette::WindowText));
    palette.setColor(QPalette::ButtonText, this->palette().color(QPalette::WindowText));
    control->setPalette(palette);
    control->update();
}

// MadeControl does not make a control, so style changes to an object not yet shown stay cheap;
// ControlMade and ApplyColours catch up later.
void TVelloraListObj::StyleChanged()
{
    if (QWidget* control = MadeControl()) {
        control->setEnabled(FEnabledState);
        control->setFont(font());
    }
    ApplyColours();
}

void TVelloraListObj::changeEvent(QEvent* Event)
{
    TVelloraObj::changeEvent(Event);
    // The font colour sits in the object's palette, so a change there has to reach the control.
    if (Event->type() == QEvent::PaletteChange)
        ApplyColours();
}

// Watches the control itself; events of other watched objects go straight to the base class.
// FMouseInControl pairs the two scripts, so the exit script runs only after an enter. The event is
// passed on in either case.
bool TVelloraListObj::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched && Watched == MadeControl() && isEnabled() && !ObjectEventsSuppressed) {
        if (Event->type() == QEvent::Enter && !FMouseInControl) {
            FMouseInControl = true;
            RunAction(EnterAction, 3, 4);
        } else if (Event->type() == QEvent::Leave && FMouseInControl) {
            FMouseInControl = false;
            RunAction(ExitAction, 4, 4);
        }
    }
    return TVelloraObj::eventFilter(Watched, Event);
}

void TVelloraListObj::UpdateTabStop()
{
    if (QWidget* control = MadeControl())
        control->setFocusPolicy(IsVisible() ? Qt::StrongFocus : Qt::ClickFocus);
}

// The messages both kinds of list treat alike. True means the message is finished with, and the
// callers then skip their own handling.
bool TVelloraListObj::ListRuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_INIT: {
        // The items read with the object stand unless variables in its caption change them.
        const QStringList items = TextLines(CaptionItemsText());
        // Compared first, because setting items drops the selection even when the texts are the
        // same.
        if (items != Items())
            SetItems(items);
        // A reloaded publication begins with no choice, so the bound variable is emptied.
        if (ReloadingPublication && !FVarName.isEmpty())
            SetVariable(FVarName, QString());
        UpdateTabStop();
        // True marks the first setup, in which the combo box does not take its selection from the
        // variable.
        CaptionItemsSet(true);
        return true;
    }
    case WM_OBJ_VARCHANGED: {
        const QString name = Message.WParam.toString();
        // Handled before the selection below, which needs the new items to find its rows.
        if (CaptionNames(FCaption, name)) {
            SetItemsFromText(CaptionItemsText());
            CaptionItemsSet(false);
        }
        if (!FVarName.isEmpty() && TextEqualsNoCase(FVarName, name))
            SelectFromValue(Message.LParam.toString());
        return true;
    }
    case WM_OBJ_TABSTOPS: UpdateTabStop(); return true;
    default: return false;
    }
}

// Describes the selection as the bound variable holds it. With rows 0 and 2 of Red, Green, Blue
// selected, a multiple selection gives "Red" and "Blue" around the separator, or "1" and "3" when
// bound by index. No selection gives an empty text.
QString TVelloraListObj::SelectionText(QChar Separator) const
{
    const auto entry = [this](int Row) {
        // Numbers count from 1, which leaves 0 free to mean that nothing is selected.
        return VariableType == vtIndex ? QString::number(Row + 1) : Item(Row);
    };
    if (!MultiSelect()) {
        const int row = CurrentIndex();
        return row >= 0 && row < Count() ? entry(row) : QString();
    }
    QStringList parts;
    for (int row : SelectedRows())
        parts << entry(row);
    return parts.join(Separator);
}

// True means that a bound variable took a new value. The comparison keeps an unchanged selection
// from setting it again.
bool TVelloraListObj::UpdateVar()
{
    if (FVarName.isEmpty())
        return false;
    const QString value = SelectionText(QLatin1Char('\r'));
    if (value == GetVariable(FVarName))
        return false;
    SetVariable(FVarName, value);
    return true;
}

// Receives the controls' signals. Changes made by the code itself, or while events are suppressed,
// stop here; otherwise the script runs after the variable holds the new choice, so it can read it.
void TVelloraListObj::ReaderChanged()
{
    if (FSelecting || ObjectEventsSuppressed)
        return;
    if (UpdateVar())
        RunAction(ChangeAction, 18, 0);
}

// The reverse of SelectionText: turns a value of the variable into selected rows. Nothing is
// touched when the selection already matches, and texts are compared without regard to case.
void TVelloraListObj::SelectFromValue(QString Value)
{
    const TOwnChange own(*this);
    const int count = Count();
    const auto findText = [this, count](const QString& Text, int From) {
        for (int i = From; i < count; ++i)
            if (TextEqualsNoCase(Item(i), Text))
                return i;
        return -1;
    };
    if (!MultiSelect()) {
        int index;
        if (VariableType == vtIndex) {
            // "3" gives row 2. Text that is no number counts as 0, gives -1 and so selects
            // nothing.
            index = TextToInt(Value, 0) - 1;
        } else {
            // The chosen row stays if its text fits. With A, B, A and the last row chosen, the
            // value "A" would otherwise jump to the first.
            const int current = CurrentIndex();
            if (current >= 0 && current < count && TextEqualsNoCase(Item(current), Value))
                return;
            index = findText(Value, 0);
        }
        // A number outside the list, or a text not found, clears the selection.
        if (index < 0 || index >= count)
            index = -1;
        if (index != CurrentIndex())
            SetCurrentIndex(index);
        return;
    }
    // Pairs first, so that a CR LF does not leave an LF at the start of the next entry. Bars then
    // separate the entries, whichever way they were written.
    Value.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    Value.replace(QLatin1Char('\r'), QLatin1Char('|'));
    if (TextEqualsNoCase(SelectionText(QLatin1Char('|')), Value))
        return;
    // The entries below only add rows, so the old selection has to go first.
    ClearSelection();
    if (Value.isEmpty())
        return;
    // Marks the rows taken by earlier entries. With the items Red, Blue, Red the value "Red|Red"
    // selects row 0, finds it marked for the second entry and moves on to row 2.
    QList<bool> selected(count, false);
    QString part;
    for (qint32 n = 0; GetListItem(Value, n, part); ++n) {
        int index = -1;
        if (VariableType == vtIndex) {
            index = TextToInt(part, 0) - 1;
        } else {
            index = findText(part, 0);
            // An earlier entry named the same text: the next equal item is meant.
            if (index >= 0 && selected[index]) {
                int next = index + 1;
                while (next < count && !(selected[next] == false && TextEqualsNoCaseAscii(Item(next), part)))
                    ++next;
                // With no further equal item the entry falls back on the row already selected,
                // which changes nothing.
                if (next < count)
                    index = next;
            }
        }
        if (index >= 0 && index < count) {
            selected[index] = true;
            SetRowSelected(index, true);
        }
    }
}

// ---- Inner controls ----

TSpecialListBox::TSpecialListBox(QWidget* Parent) : QListWidget(Parent)
{
    setFrameShape(QFrame::NoFrame);
    // Lets the view measure one item for all, which fits a delegate that gives each the same size.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAutoScroll(true);
}

void TSpecialListBox::mouseReleaseEvent(QMouseEvent* Event)
{
    // The base class goes first, so the release is finished before the right-click script runs. A
    // button let go outside the control does not count.
    QListWidget::mouseReleaseEvent(Event);
    if (Event->button() == Qt::RightButton && rect().contains(Event->position().toPoint()) && isEnabled()
        && !ObjectEventsSuppressed)
        emit RightClick();
}

// Laying out a long list is costly, so a hidden one just notes the debt. Several changes while
// hidden then cost a single layout, paid on showing, painting or scrolling.
void TSpecialListBox::RelayOut()
{
    if (isVisible())
        doItemsLayout();
    else
        FLayoutOwed = true;
}

void TSpecialListBox::PayLayoutOwed()
{
    if (!FLayoutOwed)
        return;
    // Cleared before the layout, so that a call coming back here during it does not start another.
    FLayoutOwed = false;
    doItemsLayout();
}

void TSpecialListBox::scrollTo(const QModelIndex& Index, ScrollHint Hint)
{
    // Item positions come from the layout, so a scroll before it would aim at old ones.
    PayLayoutOwed();
    QListWidget::scrollTo(Index, Hint);
}

void TSpecialListBox::showEvent(QShowEvent* Event)
{
    PayLayoutOwed();
    QListWidget::showEvent(Event);
}

void TSpecialListBox::paintEvent(QPaintEvent* Event)
{
    PayLayoutOwed();
    // The part below the last item in the object's fill colour.
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    // Qt allows one active painter on a device, so this one must end before the base class paints
    // the items.
    painter.end();
    QListWidget::paintEvent(Event);
}

TSpecialComboBox::TSpecialComboBox(TVelloraObj& Obj) : QComboBox(&Obj), FObj(Obj)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
}

void TSpecialComboBox::showPopup()
{
    // The delegate is installed at the first opening, since setting it earlier would build the
    // drop-down list of a box that may stay closed.
    if (!FListOpened && Delegate)
        setItemDelegate(Delegate);
    FListOpened = true;
    QComboBox::showPopup();
}

void TSpecialComboBox::paintEvent(QPaintEvent* Event)
{
    if (Themed) {
        QComboBox::paintEvent(Event);
        return;
    }
    // The style's frame and arrow; the chosen item in the field as the items are drawn,
    // highlighted while the box has the focus and its list is closed.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Text and icon are left out of the style's option because DrawItem puts the text in below.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // FListOpened is tested first, as view() would otherwise create the drop-down list just for
    // painting.
    const bool focused = hasFocus() && !(FListOpened && view()->isVisible());
    DrawItem(painter, FObj, field, currentIndex() >= 0 ? currentText() : QString(), focused, focused);
}

// ---- List box ----

TVelloraListBox::TVelloraListBox(QWidget* AOwner) : TVelloraListObj(AOwner) { }

// Returns the control, making it on first use. It is const because reading functions may need the
// control too, hence the const_cast. The pointer is stored first, then the items are moved in, and
// the signals are connected last, so that filling the list does not look like a reader's choice.
TSpecialListBox& TVelloraListBox::ListBox() const
{
    if (FListBox)
        return *FListBox;
    auto& self = const_cast<TVelloraListBox&>(*this);
    FListBox = new TSpecialListBox(&self);
    self.FDelegate = new TListItemDelegate(self, FListBox);
    FListBox->setItemDelegate(FDelegate);
    FListBox->setSelectionMode(
        FMultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    FListBox->addItems(FItems);
    // From here on the control holds the items, and Item reads them from there.
    self.FItems.clear();
    FListBox->setGeometry(AdjustClientRect(rect()));
    FListBox->show();
    // Finds the control through FListBox, which is why that was assigned above.
    self.ControlMade(FListBox);
    FListBox->viewport()->installEventFilter(&self);
    connect(FListBox, &QListWidget::itemSelectionChanged, &self, &TVelloraListBox::ReaderChanged);
    connect(FListBox, &QListWidget::itemDoubleClicked, &self, [&self] {
        if (!ObjectEventsSuppressed)
            self.RunAction(self.DblClickAction, 25, 0);
    });
    // TSpecialListBox checks for suppressed events before it emits, so no check is needed here.
    connect(FListBox, &TSpecialListBox::RightClick, &self, [&self] { self.RunAction(self.RClickAction, 2, 0); });
    return *FListBox;
}

// The mode is remembered as well, because a control made later takes it from FMultiSelect.
void TVelloraListBox::SetMultiSelect(bool Value)
{
    FMultiSelect = Value;
    if (FListBox)
        FListBox->setSelectionMode(
            Value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

// An index outside the list gives an empty text in both stores.
QString TVelloraListBox::Item(int Index) const
{
    if (!FListBox)
        return FItems.value(Index);
    const QListWidgetItem* item = FListBox->item(Index);
    return item ? item->text() : QString();
}

// A sorted list ignores Index and finds the place by halving. Putting "B" into a, b, c: the middle
// is b, not greater, so Index becomes 2; then c is greater, hi becomes 2 and "B" lands behind b.
// This needs the items to be in order already.
void TVelloraListBox::InsertItem(int Index, const QString& Text)
{
    const TOwnChange own(*this);
    if (FSorted) {
        // After the equal items already there.
        Index = 0;
        for (int hi = Count(); Index < hi;) {
            const int mid = (Index + hi) / 2;
            if (ItemBefore(Text, Item(mid)))
                hi = mid;
            else
                Index = mid + 1;
        }
    }
    // Makes the control if need be, so the texts compared above may still have come from FItems.
    ListBox().insertItem(Index, Text);
}

void TVelloraListBox::AppendItems(const QStringList& Texts)
{
    const TOwnChange own(*this);
    ListBox().addItems(Texts);
    if (FSorted)
        SortItems();
}

void TVelloraListBox::DeleteItem(int Index)
{
    const TOwnChange own(*this);
    // takeItem hands the item over to the caller, so it is deleted here. For a row that does not
    // exist it returns null, and deleting that does nothing.
    delete ListBox().takeItem(Index);
}

void TVelloraListBox::ClearItems()
{
    const TOwnChange own(*this);
    // A list without a control is emptied without making one.
    if (FListBox)
        FListBox->clear();
    FItems.clear();
}

void TVelloraListBox::SetItemText(int Index, const QString& Text)
{
    const TOwnChange own(*this);
    if (QListWidgetItem* item = ListBox().item(Index))
        item->setText(Text);
    // A new text may belong elsewhere in a sorted list.
    if (FSorted)
        SortItems();
}

// From must be an existing row. To counts in the list without the moved item: moving row 0 of A,
// B, C to 2 gives B, C, A.
void TVelloraListBox::MoveItem(int From, int To)
{
    const TOwnChange own(*this);
    // The item keeps its selection on its way.
    ListBox();
    const bool selected = FListBox->item(From)->isSelected();
    QListWidgetItem* item = FListBox->takeItem(From);
    FListBox->insertItem(To, item);
    item->setSelected(selected);
}

void TVelloraListBox::SortOnce()
{
    SortItems();
}

// Takes the items themselves out and puts them back in order, each with its selection, so the same
// texts stay selected. Without the control there is no selection and sorting the texts is enough.
void TVelloraListBox::SortItems()
{
    if (!FListBox) {
        SortItemsText(FItems);
        return;
    }
    const TOwnChange own(*this);
    QList<std::pair<QListWidgetItem*, bool>> items;
    items.reserve(FListBox->count());
    while (FListBox->count() > 0) {
        // Read before the item is taken, since it loses its selection on leaving the list.
        const bool selected = FListBox->item(0)->isSelected();
        items.append({ FListBox->takeItem(0), selected });
    }
    std::stable_sort(items.begin(), items.end(),
        [](const auto& A, const auto& B) { return ItemBefore(A.first->text(), B.first->text()); });
    for (const auto& [item, selected] : items) {
        // Added first, because an item can be selected only while it is in a list.
        FListBox->addItem(item);
        item->setSelected(selected);
    }
}

void TVelloraListBox::SetSorted(bool Value)
{
    // Switching sorting off leaves the items in their present order.
    FSorted = Value;
    if (Value)
        SortOnce();
}

// Replaces the items wherever they are kept at the moment and does not make a control. The
// selection is lost, so callers bound to a variable select again afterwards.
void TVelloraListBox::SetItems(const QStringList& Texts)
{
    QStringList items = Texts;
    if (FSorted)
        SortItemsText(items);
    if (FListBox) {
        const TOwnChange own(*this);
        FListBox->clear();
        FListBox->addItems(items);
    } else {
        FItems = items;
    }
    UpdateHorzScrollBar();
}

void TVelloraListBox::DeleteSelected()
{
    const TOwnChange own(*this);
    const QList<int> rows = SelectedRows();
    // From the last row to the first: with rows 1 and 3 selected, deleting 1 first would move row
    // 3 to 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        DeleteItem(*it);
}

// The topmost selected row, not Qt's current row, which can exist without being selected.
int TVelloraListBox::CurrentIndex() const
{
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

void TVelloraListBox::SetCurrentIndex(int Index)
{
    if (Index < 0)
        ClearSelection();
    else
        ListBox().setCurrentRow(Index, QItemSelectionModel::ClearAndSelect);
}

QList<int> TVelloraListBox::SelectedRows() const
{
    QList<int> rows;
    if (!FListBox)
        return rows;
    for (const QModelIndex& index : FListBox->selectionModel()->selectedIndexes())
        rows << index.row();
    // The selection model gives the rows in no particular order, while SelectionText and
    // DeleteSelected count on ascending ones.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TVelloraListBox::SetRowSelected(int Row, bool Selected)
{
    if (QListWidgetItem* item = ListBox().item(Row))
        item->setSelected(Selected);
}

void TVelloraListBox::ClearSelection()
{
    // Items without their control are not selected.
    if (FListBox)
        FListBox->clearSelection();
}

void TVelloraListBox::StyleChanged()
{
    TVelloraListObj::StyleChanged();
    // A new font changes the text widths.
    UpdateHorzScrollBar();
}

// Keeps a copy of the items when the page is left or the contents change, for
// EnsureRuntimeItemsAvailable to bring back when the page is shown again.
void TVelloraListBox::SaveRuntimeItems()
{
    FRuntimeItems = Items();
    FHasRuntimeItems = true;
}

void TVelloraListBox::EnsureRuntimeItemsAvailable()
{
    // The flag tells a saved empty list from none saved. Equal items are left alone, which keeps
    // their selection.
    if (FHasRuntimeItems && FRuntimeItems != Items()) {
        const TOwnChange own(*this);
        ListBox().clear();
        FListBox->addItems(FRuntimeItems);
    }
}

// Brings everything that depends on the items up to date: scroll width, saved copy and, last, the
// selection from the variable.
void TVelloraListBox::ContentsChanged()
{
    UpdateHorzScrollBar();
    SaveRuntimeItems();
    if (!FVarName.isEmpty())
        SelectFromValue(GetVariable(FVarName));
}

// Sets the item width from the widest text. The result goes into FLook.ItemWidth, from which the
// delegate sizes the items, and the list is laid out again only when it changed.
void TVelloraListBox::UpdateHorzScrollBar()
{
    // Widths as a canvas measures them, without kerning: the sum of the characters'
    // advances, looked up once each; texts beyond the simple scripts are laid out whole.
    const QFontMetrics metrics(font());
    // One entry for each character below U+0300, with -1 for those not measured yet, so a long
    // list measures each character once.
    std::array<int, 0x300> advances;
    advances.fill(-1);
    int widest = 0;
    for (int i = 0; i < Count(); ++i) {
        const QString text = Item(i);
        int width = 0;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u >= advances.size()) {
                // Replaces the partial sum, since the whole text is measured here.
                width = metrics.horizontalAdvance(text);
                break;
            }
            if (advances[u] < 0)
                advances[u] = metrics.horizontalAdvance(c);
            width += advances[u];
        }
        widest = std::max(widest, width);
    }
    // DrawItem starts the text 2 pixels from the left; 4 leaves as much on the right. A widest
    // text of 120 gives 124, an empty list 0.
    const int width = Count() == 0 ? 0 : widest + 4;
    if (FLook.ItemWidth != width) {
        FLook.ItemWidth = width;
        if (FListBox)
            FListBox->RelayOut();
    }
}

void TVelloraListBox::resizeEvent(QResizeEvent* Event)
{
    TVelloraListObj::resizeEvent(Event);
    if (FListBox)
        FListBox->setGeometry(AdjustClientRect(rect()));
}

void TVelloraListBox::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    if (ListRuntimeMessage(Message))
        return;
    switch (Message.Msg()) {
    case WM_OBJ_PAGELEAVE: SaveRuntimeItems(); break;
    case WM_OBJ_PAGESHOWN:
        // With 1 just the given rectangle is repainted, and the items and selection stay as they
        // are.
        if (Message.WParam.toInt() == 1) {
            RepaintInRect(Message.LParam.toRect());
            break;
        }
        // Items, then width, then selection, because bringing items back clears the selection.
        EnsureRuntimeItemsAvailable();
        UpdateHorzScrollBar();
        if (!FVarName.isEmpty())
            SelectFromValue(GetVariable(FVarName));
        update();
        break;
    case WM_OBJ_REALIGN: AlignControls(this); break;
    default: break;
    }
}

// ---- Combo box ----

TVelloraComboBox::TVelloraComboBox(QWidget* AOwner) : TVelloraListObj(AOwner)
{
    // The object takes its height from the font, so it has the right one from the start.
    AdjustHeight();
}

// Makes the control on first use, like the list box's counterpart, and is const for the same
// reason.
TSpecialComboBox& TVelloraComboBox::ComboBox() const
{
    if (FComboBox)
        return *FComboBox;
    auto& self = const_cast<TVelloraComboBox&>(*this);
    FComboBox = new TSpecialComboBox(self);
    self.FDelegate = new TListItemDelegate(self, FComboBox);
    FComboBox->Delegate = FDelegate;
    FComboBox->Themed = FLook.Themed;
    {
        const TOwnChange own(self);
        FComboBox->addItems(FItems);
        // Qt chooses the first item as soon as the list is filled; no reader has chosen yet.
        FComboBox->setCurrentIndex(-1);
    }
    self.FItems.clear();
    FComboBox->show();
    self.ControlMade(FComboBox);
    // Qt emits activated for a choice made by the reader and not for setCurrentIndex.
    connect(FComboBox, &QComboBox::activated, &self, &TVelloraComboBox::ReaderChanged);
    // Measures the control that now exists and places it inside the object.
    self.AdjustHeight();
    return *FComboBox;
}

void TVelloraComboBox::SetUseXPTheme(bool Value)
{
    // Themed: the style draws the box and its list in its own colours.
    FLook.Themed = Value && VisualStylesEnabled;
    // An existing control holds its own copy of the flag; one made later gets it from FLook.
    if (FComboBox)
        FComboBox->Themed = FLook.Themed;
    TVelloraListObj::SetUseXPTheme(Value);
    ApplyColours();
}

void TVelloraComboBox::SetSorted(bool Value)
{
    FSorted = Value;
    if (Value)
        SortOnce();
}

void TVelloraComboBox::InsertItem(int Index, const QString& Text)
{
    const TOwnChange own(*this);
    ComboBox();
    const bool none = FComboBox->currentIndex() < 0;
    FComboBox->insertItem(Index, Text);
    // The control chooses the first item of an empty list itself; the reader has chosen none.
    if (none)
        FComboBox->setCurrentIndex(-1);
    // Index does not count in a sorted list, as the item is sorted to its place after the
    // insertion.
    if (FSorted)
        SortOnce();
}

void TVelloraComboBox::AppendItems(const QStringList& Texts)
{
    const TOwnChange own(*this);
    ComboBox();
    const bool none = FComboBox->currentIndex() < 0;
    FComboBox->addItems(Texts);
    if (none)
        FComboBox->setCurrentIndex(-1);
}

void TVelloraComboBox::DeleteItem(int Index)
{
    const TOwnChange own(*this);
    ComboBox();
    // The chosen item gone, none is chosen (the control would choose a neighbour).
    const bool chosen = FComboBox->currentIndex() == Index;
    FComboBox->removeItem(Index);
    if (chosen)
        FComboBox->setCurrentIndex(-1);
}

void TVelloraComboBox::ClearItems()
{
    const TOwnChange own(*this);
    if (FComboBox)
        FComboBox->clear();
    FItems.clear();
}

void TVelloraComboBox::SetItemText(int Index, const QString& Text)
{
    const TOwnChange own(*this);
    ComboBox();
    FComboBox->setItemText(Index, Text);
}

void TVelloraComboBox::MoveItem(int From, int To)
{
    const TOwnChange own(*this);
    ComboBox();
    const int current = FComboBox->currentIndex();
    // Read before the removal, after which the row holds another item. As in the list box, To
    // counts without the moved item.
    const QString text = FComboBox->itemText(From);
    FComboBox->removeItem(From);
    FComboBox->insertItem(To, text);
    // The selected item moves with its text.
    if (current == From)
        FComboBox->setCurrentIndex(To);
}

void TVelloraComboBox::SortOnce()
{
    if (!FComboBox) {
        SortItemsText(FItems);
        return;
    }
    const TOwnChange own(*this);
    // The choice is remembered by its text, since its row may change and SetItems clears it.
    const QString current = FComboBox->currentIndex() >= 0 ? FComboBox->currentText() : QString();
    const bool hadCurrent = FComboBox->currentIndex() >= 0;
    QStringList items = Items();
    SortItemsText(items);
    const bool sorted = FSorted;
    // Off for the call below, so that SetItems does not sort the sorted items once more; then put
    // back.
    FSorted = false;
    SetItems(items);
    FSorted = sorted;
    // Finds the first item with this text, so among equal texts the choice may move to the first
    // of them.
    if (hadCurrent)
        FComboBox->setCurrentIndex(int(items.indexOf(current)));
}

void TVelloraComboBox::SetItems(const QStringList& Texts)
{
    QStringList items = Texts;
    if (FSorted)
        SortItemsText(items);
    if (!FComboBox) {
        FItems = items;
        return;
    }
    const TOwnChange own(*this);
    FComboBox->clear();
    FComboBox->addItems(items);
    // Undoes Qt's own choice of the first item, so the box starts with none chosen.
    FComboBox->setCurrentIndex(-1);
}

void TVelloraComboBox::SetCurrentIndex(int Index)
{
    // Choosing none in a box without its control changes nothing, so none is made for it.
    if (Index >= 0 || FComboBox)
        ComboBox().setCurrentIndex(Index);
}

// Fits the object's height to its control: a control of 24 with a line width of 3 gives 30. A
// negative line width counts as 0.
void TVelloraComboBox::AdjustHeight()
{
    const QRect r = AdjustClientRect(rect());
    const int h = ControlHeight();
    if (FComboBox)
        FComboBox->setGeometry(r.x(), r.y(), r.width(), h);
    const int height = h + 2 * std::max(0, FLineWidth);
    // Resizing leads back here through resizeEvent; the check ends that once the height fits.
    if (this->height() != height)
        resize(width(), height);
}

// The table is shared by all combo boxes. It is skipped when this object has a control, which is
// then measured itself.
int TVelloraComboBox::ControlHeight() const
{
    // The control's height follows its font alone: an object without a control takes the
    // height of the last control measured with the same font, or makes its own.
    static QHash<QString, int> heights;
    const QString key = font().key();
    if (!FComboBox)
        if (const auto it = heights.constFind(key); it != heights.constEnd())
            return *it;
    // May make the control, which comes back here through AdjustHeight. FComboBox is set by then,
    // so the inner call measures it and the recursion ends.
    const int h = ComboBox().sizeHint().height();
    heights.insert(key, h);
    return h;
}

void TVelloraComboBox::StyleChanged()
{
    TVelloraListObj::StyleChanged();
    AdjustHeight();
}

void TVelloraComboBox::resizeEvent(QResizeEvent* Event)
{
    TVelloraListObj::resizeEvent(Event);
    AdjustHeight();
}

void TVelloraComboBox::CaptionItemsSet(bool Init)
{
    // New items lose the selection; the bound variable gives it back.
    if (!Init && !FVarName.isEmpty())
        SelectFromValue(GetVariable(FVarName));
}

void TVelloraComboBox::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    if (ListRuntimeMessage(Message))
        return;
    switch (Message.Msg()) {
    case WM_OBJ_PAGESHOWN: {
        const QStringList items = TextLines(CaptionItemsText());
        // Variables in the caption may have changed since the last showing. Equal items are not
        // set again.
        if (items != Items())
            SetItems(items);
        if (!FVarName.isEmpty())
            SelectFromValue(GetVariable(FVarName));
        break;
    }
    default: break;
    }
}

// Looks for the next item that contains Text, from the top or from the row after the last hit. The
// items are put in upper case and Text is not, so it must come in upper case. Pos is a row, not a
// place in the text, and Len is 0.
bool TVelloraListObj::FindOwnText(const QString& Text, bool HoldsHit, int LastPos, int, int& Pos, int& Len)
{
    for (int i = HoldsHit ? LastPos + 1 : 0; i < Count(); ++i)
        if (UpperCaseLocale(Item(i)).contains(Text)) {
            Pos = i;
            Len = 0;
            return true;
        }
    return false;
}

QRect TVelloraListBox::ShowFindHit(int Pos, int)
{
    QListWidget& list = ListBox();
    list.setCurrentRow(Pos);
    // The item's rectangle is relative to the viewport and is moved into the object's coordinates
    // below. Choosing the row first lets the list scroll it into view.
    const QRect item = list.visualItemRect(list.item(Pos));
    return QRect(list.viewport()->mapTo(this, item.topLeft()), item.size());
}

// The hit shows in the closed box, so the whole object is the place to point at.
QRect TVelloraComboBox::ShowFindHit(int Pos, int)
{
    ComboBox().setCurrentIndex(Pos);
    return rect();
}
