/*
 * Turns the script commands that act on a named object into calls on the object, command and
 * movement hosts. InstallObjectCommands registers one handler per command id; when a script runs
 * the command, its handler takes the object's name from the first parameter and passes the rest
 * on, with text converted to numbers where the host wants them. Parameters are read with
 * QStringList::value, so one the script left out arrives as an empty string. Commands whose
 * meaning depends on the object's class share the DoObjCommand template, which forwards the id
 * itself. A few handlers first test whether the script came from a web page.
 */
#include "commands/ObjectCommands.h"

#include "commands/ModernObjectCommands.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "commands/CommandHost.h"
#include "objects/ObjMoveThread.h"
#include "objects/ObjectHost.h"
#include "objects/WebAddresses.h"
#include "platform/TextCompare.h"

#include <array>
#include <utility>

namespace {

// A web page's script asks to open what it may not: refused like the commands it may not use.
bool RefusedToWebPage(TActionContext& Ctx, const QString& Address)
{
    // The address is judged only for scripts marked AEO_FromWebPage; others pass whatever it is. A
    // true result means Ctx.Fail has already been called, so the caller has only to return.
    if (!(Ctx.Options & AEO_FromWebPage) || WebPageMayOpen(Address))
        return false;
    // Ctx.Action may be null; the error then carries an empty command name.
    Ctx.Fail(-7, Ctx.Action ? QString(Ctx.Action->Name) : QString());
    return true;
}

void DoShowObject(TActionContext&, const QStringList& Params)
{
    ObjectHost().ShowObject(Params.value(0), Params.value(1), Params.value(2), true);
}

void DoHideObject(TActionContext&, const QStringList& Params)
{
    ObjectHost().ShowObject(Params.value(0), Params.value(1), Params.value(2), false);
}

void DoDisableObject(TActionContext&, const QStringList& Params)
{
    CommandHost().EnableObject(Params.value(0), false);
}

void DoEnableObject(TActionContext&, const QStringList& Params)
{
    CommandHost().EnableObject(Params.value(0), true);
}

void DoGetObjectInfo(TActionContext&, const QStringList& Params)
{
    // Without a main window the variable named by the third parameter keeps its old value.
    if (ScriptHost().MainWindow())
        SetVariable(Params.value(2), CommandHost().GetObjInfo(Params.value(0), Params.value(1)));
}

void DoMoveObject(TActionContext&, const QStringList& Params)
{
    CommandHost().MoveObj(Params.value(0), TextToInt(Params.value(1), 0), TextToInt(Params.value(2), 0));
}

void DoSizeObject(TActionContext&, const QStringList& Params)
{
    CommandHost().SizeObj(Params.value(0), TextToInt(Params.value(1), 0), TextToInt(Params.value(2), 0));
}

// P2 onwards are Value1 to Value5; parameters the command does not have are empty.
void ObjProp(quint8 PropType, const QStringList& Params)
{
    // mid(1) takes the object's name off, so Value1 is at index 0 of the list the host receives.
    CommandHost().SetObjProp(PropType, Params.value(0), Params.mid(1));
}

// The number tells SetObjProp which property the values belong to: 1 fill, 2 line, 3 font, 4
// caption, 5 file name. The same values mean different things under another number.
void DoSetObjectFill(TActionContext&, const QStringList& Params) { ObjProp(1, Params); }
void DoSetObjectLine(TActionContext&, const QStringList& Params) { ObjProp(2, Params); }
void DoSetObjectFont(TActionContext&, const QStringList& Params) { ObjProp(3, Params); }
void DoSetObjectCaption(TActionContext&, const QStringList& Params) { ObjProp(4, Params); }
void DoSetObjectFileName(TActionContext& Ctx, const QStringList& Params)
{
    // Of the five property commands this one alone names something to open, so it alone is
    // checked. The address is the second parameter.
    if (!RefusedToWebPage(Ctx, Params.value(1)))
        ObjProp(5, Params);
}

void DoMoveObjectAlongPath(TActionContext& Ctx, const QStringList& Params)
{
    if (!ScriptHost().MainWindow())
        return;
    // One parameter may hold several option words, in any order and case, because each word is
    // looked for as a substring.
    const QString options = Params.value(3);
    const auto has = [&options](const char* Word) {
        return options.contains(QLatin1String(Word), Qt::CaseInsensitive);
    };
    // Loop is tested before Wait, so "Wait Loop" gives PB_Loop; with neither word the mode is
    // PB_Normal.
    const TPlayBackModes mode = has("Loop") ? PB_Loop : has("Wait") ? PB_Wait : PB_Normal;
    // LeftTop works the other way round from Restore: its argument is true unless the word is
    // present. Only the web-page bit of the options goes along with the movement.
    CommandHost().MoveObjPath(Params.value(0), Params.value(1), TextToInt(Params.value(2), 15), mode, has("Restore"),
        !has("LeftTop"), Params.value(4), quint8(Ctx.Options & AEO_FromWebPage));
}

void DoStopMovingObject(TActionContext&, const QStringList& Params)
{
    // The hook may be unset, and then the command does nothing.
    if (ObjMoverHooks.Stop)
        ObjMoverHooks.Stop(Params.value(0));
}

// The commands whose meaning depends on the object's class go to the main window's
// dispatcher with their id and the two parameters after the name.
template <qint32 Id> void DoObjCommand(TActionContext&, const QStringList& Params)
{
    // Each instantiation is a separate function with its id fixed at compile time, so it fits the
    // ActionHandler type without a handwritten wrapper for every command.
    CommandHost().ObjCommand(Params.value(0), Id, Params.value(1), Params.value(2));
}

template <qint32 Id> void DoBrowserGoTo(TActionContext& Ctx, const QStringList& Params)
{
    if (!RefusedToWebPage(Ctx, Params.value(1)))
        DoObjCommand<Id>(Ctx, Params);
}

// A web page's script reaches no browser but its own with these: another browser's page is
// another site.
bool RefusedAsOtherBrowser(TActionContext& Ctx, const QString& ObjName)
{
    // The script's own object is compared without regard to case, and spaces around the parameter
    // are ignored: " web1 " matches "Web1". A web-page script without an evaluator cannot be
    // matched to an object and is refused.
    if (!(Ctx.Options & AEO_FromWebPage) || (Ctx.Eval && TextEqualsNoCase(Ctx.Eval->FSourceObj, ObjName.trimmed())))
        return false;
    Ctx.Fail(-7, Ctx.Action ? QString(Ctx.Action->Name) : QString());
    return true;
}

template <qint32 Id> void DoOwnBrowserCommand(TActionContext& Ctx, const QStringList& Params)
{
    if (!RefusedAsOtherBrowser(Ctx, Params.value(0)))
        DoObjCommand<Id>(Ctx, Params);
}

template <qint32 Id> void DoOwnBrowserGoTo(TActionContext& Ctx, const QStringList& Params)
{
    // The browser is checked first, then DoBrowserGoTo checks the address. A refusal at the first
    // step ends the command, so the script gets one error, not two.
    if (!RefusedAsOtherBrowser(Ctx, Params.value(0)))
        DoBrowserGoTo<Id>(Ctx, Params);
}

// Expands a list of ids into pairs of id and handler at compile time: HandlersOf<69, 81> is an
// array of two, 69 with DoObjCommand<69> and 81 with DoObjCommand<81>.
template <qint32... Ids> constexpr std::array<std::pair<qint32, ActionHandler>, sizeof...(Ids)> HandlersOf()
{
    return { std::pair<qint32, ActionHandler> { Ids, &DoObjCommand<Ids> }... };
}

// The commands forwarded as they are; another of this kind needs only its id in this list.
// BrowserGoTo, BrowserV2GoTo, BrowserV2PostMessage and BrowserV2PostJSON stay out, because an
// entry here would register the handler that skips their web-page checks.
const auto ObjCommandHandlers = HandlersOf<CMD_RefreshObject, CMD_BrowserBack, CMD_BrowserForward,
    CMD_BrowserHome, CMD_BrowserSearch, CMD_BrowserPrint, CMD_BrowserStop, CMD_BrowserFind, CMD_BrowserLoadFromStr,
    CMD_BrowserExport, CMD_BrowserExecScript, CMD_BrowserGetElement, CMD_BrowserSetElement,
    CMD_TimerStart, CMD_TimerStop, CMD_ListBoxGetItem,
    CMD_ListBoxAddItem, CMD_ListBoxDeleteItem, CMD_ListBoxChangeItem, CMD_ListBoxSize, CMD_ListBoxFindItem,
    CMD_ListBoxSort, CMD_ListBoxMoveItem, CMD_TrackBarSetMin, CMD_TrackBarSetMax, CMD_FocusObject,
    CMD_GetObjectHandle, CMD_ArticleJumpTo, CMD_PictureMagnify, CMD_ObjectToFront, CMD_ObjectToBack,
    CMD_FlashPlay, CMD_FlashStop, CMD_FlashRewind, CMD_FlashGotoFrame, CMD_FlashForward, CMD_FlashBack,
    CMD_FlashGetVar, CMD_FlashSetVar, CMD_FlashPause,
    CMD_BrowserV2Back, CMD_BrowserV2Forward, CMD_BrowserV2Refresh, CMD_BrowserV2Stop, CMD_BrowserV2ExecScript,
    CMD_BrowserV2GetURL, CMD_BrowserV2GetTitle, CMD_BrowserV2CanGoBack, CMD_BrowserV2CanGoForward,
    CMD_BrowserV2LoadFromStr, CMD_BrowserV2ClearCache,
    CMD_BrowserV2ClearCookies, CMD_BrowserV2SetDataFolder, CMD_BrowserV2GetDataFolder,
    CMD_ImageV2SetFile, CMD_ImageV2SetLayout, CMD_ImageV2SetOpacity, CMD_ImageV2SetScale, CMD_ImageV2SetCentered,
    CMD_ModernContainerScrollTo, CMD_ModernContainerScrollBy, CMD_ModernContainerEnsureVisible,
    CMD_ModernContainerGetPosition, CMD_ModernContainerSetContentSize, CMD_ModernTabsSelect, CMD_ModernTabsNext,
    CMD_ModernTabsPrevious, CMD_ModernTabsGetSelected, CMD_ModernTabsEnableTab, CMD_ModernTabsShowTab,
    CMD_ModernProgressSetValue, CMD_ModernProgressSetRange, CMD_ModernProgressGetValue, CMD_ModernCalendarSetDate,
    CMD_ModernCalendarGetDate, CMD_ModernCalendarSetRange, CMD_ModernFileDropClear, CMD_ModernFileDropGetFiles,
    CMD_ModernCalendarAddDays, CMD_ModernCalendarAddMonths, CMD_ModernCalendarAddYears>();

} // namespace

void InstallObjectCommands()
{
    SetBuiltinHandler(CMD_ShowObject, DoShowObject);
    SetBuiltinHandler(CMD_HideObject, DoHideObject);
    SetBuiltinHandler(CMD_DisableObject, DoDisableObject);
    SetBuiltinHandler(CMD_EnableObject, DoEnableObject);
    SetBuiltinHandler(CMD_GetObjectInfo, DoGetObjectInfo);
    SetBuiltinHandler(CMD_MoveObject, DoMoveObject);
    SetBuiltinHandler(CMD_SizeObject, DoSizeObject);
    SetBuiltinHandler(CMD_SetObjectFill, DoSetObjectFill);
    SetBuiltinHandler(CMD_SetObjectLine, DoSetObjectLine);
    SetBuiltinHandler(CMD_SetObjectFont, DoSetObjectFont);
    SetBuiltinHandler(CMD_SetObjectCaption, DoSetObjectCaption);
    SetBuiltinHandler(CMD_SetObjectFileName, DoSetObjectFileName);
    SetBuiltinHandler(CMD_MoveObjectAlongPath, DoMoveObjectAlongPath);
    SetBuiltinHandler(CMD_StopMovingObject, DoStopMovingObject);
    // The template argument must repeat the id being registered, since that argument is what the
    // dispatcher receives.
    SetBuiltinHandler(CMD_BrowserGoTo, DoBrowserGoTo<CMD_BrowserGoTo>);
    SetBuiltinHandler(CMD_BrowserV2GoTo, DoOwnBrowserGoTo<CMD_BrowserV2GoTo>);
    SetBuiltinHandler(CMD_BrowserV2PostMessage, DoOwnBrowserCommand<CMD_BrowserV2PostMessage>);
    SetBuiltinHandler(CMD_BrowserV2PostJSON, DoOwnBrowserCommand<CMD_BrowserV2PostJSON>);
    for (const auto& [id, handler] : ObjCommandHandlers)
        SetBuiltinHandler(id, handler);
}
