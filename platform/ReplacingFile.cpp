#include "platform/ReplacingFile.h"

#include "platform/RegularFile.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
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
    m_Direct.close();
    return false;
}

bool TReplacingFile::Open(std::optional<QFileDevice::Permissions> Permissions)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(m_File.fileName());
    if (::stat(path.constData(), &st) == 0 && !(S_ISREG(st.st_mode) && st.st_nlink == 1)) {
        if (S_ISREG(st.st_mode)) {
            m_Error = QStringLiteral("The file has other names (hard links): it is not replaced.");
            return false;
        }
        if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
            m_Error = RegularFile::NotAFileText();
            return false;
        }
        // A pipe without a reader fails here instead of blocking.
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Fail();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!m_Direct.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return Fail();
        }
        return true;
    }
    if (!m_File.open(QIODevice::WriteOnly) || (Permissions && !m_File.setPermissions(*Permissions)))
        return Fail();
    return true;
}

bool TReplacingFile::Write(const char* Data, qint64 Size)
{
    if (m_Direct.isOpen())
        return (m_Error.isEmpty() && m_Direct.write(Data, Size) == Size) || Fail();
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
    if (m_Direct.isOpen()) {
        if (!m_Error.isEmpty() || !m_Direct.flush())
            return Fail();
        m_Direct.close();
        return true;
    }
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
