#include "tests/fuzz/FuzzTarget.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

QMap<QString, TargetFunction>& Targets()
{
    static QMap<QString, TargetFunction> targets;
    return targets;
}

// Removed when the process ends.
QTemporaryDir& Work()
{
    static QTemporaryDir work(QDir::tempPath() + QStringLiteral("/kavorin-fuzz-XXXXXX"));
    return work;
}

// The readers' warnings about bad input come on nearly every input: written out they would
// slow fuzzing down many times. KAVORIN_FUZZ_VERBOSE shows them.
void QuietMessages(QtMsgType Type, const QMessageLogContext&, const QString& Message)
{
    if (Type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(Message));
    std::abort();
}

} // namespace

void InitProcess()
{
    if (qApp)
        return;
    // Folder first: the application object reads the per-user folders when it starts.
    const QByteArray root = QFile::encodeName(Work().path());
    for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QByteArray folder = root + '/' + name;
        QDir().mkpath(QFile::decodeName(folder));
        QFile::setPermissions(QFile::decodeName(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, folder);
    }
    if (!qEnvironmentVariableIsSet("KAVORIN_FUZZ_VERBOSE"))
        qInstallMessageHandler(QuietMessages);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kavorin-fuzz";
    static char* argv[] = { name, nullptr };
    new QApplication(argc, argv); // lives as long as the process
}

QString WorkFolder()
{
    return Work().path() + u'/';
}

void Settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString WriteInputFile(const QString& Name, const uint8_t* Data, size_t Size)
{
    const QString path = WorkFolder() + Name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(Data), qint64(Size)) != qint64(Size)) {
        qFatal("cannot write the fuzz input to %s", qPrintable(path));
    }
    return path;
}

TargetRegistration::TargetRegistration(const char* Name, TargetFunction Function)
{
    Targets().insert(QString::fromLatin1(Name), Function);
}

TargetFunction FindTarget(const QString& Name)
{
    return Targets().value(Name, nullptr);
}

QStringList TargetNames()
{
    return Targets().keys();
}

} // namespace fuzz
