/*
 * Carries out script commands on timers, track bars, lists and edit fields. A handler finds the
 * object by the name in its first parameter, and InputControlCommand then picks the branch by the
 * object's class; lists go on to ListCommand. Results travel back through script variables whose
 * names arrive as parameters. Scripts count list positions from 1 while the list objects count
 * from 0, so each position is checked against the item count and then lowered by one.
 */
#include "script/ControlCommands.h"

#include "base/VelWin.h"
#include "objects/VelEdit.h"
#include "objects/VelLists.h"
#include "objects/VelTimer.h"
#include "objects/VelTrackBar.h"
#include "script/ActionManager.h"
#include "script/ActionErrors.h"
#include "script/ActionParams.h"
#include "script/ObjectCommands.h"
#include "script/Vars.h"
#include "shell/RT_Main.h"

namespace {

constexpr qsizetype ComboItemLimit = 255;

// Writes the handle as decimal text; a missing control gives "0", so the variable is set in either
// case.
void StoreHandle(const QString& Variable, const QObject* Control)
{
    SetVariable(Variable, Control ? QString::number(SyntheticWindowHandle(Control)) : QStringLiteral("0"));
}

bool IsAll(const QString& Text)
{
    return TextEqualsNoCase(Text, QStringLiteral("ALL"));
}

// Items of an "ALL" addition: CR LF, CR and "|" all separate; a trailing separator adds none.
QStringList SplitItems(QString Text)
{
    // CR LF has to go first: replacing the lone CR earlier would leave the LF at the head of the
    // next item. "a", CR LF, "b|" becomes "a|b|", splits into "a", "b" and an empty text, and the
    // last is dropped. An empty text gives no items.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('|'));
    QStringList items = Text.split(QLatin1Char('|'));
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

void ListCommand(TVelloraListObj& L, qint32 Id, const QString& P1, const QString& P2)
{
    auto* list = qobject_cast<TVelloraListBox*>(&L);
    // A list box of another page gets back the items scripts built on it.
    if (list && !(WorkForm && WorkForm->ActiveParent && WorkForm->ActiveParent->isAncestorOf(list)))
        list->EnsureRuntimeItemsAvailable();
    // Position 0 means no usable position. With three items, 1 to 3 are valid, while 0 and 4 are
    // not; what an invalid position does is up to the command. Both values are taken before the
    // command alters the list.
    const qint32 n = TextToInt(P1, 0);
    const bool valid = n >= 1 && n <= L.Count();
    // Run after the items were altered, so that the object's variable is brought up to date first
    // and a list box is then told of its new contents.
    const auto changed = [&L, list] {
        L.UpdateVar();
        if (list)
            list->ContentsChanged();
    };
    switch (Id) {
    case CMD_ListBoxGetItem:
        if (valid)
            SetVariable(P2, L.Item(n - 1));
        else if (IsAll(P1)) {
            // Each item is followed by "|", the last one too: "a" and "b" give "a|b|", a form that
            // adding with ALL splits back into the same two items.
            QString all;
            for (const QString& item : L.Items())
                all += item + QLatin1Char('|');
            SetVariable(P2, all);
        } else
            SetVariable(P2, QString());
        break;
    case CMD_ListBoxAddItem: {
        // Only a list box takes the text at full length and knows ALL here. For the other lists
        // ALL is no position, so the text is appended as one item. With three items, "2" inserts
        // before the second, and "0" or "4" appends.
        const QString text = list ? P2 : P2.left(ComboItemLimit);
        if (valid)
            L.InsertItem(n - 1, text);
        else if (list && IsAll(P1))
            L.AppendItems(SplitItems(text));
        else
            L.InsertItem(L.Count(), text);
        changed();
        break;
    }
    case CMD_ListBoxDeleteItem:
        if (valid)
            L.DeleteItem(n - 1);
        else if (IsAll(P1))
            L.ClearItems();
        else if (list && list->MultiSelect() && TextEqualsNoCase(P1, QStringLiteral("SELECTED")))
            list->DeleteSelected();
        changed();
        break;
    case CMD_ListBoxChangeItem:
        // An invalid position leaves the list alone and sends no change notice, unlike adding,
        // deleting, sorting and moving, which send one in any case.
        if (valid) {
            L.SetItemText(n - 1, P2);
            changed();
        }
        break;
    case CMD_ListBoxSize: SetVariable(P1, QString::number(L.Count())); break;
    case CMD_ListBoxFindItem: {
        const QStringList items = L.Items();
        // found holds the position counted from 1, so 0 can both keep the loop going and report
        // that nothing matched. The first of several equal items wins, and case is ignored.
        qsizetype found = 0;
        for (qsizetype i = 0; i < items.size() && found == 0; ++i)
            if (TextEqualsNoCase(items[i], P1))
                found = i + 1;
        SetVariable(P2, QString::number(found));
        break;
    }
    case CMD_ListBoxSort:
        // A list box given a word has its sorted state switched on or off; without a word, or for
        // another list, the present items are sorted once.
        if (list && !P1.isEmpty())
            list->SetSorted(IsTrueWord(P1));
        else
            L.SortOnce();
        changed();
        break;
    case CMD_ListBoxMoveItem: {
        const qint32 m = TextToInt(P2, 0);
        // Both positions must lie within the list. Moving an item onto itself is skipped.
        if (valid && m >= 1 && m <= L.Count() && m != n)
            L.MoveItem(n - 1, m - 1);
        changed();
        break;
    }
    case CMD_RefreshObject: L.update(); break;
    case CMD_FocusObject: FocusObjectControl(L.InnerControl()); break;
    case CMD_GetObjectHandle: StoreHandle(P1, L.InnerControl()); break;
    default: break;
    }
}

// Parameters a script left out read as empty texts. An unknown name is reported and ends the
// command before the last-error variable is cleared.
void ClassCommand(TActionContext&, const QStringList& Params, qint32 Id)
{
    if (!WorkForm)
        return;
    TVelloraObj* obj = nullptr;
    int pgNum = -1;
    TVelloraBackground* bknd = nullptr;
    if (!WorkForm->FindObjByName(Params.value(0), obj, pgNum, bknd, true)) {
        WorkForm->BadObjectName(Params.value(0));
        return;
    }
    ClearLastErrorVar();
    InputControlCommand(*obj, Id, Params.value(1), Params.value(2));
}

// Builds the id into a function with the handler's signature, since a handler is not told which
// command called it.
template <qint32 Id> void DoClassCommand(TActionContext& Ctx, const QStringList& Params)
{
    ClassCommand(Ctx, Params, Id);
}

} // namespace

void FocusObjectControl(QWidget* Control)
{
    if (!Control || !Control->isVisible())
        return;
    // The window is activated first, because keyboard input reaches the focused control only while
    // its window is active.
    if (QWidget* window = Control->window())
        window->activateWindow();
    Control->setFocus(Qt::OtherFocusReason);
}

// The class alone decides the answer: once a cast fits, the result is true even if the id matched
// nothing in that branch. ClassCommand ignores the answer, so a command for an object of another
// class passes silently.
bool InputControlCommand(TVelloraObj& Obj, qint32 Id, const QString& Param1, const QString& Param2)
{
    if (auto* timer = qobject_cast<TVelloraTimer*>(&Obj)) {
        if (Id == CMD_TimerStart)
            timer->Start(quint32(TextToInt(Param1, 0)));
        else if (Id == CMD_TimerStop)
            timer->Stop();
        else if (Id == CMD_GetObjectHandle)
            SetVariable(Param1, QStringLiteral("0"));
        return true;
    }
    if (auto* bar = qobject_cast<TVelloraTrackBar*>(&Obj)) {
        if (Id == CMD_TrackBarSetMin)
            bar->SetMinimum(TextToInt(Param1, 0));
        else if (Id == CMD_TrackBarSetMax)
            bar->SetMaximum(TextToInt(Param1, 0));
        else if (Id == CMD_GetObjectHandle)
            StoreHandle(Param1, bar);
        return true;
    }
    if (auto* list = qobject_cast<TVelloraListObj*>(&Obj)) {
        ListCommand(*list, Id, Param1, Param2);
        return true;
    }
    if (auto* edit = qobject_cast<TVelloraEditField*>(&Obj)) {
        if (Id == CMD_RefreshObject)
            edit->update();
        else if (Id == CMD_FocusObject)
            FocusObjectControl(edit->Edit().Control());
        else if (Id == CMD_GetObjectHandle)
            StoreHandle(Param1, edit->Edit().Control());
        return true;
    }
    return false;
}

void InstallControlCommands()
{
    // Each id stands twice and the two must agree: the first is the id the handler is installed
    // for, the second selects the branch that runs.
    SetBuiltinHandler(CMD_TimerStart, DoClassCommand<CMD_TimerStart>);
    SetBuiltinHandler(CMD_TimerStop, DoClassCommand<CMD_TimerStop>);
    SetBuiltinHandler(CMD_ListBoxGetItem, DoClassCommand<CMD_ListBoxGetItem>);
    SetBuiltinHandler(CMD_ListBoxAddItem, DoClassCommand<CMD_ListBoxAddItem>);
    SetBuiltinHandler(CMD_ListBoxDeleteItem, DoClassCommand<CMD_ListBoxDeleteItem>);
    SetBuiltinHandler(CMD_ListBoxChangeItem, DoClassCommand<CMD_ListBoxChangeItem>);
    SetBuiltinHandler(CMD_ListBoxSize, DoClassCommand<CMD_ListBoxSize>);
    SetBuiltinHandler(CMD_ListBoxFindItem, DoClassCommand<CMD_ListBoxFindItem>);
    SetBuiltinHandler(CMD_ListBoxSort, DoClassCommand<CMD_ListBoxSort>);
    SetBuiltinHandler(CMD_ListBoxMoveItem, DoClassCommand<CMD_ListBoxMoveItem>);
    SetBuiltinHandler(CMD_TrackBarSetMin, DoClassCommand<CMD_TrackBarSetMin>);
    SetBuiltinHandler(CMD_TrackBarSetMax, DoClassCommand<CMD_TrackBarSetMax>);
}
