#include "objects/HotKeys.h"

#include "objects/VelButtons.h"
#include "objects/VelEdit.h"
#include "objects/VelLists.h"
#include "shell/VelMenus.h"

namespace {

// The hot key of a button, edit field, combo box or list box; 0 for other objects.
quint16 HotKeyOf(const TVelloraObj& Obj)
{
    if (const auto* button = qobject_cast<const TVelloraButton*>(&Obj))
        return button->HotKey();
    if (const auto* edit = qobject_cast<const TVelloraEditField*>(&Obj))
        return edit->HotKey;
    if (const auto* list = qobject_cast<const TVelloraListObj*>(&Obj))
        return list->HotKey;
    return 0;
}

bool TakeKey(const TObjectOwner& Owner, const QKeySequence& Pressed);

bool TakeObjectKey(TVelloraObj& Obj, const QKeySequence& Pressed)
{
    if (Obj.isHidden() || !Obj.isEnabled())
        return false;
    const quint16 key = HotKeyOf(Obj);
    if (key != 0 && ShortCutToKeySequence(key) == Pressed) {
        if (auto* button = qobject_cast<TVelloraButton*>(&Obj))
            button->ClickByKey(150);
        else if (auto* edit = qobject_cast<TVelloraEditField*>(&Obj))
            edit->Edit().Control()->setFocus(Qt::ShortcutFocusReason);
        else if (auto* list = qobject_cast<TVelloraListObj*>(&Obj))
            list->InnerControl()->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return TakeKey(Obj, Pressed);
}

bool TakeKey(const TObjectOwner& Owner, const QKeySequence& Pressed)
{
    for (TVelloraObj* obj : Owner.Components())
        if (TakeObjectKey(*obj, Pressed))
            return true;
    return false;
}

} // namespace

bool TakeHotKey(const TObjectOwner& Owner, QKeyCombination Key)
{
    return TakeKey(Owner, QKeySequence(Key));
}

bool TakeObjectHotKey(TVelloraObj& Obj, QKeyCombination Key)
{
    return TakeObjectKey(Obj, QKeySequence(Key));
}
