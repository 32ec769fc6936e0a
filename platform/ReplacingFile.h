#pragma once
// A file written whole or not at all: the bytes go to a temporary file beside the target,
// every write, the flush and the sync to disk are checked, and only a complete file is
// renamed over the target. A failed write (a full disk, a file-size limit) leaves the old
// file as it was and no temporary file behind. The target's link is followed, as QSaveFile does.
// What a rename would destroy is never replaced: a character device or a named pipe is
// written into as it stands, and a file with other names (hard links), a block device or a
// socket is refused with the reason.

#include <QFileDevice>
#include <QSaveFile>
#include <QString>

#include <optional>

class TReplacingFile {
public:
    explicit TReplacingFile(const QString& Path);
    // An existing file keeps its permissions and a new one gets 0666 less the umask, unless
    // Permissions are given.
    bool Open(std::optional<QFileDevice::Permissions> Permissions = std::nullopt);
    bool Write(const char* Data, qint64 Size);
    // For copy routines that write to a device themselves; Commit still checks what they wrote.
    QFileDevice& Device() { return m_Direct.isOpen() ? static_cast<QFileDevice&>(m_Direct) : m_File; }
    // Puts the complete file in place; false, the target untouched, when any step failed.
    bool Commit();
    // Why the file could not be written.
    QString ErrorText() const;

private:
    bool Fail();

    QSaveFile m_File;
    QFile m_Direct;
    QString m_Error;
    qint64 m_Written = 0;
    qint64 m_WrittenBack = 0;
};

// False, with the reason, for a Path that a replacing write leaves alone: a folder or a
// read-only file.
bool MayReplace(const QString& Path, QString* Error = nullptr);

// Bytes as the whole new content of Path; false, with the old file unchanged, on failure.
// A folder or a read-only file is left alone.
bool WriteFileReplacing(const QString& Path, const QByteArray& Bytes,
    std::optional<QFileDevice::Permissions> Permissions = std::nullopt, QString* Error = nullptr);
