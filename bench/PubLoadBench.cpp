// Load time of a generated publication of 1,000 and of 2,000 pages of 20 objects each, as
// authors write them (page names with blanks, scripts and captions with bracketed variables,
// eleven object kinds). The player executable loads each and ends on its first page; its time
// beyond start-up (the run of a one-page publication) is set against awk splitting the same
// text into lines and fields in the same run. The real reader then loads each text in process
// once more with its phases timed: reading, parsing, building objects and creating widgets.
// With "--write FOLDER" it only writes the players of 1, 1,000 and 2,000 pages there, for a
// profiler to run.

#include "bench/PlayerRun.h"
#include "objects/VelloraObjects.h"
#include "shell/PubReader.h"
#include "shell/RT_Main.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int ObjectsPerPage = 20;
constexpr int Runs = 7;

// The records of object O of a page: its kind cycles through push button, text, rectangle,
// edit field, check box, picture, line, combo box, list box, round rectangle and radio button.
QByteArray ObjectRecords(int O)
{
    static const int kinds[] = { 3, 8, 5, 9, 12, 4, 7, 11, 10, 17, 13 };
    const int kind = kinds[O % std::size(kinds)];
    const QByteArray n = QByteArray::number(O);
    QByteArray text = "OBJECTTYPE=" + QByteArray::number(kind) + "\nNAME=Obj" + n + "\n";
    if (kind == 7)
        return text + "X1=" + n + "0\nY1=" + n + "5\nX2=" + n + "90\nY2=" + n + "5\nLINECOLOR=255\nLINEWIDTH=2\n";
    text += "X=" + n + "0\nY=" + n + "5\nW=120\nH=24\nVISIBLE=Yes\nENABLED=Yes\nLINECOLOR=0\nFILLCOLOR=16777215\n";
    switch (kind) {
    case 5:
    case 17: return text + "FILLPATTERN=0\nCORNERRADIUS=8\n";
    case 4: return text + "OBJACTION=GotoPage \"Page 1\"\nHINT=Picture [Name]\n";
    default: break;
    }
    text += "FONT=Arial\nFONTSIZE=10\nFONTSTYLE=1\nTEXTCOLOR=0\nTEXT=Caption " + n
        + " for [UserName]\xB6second line\nHINT=Hint of [ObjName" + n + "]\n";
    if (kind == 9 || kind == 11 || kind == 10 || kind == 12 || kind == 13)
        text += "VARNAME=[Field" + n + "]\n";
    return text + "OBJACTION=SetVar \"[Clicks]\" \"[Clicks]+1\"\xB6If \"[Clicks]\" \">\" \"3\"\xB6GotoPage \"Page 1\"\xB6"
                  "EndIf\nOBJENTERACTION=SetVar \"[Over]\" \"" + n + "\"\n";
}

// Pages pages; the first page's enter script ends the player once it is shown.
QByteArray GeneratePublication(int Pages)
{
    QByteArray text = "TITLE=Benchmark\nSCREENWIDTH=800\nSCREENHEIGHT=600\nMASTERPAGE\nPAGECOLOR=16777215\n";
    for (int p = 1; p <= Pages; ++p) {
        text += "NEWPAGE=Page " + QByteArray::number(p) + "\nPAGECOLOR=12632256\nPGENTERACTION="
            + (p == 1 ? QByteArray("Exit \"\" \"\"") : "SetVar \"[Visited]\" \"[Visited]+1\"") + "\n";
        for (int o = 0; o < ObjectsPerPage; ++o)
            text += ObjectRecords(o);
    }
    return text;
}

// The best of Runs runs of Program, or a negative value when one failed.
double BestRun(const QString& Program, const QStringList& Args, const QString& Home)
{
    double best = 1e9;
    for (int run = 0; run < Runs; ++run) {
        const double s = bench::TimedRun(Program, Args, Home);
        if (s < 0)
            return -1;
        best = std::min(best, s);
    }
    return best;
}

// awk splitting the text into lines and fields, as a reader of key=value lines does.
double AwkSeconds(const QString& TextFile, const QString& Home)
{
    const QString awk = QStandardPaths::findExecutable(QStringLiteral("awk"));
    if (awk.isEmpty())
        return -1;
    return BestRun(awk, { QStringLiteral("-F="), QStringLiteral("{ n += NF } END { print n > \"/dev/null\" }"), TextFile },
        Home);
}

struct Phases {
    double Load = 0;
    double Unload = 0;
    TPubLoadTimes Times;
};

// The text read in process by the reader itself into a fresh main window, made as a start
// leaves it before it opens the library; its phases timed, and the window closed again.
Phases LoadInProcess(const QByteArray& Text)
{
    Phases p;
    auto form = std::make_unique<TWorkForm>(TWorkForm::TStart::BeforeLibrary);
    QBuffer buffer;
    buffer.setData(Text);
    buffer.open(QIODevice::ReadOnly);
    PubLoadTimes = &p.Times;
    QElapsedTimer timer;
    timer.start();
    ReadPublicationText(*form, buffer, Text.size());
    p.Load = double(timer.nsecsElapsed()) / 1e9;
    PubLoadTimes = nullptr;
    // A running player delivers the events Qt posts to new widgets before anyone closes it.
    QCoreApplication::sendPostedEvents();
    timer.restart();
    form.reset();
    p.Unload = double(timer.nsecsElapsed()) / 1e9;
    return p;
}

double Seconds(qint64 Ns)
{
    return double(Ns) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window of the in-process load keeps to folders of its own, as the players do.
    QTemporaryDir dir;
    const QProcessEnvironment isolated = bench::IsolatedEnvironment(dir.path());
    for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME" })
        qputenv(name, isolated.value(QLatin1String(name)).toLocal8Bit());
    QApplication app(argc, argv);
    const int pages[2] = { 1000, 2000 };
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--write")) {
        bool written = !bench::WritePlayerPublication(args[2], QStringLiteral("one-page"), GeneratePublication(1)).isEmpty();
        for (const int n : pages)
            written = written
                && !bench::WritePlayerPublication(args[2], QStringLiteral("pub%1").arg(n), GeneratePublication(n)).isEmpty();
        return written ? 0 : 1;
    }
    // The three players run in turn, each best of Runs: a machine whose load drifts during the
    // benchmark then weighs on the start-up subtracted as on the loads it is subtracted from.
    const QString startup = bench::WritePlayerPublication(dir.path(), QStringLiteral("one-page"), GeneratePublication(1));
    QByteArray texts[2];
    QString players[2], textFiles[2];
    for (int i = 0; i < 2; ++i) {
        texts[i] = GeneratePublication(pages[i]);
        const QString name = QStringLiteral("pub%1").arg(pages[i]);
        players[i] = bench::WritePlayerPublication(dir.path(), name, texts[i]);
        QFile textFile(dir.filePath(name + QStringLiteral(".txt")));
        if (players[i].isEmpty() || !textFile.open(QIODevice::WriteOnly) || textFile.write(texts[i]) != texts[i].size())
            return 1;
        textFiles[i] = textFile.fileName();
    }
    if (startup.isEmpty())
        return 1;
    double startupSeconds = 1e9, runs[2] = { 1e9, 1e9 };
    for (int run = 0; run < Runs; ++run) {
        const double one = bench::TimedRun(startup, {}, dir.path());
        const double a = bench::TimedRun(players[0], {}, dir.path());
        const double b = bench::TimedRun(players[1], {}, dir.path());
        if (one < 0 || a < 0 || b < 0)
            return 1;
        startupSeconds = std::min(startupSeconds, one);
        runs[0] = std::min(runs[0], a);
        runs[1] = std::min(runs[1], b);
    }
    std::printf("player start-up (one page): %.3f s (best of %d)\n", startupSeconds, Runs);
    double load[2] = {};
    double inProcess[2] = {};
    for (int i = 0; i < 2; ++i) {
        const double awk = AwkSeconds(textFiles[i], dir.path());
        load[i] = runs[i] - startupSeconds;
        const double objects = double(pages[i]) * ObjectsPerPage;
        std::printf("%d pages, %.0f objects, %.1f MB: player %.3f s, beyond start-up %.3f s, %.0f objects/s; "
                    "awk %.3f s; player/awk %.1f\n",
            pages[i], objects, double(texts[i].size()) / 1e6, runs[i], load[i], objects / load[i], awk, load[i] / awk);
        const Phases p = LoadInProcess(texts[i]);
        inProcess[i] = p.Load;
        const TPubLoadTimes& t = p.Times;
        const double other = p.Load - Seconds(t.ReadingNs + t.ParsingNs + t.BuildingNs + t.WidgetsNs);
        std::printf("  in process: load %.3f s = reading %.3f + parsing %.3f + building objects %.3f + creating widgets "
                    "%.3f + rest %.3f; unload %.3f s\n",
            p.Load, Seconds(t.ReadingNs), Seconds(t.ParsingNs), Seconds(t.BuildingNs), Seconds(t.WidgetsNs), other,
            p.Unload);
    }
    std::printf("ratio 2000/1000 pages: player beyond start-up %.2f, in process %.2f\n", load[1] / load[0],
        inProcess[1] / inProcess[0]);
    return 0;
}
