/*
 * Runs the printing commands of scripts. Page and picture commands first call AskPrintCopies and
 * print nothing if it returns false. The number of copies is not handed to the print functions
 * here but stored through CommandHost. Text files take another way: PrintTextFile receives the
 * bypass setting and no dialog step runs in this code.
 */
#include "commands/PrintCommands.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "script/ActionManager.h"
#include "script/Vars.h"
#include "commands/CommandHost.h"
#include "objects/VLPageList.h"
#include "script/ScriptHost.h"
#include "windows/Find.h"
#include "windows/PagePrint.h"
#include "windows/VelPrint.h"
#include "windows/WindowHost.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPrinter>

namespace {

constexpr qint32 CMD_PrintDataFile = 37;
constexpr qint32 CMD_PrintImageFile = 38;
constexpr qint32 CMD_PrintPage = 39;
constexpr qint32 CMD_PrintSetup = 40;
constexpr qint32 CMD_PrintTextFile = 41;
constexpr qint32 CMD_PrintImageFileWH = 133;
constexpr qint32 CMD_SetPrinterOrientation = 143;

void DoPrintPage(TActionContext& Ctx, const QStringList& Params)
{
    TVLPageList* pageList = WindowHost().PageList();
    if (!pageList || !AskPrintCopies(false))
        return;
    const bool final = TextEqualsNoCase(Params.value(1), QStringLiteral("Final"));
    const auto print = [final](int Page) {
        if (final)
            Page_PrintHiRez(Page);
        else
            Page_Print(Page);
    };
    const QString pages = Params.value(0);
    // No page given means the current one.
    if (pages.isEmpty() || TextEqualsNoCase(pages, QStringLiteral("Current"))) {
        print(pageList->PageIndex());
    } else if (TextEqualsNoCase(pages, QStringLiteral("All"))) {
        // Starts at 1 because page 0 is the master page.
        for (int i = 1; i < pageList->GetPageCount(); ++i)
            print(i);
    } else {
        QString name;
        // List positions count from 1, and the first empty name ends the list. Names are looked up
        // one at a time, so when the third is unknown the first two pages have already been
        // printed.
        for (int i = 1; GetListItem(pages, i, name) && !name.isEmpty(); ++i) {
            const int index = pageList->PageNameToIndex(name);
            // Only a negative index is refused; unlike the navigation commands, this one lets
            // index 0 through.
            if (index < 0) {
                Ctx.Fail(-6, name);
                return;
            }
            print(index);
        }
    }
}

void DoPrintImageFile(TActionContext&, const QStringList& Params)
{
    if (AskPrintCopies(false))
        PrintPictureFile(Params.value(0), DigitsToInt(Params.value(1)), 0, 0);
}

void DoPrintImageFileWH(TActionContext&, const QStringList& Params)
{
    // Here the width and height are given and the whole number that PrintImageFile uses is 0; that
    // command does the reverse.
    if (AskPrintCopies(false))
        PrintPictureFile(Params.value(0), 0, StrToFloatLenient(Params.value(1)), StrToFloatLenient(Params.value(2)));
}

// PrintDataFile is the same command under another id.
void DoPrintTextFile(TActionContext&, const QStringList& Params)
{
    PrintTextFile(Params.value(0), Params.value(1), Params.value(2), CommandHost().BypassPrinterDialog());
}

void DoPrintSetup(TActionContext&, const QStringList& Params)
{
    // The dialog is forced, so it appears even when the publication bypasses it for printing.
    SetVariable(Params.value(0), AskPrintCopies(true) ? QStringLiteral("True") : QStringLiteral("False"));
}

void DoSetPrinterOrientation(TActionContext&, const QStringList& Params)
{
    // Any word but Landscape, or none, gives portrait.
    Printer().setPageOrientation(TextEqualsNoCase(Params.value(0), QStringLiteral("Landscape"))
            ? QPageLayout::Landscape
            : QPageLayout::Portrait);
}

} // namespace

bool AskPrintCopies(bool ForceDialog)
{
    if (CommandHost().BypassPrinterDialog() && !ForceDialog)
        return true;
    // The dialog changes this through a reference. After a cancel it is dropped and the host keeps
    // its earlier number.
    int copies = 1;
    const bool confirmed = ShowPrintDialog(ScriptHost().MainWindow(), copies);
    if (confirmed)
        CommandHost().SetPrintCopies(copies);
    // Lets windows repaint after the dialog before printing starts; other waiting events are
    // handled here too.
    QCoreApplication::processEvents();
    return confirmed;
}

void InstallPrintCommands()
{
    SetBuiltinHandler(CMD_PrintDataFile, DoPrintTextFile);
    SetBuiltinHandler(CMD_PrintImageFile, DoPrintImageFile);
    SetBuiltinHandler(CMD_PrintPage, DoPrintPage);
    SetBuiltinHandler(CMD_PrintSetup, DoPrintSetup);
    SetBuiltinHandler(CMD_PrintTextFile, DoPrintTextFile);
    SetBuiltinHandler(CMD_PrintImageFileWH, DoPrintImageFileWH);
    SetBuiltinHandler(CMD_SetPrinterOrientation, DoSetPrinterOrientation);
}
