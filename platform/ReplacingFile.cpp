#include "platform/ReplacingFile.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TReplacingFile::TReplacingFile(const QString& Path)
    : m_File(Path)
{
}

bool TReplacingFile::Fail()
{
    // The system's reason comes first: QSaveFile reports a failed write or flush (a full disk,
    // a file-size limit) as "Unknown error".
    const int code = errno;
    if (m_Error.isEmpty())
        m_Error = code != 0 || m_File.error() == QFileDevice::NoError ? QString::fromLocal8Bit(std::strerror(code)) : m_File.errorString();
    if (m_File.isOpen())
        m_File.cancelWriting();
    return false;
}

bool TReplacingFile::Open(std::optional<QFileDevice::Permissions> Permissions)
{
    if (!m_File.open(QIODevice::WriteOnly) || (Permissions && !m_File.setPermissions(*Permissions)))
        return Fail();
    return true;
}

bool TReplacingFile::Write(const char* Data, qint64 Size)
{
    if (!m_Error.isEmpty() || (m_File.write(Data, Size) != Size && !Fail()))
        return false;
    // A large file is sent to the disk as it grows, so the sync before the rename finds
    // little left to write.
    constexpr qint64 WriteBackStep = 8 << 20;
    m_Written += Size;
    if (m_Written - m_WrittenBack >= WriteBackStep && m_File.flush()) {
        ::sync_file_range(m_File.handle(), m_WrittenBack, m_Written - m_WrittenBack, SYNC_FILE_RANGE_WRITE);
        m_WrittenBack = m_Written;
    }
    return true;
}

bool TReplacingFile::Commit()
{
    // QSaveFile::commit() renames the file even when its last buffered bytes never reached
    // the disk, so the flush and the sync are checked here first.
    if (!m_Error.isEmpty() || !m_File.isOpen() || m_File.error() != QFileDevice::NoError || !m_File.flush()
        || ::fsync(m_File.handle()) != 0)
        return Fail();
    if (!m_File.commit()) {
        m_Error = m_File.errorString();
        return false;
    }
    return true;
}

QString TReplacingFile::ErrorText() const
{
    return m_Error;
}

bool MayReplace(const QString& Path, QString* Error)
{
    const QFileInfo info(Path);
    if (info.exists() && (info.isDir() || !info.isWritable())) {
        if (Error)
            *Error = QString::fromLocal8Bit(std::strerror(info.isDir() ? EISDIR : EACCES));
        return false;
    }
    return true;
}

bool WriteFileReplacing(const QString& Path, const QByteArray& Bytes, std::optional<QFileDevice::Permissions> Permissions,
    QString* Error)
{
    if (!MayReplace(Path, Error))
        return false;
    TReplacingFile file(Path);
    if (file.Open(Permissions) && file.Write(Bytes.constData(), Bytes.size()) && file.Commit())
        return true;
    if (Error)
        *Error = file.ErrorText();
    return false;
}
