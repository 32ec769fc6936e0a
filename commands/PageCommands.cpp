/*
 * Carries out the page commands of scripts: navigation, the way back through the history, slide
 * shows and page properties. The navigation handlers work out a page number and give it to
 * ChangePage, which ignores it, postpones the change or has the host make it at once. The pages
 * are reached through the Host pointer, which means the main window unless SetPageHost has put in
 * another host. Page 0 is the master page, so the pages a script can go to run from 1 to
 * PageCount() - 1.
 */
#include "commands/PageCommands.h"

#include "base/Global.h"
#include "base/RuntimeMessages.h"
#include "script/ActionErrors.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "commands/CommandHost.h"
#include "objects/VLPageList.h"
#include "script/ScriptHost.h"
#include "windows/WindowHost.h"

namespace {

constexpr qint32 CMD_GotoPage = 17;
constexpr qint32 CMD_GotoFirstPage = 18;
constexpr qint32 CMD_GotoLastPage = 19;
constexpr qint32 CMD_GotoPrevPage = 20;
constexpr qint32 CMD_GotoNextPage = 21;
constexpr qint32 CMD_ReturnToPage = 43;
constexpr qint32 CMD_StartSlideShow = 161;
constexpr qint32 CMD_StopSlideShow = 162;
constexpr qint32 CMD_GotoPageNum = 193;
constexpr qint32 CMD_PauseSlideShow = 195;
constexpr qint32 CMD_SetPageBackground = 203;
constexpr qint32 CMD_SetPageEffect = 204;
constexpr qint32 CMD_ShowMasterPage = 205;
constexpr qint32 CMD_HideMasterPage = 206;

// The main window's pages.
class TMainWindowPages : public TPageHost {
public:
    // The page list can be null. Count and index are then 0 and a name gives -1, so the range
    // tests below refuse every target.
    int PageCount() override { return Pages() ? Pages()->GetPageCount() : 0; }
    int CurrentPage() override { return Pages() ? Pages()->PageIndex() : 0; }
    int PageNameToIndex(const QString& Name) override { return Pages() ? Pages()->PageNameToIndex(Name) : -1; }
    void GotoPage(int Page) override { WindowHost().GotoPage(Page, true); }
    void PostPageChange(int Page) override { PostRuntimeMessage(ScriptHost().MainWindow(), WM_GOTOPAGE, Page); }
    QStringList& History() override
    {
        // FNoHistory stands in when the main window has no history, so callers get a valid list
        // and need no null test.
        QStringList* history = CommandHost().PageHistory();
        return history ? *history : FNoHistory;
    }
    void SetHistoryEnabled(bool Enabled) override { CommandHost().SetPageHistoryEnabled(Enabled); }
    void SlideShowStart(const QString& Pages, int DelayMs, bool Loop, const QString& Subroutine,
        quint8 Options) override
    {
        // CommandHost takes the subroutine before the delay and the loop flag, so the arguments
        // change places here.
        CommandHost().SlideShowStart(Pages, Subroutine, DelayMs, Loop, Options);
    }
    void SlideShowStop() override { CommandHost().SlideShowStop(); }
    void SlideShowPause() override { CommandHost().SlideShowPause(); }
    void SetPageProp(int Kind, int Page, const QStringList& Params) override
    {
        CommandHost().SetPageProp(quint8(Kind), Page, Params);
    }

private:
    static TVLPageList* Pages() { return WindowHost().PageList(); }
    QStringList FNoHistory;
};

TMainWindowPages MainWindowPages;
// Never null: SetPageHost turns nullptr into MainWindowPages, and the handlers use the pointer
// without a test.
TPageHost* Host = &MainWindowPages;

// True when every line after the current one is blank, a comment or a label.
bool NothingFollows(const TActionEval& Run)
{
    // ActionCount is already past the line being run, so the scan starts at the next one. Blank
    // lines and lines that start with '.' or ':' are skipped; any other text counts as work still
    // to do, whatever its effect.
    for (qsizetype i = Run.ActionCount; i < Run.Actions.size(); ++i) {
        const QString line = Run.Actions[i].trimmed();
        if (!line.isEmpty() && !line.startsWith(u'.') && !line.startsWith(u':'))
            return false;
    }
    return true;
}

// The page P1 names, or script error -6.
bool NamedPage(TActionContext& Ctx, const QString& Name, int& Page)
{
    // An unknown name gives -1 and the master page 0, and both fail the same test. With a
    // PageCount() of 5, pages 1 to 4 pass. Page is written even on failure, so callers may use it
    // only after true.
    Page = Host->PageNameToIndex(Name);
    if (Page > 0 && Page < Host->PageCount())
        return true;
    Ctx.Fail(-6, Name);
    return false;
}

void DoGotoPage(TActionContext& Ctx, const QStringList& Params)
{
    int page = 0;
    if (NamedPage(Ctx, Params.value(0), page))
        ChangePage(Ctx, page);
}

void DoGotoPageNum(TActionContext& Ctx, const QStringList& Params)
{
    // The fallback 0 lies outside the valid range, so a missing number ends in error -6 like a
    // page that does not exist.
    const int page = TextToInt(Params.value(0), 0);
    if (page > 0 && page < Host->PageCount())
        ChangePage(Ctx, page);
    else
        Ctx.Fail(-6, Params.value(0));
}

void DoGotoFirstPage(TActionContext& Ctx, const QStringList&) { ChangePage(Ctx, 1); }
void DoGotoLastPage(TActionContext& Ctx, const QStringList&) { ChangePage(Ctx, Host->PageCount() - 1); }
// Going back from page 1 asks for page 0, and going on from the last page asks for PageCount().
// ChangePage ignores both without an error, so neither handler tests the range.
void DoGotoPrevPage(TActionContext& Ctx, const QStringList&) { ChangePage(Ctx, Host->CurrentPage() - 1); }
void DoGotoNextPage(TActionContext& Ctx, const QStringList&) { ChangePage(Ctx, Host->CurrentPage() + 1); }

// Goes back to the last page of the history; the entry goes only when the change happened.
void DoReturnToPage(TActionContext& Ctx, const QStringList&)
{
    if (Host->History().isEmpty())
        return;
    // Recording is off during the change so that going back does not itself become a history
    // entry.
    Host->SetHistoryEnabled(false);
    // A copy, not a reference, because scripts run by the change may alter the list. Text that is
    // no number becomes page 0, which ChangePage ignores.
    const QString last = Host->History().last();
    const int page = last.toInt();
    try {
        ChangePage(Ctx, page);
    } catch (...) {
        // Recording must be switched on again even when the change throws, or later page changes
        // would go unrecorded.
        Host->SetHistoryEnabled(true);
        throw;
    }
    // The entry goes only if the host now shows that page and the entry is still the last. With
    // history 2, 5, arriving at page 5 leaves 2; if page 5's enter script moves on to page 3, both
    // entries stay.
    QStringList& history = Host->History();
    if (Host->CurrentPage() == page && !history.isEmpty() && history.last() == last)
        history.removeLast();
    Host->SetHistoryEnabled(true);
}

void DoStartSlideShow(TActionContext& Ctx, const QStringList& Params)
{
    // A missing delay means 2000 ms, and shorter ones are raised to 100 ms: "50" runs at 100.
    int delay = TextToInt(Params.value(1), 2000);
    delay = std::max(delay, 100);
    Host->SlideShowStart(Params.value(0), delay, TextEqualsNoCase(Params.value(2), QStringLiteral("Loop")),
        Params.value(3), quint8(Ctx.Options & AEO_FromWebPage));
}

void DoStopSlideShow(TActionContext&, const QStringList&) { Host->SlideShowStop(); }
void DoPauseSlideShow(TActionContext&, const QStringList&) { Host->SlideShowPause(); }

void PageProp(TActionContext& Ctx, int Kind, const QStringList& Params)
{
    int page = 0;
    // On failure NamedPage has already reported the error. The host gets the page as a number and
    // the list without its name.
    if (NamedPage(Ctx, Params.value(0), page))
        Host->SetPageProp(Kind, page, Params.mid(1));
}

void DoSetPageBackground(TActionContext& Ctx, const QStringList& Params) { PageProp(Ctx, 1, Params); }
void DoShowMasterPage(TActionContext& Ctx, const QStringList& Params) { PageProp(Ctx, 2, Params); }
void DoHideMasterPage(TActionContext& Ctx, const QStringList& Params) { PageProp(Ctx, 3, Params); }
void DoSetPageEffect(TActionContext& Ctx, const QStringList& Params) { PageProp(Ctx, 4, Params); }

} // namespace

TPageHost& PageHost()
{
    return *Host;
}

void SetPageHost(TPageHost* NewHost)
{
    Host = NewHost ? NewHost : &MainWindowPages;
}

void ChangePage(TActionContext& Ctx, int Page)
{
    // A running script is required: Ctx.Eval must not be null.
    TActionEval& Run = *Ctx.Eval;
    // Asking for the page already shown is no error, and its exit and enter scripts do not run
    // again.
    if (Page == Host->CurrentPage() || Page <= 0 || Page >= Host->PageCount())
        return;
    // Both conditions are needed. An enter script with work left changes the page at once, and its
    // remaining lines run afterwards.
    if (Run.FSourceScriptID == SRC_PageEnter && NothingFollows(Run)) {
        // The rest of the enter script runs without letting events in, so the change
        // comes only after it has ended.
        ++Run.LocalSuspends;
        AddSuspend(1);
        Host->PostPageChange(Page);
        return;
    }
    // A change made in the middle of a script runs the new page's scripts inside it: bounded
    // like subroutines, so pages that keep changing each other cannot exhaust the stack.
    if (ScriptRunDepth() >= MaxScriptRunDepth) {
        // The deferred path above needs no such limit, because a posted change adds no nesting to
        // this script.
        Ctx.Fail(ScriptErrorTooDeep);
        return;
    }
    Host->GotoPage(Page);
}

void InstallPageCommands()
{
    SetBuiltinHandler(CMD_GotoPage, DoGotoPage);
    SetBuiltinHandler(CMD_GotoPageNum, DoGotoPageNum);
    SetBuiltinHandler(CMD_GotoFirstPage, DoGotoFirstPage);
    SetBuiltinHandler(CMD_GotoLastPage, DoGotoLastPage);
    SetBuiltinHandler(CMD_GotoPrevPage, DoGotoPrevPage);
    SetBuiltinHandler(CMD_GotoNextPage, DoGotoNextPage);
    SetBuiltinHandler(CMD_ReturnToPage, DoReturnToPage);
    SetBuiltinHandler(CMD_StartSlideShow, DoStartSlideShow);
    SetBuiltinHandler(CMD_StopSlideShow, DoStopSlideShow);
    SetBuiltinHandler(CMD_PauseSlideShow, DoPauseSlideShow);
    SetBuiltinHandler(CMD_SetPageBackground, DoSetPageBackground);
    SetBuiltinHandler(CMD_SetPageEffect, DoSetPageEffect);
    SetBuiltinHandler(CMD_ShowMasterPage, DoShowMasterPage);
    SetBuiltinHandler(CMD_HideMasterPage, DoHideMasterPage);
}
