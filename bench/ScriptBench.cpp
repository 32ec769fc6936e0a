// The interpreter against Tcl on the same loop: 1,000,000 passes over Math, If and SetVar.
// Prints both times and their ratio.

#include "script/ActionEvaluator.h"
#include "script/Vars.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

#include <sched.h>

namespace {

const char* const Script = R"(Loop "1" "1000000" "i"
Math "[i]*2" "0" "m"
If "[m]" ">" "1000"
SetVar "a" "big"
Else
SetVar "a" "small"
EndIf
EndLoop)";

const char* const TclScript = R"(set t0 [clock microseconds]
for {set i 1} {$i <= 1000000} {incr i} {
    set m [expr {$i * 2}]
    if {$m > 1000} {set a big} else {set a small}
}
puts [expr {[clock microseconds] - $t0}]
)";

// Seconds Tcl took, or a negative value when tclsh is missing or failed.
double RunTcl()
{
    const QString tclsh = QStandardPaths::findExecutable(QStringLiteral("tclsh"));
    if (tclsh.isEmpty())
        return -1;
    QProcess tcl;
    tcl.start(tclsh, {});
    if (!tcl.waitForStarted())
        return -1;
    tcl.write(TclScript);
    tcl.closeWriteChannel();
    if (!tcl.waitForFinished(600000) || tcl.exitCode() != 0)
        return -1;
    bool ok = false;
    const double micros = QString::fromLatin1(tcl.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? micros / 1e6 : -1;
}

} // namespace

// The interpreter and tclsh (which inherits this) run on one CPU: the CPUs of a shared or
// virtual machine can differ in speed, which would skew the ratio.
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

int main(int argc, char** argv)
{
    StayOnThisCpu();
    QCoreApplication app(argc, argv);
    RegisterBuiltinCommands();
    ResetScripting();

    // The best of a few runs each, so a busy machine disturbs the ratio less.
    constexpr int Runs = 3;
    double ours = 1e9;
    for (int run = 0; run < Runs; ++run) {
        ResetVariables();
        QElapsedTimer timer;
        timer.start();
        (new TActionEval(QString::fromLatin1(Script), QStringLiteral("bench"), OT_PublicationScript, 0, 0))->Execute();
        ours = std::min(ours, double(timer.nsecsElapsed()) / 1e9);
    }
    std::printf("interpreter: %.3f s (i=%s, a=%s, LastError=%s)\n", ours, qPrintable(GetVariable("i")),
        qPrintable(GetVariable("a")), qPrintable(GetVariable("LastError")));

    double tcl = 1e9;
    for (int run = 0; run < Runs && tcl >= 0; ++run)
        tcl = std::min(tcl, RunTcl());
    if (tcl < 0) {
        std::printf("tclsh: missing (install the Debian package tcl)\n");
        return 0;
    }
    std::printf("tclsh:       %.3f s\n", tcl);
    std::printf("ratio interpreter/tcl: %.2f\n", ours / tcl);
    return 0;
}
