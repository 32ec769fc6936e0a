/*
 * Formats events as single log entries and appends them to a file that is set aside once it grows
 * too large. The public writers build a line and pass it to AppendLine, which makes the folder,
 * rotates the log and only then opens it. Each writer has its own catch-all because the line is
 * built before AppendLine's try block is entered.
 */
#include "base/Diagnostics.h"

#include "platform/CodePages.h"
#include "platform/NativePath.h"
#include "platform/UserFolders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <cxxabi.h>
#include <malloc.h>

namespace {

// In bytes. The size is checked before a line is added, so a log can end up larger than this by
// its last line.
constexpr qint64 MaxLogSize = 1048576;

QString ExceptionClassName(const std::exception& e)
{
    const char* raw = typeid(e).name();
    int status = 0;
    // The demangler allocates with malloc, so the deleter has to be std::free and not delete.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(raw, nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : raw);
}

QString RotatedLogPath(const QString& Path)
{
    const QFileInfo info(Path);
    // completeBaseName drops only the last suffix: "A.b.log" becomes "A.b.old.log" in the same
    // folder.
    return NativePath::ExtractFilePath(Path) + info.completeBaseName() + QStringLiteral(".old.log");
}

QString LinePrefix(const QString& Version)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" | Version=")
        + Version + QStringLiteral(" | Language=English");
}

// Line breaks would split one entry over several lines.
QString OneLine(QString Text)
{
    Text.replace(u'\r', u' ').replace(u'\n', u' ');
    return Text;
}

void AppendLine(const QString& Line)
{
    // Whatever fails here (folder, file, memory) only drops the line.
    try {
        const QString path = DiagnosticLogPath();
        if (!UserFolders::MakePrivateFolder(NativePath::ExtractFilePath(path)))
            return;
        // Rotation has to precede the open: once the old file is renamed, opening for append
        // creates a fresh one under the usual name.
        RotateDiagnosticLog(path);
        const QByteArray line = CodePages::EncodeAnsi(Line);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(line);
    } catch (...) {
    }
}

QString DiagnosticLine(const QString& className, const QString& message, const QString& Version)
{
    // hblkhd, the bytes in separately mapped blocks, is not part of arena, so it is added to both
    // sums. With arena 1000, uordblks 600, fordblks 400 and hblkhd 200, the line shows 800
    // allocated, 400 free and 1200 of address space.
    const struct mallinfo2 heap = mallinfo2();
    return LinePrefix(Version)
        + QStringLiteral(" | Exception=") + className
        + QStringLiteral(" | Message=") + message
        + QStringLiteral(" | HeapAllocated=") + QString::number(quint64(heap.uordblks + heap.hblkhd))
        + QStringLiteral(" | HeapFree=") + QString::number(quint64(heap.fordblks))
        + QStringLiteral(" | HeapAddressSpace=") + QString::number(quint64(heap.arena + heap.hblkhd))
        + QStringLiteral(" | Executable=") + UserFolders::ExecutablePath()
        + QStringLiteral("\r\n");
}

} // namespace

QString DiagnosticLogPath()
{
    QString base = UserFolders::LocalAppDataFolder();
    if (base.isEmpty())
        base = UserFolders::TempFolder();
    return NativePath::IncludeTrailingSeparator(base) + QLatin1StringView(UserFolders::RuntimeFolderName)
        + QStringLiteral("/Logs/KavorinWin.log");
}

void RotateDiagnosticLog(const QString& Path)
{
    const QFileInfo info(Path);
    if (!info.exists() || info.size() <= MaxLogSize)
        return;
    const QString rotated = RotatedLogPath(Path);
    // QFile::rename does not overwrite an existing file, so the older copy must go first.
    QFile::remove(rotated);
    QFile::rename(Path, rotated);
}

void WriteDiagnosticMessage(const QString& Kind, const QString& Message, const QString& Version)
{
    try {
        AppendLine(DiagnosticLine(Kind, Message, Version));
    } catch (...) {
    }
}

void WriteDiagnosticRefusal(const QString& Subject, const QString& Reason, const QString& Version)
{
    try {
        AppendLine(LinePrefix(Version) + QStringLiteral(" | Refused=") + OneLine(Subject) + QStringLiteral(" | Message=")
            + OneLine(Reason) + QStringLiteral(" | Executable=") + UserFolders::ExecutablePath() + QStringLiteral("\r\n"));
    } catch (...) {
    }
}

void WriteDiagnosticLine(const std::exception* E, const QString& Version)
{
    try {
        WriteDiagnosticMessage(E ? ExceptionClassName(*E) : QStringLiteral("(unknown)"),
            E ? QString::fromUtf8(E->what()) : QStringLiteral("(no message)"), Version);
    } catch (...) {
    }
}
