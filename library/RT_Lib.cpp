/*
 * Opens the file library that follows a program's bytes and serves its entries as memory, streams,
 * text, extracted files, fonts, cursors and icons. Opening searches backwards for the end marker,
 * follows the stored position to the packed directory, and fills the header globals and the entry
 * list. One shared state holds the list and the open stream; copying seeks in that stream, so a
 * read must set its own position first. Extraction needs a folder set beforehand and notes the
 * written path in the entry, which closing uses to delete copies. Closing also unregisters fonts,
 * drops the cursors and restores the display mode.
 */
#include "library/RT_Lib.h"

#include "base/VelWin.h"
#include "library/VL_Zlib.h"
#include "platform/CodePages.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/UserFolders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QStringDecoder>
#include <QtEndian>

#include <array>
#include <cmath>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

// ---- Header values ----
quint8 RunMode = 0;
qint32 StartPage = 1;
QString DebugLinkParam;
QString TestFunctionFolder;
QString TestFileFolder;
QString TestIconFile;
quint8 PubKind = 0;
bool SingleInstanceFlag = false;
QString SplashFile;
quint8 SplashFlags = 3;
QString PreviewPicture;
bool DebuggerActive = false;
// While true, lookups by name act as if the publication's own entry did not exist; LibraryEntries
// still lists it.
bool HidePublicationEntry = true;
DisplayModeRequest RequestedDisplayMode;
// Called while the header is being read, if the single-instance flag is set; its answer is kept in
// SingleInstanceHandedOver.
std::function<bool()> SingleInstanceHandOver;
bool SingleInstanceHandedOver = false;
// True from the first matched mode change until CloseLibrary; meanwhile SavedDisplayMode must keep
// the mode to return to.
bool DisplayChanged = false;
DisplayMode SavedDisplayMode;

namespace {

constexpr char Marker[] = "#n%B&e)";
constexpr qint64 MarkerSize = 7;
// Bounds the backward search, so that a large file without a library is not scanned as a whole.
constexpr qint64 MarkerSearchLimit = 10000;
constexpr qint64 DirectoryPositionBias = 213;
constexpr qint64 CopyBlockSize = 1024 * 1024;
const QString PublicationEntryName = QStringLiteral("RUNTIME.PUB");

// The entries are held by pointer, so a LibPtr stays valid while the list grows, but not after
// CloseLibrary or a failed open has cleared it.
struct LibraryState {
    std::unique_ptr<QFile> Stream;
    std::vector<std::unique_ptr<LibRec>> Entries; // directory order; the list's head is the back
    QString ErrorText;
    quint8 ExtractedFileOp = EXTRACT_TEMPFOLDER | EXTRACT_DELETEATCLOSE;
    QString ExtractedFileDir;
};

LibraryState& Lib()
{
    static LibraryState state;
    return state;
}

// A short read counts as an error, so no field is ever built from bytes that were not there.
void ReadExactly(QIODevice& stream, char* data, qint64 count)
{
    if (stream.read(data, count) != count)
        throw ELibraryError("Unexpected end of library data.");
}

// Walks the list from its head (the last directory entry first).
template <typename Pred>
LibPtr FindFromHead(Pred pred)
{
    auto& entries = Lib().Entries;
    // Going backwards lets the later of two directory entries with the same name win.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (pred(**it))
            return it->get();
    return nullptr;
}

// The field is a parameter because FileName turns into a disk path after extraction, while
// OrigName keeps the name from the directory.
LibPtr FindByField(const QString& name, QString LibRec::*field)
{
    auto lookup = [field](const QString& wanted) {
        return FindFromHead([&](const LibRec& rec) { return TextEqualsNoCase(rec.*field, wanted); });
    };
    LibPtr rec = lookup(name);
    // Entry names may use backslashes, so "pics/a.png" is tried as given and then as "pics\a.png".
    if (!rec && name.contains(u'/'))
        rec = lookup(QString(name).replace(u'/', u'\\'));
    // Tested on OrigName whichever field was searched, so an extracted publication entry stays
    // hidden under its new path too.
    if (rec && HidePublicationEntry && TextEqualsNoCase(rec->OrigName, PublicationEntryName))
        return nullptr;
    return rec;
}

// Clears what an earlier library's header has set, since ReadHeader assigns several values only
// under a condition. The hand-over function, HidePublicationEntry and the saved display mode do
// not come from the header and stay.
void ResetHeaderValues()
{
    RunMode = 0;
    StartPage = 1;
    DebugLinkParam.clear();
    TestFunctionFolder.clear();
    TestFileFolder.clear();
    TestIconFile.clear();
    PubKind = 0;
    SingleInstanceFlag = false;
    SingleInstanceHandedOver = false;
    SplashFile.clear();
    SplashFlags = 3;
    PreviewPicture.clear();
    RequestedDisplayMode = {};
    DebuggerActive = false;
}

// The file must stand on the first byte of the zlib stream. Growing block by block keeps the
// memory at most 1 MiB ahead of the data really inflated, even if the stated length is far too
// large.
QByteArray InflateDirectory(QFile& file, qint64 dirLen)
{
    TZDecompressionStream inflater(&file);
    QByteArray directory;
    while (directory.size() < dirLen) {
        const qint64 block = std::min<qint64>(dirLen - directory.size(), CopyBlockSize);
        const qsizetype start = directory.size();
        directory.resize(start + block);
        const qint64 got = inflater.Read(directory.data() + start, block);
        if (got != block)
            throw ELibraryError("The library directory is shorter than its length.");
    }
    return directory;
}

// Reads the fields in the order in which EncodeLibraryDirectory writes them. Each condition here
// must match the writer's, or all later fields are read from the wrong place.
void ReadHeader(QIODevice& dir)
{
    ReadLibInt32(dir); // reserved
    RunMode = ReadLibByte(dir);
    // Mode 3 is mode 2 with a start page behind it; the rest of the program sees only 2 and
    // StartPage.
    if (RunMode == 3) {
        RunMode = 2;
        StartPage = ReadLibInt32(dir);
    }
    if (RunMode != 0) {
        DebugLinkParam = ReadLibString(dir);
        TestFunctionFolder = ReadLibString(dir);
        TestFileFolder = ReadLibString(dir);
        TestIconFile = ReadLibString(dir);
        // Window icons need a QGuiApplication; without one, as in a console tool, the text is
        // still read but no icon is set.
        if (!TestIconFile.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setWindowIcon(GetFileSmallIcon(TestIconFile));
    }
    PubKind = ReadLibByte(dir);
    SingleInstanceFlag = ReadLibByte(dir) == 1;
    if (SingleInstanceFlag && SingleInstanceHandOver)
        SingleInstanceHandedOver = SingleInstanceHandOver();
    // The presence byte exists only for kind 0, and the short-circuit keeps it from being read for
    // other kinds.
    if (PubKind == 0 && ReadLibByte(dir) == 1) {
        RequestedDisplayMode.Present = true;
        RequestedDisplayMode.Width = ReadLibInt32(dir);
        RequestedDisplayMode.Height = ReadLibInt32(dir);
        RequestedDisplayMode.Bits = ReadLibByte(dir);
        ChangeDisplayMode(RequestedDisplayMode.Width, RequestedDisplayMode.Height, RequestedDisplayMode.Bits,
            true, 0);
    }
    SplashFile = ReadLibString(dir);
    // Only the two low bits are kept, so a stored 7 becomes 3.
    SplashFlags = ReadLibByte(dir) & 3;
    if (PubKind == 1)
        PreviewPicture = ReadLibString(dir);
    DebuggerActive = RunMode != 0;
}

// Runs a read of directory fields; a directory that ends inside them is truncated.
template <typename Read>
auto ReadDirectoryFields(Read read)
{
    // Returning the call's result directly works for a void read such as ReadHeader as well. Only
    // ELibraryError is reworded; other exceptions pass through unchanged.
    try {
        return read();
    } catch (const ELibraryError&) {
        throw ELibraryError("The library directory is truncated.");
    }
}

std::unique_ptr<LibRec> ReadEntryFields(QIODevice& dir)
{
    auto rec = std::make_unique<LibRec>();
    rec->OrigName = ReadLibString(dir);
    // Both names start equal; extraction later points FileName at the copy on disk.
    rec->FileName = rec->OrigName;
    rec->FileType = static_cast<TFListFileType>(ReadLibByte(dir));
    rec->OrigSize = ReadLibInt32(dir);
    rec->Offset = ReadLibInt32(dir);
    rec->Len = ReadLibInt32(dir);
    // Only image records carry these nine extra bytes; reading them for another type would
    // misplace the next record.
    if (rec->FileType == ftImage) {
        rec->W = ReadLibInt32(dir);
        rec->H = ReadLibInt32(dir);
        rec->Alpha = ReadLibByte(dir) == 1;
    }
    return rec;
}

std::unique_ptr<LibRec> ReadEntry(QIODevice& dir, qint64 fileSize)
{
    auto rec = ReadDirectoryFields([&] { return ReadEntryFields(dir); });
    // The sum is made in 64 bits: an offset and a length of 2,000,000,000 each would overflow 32
    // bits and could slip past the test. This check stands outside ReadDirectoryFields so that its
    // message is not replaced by the one about truncation.
    if (rec->Offset < 0 || rec->Len < 0 || qint64(rec->Offset) + rec->Len > fileSize)
        throw ELibraryError(QStringLiteral("The library entry \"%1\" lies outside the file.")
                                .arg(rec->OrigName).toStdString());
    return rec;
}

// Works from the end of the file to the front: marker, position field, directory length, packed
// directory. The entries go straight into the shared state, and OpenLibrary clears them again if a
// later one fails.
void ReadLibrary(QFile& file)
{
    const qint64 fileSize = file.size();
    const qint64 d = FindLibraryTrailer(file);
    if (d < 0)
        throw ELibraryError("This file holds no publication: no library follows its program (no end marker in its last 10,000 bytes).");
    // d is the distance from the end of the file to the marker's first byte, and the position
    // field fills the four bytes before it. In a file of 10,000 bytes with d = 7, the marker
    // starts at 9993 and the field at 9989.
    const qint64 positionField = fileSize - d - 4;
    if (positionField < 0 || !file.seek(positionField))
        throw ELibraryError("The library's directory position is missing.");
    const qint64 dirPos = qint64(ReadLibInt32(file)) + DirectoryPositionBias;
    // The directory's four length bytes must end at or before the position field, so a wrong
    // position cannot read the trailer as a length.
    if (dirPos < 0 || dirPos + 4 > positionField || !file.seek(dirPos))
        throw ELibraryError("The library's directory position lies outside the file.");
    const qint32 dirLen = ReadLibInt32(file);
    if (dirLen < 0 || dirLen > fileSize)
        throw ELibraryError("The library's directory length is invalid.");

    // Reading the length has left the file exactly at the packed data, so no seek may come between
    // the two.
    QByteArray directory = InflateDirectory(file, dirLen);
    QBuffer dir(&directory);
    dir.open(QIODevice::ReadOnly);
    ReadDirectoryFields([&] { ReadHeader(dir); });
    auto& entries = Lib().Entries;
    // The directory stores no entry count; entries follow until its length is used up, and one
    // that is cut off raises an error.
    while (dir.pos() < dirLen)
        entries.push_back(ReadEntry(dir, fileSize));
}

// ---- Display modes ----

DisplayMode CurrentDisplayMode()
{
    // Without a GUI application or a screen the result is an empty mode, which
    // AvailableDisplayModes turns into an empty list.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QScreen* screen = app ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return {};
    // Qt reports the size in scaled units: 1280 x 720 at a ratio of 1.5 stands for 1920 x 1080
    // real pixels.
    const QSize pixels = screen->size() * screen->devicePixelRatio();
    // Rounded because modes are compared by whole rates: 59.94 Hz counts as 60.
    return { pixels.width(), pixels.height(), screen->depth(), int(std::lround(screen->refreshRate())) };
}

// The X server keeps its mode: the one mode offered is the current one.
std::vector<DisplayMode> AvailableDisplayModes()
{
    const DisplayMode current = CurrentDisplayMode();
    if (current.Width <= 0)
        return {};
    return { current };
}

} // namespace

// ---- Readers ----

QString ReadLibString(QIODevice& Stream)
{
    // Counterpart of PutString: a two-byte little-endian count, then that many ANSI bytes. A count
    // of 0 gives an empty text.
    std::array<char, 2> count;
    ReadExactly(Stream, count.data(), 2);
    const quint16 length = qFromLittleEndian<quint16>(count.data());
    QByteArray bytes(length, Qt::Uninitialized);
    ReadExactly(Stream, bytes.data(), length);
    return CodePages::DecodeAnsi(bytes);
}

qint32 ReadLibInt32(QIODevice& Stream)
{
    std::array<char, 4> bytes;
    ReadExactly(Stream, bytes.data(), 4);
    return qFromLittleEndian<qint32>(bytes.data());
}

quint8 ReadLibByte(QIODevice& Stream)
{
    char byte = 0;
    ReadExactly(Stream, &byte, 1);
    return static_cast<quint8>(byte);
}

// ---- Opening and closing ----

qint64 FindLibraryTrailer(QIODevice& File)
{
    // Returns the distance from the end of the file to the marker's first byte, which is 7 when
    // nothing follows the marker, or -1 when none is found. Bytes appended behind the marker are
    // tolerated within the search limit.
    const qint64 size = File.size();
    auto windowAt = [&](qint64 d) {
        QByteArray window;
        // Before the start of the file the window stays empty, and its wrong size then ends the
        // search.
        if (d <= size && File.seek(size - d))
            window = File.read(MarkerSize);
        return window;
    };
    qint64 d = MarkerSize;
    QByteArray window = windowAt(d);
    while (window != QByteArrayView(Marker, MarkerSize)) {
        if (window.size() != MarkerSize || d >= MarkerSearchLimit)
            return -1;
        // The window's first byte decides how far to step back. If it is "B", the fourth character
        // of the marker, the marker could begin three bytes earlier, so d grows by 3. A byte not
        // in the marker, or its first character "#", allows a full step of 7, since no marker can
        // begin in between.
        const qsizetype k = QByteArrayView(Marker, MarkerSize).indexOf(window.at(0)) + 1;
        d += k > 1 ? k - 1 : MarkerSize;
        window = windowAt(d);
    }
    return d;
}

// Returns 0 on success and 100 on failure, with the reason in LibraryErrorText. A library that is
// already open is closed first, but its extracted files stay on disk, apart from fonts.
int OpenLibrary(const QString& FileName)
{
    CloseLibrary(false);
    ResetHeaderValues();
    LibraryState& lib = Lib();
    lib.ErrorText.clear();
    auto fail = [&](const char* className, const QString& message) {
        lib.ErrorText = message;
        qWarning("KavorinWin Lib_Open: %s: %s", className, qUtf8Printable(message));
        lib.Entries.clear();
        lib.Stream.reset();
        return 100;
    };
    try {
        // The stream keeps its name: the publication reader opens a second stream by it.
        QString reason;
        auto file = std::make_unique<QFile>(FileName);
        // If the check gave no reason, the failure came from open, so the file's own error text is
        // used.
        if (!RegularFile::CheckReadable(FileName, &reason) || !file->open(QIODevice::ReadOnly))
            throw ELibraryError(QStringLiteral("Cannot open \"%1\": %2")
                                    .arg(FileName, reason.isEmpty() ? file->errorString() : reason)
                                    .toStdString());
        ReadLibrary(*file);
        // Handed over only after the whole directory has been read, so LibraryOpen does not report
        // a half-read library.
        lib.Stream = std::move(file);
        return 0;
    } catch (const ELibraryError& e) {
        return fail("ELibraryError", QString::fromStdString(e.what()));
    } catch (const EZDecompressionError& e) {
        return fail("EZDecompressionError", QString::fromStdString(e.what()));
    } catch (const EZLibError& e) {
        return fail("EZLibError", QString::fromStdString(e.what()));
    } catch (const std::bad_alloc&) {
        return fail("EOutOfMemory", QStringLiteral("Out of memory"));
    }
}

// DeleteExtracted alone does not delete ordinary copies; the EXTRACT_DELETEATCLOSE flag must be
// set as well. All LibPtr values and the stream pointer handed out earlier become invalid here.
void CloseLibrary(bool DeleteExtracted)
{
    LibraryState& lib = Lib();
    lib.Stream.reset();
    const bool deleteAll = DeleteExtracted && (lib.ExtractedFileOp & EXTRACT_DELETEATCLOSE);
    for (auto it = lib.Entries.rbegin(); it != lib.Entries.rend(); ++it) {
        LibRec& rec = **it;
        // The font is unregistered before its file is removed, so Qt no longer uses a file that is
        // about to go.
        if (rec.FontId >= 0)
            QFontDatabase::removeApplicationFont(rec.FontId);
        // Extracted fonts go in any case. Files that were only reused have no Extracted mark and
        // are therefore left alone.
        if (rec.Extracted && (rec.FileType == ftFont || deleteAll))
            QFile::remove(rec.ExtractedPath);
    }
    lib.Entries.clear();
    ScreenCursors().clear();
    if (DisplayChanged) {
        // DisplayChanged is still true here, which keeps ChangeDisplayMode from overwriting the
        // saved mode. The call may set the flag again, so it is cleared afterwards.
        ChangeDisplayMode(SavedDisplayMode.Width, SavedDisplayMode.Height, SavedDisplayMode.Bits, false,
            SavedDisplayMode.Refresh);
        DisplayChanged = false;
    }
}

bool LibraryOpen()
{
    return Lib().Stream != nullptr;
}

QString LibraryErrorText()
{
    return Lib().ErrorText;
}

// The library keeps ownership; the pointer is null when nothing is open, and the read position is
// shared with all other users.
QIODevice* LibraryFileStream()
{
    return Lib().Stream.get();
}

// Lists the entries in search order, the last directory entry first.
std::vector<LibPtr> LibraryEntries()
{
    std::vector<LibPtr> list;
    auto& entries = Lib().Entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        list.push_back(it->get());
    return list;
}

LibPtr FindLibraryFile(const QString& Name)
{
    return FindByField(Name, &LibRec::FileName);
}

LibPtr FindLibraryFileByOrigName(const QString& Name)
{
    return FindByField(Name, &LibRec::OrigName);
}

// ---- Display mode ----

const DisplayMode* FindDisplayMode(const std::vector<DisplayMode>& Modes, qint32 Width, qint32 Height,
    qint32 Bits, qint32 Refresh)
{
    // Tries the wanted depth first and then lower ones in steps of 8, so 32 falls back to 24, 16
    // and 8. Refresh 0 accepts any rate. The result points into Modes and is valid only as long as
    // that vector is.
    for (qint32 bits = Bits; bits > 0; bits -= 8) {
        for (const DisplayMode& mode : Modes) {
            if (mode.Width == Width && mode.Height == Height && mode.Bits == bits
                && (Refresh == 0 || mode.Refresh == Refresh))
                return &mode;
        }
    }
    return nullptr;
}

void ChangeDisplayMode(qint32 Width, qint32 Height, qint32 Bits, bool ShowBlankForm, qint32 Refresh)
{
    bool rateAssumed = false;
    // Only the first change saves the current mode; a second one would otherwise save a changed
    // mode as the one to restore.
    if (!DisplayChanged) {
        SavedDisplayMode = CurrentDisplayMode();
        if (Refresh == 0 && SavedDisplayMode.Refresh > 0) {
            Refresh = SavedDisplayMode.Refresh;
            rateAssumed = true;
        }
    }
    const std::vector<DisplayMode> modes = AvailableDisplayModes();
    const DisplayMode* mode = FindDisplayMode(modes, Width, Height, Bits, Refresh);
    // The rate taken from the current mode was only a preference, so it is dropped if nothing
    // matches. A rate given by the caller is binding.
    if (!mode && rateAssumed)
        mode = FindDisplayMode(modes, Width, Height, Bits, 0);
    // The only mode offered is the one the screen is in, so a match needs no switch and no
    // blank form to hide the desktop while switching.
    Q_UNUSED(ShowBlankForm);
    if (mode)
        DisplayChanged = true;
}

// ---- Extraction folder ----

namespace {

QString PrivateTempFolder(const QString& exeName)
{
    // Only the last extension is cut, so "shop.v2.exe" gives "shop.v2"; a name such as ".exe"
    // leaves nothing and gets the fixed one.
    QString sub = QFileInfo(exeName).completeBaseName();
    if (sub.isEmpty())
        sub = QStringLiteral("publication");
    return UserFolders::PrivateExtractionFolder(sub);
}

// Stands in for the drive checks (unknown drive type, no root, CD-ROM): the folder must be on
// a mounted, writable file system, and this user must be allowed to create files in it (a
// system folder such as the one behind WindowsDir is not).
bool UsableFolder(const QString& folder)
{
    // Asked of the file system itself: the table of mounts is read at every start otherwise.
    const QByteArray path = QFile::encodeName(folder);
    struct statvfs system {};
    // Creating a file in a folder needs both write and search permission. AT_EACCESS asks for the
    // effective user, the one that later file operations run as.
    return ::statvfs(path.constData(), &system) == 0 && !(system.f_flag & ST_RDONLY)
        && ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The system's own folders, which no publication writes into, even when root could.
bool SystemFolder(const QString& folder)
{
    // A folder yet to be made is judged by its name.
    QString path = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath resolves links, so a link into /usr is judged as /usr, but it is empty for
    // a path that does not exist.
    if (path.isEmpty())
        path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    static const char* const Roots[] = { "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
        "/proc", "/run", "/sbin", "/sys", "/usr" };
    if (path == QLatin1String("/"))
        return true;
    for (const char* root : Roots) {
        const QLatin1String r(root);
        // The added slash keeps "/usrdata" from being taken for a folder below "/usr".
        if (path == r || path.startsWith(r + u'/'))
            return true;
    }
    return false;
}

} // namespace

ExtractionFolderChoice ChooseExtractionFolder(quint8 ExtractedFileOp, const QString& ExtractedFileDir,
    const QString& ExeName, const QString& /*WindowsDir*/)
{
    // The flags are tested in a fixed order, and the first one set decides even if others are set
    // too. Any branch that leaves Folder empty ends in the private folder.
    ExtractionFolderChoice choice;
    if (ExtractedFileOp & EXTRACT_WINDOWSFOLDER) {
        // The folder behind WindowsDir is a system folder here, and no publication writes
        // into the system's folders, even when root could: the private folder stands in.
    } else if (ExtractedFileOp & EXTRACT_TEMPFOLDER) {
        choice.Folder = PrivateTempFolder(ExeName);
    } else if (ExtractedFileOp & EXTRACT_EXEFOLDER) {
        choice.Folder = QFileInfo(ExeName).absolutePath();
    } else if ((ExtractedFileOp & EXTRACT_CUSTOMFOLDER) && !ExtractedFileDir.isEmpty()) {
        const QString folder = QFileInfo(NativePath::ToNative(ExtractedFileDir)).absoluteFilePath();
        if (SystemFolder(folder)) {
            // Not made, not used: the private folder follows.
        } else if (QFileInfo(folder).isDir()) {
            choice.Folder = folder;
        } else if (QDir().mkpath(folder)) {
            choice.Folder = folder;
            // Created reports that this call made the folder, so a caller can tell it from one
            // that was there before.
            choice.Created = true;
        }
    }
    // Tested for every choice, since the program's own folder may well be a system folder or
    // read-only. Created is reset because it would otherwise describe a folder that is no longer
    // the chosen one.
    if (choice.Folder.isEmpty() || SystemFolder(choice.Folder) || !UsableFolder(choice.Folder)) {
        choice.Folder = PrivateTempFolder(ExeName);
        choice.Created = false;
    }
    choice.Folder = NativePath::IncludeTrailingSeparator(choice.Folder);
    return choice;
}

// Must come before the first extraction: ExtractLibraryFile refuses to work with an empty folder.
// The flags are looked at again when the library closes.
void SetLibraryExtraction(quint8 ExtractedFileOp, const QString& ExtractedFileDir)
{
    Lib().ExtractedFileOp = ExtractedFileOp;
    Lib().ExtractedFileDir = NativePath::IncludeTrailingSeparator(ExtractedFileDir);
}

// ---- File services ----

bool CopyLibraryEntry(QIODevice& Dest, const LibRec& Rec, qint64& Copied)
{
    // Returns false when the data ends early, with Copied telling how much arrived. A closed
    // library, a failed seek or a failed write raises an exception instead, and so can faulty
    // packed data.
    Copied = 0;
    QIODevice* source = LibraryFileStream();
    if (!source)
        throw ELibraryError("The library is not open.");
    if (!source->seek(Rec.Offset))
        throw ELibraryError("Cannot read the library file.");
    QByteArray block;
    auto copy = [&](auto&& read, qint64 expected) {
        // One loop serves raw and packed entries; an entry of 2.5 MiB goes through in blocks of 1,
        // 1 and 0.5 MiB.
        while (Copied < expected) {
            block.resize(std::min<qint64>(expected - Copied, CopyBlockSize));
            const qint64 got = read(block.data(), block.size());
            if (got <= 0)
                break;
            if (Dest.write(block.constData(), got) != got)
                throw ELibraryError(QStringLiteral("Cannot write: %1").arg(Dest.errorString()).toStdString());
            Copied += got;
        }
        return Copied == expected;
    };
    // OrigSize 0 marks raw data, whose length is Len. For packed data the loop counts inflated
    // bytes up to OrigSize.
    if (Rec.OrigSize <= 0)
        return copy([&](char* data, qint64 size) { return source->read(data, size); }, Rec.Len);
    TZDecompressionStream inflater(source);
    return copy([&](char* data, qint64 size) { return inflater.Read(data, size); }, Rec.OrigSize);
}

namespace {

// Deflate packs at most this many bytes into one; a packed entry's size is only claimed, so
// the room kept for it at once has a cap as well.
constexpr qint64 MaxDeflateRatio = 1032;
constexpr qint64 MaxReserve = 64 * 1024 * 1024;

// Copies an entry into memory; 0, or 2 when the copy failed or came out short. Grown while
// reading, a long entry would be copied again at each step: a stored one, whose length lies
// within the library file, is read straight into place.
int CopyEntryToMemory(const LibRec& rec, QByteArray& data)
{
    data.clear();
    try {
        if (rec.OrigSize <= 0) {
            QIODevice* source = LibraryFileStream();
            if (!source || !source->seek(rec.Offset))
                throw ELibraryError("Cannot read the library file.");
            data.resize(rec.Len);
            if (source->read(data.data(), rec.Len) == rec.Len)
                return 0;
        } else {
            // With Len 1000 and a claimed OrigSize of 5,000,000, only 1,032,000 bytes are
            // reserved; the buffer can still grow if more data comes.
            data.reserve(qsizetype(std::min({ qint64(rec.OrigSize), rec.Len * MaxDeflateRatio, MaxReserve })));
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            qint64 copied = 0;
            if (CopyLibraryEntry(buffer, rec, copied))
                return 0;
        }
    } catch (const std::exception& e) {
        qWarning("KavorinWin library: %s: %s", qUtf8Printable(rec.OrigName), e.what());
    }
    // Reached after a short read as well as after an exception, so the caller never gets part of
    // an entry.
    data.clear();
    return 2;
}

} // namespace

// Returns 0 with the data, 1 when no entry has the name, and 2 when reading it failed; Data is
// empty in both error cases.
int LibraryFileToStream(const QString& Name, QByteArray& Data)
{
    Data.clear();
    const LibPtr rec = FindLibraryFile(Name);
    if (!rec)
        return 1;
    return CopyEntryToMemory(*rec, Data);
}

int LibraryFileToIStream(const QString& Name, std::shared_ptr<QBuffer>& Strm, qint64& Size)
{
    Strm.reset();
    Size = 0;
    QByteArray data;
    const int result = LibraryFileToStream(Name, data);
    if (result != 0)
        return result;
    Size = data.size();
    // The buffer holds the data itself, so it stays usable after the library has been closed.
    Strm = std::make_shared<QBuffer>();
    Strm->setData(data);
    Strm->open(QIODevice::ReadOnly);
    return 0;
}

namespace {

// Delimited by CR LF, LF or CR; a final line break adds no empty line.
QStringList SplitTextLines(const QString& text)
{
    // For example, "a", CR LF, LF, "b", LF gives the three lines "a", "" and "b".
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QString DecodeTextWithBom(const QByteArray& bytes)
{
    // Only a byte order mark selects a Unicode encoding; text without one, even UTF-8, is read as
    // ANSI.
    if (auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding, QStringDecoder::Flag::Default); // drops the BOM
        return decoder.decode(bytes);
    }
    return CodePages::DecodeAnsi(bytes);
}

} // namespace

int LoadLibraryText(const QString& Name, QStringList& Target)
{
    QByteArray data;
    const int result = LibraryFileToStream(Name, data);
    // Target keeps its former lines when the entry cannot be read.
    if (result == 0)
        Target = SplitTextLines(DecodeTextWithBom(data));
    return result;
}

// Offset and Count refer to the bytes as stored, so a packed entry yields its packed bytes.
// Returns the number read, -2 for an unknown name, -100 for a failed seek or read, and 0 for an
// empty request or an offset outside the entry.
qint64 ReadLibraryFileBytes(const QString& Name, qint64 Offset, char* Buffer, qint64 Count)
{
    const LibPtr rec = FindLibraryFile(Name);
    if (!rec)
        return -2;
    if (Offset < 0 || Offset >= rec->Len || Count <= 0)
        return 0;
    // Keeps the read inside the entry: with Len 100, Offset 90 and Count 50, ten bytes are read
    // instead of running into the next entry.
    const qint64 wanted = std::min<qint64>(Count, rec->Len - Offset);
    QIODevice* source = LibraryFileStream();
    if (!source || !source->seek(rec->Offset + Offset))
        return -100;
    const qint64 got = source->read(Buffer, wanted);
    return got < 0 ? -100 : got;
}

// Accepts an entry named ":" plus Name, or one in any folder whose last part is Name. Without a
// match Name comes back unchanged, so the result alone does not prove that an entry exists.
QString ResolveLibraryFileName(const QString& Name)
{
    const QString colonName = u':' + Name;
    const LibPtr rec = FindFromHead([&](const LibRec& r) {
        return TextEqualsNoCase(r.FileName, colonName) || TextEqualsNoCase(NativePath::ExtractFileName(r.FileName), Name);
    });
    return rec ? rec->FileName : Name;
}

namespace {

// The file-name part of an entry name, as a name inside the extraction folder; empty when the
// entry name gives nothing usable there.
QString SafeEntryFileName(const QString& entryName)
{
    const QString name = NativePath::ExtractFileName(entryName);
    // "." and ".." would name folders, and a zero character would end the name early in system
    // calls.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(QChar(0)))
        return {};
    return name;
}

QString ExtensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

// A write-only device that compares what is written with a file's content.
class FileComparer : public QIODevice {
public:
    explicit FileComparer(QFile& file)
        : m_file(file)
    {
        open(QIODevice::WriteOnly);
    }
    // The atEnd test catches a file that goes on after the last byte compared.
    bool same() const { return m_same && m_file.atEnd(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_same)
            m_same = m_file.read(size) == QByteArrayView(data, size);
        // Claims success even after a difference, because a smaller count would make
        // CopyLibraryEntry report a write error. Once false, m_same stays false.
        return size;
    }

private:
    QFile& m_file;
    bool m_same = true;
};

bool FileMatchesEntry(const QString& path, const LibRec& rec)
{
    const QFileInfo info(path);
    // The file on disk holds unpacked data, so it is measured against OrigSize, or against Len for
    // a raw entry.
    const qint64 expected = rec.OrigSize > 0 ? rec.OrigSize : rec.Len;
    // Links never count as a match, and comparing sizes first saves reading files that cannot be
    // equal.
    if (info.isSymLink() || !info.isFile() || info.size() != expected)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    FileComparer comparer(file);
    qint64 copied = 0;
    try {
        return CopyLibraryEntry(comparer, rec, copied) && comparer.same();
    } catch (const std::exception&) {
        return false;
    }
}

// Writes the entry into path. New says whether path must not exist yet (else it is the empty
// file made for a unique name).
LibraryFileUse WriteEntryFile(LibRec& rec, const QString& path, bool isNew)
{
    LibraryFileUse use;
    use.Path = path;
    QFile file(path);
    // NewOnly fails if a file has appeared under that name since the caller looked, so it is not
    // overwritten.
    if (!file.open(QIODevice::WriteOnly | (isNew ? QIODevice::NewOnly : QIODevice::ExistingOnly))) {
        use.Result = 100;
        use.ErrorText = QStringLiteral("Cannot create \"%1\": %2").arg(path, file.errorString());
        return use;
    }
    try {
        qint64 copied = 0;
        const bool complete = CopyLibraryEntry(file, rec, copied);
        // Closing flushes the last buffered bytes, so a full disk may show only now; the error is
        // therefore checked after it.
        file.close();
        if (file.error() != QFileDevice::NoError)
            throw ELibraryError(file.errorString().toStdString());
        if (complete) {
            // These two fields make the copy known to later requests and to the deletion in
            // CloseLibrary.
            rec.Extracted = true;
            rec.ExtractedPath = path;
            use.Result = 1;
        } else {
            use.Result = 0;
            use.ErrorText = QStringLiteral("The library entry \"%1\" is incomplete.").arg(rec.OrigName);
        }
    } catch (const std::exception& e) {
        file.close();
        QFile::remove(path);
        use.Result = 100;
        use.ErrorText = QString::fromStdString(e.what());
    }
    return use;
}

void RemoveExtractedCopy(LibRec& rec)
{
    QFile::remove(rec.ExtractedPath);
    rec.Extracted = false;
    rec.ExtractedPath.clear();
    // With the old name back, FindLibraryFile finds the entry by its library name again.
    rec.FileName = rec.OrigName;
}

} // namespace

// Result 1 means a new copy, 2 an equal file already there, 0 an incomplete entry and 100 a
// failure. Rec.FileName is not changed here; callers that want the entry found by its new path set
// it themselves.
LibraryFileUse ExtractLibraryFile(LibRec& Rec, const QString& Ext, bool UniqueName)
{
    const QString folder = Lib().ExtractedFileDir;
    const QString name = SafeEntryFileName(Rec.FileName);
    if (folder.isEmpty() || name.isEmpty()) {
        LibraryFileUse refused;
        refused.Result = 100;
        refused.ErrorText = folder.isEmpty()
            ? QStringLiteral("No extraction folder has been chosen.")
            : QStringLiteral("The library entry name \"%1\" cannot be used as a file name.").arg(Rec.FileName);
        return refused;
    }
    // Dots are stripped, so ".$$$" and "$$$" both ask for the same extension.
    const QString ownExt = QString(ExtensionOf(name)).remove(u'.');
    const QString ext = Ext.isEmpty() ? ownExt : QString(Ext).remove(u'.');
    QString path;
    // If no unique file can be made, the entry's own name is tried next.
    if (UniqueName && CreateUniqueTempFile(folder, ext, path))
        return WriteEntryFile(Rec, path, false);

    path = JoinPath(folder, name);
    const QFileInfo existing(path);
    // exists() follows links and is false for a broken one, so isSymLink is asked too; such a name
    // counts as taken.
    if (!existing.exists() && !existing.isSymLink())
        return WriteEntryFile(Rec, path, true);
    if (FileMatchesEntry(path, Rec)) {
        LibraryFileUse reused;
        // The entry is not marked as extracted, so closing the library does not delete a file it
        // did not write.
        reused.Result = 2;
        reused.Path = path;
        return reused;
    }
    // A different file of that name is never overwritten: the entry goes beside it.
    if (CreateUniqueTempFile(folder, ownExt, path))
        return WriteEntryFile(Rec, path, false);
    LibraryFileUse failed;
    failed.Result = 100;
    failed.ErrorText = QStringLiteral("Cannot create a file in \"%1\".").arg(folder);
    return failed;
}

namespace {

QString ExecutableFolder()
{
    const QFile* stream = Lib().Stream.get();
    // The folder of the opened publication counts, which need not be that of the running program.
    const QString exe = stream ? stream->fileName() : UserFolders::ExecutablePath();
    return NativePath::IncludeTrailingSeparator(QFileInfo(exe).absolutePath());
}

bool IsPlainFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

// Depth first: the file itself, then each sub-folder not beginning with "." (links are not followed).
QString SearchFolderTree(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const QString direct = dir.filePath(name);
    if (IsPlainFile(direct))
        return direct;
    // One listing serves both loops. All files here are compared, ignoring case, before any
    // sub-folder is entered, so the nearest match along a branch wins.
    const QFileInfoList items = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot
            | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& item : items)
        if (item.isFile() && TextEqualsNoCase(item.fileName(), name))
            return item.filePath();
    for (const QFileInfo& item : items) {
        if (!item.isDir() || item.fileName().startsWith(u'.'))
            continue;
        const QString found = SearchFolderTree(item.filePath(), name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

LibraryFileUse GetLibraryFileForUse(const QString& FileName, bool UniqueName)
{
    // Searched by OrigName because FileName may already hold the path of an earlier extraction.
    if (LibPtr rec = FindLibraryFileByOrigName(FileName)) {
        // A second request gets the same copy instead of a further file.
        if (rec->Extracted) {
            LibraryFileUse use;
            use.Result = 1;
            use.Path = rec->ExtractedPath;
            return use;
        }
        LibraryFileUse use = ExtractLibraryFile(*rec, QStringLiteral(".$$$"), UniqueName);
        // From here on FindLibraryFile knows the entry by its path on disk and no longer by its
        // library name.
        if (use.Result == 1 || use.Result == 2)
            rec->FileName = use.Path;
        return use;
    }

    LibraryFileUse use;
    use.Result = 2;
    const QString exeFolder = ExecutableFolder();
    const QString native = NativePath::ToNative(FileName);
    // A full path that lies below the program's folder is taken as it is, without a search.
    if (NativePath::ExtractFilePath(native).startsWith(exeFolder, Qt::CaseInsensitive) && IsPlainFile(native)) {
        use.Path = native;
        return use;
    }
    // Otherwise only the last part of the name is searched for below the program's folder; the
    // path as given is the last resort, so a file shipped with the publication goes first.
    const QString name = NativePath::ExtractFileName(FileName);
    if (!name.isEmpty())
        use.Path = SearchFolderTree(exeFolder, name);
    if (use.Path.isEmpty() && IsPlainFile(native))
        use.Path = native;
    if (use.Path.isEmpty()) {
        use.Result = 0;
        use.Err = 2;
        use.ErrorText = LoadNumberedText(303);
    }
    return use;
}

// Name is compared with the current FileName, which after GetLibraryFileForUse is the path of the
// copy. Files that were only reused are not deleted.
void DeleteExtractedLibraryFile(const QString& Name)
{
    if (LibPtr rec = FindLibraryFile(Name); rec && rec->Extracted)
        RemoveExtractedCopy(*rec);
}

int LoadEmbeddedFonts()
{
    int registered = 0;
    for (LibPtr rec : LibraryEntries()) {
        // A font that is already registered is skipped, so calling this again does not register it
        // twice.
        if (rec->FileType != ftFont || rec->FontId >= 0)
            continue;
        const LibraryFileUse use = ExtractLibraryFile(*rec, QString(), true);
        if (use.Result != 1 && use.Result != 2)
            continue;
        rec->FileName = use.Path;
        // Qt returns -1 for a file it cannot use; FontId then stays negative, and CloseLibrary has
        // nothing to unregister.
        rec->FontId = QFontDatabase::addApplicationFont(use.Path);
        if (rec->FontId >= 0)
            ++registered;
    }
    return registered;
}

QHash<int, QCursor>& ScreenCursors()
{
    static QHash<int, QCursor> cursors;
    return cursors;
}

namespace {

// The hot spot of a Windows cursor file (ICONDIR type 2: the first entry's planes and bit count
// fields hold it); (0, 0) for other pictures.
QPoint CursorHotSpot(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(14);
    if (head.size() < 14 || qFromLittleEndian<quint16>(head.constData()) != 0
        || qFromLittleEndian<quint16>(head.constData() + 2) != 2)
        return {};
    // The six-byte header is followed by the first entry, whose fifth to eighth bytes lie at 10 to
    // 13: the x value at 10, the y value at 12. Hence 14 bytes are enough.
    return { qFromLittleEndian<quint16>(head.constData() + 10), qFromLittleEndian<quint16>(head.constData() + 12) };
}

} // namespace

bool LoadLibraryCursor(const QString& Name, int CursorIndex)
{
    const LibraryFileUse use = GetLibraryFileForUse(Name, false);
    if (use.Result != 1 && use.Result != 2)
        return false;
    // Picture and hot spot are both read before the extracted copy is removed, as both come from
    // that file.
    const QImage picture = QImageReader(use.Path).read();
    const QPoint hotSpot = CursorHotSpot(use.Path);
    // Done before the null test, so the copy goes even if the picture could not be read. A file
    // found on disk has no Extracted mark and stays.
    if (LibPtr rec = FindLibraryFileByOrigName(Name); rec && rec->Extracted)
        RemoveExtractedCopy(*rec);
    if (picture.isNull())
        return false;
    ScreenCursors().insert(CursorIndex, QCursor(QPixmap::fromImage(picture), hotSpot.x(), hotSpot.y()));
    return true;
}

// Returns 0 on success and 2 on any failure, in which case Icon keeps its former value.
int LoadLibraryIcon(const QString& Name, QIcon& Icon)
{
    const LibraryFileUse use = GetLibraryFileForUse(Name, false);
    if (use.Result != 1 && use.Result != 2)
        return 2;
    const QIcon icon = GetFileSmallIcon(use.Path);
    if (icon.isNull())
        return 2;
    Icon = icon;
    return 0;
}

bool ExtractLibraryFileTo(const QString& Name, const QString& DestFile, bool CreateEmpty, QString& ErrorText)
{
    ErrorText.clear();
    const LibPtr rec = FindLibraryFile(Name);
    if (!rec && !CreateEmpty) {
        ErrorText = LoadNumberedText(303);
        return false;
    }
    // The copy replaces DestFile only once it is complete, so a failed write keeps the old file.
    TReplacingFile dest(DestFile);
    const auto cannotWrite = [&](const QString& Reason) {
        ErrorText = QStringLiteral("Cannot write file \"%1\". %2").arg(DestFile, Reason);
        return false;
    };
    if (!dest.Open())
        return cannotWrite(dest.ErrorText());
    try {
        qint64 copied = 0;
        // Leaving before Commit keeps the old DestFile. For an unknown name with CreateEmpty
        // nothing is copied, and an empty file is committed.
        if (rec && !CopyLibraryEntry(dest.Device(), *rec, copied)) {
            ErrorText = QStringLiteral("The library entry \"%1\" is incomplete.").arg(rec->OrigName);
            return false;
        }
        if (!dest.Commit())
            return cannotWrite(dest.ErrorText());
        // An empty file made for an unknown name also returns false, but with ErrorText empty,
        // which sets it apart from a failure.
        return rec != nullptr;
    } catch (const std::exception& e) {
        // If the device reports an error, the write failed and that reason is shown; otherwise the
        // fault lies in reading the library.
        if (dest.Device().error() != QFileDevice::NoError)
            return cannotWrite(dest.Device().errorString());
        ErrorText = QString::fromStdString(e.what());
        return false;
    }
}

QRegion BitmapToRegion(const QImage& Bitmap, quint32 TransparentColor)
{
    if (Bitmap.isNull())
        return {};
    const QImage image = Bitmap.convertToFormat(QImage::Format_RGB32);
    QRgb transparent;
    // clDefault takes the pixel at the lower left corner as the transparent colour.
    if (TransparentColor == clDefault) {
        transparent = image.pixel(0, image.height() - 1) & 0xFFFFFF;
    } else {
        // The colour holds red in its low byte; pixels hold red in the third byte.
        transparent = qRgb(TransparentColor & 0xFF, (TransparentColor >> 8) & 0xFF, (TransparentColor >> 16) & 0xFF)
            & 0xFFFFFF;
    }
    std::vector<QRegion> rows;
    std::vector<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        runs.clear();
        for (int x = 0; x < image.width();) {
            if ((line[x] & 0xFFFFFF) == transparent) {
                ++x;
                continue;
            }
            // Each run of visible pixels becomes a rectangle one pixel high: in a row with pixels
            // 1, 2 and 4 visible, the runs start at 1 and 4 with widths 2 and 1.
            const int start = x;
            while (x < image.width() && (line[x] & 0xFFFFFF) != transparent)
                ++x;
            runs.emplace_back(start, y, x - start, 1);
        }
        if (!runs.empty()) {
            QRegion row;
            // setRects needs sorted rectangles that do not overlap, which the scan from left to
            // right provides.
            row.setRects(runs.data(), int(runs.size()));
            rows.push_back(row);
        }
    }
    // Unite pairwise so that large pictures stay quick.
    while (rows.size() > 1) {
        std::vector<QRegion> merged;
        for (size_t i = 0; i + 1 < rows.size(); i += 2)
            merged.push_back(rows[i].united(rows[i + 1]));
        // An odd last region is carried over unmerged, so five rows shrink to three, then two,
        // then one.
        if (rows.size() % 2)
            merged.push_back(rows.back());
        rows.swap(merged);
    }
    // A picture that is transparent throughout has no rows and gives an empty region.
    return rows.empty() ? QRegion() : rows.front();
}
