// Long texts as readers meet them: the player executable enters a page holding a 1 MB
// rich-text article, a text object and an article each holding one unbroken 1 MB word, and
// opens a 20 MB text window, plain and with variable fields; each page is left by a timer
// once it has been shown (a long plain text arrives in steps, so the window is timed to its
// first screen). Beside
// each, in the same run, QTextDocument loads and lays out the same content (the article as
// HTML, the others as plain text). Prints the best of a few runs of each (the player's start
// and close, measured on an empty page, subtracted) and the ratios player / QTextDocument.
// The player meets each text in a fresh process, so the reference does too: this program runs
// itself again for each reference run, which loads, lays out and frees the content once, as
// the player does; a second load in one process reuses the memory the first one touched, and
// is printed beside it.
// First, in this process, the rich-text reader meets a table of 4,000 rows and one of 8,000
// rows of 64 cells each: it prints both times and their ratio, which a reader in time
// proportional to the table keeps near 2 (--tables: only these).

#include "bench/PlayerRun.h"

#include <QAbstractTextDocumentLayout>
#include "objects/VelRtf.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sched.h>

namespace {

constexpr qsizetype Mega = 1 << 20;

// Paragraphs of mixed formats, until the rich text reaches Size bytes; the same as HTML.
void MakeArticle(qsizetype Size, QByteArray& Rtf, QString& Html)
{
    Rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset0 Times New Roman;}}"
          "{\\colortbl;\\red200\\green0\\blue0;}\n";
    Html = QStringLiteral("<html><body>");
    for (int n = 0; Rtf.size() < Size; ++n) {
        const QByteArray num = QByteArray::number(n);
        Rtf += "\\pard\\li" + QByteArray::number(n % 4 * 150) + "\\sa60 \\f0\\fs20 Paragraph " + num
            + " of the article tells its story in plain words, {\\b bold words}, {\\i italic words} and "
              "{\\cf1 coloured words}, then {\\f1\\fs24 another font} and caf\\'e9 \\u8364? signs.\\par\n";
        Html += QStringLiteral("<p style=\"margin-left:%1px; margin-bottom:4px; font-family:Arial; font-size:10pt\">"
                               "Paragraph %2 of the article tells its story in plain words, <b>bold words</b>, "
                               "<i>italic words</i> and <span style=\"color:#c80000\">coloured words</span>, then "
                               "<span style=\"font-family:'Times New Roman'; font-size:12pt\">another font</span> "
                               "and caf&eacute; &euro; signs.</p>\n")
                    .arg(n % 4 * 10)
                    .arg(n);
    }
    Rtf += "}";
    Html += QStringLiteral("</body></html>");
}

// Lines of plain words up to Size bytes; with Fields every tenth line names a variable.
QByteArray MakeLines(qsizetype Size, bool Fields)
{
    QByteArray text;
    text.reserve(Size + 100);
    for (int n = 0; text.size() < Size; ++n)
        text += "Line " + QByteArray::number(n)
            + (Fields && n % 10 == 0 ? " of the long text window, for [Reader] to read.\r\n"
                                     : " of the long text window, in plain words to read.\r\n");
    return text;
}

// A table of Rows rows of 64 columns with one cell filled a row, as hostile documents write it.
QByteArray MakeTable(int Rows)
{
    QByteArray rtf = "{\\rtf1\\trowd";
    for (int c = 1; c <= 64; ++c)
        rtf += "\\cellx" + QByteArray::number(c * 100);
    rtf += "\\intbl ";
    for (int r = 0; r < Rows; ++r)
        rtf += "\\row\\cell";
    return rtf + "}";
}

// The best of a few reads of a table of Rows rows.
double TableSeconds(int Rows)
{
    const QByteArray rtf = MakeTable(Rows);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        QTextDocument doc;
        ReadRtf(rtf, doc);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// The reference: the best of a few tables of Rows rows of 64 cells made at once by Qt.
double QtTableSeconds(int Rows)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        QTextCursor(&doc).insertTable(Rows, 64);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

void PrintTables()
{
    const double half = TableSeconds(4000), whole = TableSeconds(8000);
    const double qtHalf = QtTableSeconds(4000), qt = QtTableSeconds(8000);
    std::printf("RTF table of 64 cells: 4,000 rows %.3f s, 8,000 rows %.3f s (goal at most 1.5 s), "
                "ratio %.2f (goal at most 2.20); Qt's own empty tables %.3f s and %.3f s, ratio %.2f; "
                "reader / Qt at 8,000 rows %.2f\n",
        half, whole, half > 0 ? whole / half : 0.0, qtHalf, qt, qtHalf > 0 ? qt / qtHalf : 0.0, qt > 0 ? whole / qt : 0.0);
}

struct TCase {
    const char* name;
    // The page's objects (after NEWPAGE) and its enter script.
    QByteArray objects;
    QByteArray enter;
    // The library file the page shows, and the same content for QTextDocument.
    QByteArray file;
    std::function<void(QTextDocument&)> load;
    int width;
};

// Publication text: one page with Case's objects, left by a timer once shown.
QByteArray PublicationText(const TCase* Case)
{
    QByteArray text = "TITLE=Bench\nSCREENWIDTH=640\nSCREENHEIGHT=480\nNEWPAGE=One\n";
    if (Case && !Case->enter.isEmpty())
        text += "PGENTERACTION=" + Case->enter + "\n";
    if (Case)
        text += Case->objects;
    text += "OBJECTTYPE=15\nNAME=Done\nX=0\nY=0\nW=1\nH=1\nINTERVAL=1\nAUTOSTART=Yes\nRUNONCE=Yes\n"
            "OBJACTION=Exit \"\" \"\"\n";
    return text;
}

QString WritePublication(const QTemporaryDir& Dir, const QString& Name, const TCase* Case)
{
    std::vector<LibraryFile> files;
    if (Case && !Case->file.isEmpty()) {
        LibraryFile file;
        file.Name = QStringLiteral("text.dat");
        file.Kind = ftData;
        file.Data = Case->file;
        files.push_back(file);
    }
    return bench::WritePlayerPublication(Dir.path(), Name, PublicationText(Case), files);
}

double QtSeconds(const TCase& Case)
{
    QElapsedTimer timer;
    timer.start();
    {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        doc.setTextWidth(Case.width);
        Case.load(doc);
        doc.documentLayout()->documentSize();
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// One reference run of case Index in a fresh process of this program; negative when it failed.
double FreshQtSeconds(int Index)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--reference"), QString::number(Index) });
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    bool ok = false;
    const double seconds = process.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

// The player and the reference run on one CPU: the CPUs of a shared or virtual machine can
// differ in speed, which would skew the ratios.
void StayOnThisCpu()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

} // namespace

int main(int argc, char** argv)
{
    StayOnThisCpu();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    QByteArray rtf;
    QString html;
    MakeArticle(Mega, rtf, html);
    const QByteArray word(Mega, 'w');
    const QByteArray lines = MakeLines(20 * Mega, false);
    const QByteArray fieldLines = MakeLines(20 * Mega, true);
    const auto plain = [](const QByteArray& Text) {
        return [Text](QTextDocument& D) { D.setPlainText(QString::fromLatin1(Text)); };
    };
    // A word longer than a line breaks anywhere in the player; broken at word boundaries it
    // would take QTextDocument time in the square of its length.
    const auto anywhere = [](const QByteArray& Text) {
        return [Text](QTextDocument& D) {
            QTextOption option = D.defaultTextOption();
            option.setWrapMode(QTextOption::WrapAnywhere);
            D.setDefaultTextOption(option);
            D.setPlainText(QString::fromLatin1(Text));
        };
    };
    const std::vector<TCase> cases = {
        { "1 MB rich-text article", "OBJECTTYPE=2\nNAME=A\nX=10\nY=10\nW=600\nH=400\nFILENAME=text.dat\n", {}, rtf,
            [&html](QTextDocument& D) { D.setHtml(html); }, 600 },
        { "article, one 1 MB word", "OBJECTTYPE=2\nNAME=A\nX=10\nY=10\nW=600\nH=400\nFILENAME=text.dat\n", {}, word,
            anywhere(word), 600 },
        { "text object, one 1 MB word",
            "OBJECTTYPE=8\nNAME=T\nX=10\nY=10\nW=600\nH=400\nTEXTSCROLLBAR=Yes\nTEXT=" + word + "\n", {}, {},
            anywhere(word), 600 },
        { "20 MB text window", {},
            "TextWindow \"Long\", \"10\", \"10\", \"600\", \"400\", \"text.dat\", \"wordwrap\"", lines,
            plain(lines), 600 },
        { "20 MB text window, fields", {},
            "SetVar \"[Reader]\", \"Ann\"\xC2\xB6TextWindow \"Long\", \"10\", \"10\", \"600\", \"400\", \"text.dat\", "
            "\"wordwrap\"",
            fieldLines, plain(fieldLines), 600 },
    };
    if (argc == 3 && QByteArrayView(argv[1]) == "--reference") {
        const qsizetype index = QByteArray(argv[2]).toLongLong();
        if (index < 0 || index >= qsizetype(cases.size()))
            return 1;
        std::printf("%.6f\n", QtSeconds(cases[size_t(index)]));
        return 0;
    }

    PrintTables();
    if (argc == 2 && QByteArrayView(argv[1]) == "--tables")
        return 0;

    constexpr int Runs = 3;
    const QString empty = WritePublication(dir, QStringLiteral("empty"), nullptr);
    double base = 1e9;
    for (int run = 0; run < Runs; ++run)
        base = std::min(base, bench::TimedRun(empty, {}, dir.path()));
    if (empty.isEmpty() || base < 0) {
        std::printf("player: the empty page failed\n");
        return 1;
    }
    std::printf("player start and close on an empty page: %.3f s\n", base);
    for (size_t n = 0; n < cases.size(); ++n) {
        const TCase& c = cases[n];
        const QString program = WritePublication(dir, QStringLiteral("case%1").arg(n), &c);
        double player = 1e9, qt = 1e9, qtAgain = 1e9;
        for (int run = 0; run < Runs; ++run) {
            const double t = bench::TimedRun(program, {}, dir.path());
            if (t < 0) {
                std::printf("%s: the player failed\n", c.name);
                return 1;
            }
            player = std::min(player, t);
            const double q = FreshQtSeconds(int(n));
            if (q < 0) {
                std::printf("%s: the reference failed\n", c.name);
                return 1;
            }
            qt = std::min(qt, q);
            qtAgain = std::min(qtAgain, QtSeconds(c));
        }
        player = std::max(0.0, player - base);
        std::printf("%-28s player %.3f s, QTextDocument %.3f s, ratio %.2f (goal at most 1.20); "
                    "loaded again in one process %.3f s, ratio %.2f\n",
            c.name, player, qt, qt > 0 ? player / qt : 0.0, qtAgain, qtAgain > 0 ? player / qtAgain : 0.0);
    }
    return 0;
}
