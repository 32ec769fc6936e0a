/*
 * Holds the registry of action groups with their commands and effects, and splits command lines
 * into word and parameters. Groups hang in one linked list, and each carries a list of commands
 * and one of effects; new entries go to the tail, so walks and lookups follow the order of
 * registration. The registry owns its records: pointers handed out stay valid until
 * FreeActionGroup deletes the group. Unloading a plug-in is left to hooks, and an empty hook is
 * skipped.
 */
#include "script/ActionManager.h"

#include "base/Global.h"

#include <algorithm>

std::function<void(ActionGroupPtr Group)> UnloadLegacyPlugInHook;
std::function<void(ActionGroupPtr Group)> UnloadModernPlugInHook;
std::function<void()> ShutdownModernPlugInsHook;
std::function<void(bool Install)> SetCustomControlHook;

namespace {

// Both are null or both are set; FreeActionGroup keeps it so when it removes the first or last
// group.
ActionGroupPtr FirstGroup = nullptr;
ActionGroupPtr LastGroup = nullptr;

} // namespace

ActionGroupPtr NewActionGroup(const QString& Name, const QString& DLLFileName, quintptr ModuleID,
                              TActionGroupFormat Format)
{
    auto* group = new ActionGroupRec;
    group->Name = Name;
    group->DLLFileName = DLLFileName;
    group->ModuleID = ModuleID;
    group->Format = Format;
    if (LastGroup)
        LastGroup->Next = group;
    else
        FirstGroup = group;
    LastGroup = group;
    return group;
}

ActionPtr AddCommand(ActionGroupPtr Group, qint32 IDNum, const QString& Name,
                     std::span<const quint8> Params, quint8 MinParams, quint8 MaxParams)
{
    if (!Group)
        return nullptr;
    auto* action = new ActionRec;
    action->Name = Name;
    // GetCommandWord ends a word at the first space, so a name with spaces could not be matched by
    // the word of a line.
    action->Name.remove(u' ');
    action->IDNum = IDNum;
    // The row holds ten codes; a plug-in asking for more is cut to ten.
    action->MaxParams = std::min<quint8>(MaxParams, MaxActionParams);
    action->MinParams = MinParams;
    // Stays within both the codes given and the row's limit: 12 codes with a maximum of 12 copy
    // 10.
    const size_t codes = std::min<size_t>(Params.size(), action->MaxParams);
    std::copy_n(Params.begin(), codes, action->Params.begin());
    if (Group->Tail)
        Group->Tail->Next = action;
    else
        Group->Head = action;
    Group->Tail = action;
    ++Group->Count;
    return action;
}

void AddEffect(ActionGroupPtr Group, qint32 IDNum, const QString& Name)
{
    if (!Group)
        return;
    auto* effect = new EffectRec{ Name, IDNum, nullptr };
    if (Group->ETail)
        Group->ETail->Next = effect;
    else
        Group->EHead = effect;
    Group->ETail = effect;
}

bool NextGroup(ActionGroupPtr& Group)
{
    // Null starts the walk and comes back at its end, so a further call would start again.
    Group = Group ? Group->Next : FirstGroup;
    return Group != nullptr;
}

bool NextCommand(ActionGroupPtr Group, ActionPtr& Action)
{
    do {
        Action = Action ? Action->Next : (Group ? Group->Head : nullptr);
    } while (Action && Action->CommandType != ACT_Command);
    return Action != nullptr;
}

bool FindGroupByName(const QString& Name, ActionGroupPtr& Group)
{
    for (Group = FirstGroup; Group; Group = Group->Next)
        if (TextEqualsNoCase(Group->Name, Name))
            return true;
    return false;
}

bool FindGroupByFile(const QString& FileName, ActionGroupPtr& Group)
{
    for (Group = FirstGroup; Group; Group = Group->Next)
        if (TextEqualsNoCase(Group->DLLFileName, FileName))
            return true;
    return false;
}

bool FindCommandInGroup(ActionGroupPtr Group, const QString& Name, ActionPtr& Action)
{
    // NextCommand goes on from the command it is given, so the walk must begin with null.
    Action = nullptr;
    while (NextCommand(Group, Action))
        if (TextEqualsNoCase(Action->Name, Name))
            return true;
    return false;
}

bool FindCommand(const QString& Name, ActionGroupPtr& Group, ActionPtr& Action)
{
    for (Group = FirstGroup; Group; Group = Group->Next)
        if (FindCommandInGroup(Group, Name, Action))
            return true;
    // Needed when there is no group at all and the loop above did not touch Action.
    Action = nullptr;
    return false;
}

bool FindEffectInGroup(ActionGroupPtr Group, const QString& Name, EffectPtr& Effect)
{
    for (Effect = Group ? Group->EHead : nullptr; Effect; Effect = Effect->Next)
        if (TextEqualsNoCase(Effect->Name, Name))
            return true;
    return false;
}

bool FindEffect(const QString& Name, ActionGroupPtr& Group, EffectPtr& Effect)
{
    for (Group = FirstGroup; Group; Group = Group->Next)
        if (FindEffectInGroup(Group, Name, Effect))
            return true;
    Effect = nullptr;
    return false;
}

void FreeActionGroup(ActionGroupPtr Group)
{
    if (!Group)
        return;
    ActionGroupPtr prev = nullptr;
    for (ActionGroupPtr g = FirstGroup; g && g != Group; g = g->Next)
        prev = g;
    // Unlinked before the hooks run, so a lookup made from one no longer finds this group. Its
    // commands and effects are deleted only after the hook returns.
    if (prev)
        prev->Next = Group->Next;
    else if (FirstGroup == Group)
        FirstGroup = Group->Next;
    if (LastGroup == Group)
        LastGroup = prev;

    if (Group->Format == AGF_Modern && Group->ModernPluginObject) {
        if (UnloadModernPlugInHook)
            UnloadModernPlugInHook(Group);
        Group->ModernPluginObject = nullptr;
    } else if (Group->Format == AGF_External && Group->ModuleID != 0 && UnloadLegacyPlugInHook) {
        UnloadLegacyPlugInHook(Group);
    }
    for (ActionPtr a = Group->Head; a;) {
        ActionPtr next = a->Next;
        delete a;
        a = next;
    }
    for (EffectPtr e = Group->EHead; e;) {
        EffectPtr next = e->Next;
        delete e;
        e = next;
    }
    delete Group;
}

void FreeAllGroups()
{
    while (FirstGroup)
        FreeActionGroup(FirstGroup);
}

QString GetCommandWord(const QString& Line)
{
    const QString trimmed = Line.trimmed();
    qsizetype end = 0;
    // A quote ends the word too, so Go"3" gives Go.
    while (end < trimmed.size() && trimmed[end] != u' ' && trimmed[end] != u'"')
        ++end;
    return trimmed.left(end);
}

// Text between quotes is a parameter, anything outside is ignored. The result is 0 for paired
// quotes and -1 for an open one, whose text lands in Params[Count] without being counted: Cmd
// "a","b gives a and b with Count 1.
int SplitQuotedParams(const QString& Line, TActionParamStrArray& Params, quint8& Count)
{
    for (QString& p : Params)
        p.clear();
    Count = 0;
    bool inside = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < Line.size() && Count < MaxActionParams; ++i) {
        if (Line[i] != u'"')
            continue;
        if (inside)
            Params[Count++] = Line.mid(start, i - start);
        else
            start = i + 1;
        inside = !inside;
    }
    if (!inside)
        return 0;
    // The index stays in range: the loop stops at the tenth parameter right after its closing
    // quote, so an open quote means Count is below ten.
    Params[Count] = Line.mid(start);
    return -1;
}

void RegisterBlockKeywords(QStringList& List)
{
    List.clear();
    try {
        List << QStringLiteral("ELSE") << QStringLiteral("ENDIF") << QStringLiteral("ENDWHILE")
             << QStringLiteral("ENDLOOP") << QStringLiteral("DEBUGOFF") << QStringLiteral("DEBUGON");
        ActionGroupPtr group = nullptr;
        while (NextGroup(group)) {
            ActionPtr action = nullptr;
            while (NextCommand(group, action))
                List << action->Name;
        }
    } catch (const std::exception&) {
        // The list is only a help for the debugger; a partial list will do.
    }
}

void ShutdownPlugIns()
{
    if (SetCustomControlHook)
        SetCustomControlHook(false);
    // Freeing a modern group calls its unload hook, so the groups go before the modern plug-in
    // system is shut down.
    FreeAllGroups();
    if (ShutdownModernPlugInsHook)
        ShutdownModernPlugInsHook();
}
