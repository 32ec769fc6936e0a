#include "script/ObjectCommands.h"

#include "objects/VelPicture.h"
#include "objects/VelShapes.h"
#include "script/ControlCommands.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "shell/RT_Main.h"

namespace {

void DoShowObject(TActionContext&, const QStringList& Params)
{
    if (WorkForm)
        WorkForm->ShowObject(Params.value(0), Params.value(1), Params.value(2), true);
}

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
    if (WorkForm)
        WorkForm->SetObjProp(PropType, Params.value(0), Params.value(1), Params.value(2), Params.value(3),
            Params.value(4), Params.value(5));
}

void DoSetObjectFill(TActionContext&, const QStringList& Params) { ObjProp(1, Params); }
void DoSetObjectLine(TActionContext&, const QStringList& Params) { ObjProp(2, Params); }
void DoSetObjectFont(TActionContext&, const QStringList& Params) { ObjProp(3, Params); }
void DoSetObjectCaption(TActionContext&, const QStringList& Params) { ObjProp(4, Params); }
void DoSetObjectFileName(TActionContext&, const QStringList& Params) { ObjProp(5, Params); }

void DoMoveObjectAlongPath(TActionContext&, const QStringList& Params)
{
    if (!WorkForm)
        return;
    const QString options = Params.value(3);
    const auto has = [&options](const char* Word) {
        return options.contains(QLatin1String(Word), Qt::CaseInsensitive);
    };
    const TPlayBackModes mode = has("Loop") ? PB_Loop : has("Wait") ? PB_Wait : PB_Normal;
    WorkForm->MoveObjPath(Params.value(0), Params.value(1), TextToInt(Params.value(2), 15), mode, has("Restore"),
        !has("LeftTop"), Params.value(4));
}

void DoStopMovingObject(TActionContext&, const QStringList& Params)
{
    if (ObjMoverHooks.Stop)
        ObjMoverHooks.Stop(Params.value(0));
}

// The per-class commands of the classes this build has; an object whose class does not list
// the command is left alone.
TVelloraObj* ClassCommandTarget(const QString& ObjName)
{
    TVelloraObj* obj = nullptr;
    int pgNum = -1;
    TVelloraBackground* bknd = nullptr;
    if (!WorkForm->FindObjByName(ObjName, obj, pgNum, bknd, true)) {
        WorkForm->BadObjectName(ObjName);
        return nullptr;
    }
    ClearLastErrorVar();
    return obj;
}

void DoRefreshObject(TActionContext&, const QStringList& Params)
{
    TVelloraObj* obj = WorkForm ? ClassCommandTarget(Params.value(0)) : nullptr;
    if (!obj || InputControlCommand(*obj, CMD_RefreshObject, QString(), QString()))
        return;
    if (auto* picture = qobject_cast<TVelloraPicture*>(obj)) {
        picture->LoadImage(true);
        picture->update();
    } else if (qobject_cast<TVelloraRect*>(obj)) {
        obj->repaint();
    } else {
        WorkForm->update();
    }
}

void DoPictureMagnify(TActionContext&, const QStringList& Params)
{
    TVelloraObj* obj = WorkForm ? ClassCommandTarget(Params.value(0)) : nullptr;
    if (auto* picture = qobject_cast<TVelloraPicture*>(obj))
        picture->SetZoomFactor(TextToInt(Params.value(1), 0));
}

void DoObjectToFront(TActionContext&, const QStringList& Params)
{
    TVelloraObj* obj = WorkForm ? ClassCommandTarget(Params.value(0)) : nullptr;
    if (TObjectOwner* owner = obj ? obj->Owner() : nullptr)
        owner->ObjectToFront(*obj);
}

void DoObjectToBack(TActionContext&, const QStringList& Params)
{
    TVelloraObj* obj = WorkForm ? ClassCommandTarget(Params.value(0)) : nullptr;
    TObjectOwner* owner = obj ? obj->Owner() : nullptr;
    if (!owner)
        return;
    owner->ObjectToBack(*obj);
    // The master page shown on the current page stays behind every page object.
    TVelloraBackground* current = WorkForm->ActiveParent;
    if (current && current->ShowMasterPage() && WorkForm->MasterParent)
        WorkForm->MasterParent->lower();
}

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
    SetBuiltinHandler(CMD_RefreshObject, DoRefreshObject);
    SetBuiltinHandler(CMD_PictureMagnify, DoPictureMagnify);
    SetBuiltinHandler(CMD_ObjectToFront, DoObjectToFront);
    SetBuiltinHandler(CMD_ObjectToBack, DoObjectToBack);
    SetBuiltinHandler(CMD_SetObjectFill, DoSetObjectFill);
    SetBuiltinHandler(CMD_SetObjectLine, DoSetObjectLine);
    SetBuiltinHandler(CMD_SetObjectFont, DoSetObjectFont);
    SetBuiltinHandler(CMD_SetObjectCaption, DoSetObjectCaption);
    SetBuiltinHandler(CMD_SetObjectFileName, DoSetObjectFileName);
    SetBuiltinHandler(CMD_MoveObjectAlongPath, DoMoveObjectAlongPath);
    SetBuiltinHandler(CMD_StopMovingObject, DoStopMovingObject);
    InstallControlCommands();
}
