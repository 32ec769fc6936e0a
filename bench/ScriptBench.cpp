// The player against Tcl on the same loop: 1,000,000 passes over Math, If and SetVar, run by
// the player executable itself on a small publication (its start-up and close, measured on
// the same publication without the loop, are subtracted). The loop runs with its result
// variables written as bracketed names and as bare names, and once more with 40 objects on
// the page. Tcl runs it at top level and inside a procedure (compiled). Prints every time
// and the ratios.

#include "bench/PlayerRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sched.h>

namespace {

constexpr int Passes = 1000000;

// The page's enter script: the loop, then the end of the publication. "%1" opens and "%2"
// closes a result variable's name.
QByteArray LoopScript(bool Bracketed, int Count)
{
    const QString open = Bracketed ? QStringLiteral("[") : QString();
    const QString close = Bracketed ? QStringLiteral("]") : QString();
    const auto name = [&](const char* Name) { return open + QLatin1String(Name) + close; };
    QStringList lines {
        QStringLiteral("SetVar \"%1\" \"0\"").arg(name("s")),
        QStringLiteral("Loop \"1\" \"%1\" \"%2\"").arg(Count).arg(name("i")),
        QStringLiteral("Math \"[s]+[i]*2\" \"0\" \"%1\"").arg(name("s")),
        QStringLiteral("If \"[s]\" \">\" \"1000\""),
        QStringLiteral("SetVar \"%1\" \"big\"").arg(name("x")),
        QStringLiteral("Else"),
        QStringLiteral("SetVar \"%1\" \"small\"").arg(name("x")),
        QStringLiteral("EndIf"),
        QStringLiteral("EndLoop"),
        QStringLiteral("Exit \"\" \"\""),
    };
    // Script lines are separated by pilcrows in the publication text.
    return lines.join(QChar(0xB6)).toUtf8();
}

QByteArray PublicationText(bool Bracketed, int Count, int Objects)
{
    QByteArray text = "TITLE=Bench\nSCREENWIDTH=640\nSCREENHEIGHT=480\nNEWPAGE=One\nPGENTERACTION="
        + LoopScript(Bracketed, Count) + "\n";
    for (int i = 0; i < Objects; ++i)
        text += QStringLiteral("OBJECTTYPE=5\nNAME=Box%1\nX=%2\nY=%3\nW=10\nH=10\n")
                    .arg(i)
                    .arg(10 + (i % 10) * 15)
                    .arg(10 + (i / 10) * 15)
                    .toLatin1();
    return text;
}

// The best of Runs runs of the player with the loop, less the best run without it.
double LoopSeconds(const QTemporaryDir& Dir, const char* Name, bool Bracketed, int Objects, int Runs)
{
    const QString withLoop = bench::WritePlayerPublication(Dir.path(), QLatin1String(Name), PublicationText(Bracketed, Passes, Objects));
    const QString without =
        bench::WritePlayerPublication(Dir.path(), QLatin1String(Name) + QStringLiteral("-empty"), PublicationText(Bracketed, 1, Objects));
    if (withLoop.isEmpty() || without.isEmpty())
        return -1;
    double loop = 1e9, empty = 1e9;
    for (int run = 0; run < Runs; ++run) {
        const double a = bench::TimedRun(withLoop, {}, Dir.path());
        const double b = bench::TimedRun(without, {}, Dir.path());
        if (a < 0 || b < 0)
            return -1;
        loop = std::min(loop, a);
        empty = std::min(empty, b);
    }
    return std::max(0.0, loop - empty);
}

// The loop at Tcl's top level, and inside a procedure, where Tcl compiles it to bytecode.
const char* const TclTopLevel = R"(set t0 [clock microseconds]
set s 0
for {set i 1} {$i <= 1000000} {incr i} {
    set s [expr {$s + $i * 2}]
    if {$s > 1000} {set x big} else {set x small}
}
puts [expr {[clock microseconds] - $t0}]
)";

const char* const TclInProc = R"(proc bench {} {
    set t0 [clock microseconds]
    set s 0
    for {set i 1} {$i <= 1000000} {incr i} {
        set s [expr {$s + $i * 2}]
        if {$s > 1000} {set x big} else {set x small}
    }
    return [expr {[clock microseconds] - $t0}]
}
puts [bench]
)";

// Seconds Tcl took, or a negative value when tclsh is missing or failed.
double RunTcl(const char* Script)
{
    const QString tclsh = QStandardPaths::findExecutable(QStringLiteral("tclsh"));
    if (tclsh.isEmpty())
        return -1;
    QProcess tcl;
    tcl.start(tclsh, {});
    if (!tcl.waitForStarted())
        return -1;
    tcl.write(Script);
    tcl.closeWriteChannel();
    if (!tcl.waitForFinished(600000) || tcl.exitCode() != 0)
        return -1;
    bool ok = false;
    const double micros = QString::fromLatin1(tcl.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? micros / 1e6 : -1;
}

// The player and tclsh (which inherit this) run on one CPU: the CPUs of a shared or virtual
// machine can differ in speed, which would skew the ratios.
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
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // The best of a few runs each, so a busy machine disturbs the ratios less.
    constexpr int Runs = 3;
    const double bracketed = LoopSeconds(dir, "bracketed", true, 0, Runs);
    const double bare = LoopSeconds(dir, "bare", false, 0, Runs);
    const double crowded = LoopSeconds(dir, "objects", true, 40, Runs);
    if (bracketed < 0 || bare < 0 || crowded < 0) {
        std::printf("player: a run failed\n");
        return 1;
    }
    std::printf("player, bracketed names:            %.3f s\n", bracketed);
    std::printf("player, bare names:                 %.3f s\n", bare);
    std::printf("player, bracketed, 40 page objects: %.3f s\n", crowded);
    if (bracketed > 0)
        std::printf("ratio 40 objects/empty page:        %.2f\n", crowded / bracketed);

    double tcl = 1e9, tclProc = 1e9;
    for (int run = 0; run < Runs && tcl >= 0 && tclProc >= 0; ++run) {
        tcl = std::min(tcl, RunTcl(TclTopLevel));
        tclProc = std::min(tclProc, RunTcl(TclInProc));
    }
    if (tcl <= 0 || tclProc <= 0) {
        std::printf("tclsh: missing (install the Debian package tcl)\n");
        return 0;
    }
    std::printf("tclsh, top level:                   %.3f s\n", tcl);
    std::printf("tclsh, inside a procedure:          %.3f s\n", tclProc);
    std::printf("ratio bracketed/tcl:                %.2f\n", bracketed / tcl);
    std::printf("ratio bare/tcl:                     %.2f\n", bare / tcl);
    std::printf("ratio 40 objects/tcl:               %.2f\n", crowded / tcl);
    std::printf("ratio bracketed/tcl procedure:      %.2f\n", bracketed / tclProc);
    return 0;
}
