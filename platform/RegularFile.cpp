/*
 * Opens files for reading only after the open descriptor itself has proved to be an ordinary file,
 * so the thing checked is the thing read, even when the name changes its target meanwhile. One
 * local helper opens, checks and returns a blocking descriptor. The public functions build on it:
 * one hands the descriptor to a QFile, one closes it again and keeps the verdict, one reads the
 * content up to a limit.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString SystemText(int Code)
{
    return QString::fromLocal8Bit(std::strerror(Code));
}

// A descriptor of Path open for reading, or -1 with the reason. O_NONBLOCK lets the open of a
// pipe without writer or a serial port without carrier return at once; O_NOCTTY keeps a
// terminal from becoming the player's.
int OpenRegular(const QString& Path, QString* Error)
{
    const auto fail = [&](const QString& Reason) {
        if (Error)
            *Error = Reason;
        return -1;
    };
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(SystemText(errno));
    // Zeroed so that st_mode stays 0 when fstat fails; the choice of the reason below relies on
    // that.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Saved before close(), which may overwrite errno.
        const int code = errno;
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return fail(SystemText(EISDIR));
        return fail(st.st_mode ? RegularFile::NotAFileText() : SystemText(code));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

namespace RegularFile {

QString NotAFileText()
{
    return QStringLiteral("It is a device, not a file.");
}

bool OpenForReading(QFile& File, const QString& Path, QString* Error)
{
    const int fd = OpenRegular(Path, Error);
    if (fd < 0)
        return false;
    // From here File owns the descriptor and closes it; after a failed open it is still ours to
    // close.
    if (!File.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (Error)
            *Error = File.errorString();
        return false;
    }
    return true;
}

bool CheckReadable(const QString& Path, QString* Error)
{
    const int fd = OpenRegular(Path, Error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TReadStatus ReadAll(const QString& Path, qint64 MaxBytes, QByteArray& Bytes, QString* Error)
{
    Bytes.clear();
    QFile file;
    if (!OpenForReading(file, Path, Error))
        return TReadStatus::Failed;
    const qint64 size = file.size();
    if (size > MaxBytes)
        return TReadStatus::TooLarge;
    // Bytes that are appended after this point are not read, which keeps the result within
    // MaxBytes.
    Bytes.resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(Bytes.data() + done, size - done);
        if (n < 0) {
            if (Error)
                *Error = file.errorString();
            Bytes.clear();
            return TReadStatus::Failed;
        }
        if (n == 0)
            break; // the file shrank meanwhile
        done += n;
    }
    Bytes.truncate(qsizetype(done));
    return TReadStatus::Ok;
}

} // namespace RegularFile
