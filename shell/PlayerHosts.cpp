#include "shell/PlayerHosts.h"

#include "objects/VelloraObjects.h"
#include "shell/RT_Main.h"
#include "objects/VelloraProgressBar.h"
#include "windows/RT_Splash.h"
#include "windows/VelPrint.h"
#include "windows/WindowManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

// The floating window Obj is lent to; nullptr for an object on a page.
TFloatingWindowForm* WindowOf(const TVelloraObj& Obj)
{
    return qobject_cast<TFloatingWindowForm*>(Obj.parentWidget());
}

} // namespace

TPlayerHosts::TPlayerHosts(TWorkForm& Form)
    : F(Form)
{
    SetObjectHost(this);
    SetWindowHost(this);
    SetCommandHost(this);
}

TPlayerHosts::~TPlayerHosts()
{
    if (&ObjectHost() == this)
        SetObjectHost(nullptr);
    if (&WindowHost() == this)
        SetWindowHost(nullptr);
    if (&CommandHost() == this)
        SetCommandHost(nullptr);
}

// ---- TObjectHost ----

void TPlayerHosts::GotoPageContainingObj(const QString& ObjName)
{
    F.GotoPageContainingObj(ObjName);
}

void TPlayerHosts::ShowObject(const QString& ObjName, const QString& EffectName, const QString& EffectOptions,
    bool ShowIt)
{
    F.ShowObject(ObjName, EffectName, EffectOptions, ShowIt);
}

void TPlayerHosts::RepositionObj(TVelloraObj* Obj, TVelloraBackground* Bknd, qint32 X, qint32 Y, qint32 W,
    qint32 H, bool Sizing, int PgNum)
{
    F.RepositionObj(Obj, Bknd, X, Y, W, H, Sizing, PgNum);
}

TVelloraObj* TPlayerHosts::OpenWebPopup(int Width, int Height)
{
    TFloatingWindowForm* form
        = OpenFloatingWindow(QString(), QString(), -1, -1, Width, Height, 0, fbsSizeable, wdWeb);
    if (!form)
        return nullptr;
    // The page's requested geometry arrives once the new page is adopted; show after it.
    QPointer<TFloatingWindowForm> guard(form);
    QTimer::singleShot(0, form, [guard] {
        if (guard && !guard->IsClosing)
            guard->show();
    });
    return form->FObj.data();
}

void TPlayerHosts::SetObjectWindowTitle(const TVelloraObj& Obj, const QString& Title, const QString& Name)
{
    if (TFloatingWindowForm* form = WindowOf(Obj)) {
        form->setWindowTitle(Title);
        form->FName = Name;
    }
}

void TPlayerHosts::SetObjectWindowGeometry(const TVelloraObj& Obj, const QRect& Geometry)
{
    if (TFloatingWindowForm* form = WindowOf(Obj)) {
        form->move(Geometry.topLeft());
        form->resize(Geometry.size());
    }
}

void TPlayerHosts::CloseObjectWindow(const TVelloraObj& Obj)
{
    if (TFloatingWindowForm* form = WindowOf(Obj))
        form->BrowserCloseQuery();
}

bool TPlayerHosts::BeginTextFlowProgress(int Steps)
{
    if (SplashScreenForm)
        return false;
    ShowSplash(false, true, true);
    SetSplashProgressMax(Steps);
    SetSplashProgress(0);
    return true;
}

void TPlayerHosts::StepTextFlowProgress()
{
    if (SplashScreenForm && SplashScreenForm->ProgressBar())
        SetSplashProgress(SplashScreenForm->ProgressBar()->Position() + 1);
    QCoreApplication::processEvents();
}

void TPlayerHosts::EndTextFlowProgress()
{
    CloseSplash();
}

bool TPlayerHosts::AskPrintCopies(QWidget* Owner, int& Copies)
{
    return ShowPrintDialog(Owner, Copies);
}

QPrinter* TPlayerHosts::PrinterToUse(QString& Error)
{
    if (PrinterAvailable())
        return &Printer();
    Error = NoPrinterText();
    return nullptr;
}

// ---- TWindowHost ----

TVLPageList* TPlayerHosts::PageList()
{
    return F.PageList;
}

TVelloraBackground* TPlayerHosts::CurrentSurface()
{
    return F.ActiveParent;
}

TVelloraBackground* TPlayerHosts::MasterSurface()
{
    return F.MasterParent;
}

void TPlayerHosts::GotoPage(int PageNum, bool ExecutePageActions)
{
    F.Page_Goto(PageNum, ExecutePageActions);
}

QRect TPlayerHosts::PageRect()
{
    return F.PageRect;
}

QPoint TPlayerHosts::PageOrigin()
{
    return F.PageOrigin();
}

bool TPlayerHosts::FindObjByName(const QString& ObjName, TVelloraObj*& Obj, int& PgNum, TVelloraBackground*& Bknd,
    bool SearchWindows)
{
    return F.FindObjByName(ObjName, Obj, PgNum, Bknd, SearchWindows);
}

void TPlayerHosts::BadObjectName(const QString& ObjName)
{
    F.BadObjectName(ObjName);
}

TVelloraWindowStyles TPlayerHosts::PubWindowStyle()
{
    return F.PubWindowStyle;
}

bool TPlayerHosts::FindSubroutine(const QString& SubName)
{
    return F.FindSubroutine(SubName);
}

bool TPlayerHosts::HasHelp()
{
    return !F.PubHelpFile.isEmpty();
}

void TPlayerHosts::ShowPubHelp(const QString& JumpID)
{
    F.ShowPubHelp(JumpID);
}

void TPlayerHosts::ResetIdleCount()
{
    F.ResetIdleCount();
}

bool TPlayerHosts::IdleEventsOk()
{
    return F.IdleEventsOk;
}

void TPlayerHosts::SetIdleEventsOk(bool Ok)
{
    F.IdleEventsOk = Ok;
}

bool TPlayerHosts::TouchExit()
{
    return F.TouchExit.Active;
}

int TPlayerHosts::PrintCopies()
{
    return F.PrintCopies;
}

// ---- TCommandHost ----

TVelloraObj* TPlayerHosts::FindObj(const QString& ObjName)
{
    return F.FindObj(ObjName);
}

void TPlayerHosts::EnableObject(const QString& ObjName, bool EnableIt)
{
    F.EnableObject(ObjName, EnableIt);
}

QString TPlayerHosts::GetObjInfo(const QString& ObjName, const QString& InfoType)
{
    return F.GetObjInfo(ObjName, InfoType);
}

void TPlayerHosts::MoveObj(const QString& ObjName, qint32 X, qint32 Y)
{
    F.MoveObj(ObjName, X, Y);
}

void TPlayerHosts::SizeObj(const QString& ObjName, qint32 W, qint32 H)
{
    F.SizeObj(ObjName, W, H);
}

void TPlayerHosts::SetObjProp(quint8 PropType, const QString& ObjName, const QStringList& Values)
{
    F.SetObjProp(PropType, ObjName, Values.value(0), Values.value(1), Values.value(2), Values.value(3),
        Values.value(4));
}

void TPlayerHosts::MoveObjPath(const QString& ObjName, const QString& Path, qint32 Speed, TPlayBackModes Mode,
    bool RestoreObjPos, bool CenterOffset, const QString& Subroutine, quint8 Options)
{
    F.MoveObjPath(ObjName, Path, Speed, Mode, RestoreObjPos, CenterOffset, Subroutine, Options);
}

void TPlayerHosts::ObjCommand(const QString& ObjName, qint32 ACommand, const QString& Param1,
    const QString& Param2)
{
    F.Obj_Command(ObjName, ACommand, Param1, Param2);
}

QStringList* TPlayerHosts::PageHistory()
{
    return &F.PageHistory.Items;
}

void TPlayerHosts::SetPageHistoryEnabled(bool Enabled)
{
    F.PageHistory.Enabled = Enabled;
}

void TPlayerHosts::SlideShowStart(const QString& Pages, const QString& Subroutine, int DelayMs, bool Loop,
    quint8 Options)
{
    F.SlideShow_Start(Pages, Subroutine, DelayMs, Loop, Options);
}

void TPlayerHosts::SlideShowStop()
{
    F.SlideShow_Stop();
}

void TPlayerHosts::SlideShowPause()
{
    F.SlideShow_Pause();
}

void TPlayerHosts::SetPageProp(quint8 PropType, int PgNum, const QStringList& Values)
{
    F.SetPageProp(PropType, PgNum, Values.value(0), Values.value(1), Values.value(2), Values.value(3),
        Values.value(4));
}

QString TPlayerHosts::MessageBoxImage()
{
    return F.MessageBoxImageFileName;
}

TCommandHost::TShortCutHandler TPlayerHosts::ExchangeShortCutHandler(TShortCutHandler Handler)
{
    return std::exchange(F.OnShortCut, std::move(Handler));
}

bool TPlayerHosts::BypassPrinterDialog()
{
    return F.BypassPrinterDialog;
}

void TPlayerHosts::SetPrintCopies(int Copies)
{
    F.PrintCopies = Copies;
}
