/*
 * Finds the object that a pressed key combination belongs to and clicks or focuses it. The two
 * entry points wrap the key in a QKeySequence and pass it to TakeKey or TakeObjectKey, which call
 * each other down the object tree, depth first and in the order of Components(). The first match
 * ends the walk, so of two objects with the same key the earlier one wins. Stored shortcuts are
 * converted at each comparison, so a changed hot key counts from the next press.
 */
#include "objects/HotKeys.h"

#include "objects/VelButtons.h"
#include "objects/VelEdit.h"
#include "objects/VelLists.h"

#include <QHash>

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
    // Returning before the members are searched makes the keys of everything inside a hidden or
    // disabled container dead as well.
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

QKeySequence ShortCutToKeySequence(quint16 ShortCut)
{
    const int vk = ShortCut & 0xFF;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) {
        key = vk; // digits and letters are their ASCII codes
    } else if (vk >= 0x60 && vk <= 0x69) {
        // 0x65 becomes Key_0 + 5 with the keypad modifier, so it does not match the 5 of the top
        // row.
        key = Qt::Key_0 + (vk - 0x60);
        modifiers |= Qt::KeypadModifier;
    } else if (vk >= 0x70 && vk <= 0x87) {
        key = Qt::Key_F1 + (vk - 0x70);
    } else {
        static const QHash<int, int> keys = {
            { 0x08, Qt::Key_Backspace }, { 0x09, Qt::Key_Tab }, { 0x0D, Qt::Key_Return },
            { 0x1B, Qt::Key_Escape }, { 0x20, Qt::Key_Space }, { 0x21, Qt::Key_PageUp },
            { 0x22, Qt::Key_PageDown }, { 0x23, Qt::Key_End }, { 0x24, Qt::Key_Home },
            { 0x25, Qt::Key_Left }, { 0x26, Qt::Key_Up }, { 0x27, Qt::Key_Right }, { 0x28, Qt::Key_Down },
            { 0x2D, Qt::Key_Insert }, { 0x2E, Qt::Key_Delete }, { 0x6A, Qt::Key_Asterisk },
            { 0x6B, Qt::Key_Plus }, { 0x6D, Qt::Key_Minus }, { 0x6E, Qt::Key_Period }, { 0x6F, Qt::Key_Slash },
        };
        key = keys.value(vk, 0);
    }
    // A code outside the ranges and the table gives an empty sequence, whatever modifier bits came
    // with it.
    if (key == 0)
        return QKeySequence();
    // The modifiers add up: 0x6041 is the letter 0x41 with 0x2000 and 0x4000, so Ctrl+Shift+A.
    if (ShortCut & 0x2000)
        modifiers |= Qt::ShiftModifier;
    if (ShortCut & 0x4000)
        modifiers |= Qt::ControlModifier;
    if (ShortCut & 0x8000)
        modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}
