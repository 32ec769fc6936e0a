#pragma once
// The main window as the host of the floors below the shell: what the page objects
// (TObjectHost), the windows (TWindowHost) and the command families (TCommandHost) ask of it,
// installed while the window lives.

#include "commands/CommandHost.h"
#include "objects/ObjectHost.h"
#include "windows/WindowHost.h"

class TWorkForm;

class TPlayerHosts final : public TObjectHost, public TWindowHost, public TCommandHost {
public:
    // Installs itself as the object, window and command host of the process.
    explicit TPlayerHosts(TWorkForm& Form);
    // Uninstalls itself when still installed.
    ~TPlayerHosts() override;

    // ---- TObjectHost ----
    void GotoPageContainingObj(const QString& ObjName) override;
    void ShowObject(const QString& ObjName, const QString& EffectName, const QString& EffectOptions,
        bool ShowIt) override;
    void RepositionObj(TVelloraObj* Obj, TVelloraBackground* Bknd, qint32 X, qint32 Y, qint32 W, qint32 H,
        bool Sizing, int PgNum) override;
    TVelloraObj* OpenWebPopup(int Width, int Height) override;
    void SetObjectWindowTitle(const TVelloraObj& Obj, const QString& Title, const QString& Name) override;
    void SetObjectWindowGeometry(const TVelloraObj& Obj, const QRect& Geometry) override;
    void CloseObjectWindow(const TVelloraObj& Obj) override;
    bool BeginTextFlowProgress(int Steps) override;
    void StepTextFlowProgress() override;
    void EndTextFlowProgress() override;
    bool AskPrintCopies(QWidget* Owner, int& Copies) override;
    QPrinter* PrinterToUse(QString& Error) override;

    // ---- TWindowHost ----
    TVLPageList* PageList() override;
    TVelloraBackground* CurrentSurface() override;
    TVelloraBackground* MasterSurface() override;
    void GotoPage(int PageNum, bool ExecutePageActions) override;
    QRect PageRect() override;
    QPoint PageOrigin() override;
    bool FindObjByName(const QString& ObjName, TVelloraObj*& Obj, int& PgNum, TVelloraBackground*& Bknd,
        bool SearchWindows) override;
    void BadObjectName(const QString& ObjName) override;
    TVelloraWindowStyles PubWindowStyle() override;
    bool FindSubroutine(const QString& SubName) override;
    bool HasHelp() override;
    void ShowPubHelp(const QString& JumpID) override;
    void ResetIdleCount() override;
    bool IdleEventsOk() override;
    void SetIdleEventsOk(bool Ok) override;
    bool TouchExit() override;
    int PrintCopies() override;

    // ---- TCommandHost ----
    TVelloraObj* FindObj(const QString& ObjName) override;
    void EnableObject(const QString& ObjName, bool EnableIt) override;
    QString GetObjInfo(const QString& ObjName, const QString& InfoType) override;
    void MoveObj(const QString& ObjName, qint32 X, qint32 Y) override;
    void SizeObj(const QString& ObjName, qint32 W, qint32 H) override;
    void SetObjProp(quint8 PropType, const QString& ObjName, const QStringList& Values) override;
    void MoveObjPath(const QString& ObjName, const QString& Path, qint32 Speed, TPlayBackModes Mode,
        bool RestoreObjPos, bool CenterOffset, const QString& Subroutine, quint8 Options) override;
    void ObjCommand(const QString& ObjName, qint32 ACommand, const QString& Param1, const QString& Param2) override;
    QStringList* PageHistory() override;
    void SetPageHistoryEnabled(bool Enabled) override;
    void SlideShowStart(const QString& Pages, const QString& Subroutine, int DelayMs, bool Loop,
        quint8 Options) override;
    void SlideShowStop() override;
    void SlideShowPause() override;
    void SetPageProp(quint8 PropType, int PgNum, const QStringList& Values) override;
    QString MessageBoxImage() override;
    TShortCutHandler ExchangeShortCutHandler(TShortCutHandler Handler) override;
    bool BypassPrinterDialog() override;
    void SetPrintCopies(int Copies) override;

private:
    TWorkForm& F;
};
