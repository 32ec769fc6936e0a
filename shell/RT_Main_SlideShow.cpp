// The main window's small services: the slide show, the publication's help file, the list of
// subroutine labels and the list of page names.

#include "shell/RT_Main.h"

#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/Vars.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <exception>

std::function<bool(const QUrl& Url)> OpenHelpUrlHook = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };

namespace {

// Counts the shows started, so that code which changed pages can tell whether the show it
// advanced still exists: a page script may stop it or start another one meanwhile (a new
// record may even get the freed one's address).
quint64 ShowSerial = 0;

// The lines of a "|" list, as a string list takes a text: a separator at the very end adds
// no empty name.
QStringList PageNameLines(const QString& Pages)
{
    if (Pages.isEmpty())
        return {};
    QStringList lines = ReplaceAllText(Pages, QStringLiteral("|"), QStringLiteral("\r")).split(u'\r');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

void TWorkForm::SlideShow_Start(const QString& APages, const QString& ASubroutine, int ADelay, bool ALoop,
    quint8 AOptions)
{
    connect(SlideshowTimer, &QTimer::timeout, this, &TWorkForm::SlideshowTimerTimer, Qt::UniqueConnection);
    SlideShow_Stop();
    bool started = false;
    try {
        SlideShowData = new TSlideShowRec;
        const quint64 serial = ++ShowSerial;
        SlideShowData->Loop = ALoop;
        SlideShowData->Subroutine = ASubroutine;
        SlideShowData->Options = AOptions;
        SlideshowTimer->setInterval(ADelay);
        if (TextEqualsNoCase(APages, QStringLiteral("All")))
            Page_CreateList(SlideShowData->Pages);
        else
            SlideShowData->Pages = PageNameLines(APages);
        started = SlideShow_Advance(0);
        // The first page's scripts may have stopped this show or started another one.
        if (!SlideShowData || ShowSerial != serial)
            return;
        if (started) {
            SlideShowData->Running = true;
            SlideshowTimer->start();
        }
    } catch (const std::exception& E) {
        SetLastErrorVar(QString::fromUtf8(E.what()));
        started = false;
    }
    if (!started)
        SlideShow_Stop();
}

bool TWorkForm::SlideShow_Advance(int Index)
{
    if (!SlideShowData)
        return false;
    const QString name = SlideShowData->Pages.value(Index);
    const int page = PageList->PageNameToIndex(name);
    if (page <= 0) {
        SetLastErrorVar(u'"' + name + QStringLiteral("\"\r") + LoadNumberedText(246));
        return false;
    }
    if (page != PageList->PageIndex())
        Page_Goto(page, true);
    return true;
}

void TWorkForm::SlideshowTimerTimer()
{
    SlideshowTimer->stop();
    if (!SlideShowData)
        return;
    const quint64 serial = ShowSerial;
    TSlideShowRec& show = *SlideShowData;
    ++show.PageIndex;
    if (show.Loop && show.PageIndex >= show.Pages.size())
        show.PageIndex = 0;
    if (show.PageIndex >= show.Pages.size()) {
        SlideShow_Stop();
        return;
    }
    if (!SlideShow_Advance(show.PageIndex))
        return;
    // The page's scripts may have stopped, paused or replaced the show.
    if (SlideShowData && ShowSerial == serial && SlideShowData->Running)
        SlideshowTimer->start();
}

void TWorkForm::SlideShow_Pause()
{
    if (!SlideShowData)
        return;
    if (SlideShowData->Running) {
        SlideShowData->Running = false;
        SlideshowTimer->stop();
    } else {
        SlideShowData->Running = true;
        SlideshowTimerTimer();
    }
}

void TWorkForm::SlideShow_Stop()
{
    SlideshowTimer->stop();
    QString subroutine;
    quint8 options = 0;
    if (SlideShowData) {
        if (SlideShowData->Running) {
            subroutine = SlideShowData->Subroutine;
            options = SlideShowData->Options;
        }
        delete SlideShowData;
        SlideShowData = nullptr;
    }
    if (subroutine.isEmpty())
        return;
    // A failing end subroutine does not keep the show from ending.
    try {
        if (!RunSubroutine(subroutine, options))
            SetLastErrorVar(LoadNumberedText(240));
    } catch (const std::exception&) {
    }
}

void TWorkForm::ShowPubHelp(const QString& JumpID)
{
    QString fileName;
    if (PubHelpFile.contains(u'[')) {
        fileName = NativePath::ToNative(SubstituteVariables(PubHelpFile));
    } else {
        const LibraryFileUse use = GetLibraryFileForUse(PubHelpFile, false);
        if (use.Result != 1 && use.Result != 2)
            return;
        fileName = use.Path;
    }
    if (fileName.isEmpty())
        return;
    QUrl url = QUrl::fromLocalFile(fileName);
    if (!JumpID.isEmpty())
        url.setFragment(JumpID);
    if (OpenHelpUrlHook)
        OpenHelpUrlHook(url);
}

void TWorkForm::InitSubroutineList()
{
    SubRoutineList.clear();
    if (SubroutineAction.isEmpty())
        return;
    for (const QString& line : SubroutineAction.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString word = GetCommandWord(line);
        if (word.startsWith(u':'))
            SubRoutineList << word.mid(1);
    }
}

void TWorkForm::GetSubroutineList(QStringList& Items) const
{
    if (!SubRoutineList.isEmpty())
        Items = SubRoutineList;
}

bool TWorkForm::FindSubroutine(const QString& SubName) const
{
    for (const QString& name : SubRoutineList)
        if (TextEqualsNoCaseLocale(name, SubName))
            return true;
    return false;
}

void TWorkForm::Page_CreateList(QStringList& Items) const
{
    Items.clear();
    for (int i = 1; i < PageList->GetPageCount(); ++i)
        Items << PageList->GetPage(i)->Caption();
}
