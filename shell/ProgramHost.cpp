// What the program runner asks of the main window.

#include "windows/AppUtils.h"

#include "shell/RT_Main.h"

#include <QFileInfo>
#include <QGuiApplication>

TVelloraObj* ProgramHostObject(const QString& Name)
{
    TVelloraObj* obj = nullptr;
    int page = -1;
    TVelloraBackground* surface = nullptr;
    if (!WorkForm || !WorkForm->FindObjByName(Name, obj, page, surface, true))
        return nullptr;
    return obj;
}

void ReportBadProgramObject(const QString& Name)
{
    if (WorkForm)
        WorkForm->BadObjectName(Name);
}

void PostProgramCloseSubroutine(const QString& Label)
{
    PostMainWindowAction(Label, SRC_Subroutine, 0);
}

void SetProgramWaitState(bool Waiting)
{
    if (Waiting)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    if (WorkForm && WorkForm->PageList)
        WorkForm->PageList->setEnabled(!Waiting);
}

bool CurrentDirSetByScript()
{
    return WorkForm && WorkForm->CurrentDirSetManually;
}

QStringList ProgramSearchFolders()
{
    if (!WorkForm)
        return {};
    return { QFileInfo(WorkForm->EXEName).absolutePath(), WorkForm->ExtractedFileDir };
}
