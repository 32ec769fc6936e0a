#include "script/ZipCommands.h"

#include "base/Global.h"
#include "platform/CodePages.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/ZipLibrary.h"
#include "script/ActionManager.h"
#include "script/DateTimeText.h"
#include "script/FileHelpers.h"
#include "script/FloatFormat.h"
#include "script/MimeCommands.h"
#include "script/MimeStreams.h"
#include "script/Vars.h"
#include "script/ZipAes.h"
#include "script/ZipLayout.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStorageInfo>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// A failed archive command; its message goes into LastError.
class EZipError : public std::runtime_error {
public:
    explicit EZipError(const QString& Message)
        : std::runtime_error(Message.toStdString())
    {
    }
    QString Message() const { return QString::fromStdString(what()); }
};

// libzip, opened by the first archive command; a command finds it missing as any other failure.
const TZipLibrary& ZipLib()
{
    QString error;
    const TZipLibrary* library = ZipLibrary(error);
    if (!library)
        throw EZipError(error);
    return *library;
}

// A MIME-stream archive whose content variable is empty: each command has its own outputs then.
class EMimeStreamMissing : public EZipError {
public:
    using EZipError::EZipError;
};

const QString CrLf = QStringLiteral("\r\n");
const QString NotFoundInZip = QStringLiteral("File not found in Zip");
// An entry unpacked into a text variable is held in memory whole, twice over (its bytes and
// their text): a bound on what a small archive can make the player allocate.
constexpr qint64 MaxEntryText = qint64(64) << 20;

QString MissingMimeText(const QString& Name)
{
    return QStringLiteral("MimeStreamContent of ") + Name + QStringLiteral(" does not exits!");
}

QString ZipErrorText(zip_error_t* Error)
{
    return QString::fromLocal8Bit(ZipLib().zip_error_strerror(Error));
}

QString ArchiveErrorText(zip_t* Zip)
{
    return ZipErrorText(ZipLib().zip_get_error(Zip));
}

QString Backslashed(QString Text)
{
    return Text.replace(u'/', u'\\');
}

// ---- Entry names ----

// A script's entry name as stored: "/" between folders, in the OEM code page when it can
// hold the name, else UTF-8 (marked as such), so no character is lost.
struct TStoredName {
    QByteArray Bytes;
    zip_flags_t Flags;
};

TStoredName StoredName(const QString& Name)
{
    QString name = Name;
    name.replace(u'\\', u'/');
    const QByteArray utf8 = name.toUtf8();
    if (CodePages::CanEncode(name, CodePages::OemPage())) {
        const QByteArray oem = CodePages::EncodeOem(name);
        // OEM bytes that also read as UTF-8 would be taken for it, so those stay UTF-8.
        if (oem == utf8 || QString::fromUtf8(oem).toUtf8() != oem)
            return { oem, ZIP_FL_ENC_CP437 };
    }
    return { utf8, ZIP_FL_ENC_UTF_8 };
}

// The entry's stored name as scripts see it, with "\" between folders. The library reads a
// name that is not marked UTF-8 (and has no UTF-8 form beside it) as 437: such a name is read
// in the OEM page instead.
QString EntryName(zip_t* Zip, zip_uint64_t Index)
{
    const char* strict = ZipLib().zip_get_name(Zip, Index, ZIP_FL_ENC_STRICT);
    const char* raw = ZipLib().zip_get_name(Zip, Index, ZIP_FL_ENC_RAW);
    if (!strict || !raw)
        return QString();
    const QByteArray stored(raw);
    const QByteArray utf8(strict);
    const bool oem = utf8 != stored && utf8 == CodePages::Decode(stored, CodePages::UsOem).toUtf8();
    return Backslashed(oem ? CodePages::DecodeOem(stored) : QString::fromUtf8(utf8));
}

bool IsFolderName(const QString& Name)
{
    return Name.endsWith(u'\\');
}

// ---- Masks ----

// A mask parameter: lines separated by CR LF, a lone CR or "|".
QStringList MaskList(const QString& Text)
{
    QString text = Text;
    if (!text.contains(CrLf) && text.contains(u'\r'))
        text.replace(u'\r', CrLf);
    else if (text.contains(u'|'))
        text.replace(u'|', CrLf);
    return Backslashed(text).split(CrLf, Qt::SkipEmptyParts);
}

// A mask with a folder matches the whole stored name, one without it the name alone (in
// any folder).
bool MatchesAnyMask(const QString& StoredPath, const QStringList& Masks)
{
    for (const QString& mask : Masks) {
        const QString subject = mask.contains(u'\\') ? StoredPath : PathNamePart(StoredPath);
        if (MatchesFileMask(subject, mask))
            return true;
    }
    return false;
}

// No masks select everything; exclusions only count when there are some.
bool Selected(const QString& StoredPath, const QStringList& Masks, const QStringList& Exclusions)
{
    if (!Masks.isEmpty() && !MatchesAnyMask(StoredPath, Masks))
        return false;
    return Exclusions.isEmpty() || !MatchesAnyMask(StoredPath, Exclusions);
}

// ---- Archives ----

enum class TZipOpen {
    Create,       // adding: a missing archive starts empty
    Update,       // changing: a MIME stream must hold an archive
    Read,         // reading; also from the library; a missing disk archive reads as empty
    ReadExisting, // reading a disk archive that must exist
};

// The smallest archive: an end record with no entries.
QByteArray EmptyArchiveBytes(const QByteArray& Comment)
{
    QByteArray bytes("PK\x05\x06", 4);
    bytes.append(16, '\0');
    bytes.append(char(Comment.size() & 0xFF));
    bytes.append(char((Comment.size() >> 8) & 0xFF));
    return bytes + Comment;
}

QString BehindProgramText(const QString& Archive)
{
    return QStringLiteral("The archive %1 stands behind a program (a self-extractor, or a program with an archive appended): "
                          "it can be read but not changed, which would lose the program.").arg(Archive);
}

// The layout of an archive held in Bytes.
TZipLayout LayoutOf(const QByteArray& Bytes)
{
    return FindZipLayout(Bytes.size(), [&](qint64 Offset, qint64 Length) {
        return Offset < 0 || Offset >= Bytes.size() ? QByteArray() : Bytes.mid(qsizetype(Offset), qsizetype(Length));
    });
}

// The layout of the archive file at Path; none when it cannot be read.
TZipLayout LayoutOf(const QString& Path)
{
    QFile file(Path);
    if (!RegularFile::OpenForReading(file, Path))
        return {};
    return FindZipLayout(file.size(), [&](qint64 Offset, qint64 Length) {
        return Offset < 0 || !file.seek(Offset) ? QByteArray() : file.read(Length);
    });
}

// One open archive by its designation. The archive is discarded unless Close succeeds.
class TZipArchive {
public:
    TZipArchive(const QString& Designation, TZipOpen Mode)
        : m_Mode(Mode)
    {
        const QString designation = Backslashed(Designation);
        m_MimeName = MimeStreamName(designation);
        const bool embedded = TextEqualsNoCase(PathFolderPart(designation), EmbeddedFolder());
        if (!m_MimeName.isEmpty()) {
            const bool present = ReadMimeStreamContent(m_MimeName, m_Data);
            if (!present && Mode != TZipOpen::Create)
                throw EMimeStreamMissing(MissingMimeText(m_MimeName));
            OpenInMemory(!present);
        } else if (embedded) {
            if (Mode == TZipOpen::Create || Mode == TZipOpen::Update)
                throw EZipError(QStringLiteral("Archives in the embedded library cannot be changed."));
            const std::optional<QByteArray> bytes = EmbeddedFileBytes(designation);
            if (!bytes)
                throw EZipError(LoadNumberedText(204));
            m_Data = *bytes;
            OpenInMemory(false);
        } else {
            OpenOnDisk(NativePath::ToNative(designation));
        }
    }

    ~TZipArchive()
    {
        if (m_Zip)
            ZipLib().zip_discard(m_Zip);
        if (m_Source)
            ZipLib().zip_source_free(m_Source);
    }

    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    zip_t* Handle() const { return m_Zip; }
    // The disk file behind the archive; empty for one in memory.
    const QString& FilePath() const { return m_Path; }

    // Raises with the archive's own message.
    [[noreturn]] void Fail() const { throw EZipError(ArchiveErrorText(m_Zip)); }

    zip_int64_t EntryCount() const { return ZipLib().zip_get_num_entries(m_Zip, 0); }

    // The password entries are read with (ANSI; empty: none).
    const QByteArray& Password() const { return m_Password; }
    void SetPassword(const QByteArray& Password)
    {
        if (!Password.isEmpty() && ZipLib().zip_set_default_password(m_Zip, Password.constData()) != 0)
            Fail();
        m_Password = Password;
    }

    // The first entry matching Mask, any kind; -1 when none.
    zip_int64_t FindFirst(const QString& Mask) const
    {
        const QStringList masks { Backslashed(Mask) };
        for (zip_int64_t i = 0; i < EntryCount(); ++i) {
            if (MatchesAnyMask(EntryName(m_Zip, zip_uint64_t(i)), masks))
                return i;
        }
        return -1;
    }

    // Writes the changes (a MIME stream gets its new content) and frees the archive.
    void Close()
    {
        if (m_Mode == TZipOpen::Read || m_Mode == TZipOpen::ReadExisting)
            return;
        int commentSize = 0;
        const char* comment = ZipLib().zip_get_archive_comment(m_Zip, &commentSize, ZIP_FL_ENC_RAW);
        const QByteArray commentBytes(comment, comment ? commentSize : 0);
        if (ZipLib().zip_close(m_Zip) != 0)
            Fail();
        m_Zip = nullptr;
        // libzip leaves no file for an archive without entries; the archive stays, empty.
        if (m_Source) {
            QByteArray bytes = SourceBytes();
            WriteMimeStream(m_MimeName, bytes.isEmpty() ? EmptyArchiveBytes(commentBytes) : bytes, true);
        } else if (!QFileInfo::exists(m_Path) && !WriteFileReplacing(m_Path, EmptyArchiveBytes(commentBytes))) {
            throw EZipError(QStringLiteral("Cannot write file \"%1\".").arg(m_Path));
        }
    }

private:
    bool Writing() const { return m_Mode == TZipOpen::Create || m_Mode == TZipOpen::Update; }

    // Where the archive's offsets count from; a change to an archive behind a program is refused.
    qint64 ArchiveStart(const TZipLayout& Layout, const QString& Name) const
    {
        if (Layout.Found && Layout.Prefixed && Writing())
            throw EZipError(BehindProgramText(Name));
        return Layout.Start;
    }

    void OpenInMemory(bool New)
    {
        const qint64 start = New ? 0 : ArchiveStart(LayoutOf(m_Data), m_MimeName);
        zip_error_t error;
        ZipLib().zip_error_init(&error);
        m_Source = ZipLib().zip_source_buffer_create(m_Data.size() > start ? m_Data.constData() + start : nullptr,
            zip_uint64_t(m_Data.size() - start), 0, &error);
        if (!m_Source) {
            const QString text = ZipErrorText(&error);
            ZipLib().zip_error_fini(&error);
            throw EZipError(text);
        }
        const bool reading = m_Mode == TZipOpen::Read || m_Mode == TZipOpen::ReadExisting;
        m_Zip = ZipLib().zip_open_from_source(m_Source, New ? ZIP_CREATE | ZIP_TRUNCATE : (reading ? ZIP_RDONLY : 0), &error);
        if (!m_Zip) {
            // A failed constructor runs no destructor.
            ZipLib().zip_source_free(m_Source);
            m_Source = nullptr;
            const QString text = ZipErrorText(&error);
            ZipLib().zip_error_fini(&error);
            throw EZipError(text);
        }
        // The archive frees its reference on close; ours keeps the written bytes readable.
        ZipLib().zip_source_keep(m_Source);
        ZipLib().zip_error_fini(&error);
    }

    void OpenOnDisk(const QString& Path)
    {
        m_Path = Path;
        if (m_Mode == TZipOpen::Read && !QFileInfo::exists(Path)) {
            // Nothing to read, and nothing is created for it.
            m_Path.clear();
            OpenInMemory(true);
            return;
        }
        // libzip would open a pipe or a device as it opens a file, and wait on it or read it without end.
        QString reason;
        if (QFileInfo::exists(Path) && !RegularFile::CheckReadable(Path, &reason))
            throw EZipError(QStringLiteral("Cannot open file \"%1\". %2").arg(Path, reason));
        const qint64 start = QFileInfo::exists(Path) ? ArchiveStart(LayoutOf(Path), Path) : 0;
        if (start > 0) {
            OpenFileWindow(start);
            return;
        }
        int code = 0;
        m_Zip = ZipLib().zip_open(QFile::encodeName(Path).constData(), Writing() ? ZIP_CREATE : ZIP_RDONLY, &code);
        if (!m_Zip) {
            zip_error_t error;
            ZipLib().zip_error_init_with_code(&error, code);
            const QString text = ZipErrorText(&error);
            ZipLib().zip_error_fini(&error);
            throw EZipError(text);
        }
    }

    // Reads the archive that begins at Start of the file, as libzip would read a file of its own.
    void OpenFileWindow(qint64 Start)
    {
        zip_error_t error;
        ZipLib().zip_error_init(&error);
        zip_source_t* source = ZipLib().zip_source_file_create(QFile::encodeName(m_Path).constData(), zip_uint64_t(Start), -1, &error);
        if (source)
            m_Zip = ZipLib().zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!m_Zip) {
            if (source)
                ZipLib().zip_source_free(source);
            const QString text = ZipErrorText(&error);
            ZipLib().zip_error_fini(&error);
            throw EZipError(text);
        }
        ZipLib().zip_error_fini(&error);
    }

    QByteArray SourceBytes()
    {
        QByteArray bytes;
        if (ZipLib().zip_source_open(m_Source) != 0) {
            // libzip removes the data of an archive left without entries.
            if (ZipLib().zip_error_code_zip(ZipLib().zip_source_error(m_Source)) == ZIP_ER_DELETED)
                return bytes;
            throw EZipError(ZipErrorText(ZipLib().zip_source_error(m_Source)));
        }
        char chunk[65536];
        zip_int64_t n = 0;
        while ((n = ZipLib().zip_source_read(m_Source, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, qsizetype(n));
        ZipLib().zip_source_close(m_Source);
        if (n < 0)
            throw EZipError(ZipErrorText(ZipLib().zip_source_error(m_Source)));
        return bytes;
    }

    TZipOpen m_Mode;
    QString m_MimeName;
    QString m_Path;
    QByteArray m_Data; // the buffer an in-memory archive reads from
    QByteArray m_Password;
    zip_source_t* m_Source = nullptr;
    zip_t* m_Zip = nullptr;
};

// ---- Settings of added entries ----

struct TZipSettings {
    int Level = 0;        // 0 stored, 1..9 deflated
    QByteArray Password;  // ANSI; empty: not encrypted
    zip_uint16_t Method = ZIP_EM_NONE;

    TZipSettings(const QString& CompressionText, const QString& PasswordText, const QString& EncryptionName)
    {
        bool ok = false;
        const int mode = CompressionText.toInt(&ok);
        Level = ok ? (mode & 0xFF) : 0;
        if (Level > 9)
            throw EZipError(QStringLiteral("Invalid compression mode %1.").arg(CompressionText));
        Password = CodePages::EncodeAnsi(PasswordText);
        if (Password.isEmpty())
            return;
        // A name we do not know is refused rather than read as the weak traditional scheme.
        static const struct {
            const char* Name;
            zip_uint16_t Method;
        } methods[] = {
            { "", ZIP_EM_TRAD_PKWARE },
            { "AES_128", ZIP_EM_AES_128 },
            { "AES_192", ZIP_EM_AES_192 },
            { "AES_256", ZIP_EM_AES_256 },
        };
        for (const auto& m : methods) {
            if (EncryptionName == QLatin1String(m.Name))
                Method = m.Method;
        }
        if (Method == ZIP_EM_NONE)
            throw EZipError(QStringLiteral("Unknown encryption method \"%1\".").arg(EncryptionName));
    }

    void Apply(const TZipArchive& Zip, zip_uint64_t Index) const
    {
        if (ZipLib().zip_set_file_compression(Zip.Handle(), Index, Level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, zip_uint32_t(Level)) != 0)
            Zip.Fail();
        if (Method != ZIP_EM_NONE && ZipLib().zip_file_set_encryption(Zip.Handle(), Index, Method, Password.constData()) != 0)
            Zip.Fail();
    }
};

// Adds (or replaces) an entry from a source, which the archive owns from then on.
zip_uint64_t AddEntry(const TZipArchive& Zip, const QString& Name, zip_source_t* Source, const TZipSettings& Settings)
{
    if (!Source)
        Zip.Fail();
    const TStoredName stored = StoredName(Name);
    const zip_int64_t index = ZipLib().zip_file_add(Zip.Handle(), stored.Bytes.constData(), Source, ZIP_FL_OVERWRITE | stored.Flags);
    if (index < 0) {
        ZipLib().zip_source_free(Source);
        Zip.Fail();
    }
    Settings.Apply(Zip, zip_uint64_t(index));
    return zip_uint64_t(index);
}

// Adds an entry holding a copy of Bytes.
zip_uint64_t AddBytes(const TZipArchive& Zip, const QString& Name, const QByteArray& Bytes, const TZipSettings& Settings)
{
    void* copy = Bytes.isEmpty() ? nullptr : malloc(size_t(Bytes.size()));
    if (copy)
        memcpy(copy, Bytes.constData(), size_t(Bytes.size()));
    return AddEntry(Zip, Name, ZipLib().zip_source_buffer(Zip.Handle(), copy, zip_uint64_t(Bytes.size()), 1), Settings);
}

// ---- Progress ----

void ReportProgress(const char* Variable, const QString& Value)
{
    SetVariable(QLatin1String(Variable), Value);
    // The window's messages are taken every few milliseconds, not after every one of many
    // small files: it stays as live, and a timer script still reads the latest values.
    static QElapsedTimer sinceEvents;
    if (!sinceEvents.isValid() || sinceEvents.elapsed() >= 10) {
        QCoreApplication::processEvents();
        sinceEvents.start();
    }
}

void ReportOverallProgress(double Fraction)
{
    ReportProgress("ZipOverallProgress", QString::number(int(Fraction * 100.0)));
}

// A disk file read only while the archive is written, reporting its name as it starts.
struct TFileSource {
    QString Path;
    QString EntryName;
    QFile File;
    zip_error_t Error;
    qint64 Size = 0;
    time_t ModTime = 0;

    static zip_int64_t Callback(void* UserData, void* Data, zip_uint64_t Len, zip_source_cmd_t Cmd)
    {
        auto* self = static_cast<TFileSource*>(UserData);
        switch (Cmd) {
        case ZIP_SOURCE_OPEN:
            ReportProgress("ZipFileInProgress", self->EntryName);
            if (!RegularFile::OpenForReading(self->File, self->Path)) {
                ZipLib().zip_error_set(&self->Error, ZIP_ER_OPEN, EACCES);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_READ: {
            const qint64 n = self->File.read(static_cast<char*>(Data), qint64(Len));
            if (n < 0)
                ZipLib().zip_error_set(&self->Error, ZIP_ER_READ, EIO);
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            self->File.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(Data);
            ZipLib().zip_stat_init(st);
            st->size = zip_uint64_t(self->Size);
            st->mtime = self->ModTime;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return ZipLib().zip_error_to_data(&self->Error, Data, Len);
        case ZIP_SOURCE_FREE:
            ZipLib().zip_error_fini(&self->Error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZipLib().zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            ZipLib().zip_error_set(&self->Error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

zip_source_t* FileSource(const TZipArchive& Zip, const QFileInfo& Info, const QString& EntryName)
{
    auto* source = new TFileSource;
    source->Path = Info.filePath();
    source->EntryName = EntryName;
    ZipLib().zip_error_init(&source->Error);
    source->Size = Info.size();
    source->ModTime = time_t(Info.lastModified().toSecsSinceEpoch());
    zip_source_t* zs = ZipLib().zip_source_function(Zip.Handle(), TFileSource::Callback, source);
    if (!zs) {
        ZipLib().zip_error_fini(&source->Error);
        delete source;
    }
    return zs;
}

// ---- Adding files from a folder ----

struct TFolderFile {
    QFileInfo Info;
    QString EntryName;
};

// The file's Unix permission bits, as an entry made on Unix carries them.
zip_uint32_t UnixFileAttributes(const QFileInfo& Info)
{
    struct stat st {};
    const mode_t mode = stat(QFile::encodeName(Info.filePath()).constData(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    return zip_uint32_t(S_IFREG | mode) << 16;
}

bool IsAbsoluteName(const QString& Name)
{
    return (!Name.isEmpty() && Name[0] == u'\\') || !PathDrivePart(Name).isEmpty();
}

// The files the masks select below the base folder, stored with paths relative to it. A
// mask's own folder narrows the search; a folder named in full outside the base folder has
// its files stored relative to itself.
std::vector<TFolderFile> CollectFiles(const QString& BaseFolder, const QStringList& Masks, const QStringList& Exclusions,
    const QString& SkipPath)
{
    const QString base = QDir(NativePath::ToNative(BaseFolder.isEmpty() ? QStringLiteral(".") : BaseFolder)).absolutePath();
    std::vector<TFolderFile> files;
    QSet<QString> taken;
    for (const QString& mask : Masks) {
        const QString maskFolder = PathFolderPart(mask);
        const QString pattern = PathNamePart(mask);
        QString root = base;
        QString prefix = maskFolder;
        if (IsAbsoluteName(maskFolder)) {
            root = QDir(NativePath::ToNative(maskFolder)).absolutePath();
            const QString relative = QDir(base).relativeFilePath(root);
            const bool outside = relative == QStringLiteral("..") || relative.startsWith(QStringLiteral("../"));
            prefix = relative == QStringLiteral(".") || outside ? QString() : Backslashed(relative) + u'\\';
        } else if (!maskFolder.isEmpty()) {
            root = QDir(NativePath::ToNative(base + u'/' + maskFolder)).absolutePath();
        }
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // Pipes, devices and sockets hold no file to archive.
            if (!info.isFile())
                continue;
            const QString entry = prefix + Backslashed(QDir(root).relativeFilePath(info.filePath()));
            if (!MatchesFileMask(info.fileName(), pattern) || info.absoluteFilePath() == SkipPath)
                continue;
            if (!Exclusions.isEmpty() && MatchesAnyMask(entry, Exclusions))
                continue;
            if (taken.contains(entry.toLower()))
                continue;
            taken.insert(entry.toLower());
            files.push_back({ info, entry });
        }
    }
    return files;
}

// ---- Reading entries ----

QString EntryTooLargeText(const QString& Name, qint64 Budget)
{
    return QStringLiteral("The entry \"%1\" is refused: it holds more than the %2 bytes a variable may take.").arg(Name).arg(Budget);
}

// libzip's own text for the error Code.
QString ZipCodeText(int Code)
{
    zip_error_t error;
    ZipLib().zip_error_init_with_code(&error, Code);
    const QString text = ZipErrorText(&error);
    ZipLib().zip_error_fini(&error);
    return text;
}

QString DamagedText(const QString& Name, const QString& Why)
{
    return QStringLiteral("The data of the entry \"%1\" are damaged: %2.").arg(Name, Why);
}

bool IsAesEntry(const zip_stat_t& St)
{
    return (St.valid & ZIP_STAT_ENCRYPTION_METHOD)
        && (St.encryption_method == ZIP_EM_AES_128 || St.encryption_method == ZIP_EM_AES_192 || St.encryption_method == ZIP_EM_AES_256);
}

using TSink = std::function<void(const char*, qint64)>;

// Unpacks the decrypted data of an AES entry: stored or deflated, the methods 7-Zip and
// WinZip encrypt with unless told otherwise.
class TAesUnpacker {
public:
    explicit TAesUnpacker(zip_int32_t Method)
        : m_Deflated(Method == ZIP_CM_DEFLATE)
    {
        if (Method != ZIP_CM_STORE && Method != ZIP_CM_DEFLATE)
            throw EZipError(ZipCodeText(ZIP_ER_COMPNOTSUPP));
        if (m_Deflated && inflateInit2(&m_Stream, -MAX_WBITS) != Z_OK)
            throw EZipError(ZipCodeText(ZIP_ER_MEMORY));
    }
    ~TAesUnpacker()
    {
        if (m_Deflated)
            inflateEnd(&m_Stream);
    }
    TAesUnpacker(const TAesUnpacker&) = delete;
    TAesUnpacker& operator=(const TAesUnpacker&) = delete;

    // Passes what Size packed bytes unpack to to Sink; false, with Error, when they do not.
    bool Put(const char* Data, qsizetype Size, const TSink& Sink, QString& Error)
    {
        if (!m_Deflated) {
            Sink(Data, Size);
            return true;
        }
        m_Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data));
        m_Stream.avail_in = uInt(Size);
        while (m_Stream.avail_in > 0 && !m_Ended) {
            char out[65536];
            m_Stream.next_out = reinterpret_cast<Bytef*>(out);
            m_Stream.avail_out = sizeof out;
            const int result = inflate(&m_Stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && m_Stream.avail_out == 0)) {
                Error = QStringLiteral("they do not unpack");
                return false;
            }
            m_Ended = result == Z_STREAM_END;
            Sink(out, qint64(sizeof out - m_Stream.avail_out));
        }
        return true;
    }

    // False, with Error, when the packed data stopped short of their end.
    bool Finish(QString& Error) const
    {
        if (m_Deflated && !m_Ended)
            Error = QStringLiteral("they end early");
        return !m_Deflated || m_Ended;
    }

private:
    bool m_Deflated;
    bool m_Ended = false;
    z_stream m_Stream {};
};

// Opens entry Index (described by St), with the archive's password when it has one.
struct TEntryReader {
    zip_file_t* File = nullptr;
    const TZipArchive& Zip;
    const zip_stat_t St;
    const bool Aes;

    TEntryReader(const TZipArchive& Archive, zip_uint64_t Index, const zip_stat_t& Stat)
        : Zip(Archive)
        , St(Stat)
        , Aes(IsAesEntry(Stat))
    {
        if (Aes && Zip.Password().isEmpty())
            throw EZipError(ZipCodeText(ZIP_ER_NOPASSWD));
        // libzip checks an AES entry's CRC even where its writer leaves it 0 (AE-2, as 7-Zip
        // and WinZip write them): those entries are read as they are stored and decrypted here.
        File = ZipLib().zip_fopen_index(Zip.Handle(), Index, Aes ? ZIP_FL_ENCRYPTED : 0);
        if (!File)
            Zip.Fail();
    }
    ~TEntryReader() { ZipLib().zip_fclose(File); }
    TEntryReader(const TEntryReader&) = delete;
    TEntryReader& operator=(const TEntryReader&) = delete;

    // Passes every chunk to Sink; the CRC (and an AES entry's authentication code) is checked
    // at the end. Data past the Declared size (the archive's word for how much the entry
    // holds, which every budget was checked against) is refused, however well it packs.
    void ReadAll(const QString& Name, zip_uint64_t Declared, const TSink& Sink)
    {
        zip_uint64_t done = 0;
        const TSink deliver = [&](const char* Data, qint64 Size) {
            done += zip_uint64_t(Size);
            if (done > Declared)
                throw EZipError(QStringLiteral("The entry \"%1\" holds more than its declared %2 bytes and is refused.")
                                    .arg(Name).arg(Declared));
            Sink(Data, Size);
        };
        if (Aes) {
            ReadAes(Name, deliver);
            if (done != Declared)
                throw EZipError(DamagedText(Name, QStringLiteral("they hold %1 bytes, not the declared %2").arg(done).arg(Declared)));
            return;
        }
        char chunk[65536];
        zip_int64_t n = 0;
        while ((n = ZipLib().zip_fread(File, chunk, sizeof chunk)) > 0)
            deliver(chunk, qint64(n));
        if (n < 0)
            throw EZipError(ZipErrorText(ZipLib().zip_file_get_error(File)));
    }

private:
    // The stored data of an AES entry: the salt and password verifier, the encrypted data, and
    // their authentication code. Exactly the stored size is read: libzip would check its CRC
    // at the end of the stored data.
    void ReadAes(const QString& Name, const TSink& Sink)
    {
        const int strength = St.encryption_method & 0xFF;
        const zip_uint64_t header = zip_uint64_t(TZipAesDecryptor::HeaderSize(strength));
        const zip_uint64_t stored = (St.valid & ZIP_STAT_COMP_SIZE) ? St.comp_size : 0;
        if (stored < header + TZipAesDecryptor::AuthCodeSize)
            throw EZipError(DamagedText(Name, QStringLiteral("they are too short for their encryption")));
        const zip_uint64_t dataEnd = stored - TZipAesDecryptor::AuthCodeSize;
        TAesUnpacker unpacker(St.comp_method);
        TZipAesDecryptor decryptor;
        QByteArray head;
        QByteArray authCode;
        QString error;
        QString unpackFailure; // the message, once the data stop unpacking
        quint32 crc = quint32(crc32(0, nullptr, 0));
        const TSink plain = [&](const char* Data, qint64 Size) {
            crc = quint32(crc32(crc, reinterpret_cast<const Bytef*>(Data), uInt(Size)));
            Sink(Data, Size);
        };
        char chunk[65536];
        zip_uint64_t at = 0;
        while (at < stored) {
            const zip_int64_t n = ZipLib().zip_fread(File, chunk, std::min<zip_uint64_t>(sizeof chunk, stored - at));
            if (n < 0)
                throw EZipError(ZipErrorText(ZipLib().zip_file_get_error(File)));
            if (n == 0)
                throw EZipError(DamagedText(Name, QStringLiteral("they end early")));
            const zip_uint64_t end = at + zip_uint64_t(n);
            char* data = chunk;
            if (at < header) {
                const zip_uint64_t take = std::min(header, end) - at;
                head.append(data, qsizetype(take));
                data += take;
                at += take;
                if (at == header) {
                    const auto opened = decryptor.Open(strength, Zip.Password(), head, error);
                    if (opened == TZipAesDecryptor::TOpen::WrongPassword)
                        throw EZipError(ZipCodeText(ZIP_ER_WRONGPASSWD));
                    if (opened != TZipAesDecryptor::TOpen::Ready)
                        throw EZipError(error);
                }
            }
            if (at < dataEnd && at < end) {
                const zip_uint64_t take = std::min(dataEnd, end) - at;
                if (!decryptor.Decrypt(data, qsizetype(take), error))
                    throw EZipError(error);
                // Data that no longer unpack, or unpack to more than they declare, are still
                // read to the end, for the authentication code to tell whether they were changed.
                if (unpackFailure.isEmpty()) {
                    try {
                        if (!unpacker.Put(data, qsizetype(take), plain, unpackFailure))
                            unpackFailure = DamagedText(Name, unpackFailure);
                    } catch (const EZipError& e) {
                        unpackFailure = e.Message();
                    }
                }
                data += take;
                at += take;
            }
            authCode.append(data, qsizetype(end - at));
            at = end;
        }
        if (!decryptor.Authentic(authCode, error))
            throw EZipError(error.isEmpty() ? DamagedText(Name, QStringLiteral("their authentication code does not match")) : error);
        if (unpackFailure.isEmpty() && !unpacker.Finish(unpackFailure))
            unpackFailure = DamagedText(Name, unpackFailure);
        if (!unpackFailure.isEmpty())
            throw EZipError(unpackFailure);
        // AE-1 keeps the CRC of the plain data; AE-2 leaves it 0.
        if ((St.valid & ZIP_STAT_CRC) && St.crc != 0 && crc != St.crc)
            throw EZipError(ZipCodeText(ZIP_ER_CRC));
    }
};

void SetPassword(TZipArchive& Zip, const QString& Password)
{
    Zip.SetPassword(CodePages::EncodeAnsi(Password));
}

zip_stat_t EntryStat(const TZipArchive& Zip, zip_uint64_t Index)
{
    zip_stat_t st;
    ZipLib().zip_stat_init(&st);
    if (ZipLib().zip_stat_index(Zip.Handle(), Index, 0, &st) != 0)
        Zip.Fail();
    return st;
}

zip_uint64_t DeclaredSize(const zip_stat_t& St)
{
    return (St.valid & ZIP_STAT_SIZE) ? St.size : 0;
}

// The entry named by Name (a mask, as the component looks it up), read whole into memory,
// where it may take at most Budget bytes.
QByteArray ReadEntryBytes(TZipArchive& Zip, const QString& Name, const QString& Password, qint64 Budget)
{
    const zip_int64_t index = Zip.FindFirst(Name);
    if (index < 0)
        throw EZipError(NotFoundInZip);
    SetPassword(Zip, Password);
    const QString name = EntryName(Zip.Handle(), zip_uint64_t(index));
    const zip_stat_t st = EntryStat(Zip, zip_uint64_t(index));
    const zip_uint64_t declared = DeclaredSize(st);
    if (declared > zip_uint64_t(Budget))
        throw EZipError(EntryTooLargeText(name, Budget));
    QByteArray bytes;
    bytes.reserve(qsizetype(declared));
    TEntryReader(Zip, zip_uint64_t(index), st).ReadAll(name, declared, [&](const char* Data, qint64 Size) {
        bytes.append(Data, qsizetype(Size));
    });
    return bytes;
}

// ---- Extracting to files ----

// The process's umask, read without changing it (umask() would, for a moment, for every thread).
mode_t ProcessUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            bool ok = false;
            const uint mask = line.startsWith("Umask:") ? line.mid(6).trimmed().toUInt(&ok, 8) : 0;
            if (ok)
                return mode_t(mask);
        }
    }
    return 022;
}

// What an extracted file may carry: the permission bits of an ordinary file made on Unix, or
// a read-only mark made on DOS, always within the umask and never set-id or sticky bits.
// Any other entry (a link, a device or a pipe entry) becomes an ordinary file holding its
// data, with the default permissions.
mode_t EntryMode(const TZipArchive& Zip, zip_uint64_t Index, mode_t Umask)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0666;
    if (ZipLib().zip_file_get_external_attributes(Zip.Handle(), Index, 0, &system, &attributes) == 0) {
        const mode_t unixMode = mode_t(attributes >> 16);
        const bool ordinary = (unixMode & S_IFMT) == S_IFREG || (unixMode & S_IFMT) == 0;
        if (system == ZIP_OPSYS_UNIX && ordinary && (unixMode & 0777) != 0)
            mode = unixMode & 0777;
        else if (system != ZIP_OPSYS_UNIX && (attributes & 0x01))
            mode = 0444;
    }
    return mode & ~Umask;
}

bool InsideFolder(const QString& CanonicalFolder, const QString& Path)
{
    const QString canonical = QFileInfo(Path).canonicalFilePath();
    return !canonical.isEmpty() && (canonical == CanonicalFolder || canonical.startsWith(CanonicalFolder + u'/'));
}

// The nearest folder of Path (itself or a parent) that exists already.
QString ExistingAncestor(const QString& Path)
{
    QString path = QDir::cleanPath(Path);
    while (!QFileInfo(path).isDir() && path != QStringLiteral("/"))
        path = QFileInfo(path).path();
    return path;
}

// An extraction that keeps everything it writes out of sight until the end: a file in a
// folder that exists already is written under a temporary name beside its place, and a folder
// the extraction makes is made under a temporary name with its files under their own names
// inside. After one sync, each file and each new folder takes its name: so the whole
// extraction is durable at once, and one that fails on the way leaves nothing behind, neither
// files nor the folders it made.
class TExtraction {
public:
    // Where a folder of the archive is written now, and its name once the extraction ends.
    struct TFolder {
        QString Path;
        QString Final;
        bool New = false; // made by this extraction: its files need no names of their own
    };

    TExtraction(const QString& Target, const QString& CanonicalTarget, mode_t Umask)
        : m_Target(Target)
        , m_CanonicalTarget(CanonicalTarget)
        , m_Umask(Umask)
    {
    }
    ~TExtraction()
    {
        if (m_Done)
            return;
        for (const TFile& file : m_Files)
            if (!file.Folder)
                ::unlink(QFile::encodeName(file.Temporary).constData());
        for (auto it = m_Folders.rbegin(); it != m_Folders.rend(); ++it)
            QDir().rmdir(*it);
    }
    TExtraction(const TExtraction&) = delete;
    TExtraction& operator=(const TExtraction&) = delete;

    // Creates the path Relative below the target one folder at a time, so that a link
    // already in the folder cannot carry anything outside it.
    TFolder MakeFolder(QString Relative)
    {
        while (Relative.endsWith(u'/'))
            Relative.chop(1);
        if (Relative.isEmpty())
            return { m_Target, m_Target, false };
        // A folder made or checked once in this extraction is not checked again for each file.
        const auto known = m_Checked.constFind(Relative);
        if (known != m_Checked.constEnd())
            return *known;
        const qsizetype slash = Relative.lastIndexOf(u'/');
        const TFolder parent = MakeFolder(slash < 0 ? QString() : Relative.left(slash));
        const QString part = Relative.mid(slash + 1);
        TFolder folder { parent.Path + u'/' + part, parent.Final + u'/' + part, parent.New };
        const QFileInfo info(folder.Path);
        bool made = info.exists() || info.isSymLink();
        if (!made && parent.New) {
            made = QDir().mkdir(folder.Path);
            if (made)
                m_Folders.push_back(folder.Path);
        } else if (!made) {
            // mkdtemp makes it for the owner alone; it gets a new folder's usual permissions.
            QByteArray name = QFile::encodeName(parent.Path + QStringLiteral("/.kvunzip-XXXXXX"));
            if (::mkdtemp(name.data())) {
                folder.Path = QFile::decodeName(name);
                folder.New = true;
                m_Folders.push_back(folder.Path);
                m_Files.push_back({ folder.Path, folder.Final, folder.Final, true });
                made = ::chmod(name.constData(), 0777 & ~m_Umask) == 0;
            }
        }
        if (made) {
            const auto listed = m_Subfolders.find(parent.Path);
            if (listed != m_Subfolders.end())
                listed->insert(part);
        }
        if (!made || !InsideFolder(m_CanonicalTarget, folder.Path) || !QFileInfo(folder.Path).isDir())
            throw EZipError(QStringLiteral("Cannot create the folder %1.").arg(folder.Final));
        m_Checked.insert(Relative, folder);
        return folder;
    }

    // Records the target folder and those of its parents that did not exist before.
    void MadeTarget(const QString& ExistingBefore)
    {
        std::vector<QString> made;
        for (QString path = m_Target; path != ExistingBefore && path.size() > ExistingBefore.size(); path = QFileInfo(path).path())
            made.push_back(path);
        m_Folders.insert(m_Folders.begin(), made.rbegin(), made.rend());
    }

    // Writes one file in Folder: under its name in a folder of this extraction, otherwise
    // under a temporary name that it exchanges for Name when the extraction ends.
    void WriteFile(const TFolder& Folder, const QString& Name, mode_t Mode, const zip_stat_t& St,
        const std::function<void(const TSink&)>& Read)
    {
        const QString shown = Folder.Final + u'/' + Name;
        const auto cannotWrite = [&](int Code) {
            return EZipError(QStringLiteral("Cannot write file \"%1\". %2").arg(shown, QString::fromLocal8Bit(std::strerror(Code))));
        };
        if (SubfoldersOf(Folder.Path).contains(Name))
            throw cannotWrite(EISDIR);
        const QString path = Folder.Path + u'/' + Name;
        int fd = -1;
        if (Folder.New) {
            // An archive may hold a name twice: the later one then takes a temporary name.
            fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
            if (fd < 0 && errno != EEXIST)
                throw cannotWrite(errno);
            if (fd >= 0)
                m_Files.push_back({ path, QString(), shown, false });
        }
        const bool named = fd >= 0;
        if (!named) {
            QByteArray name = QFile::encodeName(Folder.Path + QStringLiteral("/.kvunzip-XXXXXX"));
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd < 0)
                throw cannotWrite(errno);
            m_Files.push_back({ QFile::decodeName(name), path, shown, false });
        }
        int code = 0;
        try {
            Read([&](const char* Data, qint64 Size) {
                while (Size > 0) {
                    const ssize_t n = ::write(fd, Data, size_t(Size));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        throw cannotWrite(n < 0 ? errno : EIO);
                    Data += n;
                    Size -= n;
                }
            });
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (!named && ::fchmod(fd, Mode) != 0)
            code = errno;
        if (St.valid & ZIP_STAT_MTIME) {
            const timespec times[2] = { { 0, UTIME_OMIT }, { St.mtime, 0 } };
            ::futimens(fd, times);
        }
        if (::close(fd) != 0 && code == 0)
            code = errno;
        if (code != 0)
            throw cannotWrite(code);
    }

    // The folders (not links to them) that stand in Folder, listed once for all its files.
    const QSet<QString>& SubfoldersOf(const QString& Folder)
    {
        auto it = m_Subfolders.find(Folder);
        if (it == m_Subfolders.end()) {
            const QStringList names = QDir(Folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks);
            it = m_Subfolders.insert(Folder, QSet<QString>(names.begin(), names.end()));
        }
        return *it;
    }

    // One sync makes every file's data durable; then each file and new folder takes its name
    // (a link or a read-only file of that name is replaced, never written through) and the
    // folders holding them are synced, so the new names are durable too. One that cannot
    // take its name puts back everything placed before it: the folder is as it was, not half new.
    void Finish()
    {
        const int target = ::open(QFile::encodeName(m_Target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (target < 0 || ::syncfs(target) != 0) {
            const int code = errno;
            if (target >= 0)
                ::close(target);
            throw EZipError(QStringLiteral("Cannot write to the folder %1. %2").arg(m_Target, QString::fromLocal8Bit(std::strerror(code))));
        }
        ::close(target);
        // Files first, some of which may lie in new folders, then the folders.
        std::vector<TPlaced> placed;
        for (const bool folders : { false, true }) {
            for (const TFile& file : m_Files) {
                if (file.Path.isEmpty() || file.Folder != folders)
                    continue;
                std::optional<TPlaced> done = Place(file);
                if (!done) {
                    const int code = errno;
                    PutBack(placed);
                    throw EZipError(QStringLiteral("Cannot write file \"%1\". %2").arg(file.Shown, QString::fromLocal8Bit(std::strerror(code))));
                }
                placed.push_back(*done);
            }
        }
        m_Done = true;
        QSet<QString> folders;
        for (const TPlaced& item : placed) {
            if (!item.Kept.isEmpty())
                ::unlink(item.Kept.constData());
            folders.insert(QFileInfo(QFile::decodeName(item.To)).path());
        }
        for (const QString& folder : folders) {
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
    }

private:
    // A file or new folder as written (Temporary), where it goes at the end (Path, empty when
    // it has its name already) and the name a message shows.
    struct TFile {
        QString Temporary;
        QString Path;
        QString Shown;
        bool Folder;
    };
    // Something put in its place, and the name the file it replaced is kept under until the end.
    struct TPlaced {
        QByteArray From;
        QByteArray To;
        QByteArray Kept;
    };

    // Renames File's temporary into its place; an existing file there is first given a second
    // name (a hard link, so its name is never missing), or moved aside where links are not
    // supported. A folder is never replaced. Empty, with errno, when it cannot be placed.
    static std::optional<TPlaced> Place(const TFile& File)
    {
        TPlaced placed { QFile::encodeName(File.Temporary), QFile::encodeName(File.Path), {} };
        if (::renameat2(AT_FDCWD, placed.From.constData(), AT_FDCWD, placed.To.constData(), RENAME_NOREPLACE) == 0)
            return placed;
        if ((errno != EEXIST && errno != EINVAL) || (File.Folder && errno == EEXIST))
            return std::nullopt;
        placed.Kept = placed.From + ".old";
        const bool linked = ::link(placed.To.constData(), placed.Kept.constData()) == 0;
        if (!linked) {
            const int code = errno;
            struct stat st;
            if (code == ENOENT) {
                placed.Kept.clear();
            } else if (::lstat(placed.To.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                errno = EISDIR;
                return std::nullopt;
            } else if (code != EPERM && code != EOPNOTSUPP) {
                errno = code;
                return std::nullopt;
            } else if (::rename(placed.To.constData(), placed.Kept.constData()) != 0) {
                return std::nullopt;
            }
        }
        if (::rename(placed.From.constData(), placed.To.constData()) != 0) {
            const int code = errno;
            if (linked)
                ::unlink(placed.Kept.constData());
            else if (!placed.Kept.isEmpty())
                ::rename(placed.Kept.constData(), placed.To.constData());
            errno = code;
            return std::nullopt;
        }
        return placed;
    }

    // Undoes Placed, the last first: each goes back to its temporary name, for the clean-up,
    // and a replaced file gets its old content back.
    static void PutBack(const std::vector<TPlaced>& Placed)
    {
        for (auto it = Placed.rbegin(); it != Placed.rend(); ++it) {
            ::rename(it->To.constData(), it->From.constData());
            if (!it->Kept.isEmpty())
                ::rename(it->Kept.constData(), it->To.constData());
        }
    }

    QString m_Target;
    QString m_CanonicalTarget;
    mode_t m_Umask;
    std::vector<QString> m_Folders; // made by this extraction, parents first, where they are now
    QHash<QString, TFolder> m_Checked; // relative folder -> where it is, checked inside the target
    QHash<QString, QSet<QString>> m_Subfolders; // folder -> the folders in it
    std::vector<TFile> m_Files;
    bool m_Done = false;
};

void ExtractFiles(const TZipArchive& Zip, const QString& TargetFolder, const QStringList& Masks, const QStringList& Exclusions)
{
    struct TPlanned {
        zip_uint64_t Index;
        QString Name;
        QString Relative;
        zip_stat_t St;
    };
    std::vector<TPlanned> planned;
    zip_uint64_t total = 0;
    // Every chosen entry is checked before anything is written: its path, and the declared
    // sizes of all of them together against the free space.
    for (zip_int64_t i = 0; i < Zip.EntryCount(); ++i) {
        const QString name = EntryName(Zip.Handle(), zip_uint64_t(i));
        if (!Selected(name, Masks, Exclusions))
            continue;
        const QString relative = SafeEntryPath(name);
        if (relative.isEmpty())
            throw EZipError(QStringLiteral("The entry \"%1\" would be written outside the folder %2 and is refused.").arg(name, TargetFolder));
        const zip_stat_t st = EntryStat(Zip, zip_uint64_t(i));
        const zip_uint64_t size = DeclaredSize(st);
        total = size > std::numeric_limits<zip_uint64_t>::max() - total ? std::numeric_limits<zip_uint64_t>::max() : total + size;
        planned.push_back({ zip_uint64_t(i), name, relative, st });
    }
    const QString target = QDir(NativePath::ToNative(TargetFolder.isEmpty() ? QStringLiteral(".") : TargetFolder)).absolutePath();
    const QString existing = ExistingAncestor(target);
    const QStorageInfo storage(existing);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && zip_uint64_t(storage.bytesAvailable()) < total)
        throw EZipError(QStringLiteral("The archive's files take %1 bytes, more than the free space of the folder %2 (%3 bytes).")
                            .arg(total).arg(target).arg(storage.bytesAvailable()));
    if (!QDir().mkpath(target))
        throw EZipError(QStringLiteral("Cannot create the folder %1.").arg(target));
    const mode_t umask = ProcessUmask();
    TExtraction extraction(target, QFileInfo(target).canonicalFilePath(), umask);
    extraction.MadeTarget(existing);
    zip_uint64_t done = 0;
    for (const TPlanned& entry : planned) {
        ReportProgress("ZipFileInProgress", entry.Name);
        ReportOverallProgress(total ? double(done) / double(total) : 0.0);
        const bool folder = IsFolderName(entry.Name);
        const TExtraction::TFolder parent = extraction.MakeFolder(folder ? entry.Relative : PathFolderPart(entry.Relative));
        if (folder)
            continue;
        const zip_uint64_t declared = DeclaredSize(entry.St);
        extraction.WriteFile(parent, PathNamePart(entry.Relative), EntryMode(Zip, entry.Index, umask), entry.St,
            [&](const TSink& Sink) {
                TEntryReader(Zip, entry.Index, entry.St).ReadAll(entry.Name, declared, Sink);
            });
        done += declared;
    }
    extraction.Finish();
    ReportOverallProgress(1.0);
}

// ---- The command frame ----

// Runs Body; Result (when named) gets "1", or "0" with the failure in LastError. A MIME
// archive that holds nothing and any other failure may each leave their own outputs.
void RunZipCommand(const QString& Result, const std::function<void()>& Body,
    const std::function<void()>& OnMissingMime = {}, const std::function<void()>& OnFailure = {})
{
    try {
        Body();
        if (!Result.isEmpty())
            SetVariable(Result, QStringLiteral("1"));
        return;
    } catch (const EMimeStreamMissing& e) {
        SetLastErrorVar(e.Message());
        if (OnMissingMime)
            OnMissingMime();
    } catch (const EZipError& e) {
        SetLastErrorVar(e.Message());
        if (OnFailure)
            OnFailure();
    } catch (const std::exception& e) {
        SetLastErrorVar(QString::fromUtf8(e.what()));
        if (OnFailure)
            OnFailure();
    }
    if (!Result.isEmpty())
        SetVariable(Result, QStringLiteral("0"));
}

// ---- Commands ----

void DoZipString(TActionContext&, const QStringList& P)
{
    RunZipCommand(P[6], [&] {
        TZipArchive zip(P[0], TZipOpen::Create);
        AddBytes(zip, Backslashed(P[1]), EncodeTextBytes(P[2], 0), TZipSettings(P[3], P[4], P[5]));
        zip.Close();
    });
}

void DoZipFiles(TActionContext&, const QStringList& P)
{
    RunZipCommand(P[7], [&] {
        TZipArchive zip(P[0], TZipOpen::Create);
        const TZipSettings settings(P[4], P[5], P[6]);
        const QString self = zip.FilePath().isEmpty() ? QString() : QFileInfo(zip.FilePath()).absoluteFilePath();
        for (const TFolderFile& file : CollectFiles(P[1], MaskList(P[2]), MaskList(P[3]), self)) {
            const zip_uint64_t index = AddEntry(zip, file.EntryName, FileSource(zip, file.Info, file.EntryName), settings);
            if (ZipLib().zip_file_set_external_attributes(zip.Handle(), index, 0, ZIP_OPSYS_UNIX, UnixFileAttributes(file.Info)) != 0)
                zip.Fail();
        }
        ZipLib().zip_register_progress_callback_with_state(zip.Handle(), 0.01,
            [](zip_t*, double Progress, void*) { ReportOverallProgress(Progress); }, nullptr, nullptr);
        zip.Close();
    });
}

void DoZipMimeStream(TActionContext&, const QStringList& P)
{
    RunZipCommand(P[6], [&] {
        TZipArchive zip(P[0], TZipOpen::Create);
        const TZipSettings settings(P[3], P[4], P[5]);
        const QString source = Backslashed(P[2]);
        const QString sourceName = MimeStreamName(source);
        QByteArray bytes;
        // A bad source is reported, and the archive is still closed as it stands.
        if (sourceName.isEmpty()) {
            SetLastErrorVar(PathNamePart(source) + QStringLiteral(" is no MimeStream-variable!"));
        } else if (!ReadMimeStreamContent(sourceName, bytes)) {
            SetLastErrorVar(MissingMimeText(sourceName));
        } else {
            const zip_uint64_t index = AddBytes(zip, Backslashed(P[1]), bytes, settings);
            // The DOS archive attribute.
            if (ZipLib().zip_file_set_external_attributes(zip.Handle(), index, 0, ZIP_OPSYS_DOS, 0x20) != 0)
                zip.Fail();
        }
        zip.Close();
    });
}

void DoUnZipToString(TActionContext&, const QStringList& P)
{
    const auto empty = [&] { SetVariable(P[3], QString()); };
    RunZipCommand(QString(), [&] {
        TZipArchive zip(P[0], TZipOpen::Read);
        SetVariable(P[3], DecodeTextBytes(ReadEntryBytes(zip, Backslashed(P[1]), P[2], MaxEntryText)));
    }, empty, empty);
}

void DoUnZipToFiles(TActionContext&, const QStringList& P)
{
    RunZipCommand(P[5], [&] {
        TZipArchive zip(P[0], TZipOpen::Read);
        SetPassword(zip, P[4]);
        ExtractFiles(zip, P[1], MaskList(P[2]), MaskList(P[3]));
    });
}

void DoUnZipToMimeStream(TActionContext&, const QStringList& P)
{
    const QString name = PathNamePart(Backslashed(P[1]));
    const auto clear = [&] {
        for (const char* ending : { ".MimeStreamContent", ".MimeStreamCreator", ".MimeStreamLength" })
            SetVariable(name + QLatin1String(ending), QString());
    };
    RunZipCommand(P[3], [&] {
        TZipArchive zip(P[0], TZipOpen::Read);
        WriteMimeStream(name, ReadEntryBytes(zip, Backslashed(P[1]), P[2], MaxMimeStreamBytes));
    }, clear, clear);
}

QString EntryLine(const TZipArchive& Zip, zip_uint64_t Index, const QString& Name, const QString& Separator)
{
    if (Separator.isEmpty())
        return Name;
    const zip_stat_t st = EntryStat(Zip, Index);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(st.mtime));
    const zip_uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    const zip_uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    const long double rate = size ? (1.0L - (long double)packed / (long double)size) * 100.0L : 0.0L;
    return QStringList {
        PathNamePart(Name),
        FormatDateTimeText(QStringLiteral("ddddd"), when),
        FormatDateTimeText(QStringLiteral("tt"), when),
        QString::number(size),
        FloatToTextFixed(rate, 1) + u'%',
        QString::number(packed),
        PathFolderPart(Name),
    }.join(Separator);
}

void DoZipFileList(TActionContext&, const QStringList& P)
{
    RunZipCommand(QString(), [&] {
        TZipArchive zip(P[0], TZipOpen::Read);
        const QStringList masks = P[1].isEmpty() ? QStringList { QStringLiteral("*.*") } : MaskList(P[1]);
        const QStringList exclusions = MaskList(P[2]);
        QString list;
        int count = 0;
        for (zip_int64_t i = 0; i < zip.EntryCount(); ++i) {
            const QString name = EntryName(zip.Handle(), zip_uint64_t(i));
            if (IsFolderName(name) || !Selected(name, masks, exclusions))
                continue;
            list += EntryLine(zip, zip_uint64_t(i), name, P[3]) + CrLf;
            ++count;
        }
        SetVariable(P[4], list);
        SetVariable(P[5], QString::number(count));
    }, [&] {
        SetVariable(P[4], QString());
        SetVariable(P[5], QStringLiteral("0"));
    });
}

void DoZipRenameFile(TActionContext&, const QStringList& P)
{
    RunZipCommand(P[3], [&] {
        TZipArchive zip(P[0], TZipOpen::Update);
        const zip_int64_t index = zip.FindFirst(Backslashed(P[1]));
        if (index < 0)
            throw EZipError(NotFoundInZip);
        const TStoredName stored = StoredName(Backslashed(P[2]));
        if (ZipLib().zip_file_rename(zip.Handle(), zip_uint64_t(index), stored.Bytes.constData(), stored.Flags) != 0)
            zip.Fail();
        zip.Close();
    });
}

void DoZipDeleteFiles(TActionContext&, const QStringList& P)
{
    RunZipCommand(P[3], [&] {
        TZipArchive zip(P[0], TZipOpen::Update);
        const QStringList masks = MaskList(P[1]);
        const QStringList exclusions = MaskList(P[2]);
        for (zip_int64_t i = 0; i < zip.EntryCount(); ++i) {
            const QString name = EntryName(zip.Handle(), zip_uint64_t(i));
            if (!IsFolderName(name) && Selected(name, masks, exclusions) && ZipLib().zip_delete(zip.Handle(), zip_uint64_t(i)) != 0)
                zip.Fail();
        }
        zip.Close();
    });
}

void DoZipGetComment(TActionContext&, const QStringList& P)
{
    const auto empty = [&] { SetVariable(P[2], QString()); };
    RunZipCommand(QString(), [&] {
        TZipArchive zip(P[0], TZipOpen::ReadExisting);
        if (P[1].isEmpty()) {
            int size = 0;
            const char* comment = ZipLib().zip_get_archive_comment(zip.Handle(), &size, ZIP_FL_ENC_RAW);
            SetVariable(P[2], DecodeTextBytes(QByteArray(comment, comment ? size : 0)));
            return;
        }
        const zip_int64_t index = zip.FindFirst(P[1]);
        if (index < 0) {
            empty();
            throw EZipError(NotFoundInZip);
        }
        zip_uint32_t size = 0;
        const char* comment = ZipLib().zip_file_get_comment(zip.Handle(), zip_uint64_t(index), &size, ZIP_FL_ENC_RAW);
        SetVariable(P[2], DecodeTextBytes(QByteArray(comment, comment ? qsizetype(size) : 0)));
    }, empty);
}

void DoZipSetComment(TActionContext&, const QStringList& P)
{
    RunZipCommand(P[3], [&] {
        TZipArchive zip(P[0], TZipOpen::Update);
        // libzip takes archive comments in UTF-8 only; entry comments follow them.
        const QByteArray comment = P[2].toUtf8();
        if (comment.size() > 0xFFFF)
            throw EZipError(QStringLiteral("A ZIP comment holds at most 65535 characters."));
        if (P[1].isEmpty()) {
            if (ZipLib().zip_set_archive_comment(zip.Handle(), comment.constData(), zip_uint16_t(comment.size())) != 0)
                zip.Fail();
        } else {
            const QStringList masks { Backslashed(P[1]) };
            bool found = false;
            for (zip_int64_t i = 0; i < zip.EntryCount(); ++i) {
                if (!MatchesAnyMask(EntryName(zip.Handle(), zip_uint64_t(i)), masks))
                    continue;
                found = true;
                if (ZipLib().zip_file_set_comment(zip.Handle(), zip_uint64_t(i), comment.constData(), zip_uint16_t(comment.size()), ZIP_FL_ENC_UTF_8) != 0)
                    zip.Fail();
            }
            if (!found)
                throw EZipError(NotFoundInZip);
        }
        zip.Close();
    });
}

} // namespace

QString SafeEntryPath(const QString& EntryName)
{
    const QString name = Backslashed(EntryName);
    if (name.startsWith(u'\\') || name.contains(u':'))
        return QString();
    QStringList parts;
    for (const QString& part : name.split(u'\\', Qt::SkipEmptyParts)) {
        if (part == QStringLiteral(".."))
            return QString();
        if (part != QStringLiteral("."))
            parts.append(part);
    }
    return parts.join(u'/');
}

void InstallZipCommands()
{
    SetBuiltinHandler(CMD_ZipString, DoZipString);
    SetBuiltinHandler(CMD_ZipFiles, DoZipFiles);
    SetBuiltinHandler(CMD_UnZipToString, DoUnZipToString);
    SetBuiltinHandler(CMD_UnZipToFiles, DoUnZipToFiles);
    SetBuiltinHandler(CMD_UnZipToMimeStream, DoUnZipToMimeStream);
    SetBuiltinHandler(CMD_ZipFileList, DoZipFileList);
    SetBuiltinHandler(CMD_ZipRenameFile, DoZipRenameFile);
    SetBuiltinHandler(CMD_ZipDeleteFiles, DoZipDeleteFiles);
    SetBuiltinHandler(CMD_ZipGetComment, DoZipGetComment);
    SetBuiltinHandler(CMD_ZipSetComment, DoZipSetComment);
    SetBuiltinHandler(CMD_ZipMimeStream, DoZipMimeStream);
}
