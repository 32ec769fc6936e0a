/*
 * Turns a path written for Windows into one that Linux can open, and splits paths at either
 * separator. ToNative looks at the file system, so its answer depends on what exists at the time
 * of the call; the other public functions work on the text alone.
 */
#include "platform/NativePath.h"

#include "platform/TextCompare.h"

#include <QDir>
#include <QFileInfo>

namespace NativePath {

namespace {

// Only ASCII letters count as a drive.
bool HasDrive(const QString& path)
{
    return path.size() >= 2 && path[1] == u':' && path[0].unicode() < 0x80 && path[0].isLetter();
}

// The entry of folder whose name equals name without regard to case; name itself when
// the folder holds none.
QString MatchEntry(const QString& folder, const QString& name)
{
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (TextEqualsNoCase(entry, name))
            return entry;
    }
    return name;
}

} // namespace

QString ToNative(const QString& path)
{
    QString unified = path;
    unified.replace(u'\\', u'/');
    if (HasDrive(unified)) {
        // Both "C:\Temp" and the drive-relative "C:Temp" become "/Temp".
        unified.remove(0, 2);
        if (!unified.startsWith(u'/'))
            unified.prepend(u'/');
    }
    // An exact match wins before any folder is listed.
    if (unified.isEmpty() || QFileInfo::exists(unified))
        return unified;

    const bool absolute = unified.startsWith(u'/');
    const bool trailing = unified.endsWith(u'/');
    const QStringList parts = unified.split(u'/', Qt::SkipEmptyParts);
    QString result = absolute ? QStringLiteral("/") : QString();
    bool matching = true;
    for (const QString& part : parts) {
        QString name = part;
        if (matching && part != u"." && part != u"..") {
            // With "data/file.txt" on disk, "Data\File.TXT" grows as "data/" and then
            // "data/file.txt/". An exactly named entry is preferred to one that differs in case.
            if (!QFileInfo::exists(result + part))
                name = MatchEntry(result, part);
            // Below a component that does not exist there is nothing left to match.
            matching = QFileInfo::exists(result + name);
        }
        result += name + u'/';
    }
    // Each component added a slash, so the last one goes unless the caller wrote one.
    if (!trailing && !parts.isEmpty())
        result.chop(1);
    return result;
}

int LastSeparator(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (IsSeparator(path[i]))
            return static_cast<int>(i);
    }
    return -1;
}

QString ExtractFilePath(const QString& path)
{
    // Without a separator, -1 + 1 takes zero characters here, and ExtractFileName takes the whole
    // text.
    return path.left(LastSeparator(path) + 1);
}

QString ExtractFileName(const QString& path)
{
    return path.mid(LastSeparator(path) + 1);
}

QString IncludeTrailingSeparator(const QString& path)
{
    if (path.isEmpty() || IsSeparator(path.back()))
        return path;
    return path + u'/';
}

} // namespace NativePath
