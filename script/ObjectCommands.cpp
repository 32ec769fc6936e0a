/*
 * Carries out the script commands that act on an object given by name. InstallObjectCommands ties
 * each command id to a handler, which reads its parameters by position, converts numbers and mode
 * words, and passes them on. The common commands go straight to the main window, WorkForm, while
 * the per-class ones go through ClassCommand, which finds the object and runs a lambda on it.
 * Params.value yields an empty text for an index past the end, so handlers do not check the
 * parameter count. Without a WorkForm these commands do nothing.
 */
#include "script/ObjectCommands.h"

#include "base/VelWin.h"
#include "objects/VelArticles.h"
#include "objects/VelPicture.h"
#include "objects/VelPolygon.h"
#include "objects/VelRichText.h"
#include "objects/VelShapes.h"
#include "objects/VelText.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/ControlCommands.h"
#include "script/MediaCommands.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "shell/RT_Main.h"

#include <functional>

namespace {

void DoShowObject(TActionContext&, const QStringList& Params)
{
    if (WorkForm)
        WorkForm->ShowObject(Params.value(0), Params.value(1), Params.value(2), true);
}

// Shares WorkForm->ShowObject with DoShowObject; the last argument alone tells hiding from
// showing.
void DoHideObject(TActionContext&, const QStringList& Params)
{
    if (WorkForm)
        WorkForm->ShowObject(Params.value(0), Params.value(1), Params.value(2), false);
}

void DoDisableObject(TActionContext&, const QStringList& Params)
{
    if (WorkForm)
        WorkForm->EnableObject(Params.value(0), false);
}

void DoEnableObject(TActionContext&, const QStringList& Params)
{
    if (WorkForm)
        WorkForm->EnableObject(Params.value(0), true);
}

// The third parameter names the variable that receives the answer. It is not written when there is
// no main window.
void DoGetObjectInfo(TActionContext&, const QStringList& Params)
{
    if (WorkForm)
        SetVariable(Params.value(2), WorkForm->GetObjInfo(Params.value(0), Params.value(1)));
}

void DoMoveObject(TActionContext&, const QStringList& Params)
{
    if (WorkForm)
        WorkForm->MoveObj(Params.value(0), TextToInt(Params.value(1), 0), TextToInt(Params.value(2), 0));
}

void DoSizeObject(TActionContext&, const QStringList& Params)
{
    if (WorkForm)
        WorkForm->SizeObj(Params.value(0), TextToInt(Params.value(1), 0), TextToInt(Params.value(2), 0));
}

// P2 onwards are Value1 to Value5; parameters the command does not have are empty.
void ObjProp(quint8 PropType, const QStringList& Params)
{
    // PropType tells SetObjProp which property set the five values belong to. A command with a
    // name and one value sends that value as Value1 and empty texts for the other four.
    if (WorkForm)
        WorkForm->SetObjProp(PropType, Params.value(0), Params.value(1), Params.value(2), Params.value(3),
            Params.value(4), Params.value(5));
}

// The number must match the command: 1 fill, 2 line, 3 font, 4 caption, 5 file name.
void DoSetObjectFill(TActionContext&, const QStringList& Params) { ObjProp(1, Params); }
void DoSetObjectLine(TActionContext&, const QStringList& Params) { ObjProp(2, Params); }
void DoSetObjectFont(TActionContext&, const QStringList& Params) { ObjProp(3, Params); }
void DoSetObjectCaption(TActionContext&, const QStringList& Params) { ObjProp(4, Params); }
void DoSetObjectFileName(TActionContext&, const QStringList& Params) { ObjProp(5, Params); }

void DoMoveObjectAlongPath(TActionContext& Ctx, const QStringList& Params)
{
    if (!WorkForm)
        return;
    // The fourth parameter is free text holding option words; each word is looked for anywhere in
    // it, case ignored, so order and separators do not matter.
    const QString options = Params.value(3);
    const auto has = [&options](const char* Word) {
        return options.contains(QLatin1String(Word), Qt::CaseInsensitive);
    };
    // Loop is tested first and wins: "Wait Loop" and "loop" both give PB_Loop, "Wait" gives
    // PB_Wait, and a text with neither word gives PB_Normal.
    const TPlayBackModes mode = has("Loop") ? PB_Loop : has("Wait") ? PB_Wait : PB_Normal;
    // Restore and LeftTop are independent of the mode. LeftTop is passed negated, so the flag is
    // true when the word is absent. From the options of the running script only the
    // AEO_FromWebPage bit goes along.
    WorkForm->MoveObjPath(Params.value(0), Params.value(1), TextToInt(Params.value(2), 15), mode, has("Restore"),
        !has("LeftTop"), Params.value(4), quint8(Ctx.Options & AEO_FromWebPage));
}

void DoStopMovingObject(TActionContext&, const QStringList& Params)
{
    // The stop function is a hook that may be unset; the command then has no effect.
    if (ObjMoverHooks.Stop)
        ObjMoverHooks.Stop(Params.value(0));
}

// The per-class commands of the classes this build has; an object whose class does not list
// the command is left alone. Whatever fails inside the command is swallowed: no error is
// reported and LastError stays clear.
void ClassCommand(const QString& ObjName, const std::function<void(TVelloraObj&, int PgNum)>& Command)
{
    if (!WorkForm)
        return;
    // FindObjByName fills these in. The page number reaches the command, where a negative one
    // stands for an object in a floating window.
    TVelloraObj* obj = nullptr;
    int pgNum = -1;
    TVelloraBackground* bknd = nullptr;
    if (!WorkForm->FindObjByName(ObjName, obj, pgNum, bknd, true)) {
        // An unknown name is the one failure that gets reported, and the return keeps the clearing
        // below from wiping that report.
        WorkForm->BadObjectName(ObjName);
        return;
    }
    // Cleared only once the object is found, so the command starts without an older error.
    ClearLastErrorVar();
    try {
        Command(*obj, pgNum);
    } catch (...) {
    }
    // Reached after an exception too, as the handler above falls through. It removes any error
    // text the command set on its way; changes made before the exception stay.
    ClearLastErrorVar();
}

// Runs inside ClassCommand. Input controls and media objects get the first chance, and a true
// answer ends the refresh.
void RefreshObject(TVelloraObj& Obj)
{
    if (InputControlCommand(Obj, CMD_RefreshObject, QString(), QString())
        || MediaObjectCommand(Obj, CMD_RefreshObject, QString()))
        return;
    // The first matching cast wins, so a class derived from another one tested here has to stand
    // before its base. A class that matches none falls to the last branch, which repaints the
    // whole main window.
    if (auto* picture = qobject_cast<TVelloraPicture*>(&Obj)) {
        picture->LoadImage(true);
        picture->update();
    } else if (auto* article = qobject_cast<TBaseArticle*>(&Obj)) {
        article->RefreshTextFile(true);
    } else if (auto* text = qobject_cast<TVelloraText*>(&Obj)) {
        text->RefreshText();
    } else if (auto* polygon = qobject_cast<TVelloraPolygon*>(&Obj)) {
        polygon->LoadImage(true);
    } else if (qobject_cast<TVelloraRect*>(&Obj)) {
        Obj.repaint();
    } else {
        WorkForm->update();
    }
}

void DoRefreshObject(TActionContext&, const QStringList& Params)
{
    ClassCommand(Params.value(0), [](TVelloraObj& Obj, int) { RefreshObject(Obj); });
}

// Tests the tab bit of the focus policy: Qt::StrongFocus (11) contains Qt::TabFocus (1) and
// passes, Qt::ClickFocus (2) does not.
bool TabStop(const QWidget& Control) { return (Control.focusPolicy() & Qt::TabFocus) != 0; }

void DoFocusObject(TActionContext&, const QStringList& Params)
{
    ClassCommand(Params.value(0), [](TVelloraObj& Obj, int PgNum) {
        // A floating window's object: that window becomes the active one; a page object's
        // focus lies in the main window.
        if (PgNum < 0)
            Obj.window()->activateWindow();
        else
            WorkForm->setFocus(Qt::OtherFocusReason);
        // Comes after the window switch above, so that switch happens even when one of these two
        // takes the command over.
        if (InputControlCommand(Obj, CMD_FocusObject, QString(), QString())
            || MediaObjectCommand(Obj, CMD_FocusObject, QString()))
            return;
        if (auto* picture = qobject_cast<TVelloraPicture*>(&Obj)) {
            // A picture takes focus through its scroll box, which may be null and is therefore
            // checked before TabStop dereferences it.
            if (picture->IsVisible() && picture->ScrollBox() && TabStop(*picture->ScrollBox()))
                FocusObjectControl(picture->ScrollBox());
        } else if (qobject_cast<TVelloraRect*>(&Obj)) {
            // The hosted window, the rectangle's first child window.
            if (Obj.IsVisible() && TabStop(Obj))
                FocusObjectControl(Obj.findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        } else if (auto* article = qobject_cast<TVelloraArticle*>(&Obj)) {
            // Focus goes to the article's inner view, without a tab stop test.
            if (article->VisibleState())
                FocusObjectControl(article->Article());
        } else if (!qobject_cast<TBaseArticle*>(&Obj) && Obj.VisibleState() && TabStop(Obj)) {
            // Other objects take focus themselves. Kinds of TBaseArticle that are not
            // TVelloraArticle are excluded by the condition and get none.
            FocusObjectControl(&Obj);
        }
    });
}

void DoGetObjectHandle(TActionContext&, const QStringList& Params)
{
    // Captured by reference below, which works because ClassCommand runs the lambda before it
    // returns. For an unknown object name the lambda never runs and this handler does not set the
    // variable.
    const QString target = Params.value(1);
    ClassCommand(Params.value(0), [&target](TVelloraObj& Obj, int) {
        if (InputControlCommand(Obj, CMD_GetObjectHandle, target, QString())
            || MediaObjectCommand(Obj, CMD_GetObjectHandle, target))
            return;
        // An article's window is its view, which exists only while its page is shown.
        if (const auto* article = qobject_cast<const TBaseArticle*>(&Obj)) {
            SetVariable(target, QString::number(SyntheticWindowHandle(article->Article())));
        } else {
            // The handle is stored as decimal text.
            SetVariable(target, QString::number(SyntheticWindowHandle(&Obj)));
        }
    });
}

void DoArticleJumpTo(TActionContext&, const QStringList& Params)
{
    const QString bookmark = Params.value(1);
    ClassCommand(Params.value(0), [&bookmark](TVelloraObj& Obj, int PgNum) {
        auto* article = qobject_cast<TBaseArticle*>(&Obj);
        if (!article)
            return;
        // Only a TVelloraArticle on a numbered page that is not the current one changes the page:
        // with page 1 shown, an article on page 3 leads to Page_Goto(3). A floating window's
        // article has a negative number and leaves the page alone.
        if (qobject_cast<TVelloraArticle*>(article) && PgNum > 0 && PgNum != WorkForm->PageList->PageIndex())
            WorkForm->Page_Goto(PgNum, true);
        // Must follow the page change, since the article's view exists only while its page is
        // shown.
        article->DisplayBookmark(bookmark);
    });
}

void DoPictureMagnify(TActionContext&, const QStringList& Params)
{
    const qint32 zoom = TextToInt(Params.value(1), 0);
    ClassCommand(Params.value(0), [zoom](TVelloraObj& Obj, int) {
        // Objects that are not pictures are passed over without an error.
        if (auto* picture = qobject_cast<TVelloraPicture*>(&Obj))
            picture->SetZoomFactor(zoom);
    });
}

void DoObjectToFront(TActionContext&, const QStringList& Params)
{
    ClassCommand(Params.value(0), [](TVelloraObj& Obj, int) {
        // Stacking order belongs to the owner, so an object without one is left as it is.
        if (TObjectOwner* owner = Obj.Owner())
            owner->ObjectToFront(Obj);
    });
}

void DoObjectToBack(TActionContext&, const QStringList& Params)
{
    ClassCommand(Params.value(0), [](TVelloraObj& Obj, int) {
        TObjectOwner* owner = Obj.Owner();
        if (!owner)
            return;
        // Has to come before the master page is lowered; in the reverse order the object would end
        // up beneath the master page.
        owner->ObjectToBack(Obj);
        // The master page shown on the current page stays behind every page object.
        TVelloraBackground* current = WorkForm->ActiveParent;
        if (current && current->ShowMasterPage() && WorkForm->MasterParent)
            WorkForm->MasterParent->lower();
    });
}

} // namespace

// All handlers have the same signature, so a handler paired with the wrong id still compiles;
// check both names when adding a line.
void InstallObjectCommands()
{
    SetBuiltinHandler(CMD_ShowObject, DoShowObject);
    SetBuiltinHandler(CMD_HideObject, DoHideObject);
    SetBuiltinHandler(CMD_DisableObject, DoDisableObject);
    SetBuiltinHandler(CMD_EnableObject, DoEnableObject);
    SetBuiltinHandler(CMD_GetObjectInfo, DoGetObjectInfo);
    SetBuiltinHandler(CMD_MoveObject, DoMoveObject);
    SetBuiltinHandler(CMD_SizeObject, DoSizeObject);
    SetBuiltinHandler(CMD_RefreshObject, DoRefreshObject);
    SetBuiltinHandler(CMD_FocusObject, DoFocusObject);
    SetBuiltinHandler(CMD_GetObjectHandle, DoGetObjectHandle);
    SetBuiltinHandler(CMD_PictureMagnify, DoPictureMagnify);
    SetBuiltinHandler(CMD_ArticleJumpTo, DoArticleJumpTo);
    SetBuiltinHandler(CMD_ObjectToFront, DoObjectToFront);
    SetBuiltinHandler(CMD_ObjectToBack, DoObjectToBack);
    SetBuiltinHandler(CMD_SetObjectFill, DoSetObjectFill);
    SetBuiltinHandler(CMD_SetObjectLine, DoSetObjectLine);
    SetBuiltinHandler(CMD_SetObjectFont, DoSetObjectFont);
    SetBuiltinHandler(CMD_SetObjectCaption, DoSetObjectCaption);
    SetBuiltinHandler(CMD_SetObjectFileName, DoSetObjectFileName);
    SetBuiltinHandler(CMD_MoveObjectAlongPath, DoMoveObjectAlongPath);
    SetBuiltinHandler(CMD_StopMovingObject, DoStopMovingObject);
    // Installs the control commands as well, so a caller needs only this one function for both
    // sets.
    InstallControlCommands();
}
