/*
 * Does the work behind the script's file commands: completes and splits paths, matches masks,
 * lists folders, and reads, edits and saves text files. Text travels from bytes through encoding
 * detection to a string, and an edit hands the detected code back to the saving side, so a file
 * keeps its encoding while its characters fit. Failures in the text functions are thrown as
 * exceptions, and the command-level functions turn them into the last-error variable. Paths stay
 * in the script's Windows style until a system call here needs the native form.
 */
#include "script/FileHelpers.h"

#include "base/Global.h"
#include "base/VelUnicodeText.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "platform/CodePages.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/UserFolders.h"
#include "script/Vars.h"
#include "script/ScriptHost.h"
#include "library/PubRecords.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

// The message is stored as UTF-8, which is how ExceptionText reads it back.
ETextFileError::ETextFileError(const QString& Message)
    : std::runtime_error(Message.toStdString())
{
}

std::function<QString()> PubExeNameHook;
// DevicePath appends the port name directly, so the value must end in a slash.
QString DeviceFolder = QStringLiteral("/dev/");

namespace {

// A stream above 2147483647 bytes is refused before any of it is loaded.
constexpr qint64 MaxTextBytes = std::numeric_limits<qint32>::max();
// The first attempt starts at once and the other ten wait 250 ms each, so a file that stays
// blocked costs about 2.5 seconds before the save fails.
constexpr int SaveAttempts = 11;
constexpr quint32 SaveRetryMs = 250;
// How many lines a write may add after a file's last line.
constexpr qint32 MaxLinesPastEnd = 1000000;
const QString CR = QStringLiteral("\r");
const QString LF = QStringLiteral("\n");
const QString CRLF = QStringLiteral("\r\n");

// The hourglass for the length of a file operation; the default cursor comes back however it ends.
class TBusyCursor {
public:
    // Without a GUI application there is no cursor to set. The outcome is remembered because Qt
    // stacks override cursors, and the destructor must take off exactly the one put on here.
    TBusyCursor()
        : FShown(qGuiApp != nullptr)
    {
        if (FShown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursor()
    {
        if (FShown)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and take off an override belonging to someone
    // else.
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool FShown;
};

bool IsPathSeparator(QChar C)
{
    return C == u'\\' || C == u'/';
}

// Position of the last "\", "/" or ":"; -1 when there is none.
qsizetype FolderEnd(const QString& Name)
{
    for (qsizetype i = Name.size() - 1; i >= 0; --i) {
        // Counting ":" as an end lets "C:a.txt" split into "C:" and "a.txt".
        if (IsPathSeparator(Name[i]) || Name[i] == u':')
            return i;
    }
    return -1;
}

QString OsPath(const QString& Path)
{
    return NativePath::ToNative(ToExtendedLengthPath(Path));
}

QString ExeFolder()
{
    return PathFolderPart(PubExeName());
}

// ---- File masks ----

struct TMaskItem {
    // Char has a meaning for Literal only, Negate and Ranges for CharSet only. A single character
    // in a set is stored as a range whose two ends are equal.
    enum Kind : quint8 { Literal, AnyChar, AnyRun, CharSet } Type = Literal;
    QChar Char;
    bool Negate = false;
    std::vector<std::pair<QChar, QChar>> Ranges;

    bool Matches(QChar C) const
    {
        switch (Type) {
        case Literal: return C == Char;
        case AnyChar: return true;
        case CharSet: {
            bool inSet = false;
            for (const auto& [low, high] : Ranges)
                inSet = inSet || (C >= low && C <= high);
            return inSet != Negate;
        }
        // MatchItems handles a run before it asks for a single character, so this case only
        // completes the switch.
        case AnyRun: break;
        }
        return false;
    }
};

// False for a mask that cannot be parsed (an unclosed or empty set).
bool ParseMask(const QString& Mask, std::vector<TMaskItem>& Items)
{
    for (qsizetype i = 0; i < Mask.size(); ++i) {
        TMaskItem item;
        const QChar c = Mask[i];
        if (c == u'*') {
            item.Type = TMaskItem::AnyRun;
        } else if (c == u'?') {
            item.Type = TMaskItem::AnyChar;
        } else if (c == u'[') {
            item.Type = TMaskItem::CharSet;
            // Steps past "[" and an optional "!" to the first member. "[!A-C]" becomes a negated
            // set with the one range A to C.
            ++i;
            if (i < Mask.size() && Mask[i] == u'!') {
                item.Negate = true;
                ++i;
            }
            while (i < Mask.size() && Mask[i] != u']') {
                QChar low = Mask[i], high = Mask[i];
                // A "-" forms a range only when a character other than "]" follows it. In "[A-]"
                // both "A" and "-" are therefore taken as single members.
                if (i + 2 < Mask.size() && Mask[i + 1] == u'-' && Mask[i + 2] != u']') {
                    high = Mask[i + 2];
                    i += 2;
                }
                // A range written backwards, such as "[Z-A]", makes the whole mask invalid, and an
                // invalid mask matches no name.
                if (high < low)
                    return false;
                item.Ranges.emplace_back(low, high);
                ++i;
            }
            if (i >= Mask.size() || item.Ranges.empty())
                return false;
        } else {
            item.Char = c;
        }
        Items.push_back(std::move(item));
    }
    return true;
}

// Walks name and mask together. For "*.TXT" against "A.B.TXT" the star first takes nothing, then
// grows over "A"; the first dot fits but "B" is not "T", so the star grows on to "A.B" and the
// rest matches.
bool MatchItems(const QString& Name, const std::vector<TMaskItem>& Items)
{
    // One backtracking point: the last "*" and where its run ended.
    size_t item = 0, starItem = std::numeric_limits<size_t>::max();
    qsizetype pos = 0, starPos = 0;
    while (pos < Name.size()) {
        if (item < Items.size() && Items[item].Type == TMaskItem::AnyRun) {
            starItem = item++;
            starPos = pos;
        } else if (item < Items.size() && Items[item].Matches(Name[pos])) {
            ++item;
            ++pos;
        } else if (starItem != std::numeric_limits<size_t>::max()) {
            // On a mismatch the last star takes one more character and matching resumes just
            // behind it. Earlier stars need no second try, since the last one can absorb whatever
            // they would have taken.
            item = starItem + 1;
            pos = ++starPos;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty rest, so "A*" accepts "A". Any other item left over
    // means the name was too short.
    while (item < Items.size() && Items[item].Type == TMaskItem::AnyRun)
        ++item;
    return item == Items.size();
}

// Both sides are upper-cased before parsing, which makes letters and set ranges alike independent
// of case.
bool MatchesMaskText(const QString& FileName, const QString& Mask)
{
    std::vector<TMaskItem> items;
    return ParseMask(UpperCaseLocale(Mask), items) && MatchItems(UpperCaseLocale(FileName), items);
}

} // namespace

// ---- Test run file map ----

QString TestMapFolder(const QString& MappedPath)
{
    QString path = MappedPath;
    // The marker must be replaced before the brackets are removed, or "[PubDir]" would remain in
    // the path as the plain word.
    path.replace(QStringLiteral("[PubDir]"), GetVariable(QStringLiteral("PubDir")));
    path.remove(u'[').remove(u']');
    return PathFolderPart(path);
}

// The first entry whose left side equals the name wins, and Path receives the text after "="
// unchanged. Wildcards on the left are compared as ordinary characters here, and Path is not
// touched when nothing fits.
bool TestMapLookup(const QString& Name, QString& Path)
{
    for (const QString& entry : TestRunFileMap) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq >= 0 && TextEqualsNoCase(entry.left(eq), Name)) {
            Path = entry.mid(eq + 1);
            return true;
        }
    }
    return false;
}

// ---- Seams ----

void SetLastErrorCode(int Code)
{
    if (Code == WinError::Success)
        ClearLastErrorVar();
    else
        SetLastErrorVar(IoErrorText(Code));
}

// The hook comes first and its answer counts even when empty; an empty name from the script host,
// however, falls through to the path of the running executable.
QString PubExeName()
{
    if (PubExeNameHook)
        return PubExeNameHook();
    if (const QString name = ScriptHost().ExecutableName(); !name.isEmpty())
        return name;
    return UserFolders::ExecutablePath();
}

// ---- Name parts ----

QString PathFolderPart(const QString& Name)
{
    // The folder keeps its final separator, so this part and PathNamePart together give back the
    // full name. With no separator the index is -1 and the folder is empty.
    return Name.left(FolderEnd(Name) + 1);
}

QString PathNamePart(const QString& Name)
{
    return Name.mid(FolderEnd(Name) + 1);
}

QString PathExtPart(const QString& Name)
{
    // The dot must lie behind the folder: "C:\a.b\file" has its last dot at 4 and its folder end
    // at 6, so it has no extension. A name like ".profile" is all extension.
    const qsizetype dot = Name.lastIndexOf(u'.');
    return dot > FolderEnd(Name) ? Name.mid(dot) : QString();
}

QString PathDrivePart(const QString& Name)
{
    if (Name.size() >= 2 && Name[1] == u':' && Name[0].unicode() < 0x80 && Name[0].isLetter())
        return Name.left(2);
    if (Name.size() >= 2 && IsPathSeparator(Name[0]) && IsPathSeparator(Name[1])) {
        // For "\\srv\share\x" the server ends at 5 and the share at 11, giving "\\srv\share". A
        // server without a share, such as "\\srv", has no drive part.
        qsizetype server = 2;
        while (server < Name.size() && !IsPathSeparator(Name[server]))
            ++server;
        qsizetype share = server + 1;
        while (share < Name.size() && !IsPathSeparator(Name[share]))
            ++share;
        if (server > 2 && share > server + 1)
            return Name.left(share);
    }
    return {};
}

// Ext is appended as it stands, so it needs its own dot: "a.txt" with ".doc" gives "a.doc", with
// "doc" it gives "adoc". An empty Ext removes the extension.
QString PathChangeExt(const QString& Name, const QString& Ext)
{
    return Name.left(Name.size() - PathExtPart(Name).size()) + Ext;
}

// ---- Path helpers ----

bool IsNotPlainPath(const QString& Text)
{
    return Text.isEmpty() || Text.startsWith(u'!') || Text.contains(u'[') || Text.contains(u']');
}

// Takes the Windows long-path prefix off and adds nothing. The UNC form has to be tested first
// because it also begins with the short prefix: "\\?\UNC\srv\share" becomes "\\srv\share", where
// the short rule would leave "UNC\srv\share".
QString ToExtendedLengthPath(const QString& Path)
{
    static const QString Unc = QStringLiteral("\\\\?\\UNC\\");
    static const QString Prefix = QStringLiteral("\\\\?\\");
    if (Path.startsWith(Unc, Qt::CaseInsensitive))
        return QStringLiteral("\\\\") + Path.mid(Unc.size());
    if (Path.startsWith(Prefix, Qt::CaseInsensitive))
        return Path.mid(Prefix.size());
    return Path;
}

// Completes a name from the executable's location. With the executable on C:, "a.txt" lands in the
// executable's folder, but "data\a.txt" becomes "C:\data\a.txt", counted from the drive's root and
// not from that folder. A name with a drive or share keeps its place.
QString ResolvePubPath(const QString& FileName)
{
    QString path = FileName;
    if (PathFolderPart(FileName).isEmpty()) {
        path = JoinPath(ExeFolder(), FileName);
    } else if (PathDrivePart(FileName).isEmpty()) {
        const QString drive = PathDrivePart(PubExeName());
        path = IsPathSeparator(FileName[0]) ? drive + FileName : drive + u'\\' + FileName;
    }
    return ToExtendedLengthPath(path);
}

// Fills the gaps in both paths: "C:\a\x.txt" copied to "D:\b\" gets the destination "D:\b\x.txt".
// NoExeFolder leaves a source without a folder as it is.
void ResolveCopyPaths(QString& Source, QString& Dest, const QString& DefaultDestFolder, bool NoExeFolder)
{
    QString sourceFolder = PathFolderPart(Source);
    const QString sourceName = PathNamePart(Source);
    QString destFolder = PathFolderPart(Dest);
    QString destName = PathNamePart(Dest);
    if (sourceFolder.isEmpty() && !NoExeFolder)
        sourceFolder = ExeFolder();
    // The source folder must already be completed at this point, because the destination may
    // borrow it.
    if (destFolder.isEmpty())
        destFolder = DefaultDestFolder.isEmpty() ? sourceFolder : DefaultDestFolder;
    if (destName.isEmpty())
        destName = sourceName;
    Source = JoinPath(sourceFolder, sourceName);
    Dest = JoinPath(destFolder, destName);
}

bool MatchesFileMask(const QString& FileName, const QString& Mask)
{
    const QString mask = TrimSpaces(Mask);
    if (mask.isEmpty())
        return false;
    if (MatchesMaskText(FileName, mask))
        return true;
    // The second try makes a mask ending in ".*" cover names without an extension: "README" fails
    // "*.*" but passes "*". The length test keeps ".*" from shrinking to an empty mask.
    return mask.size() > 2 && mask.endsWith(QStringLiteral(".*")) && MatchesMaskText(FileName, mask.chopped(2));
}

int FolderEntries(const QString& Folder, bool Files, bool Folders, QStringList& Names)
{
    Names.clear();
    // An empty folder means the process's current directory.
    const QString native = Folder.isEmpty() ? QStringLiteral(".") : OsPath(Folder);
    const QDir dir(native);
    if (!dir.exists())
        return WinError::PathNotFound;
    if (!dir.isReadable())
        return WinError::AccessDenied;
    // Linux has no system attribute, so no entry is both hidden and system: every entry counts.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // isDir follows symbolic links, so a link to a folder is listed among the folders.
        if (entry.isDir() ? Folders : Files)
            Names.append(entry.fileName());
    }
    return WinError::Success;
}

// PathInFolder must end in a separator, or its last part is taken for a file name and dropped. The
// result code is not passed on, so a folder that cannot be read yields an empty text just like one
// without matches.
QString FileListText(const QString& PathInFolder, const QString& Masks)
{
    const QStringList masks = Masks.split(u'|');
    QStringList names;
    FolderEntries(PathFolderPart(PathInFolder), true, false, names);
    QStringList taken;
    for (const QString& name : names) {
        if (std::any_of(masks.begin(), masks.end(), [&](const QString& m) { return MatchesFileMask(name, m); }))
            taken.append(name);
    }
    return taken.join(CR);
}

// ---- Text files ----

TEncodingCode DetectTextEncoding(const QByteArray& Bytes)
{
    // The codes are 0 for ANSI, 1 for UTF-8 without a mark, 2 for UTF-8 with one, 3 and 4 for
    // little- and big-endian UTF-16. Marks are tested first because they settle the question
    // without looking at the content.
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return 2;
    if (Bytes.startsWith("\xFF\xFE"))
        return 3;
    if (Bytes.startsWith("\xFE\xFF"))
        return 4;
    // Pure ASCII reports 0, so characters added later are saved as ANSI when it can hold them.
    // Only bytes from 0x80 upward can show that a file is UTF-8.
    if (std::all_of(Bytes.begin(), Bytes.end(), [](char b) { return quint8(b) < 0x80; }))
        return 0;
    QString text;
    if (TryUtf8ToString(Bytes, text, 16777216))
        return 1;
    return 0;
}

QString DecodeTextBytes(const QByteArray& Bytes)
{
    if (Bytes.isEmpty())
        return {};
    // The mark is cut off by its length, three bytes for UTF-8 and two for UTF-16, so that it does
    // not count as text.
    switch (DetectTextEncoding(Bytes)) {
    case 1: return QString::fromUtf8(Bytes);
    case 2: return QString::fromUtf8(Bytes.mid(3));
    case 3: return QStringDecoder(QStringDecoder::Utf16LE).decode(Bytes.mid(2));
    case 4: return QStringDecoder(QStringDecoder::Utf16BE).decode(Bytes.mid(2));
    default: return CodePages::DecodeAnsi(Bytes);
    }
}

QByteArray EncodeTextBytes(const QString& Text, TEncodingCode Encoding)
{
    switch (Encoding) {
    case 1: return Text.toUtf8();
    case 3: return QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE).encode(Text);
    case 4: return QByteArray("\xFE\xFF") + QStringEncoder(QStringEncoder::Utf16BE).encode(Text);
    case 0: {
        const QByteArray ansi = CodePages::EncodeAnsi(Text);
        // Decoding the result again shows whether ANSI kept every character; a replaced one would
        // differ from the original text.
        if (CodePages::DecodeAnsi(ansi) == Text)
            return ansi;
        break; // characters ANSI cannot hold: UTF-8 with its mark
    }
    default: break;
    }
    return QByteArray("\xEF\xBB\xBF") + Text.toUtf8();
}

// The earliest break in the text decides. In "a\r\nb" the CR and the CRLF both start at 1, and
// since the comparison is strict the CR does not win. A text without breaks gets CRLF.
QString DetectLineBreak(const QString& Text)
{
    const qsizetype crlf = Text.indexOf(CRLF);
    const qsizetype lf = Text.indexOf(u'\n');
    const qsizetype cr = Text.indexOf(u'\r');
    const auto before = [](qsizetype a, qsizetype b) { return a >= 0 && (b < 0 || a < b); };
    if (before(lf, crlf) && before(lf, cr))
        return LF;
    if (before(cr, crlf))
        return CR;
    return CRLF;
}

bool EndsWithLineBreak(const QString& Text)
{
    return Text.endsWith(u'\r') || Text.endsWith(u'\n');
}

// A break ends a line and does not open a new one: "a\r\nb\n" gives "a" and "b", "\n\n" gives two
// empty lines, and an empty text gives none. Callers that join the lines again must restore the
// final break themselves.
QStringList SplitTextLines(const QString& Text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] != u'\r' && Text[i] != u'\n')
            continue;
        lines.append(Text.mid(start, i - start));
        // The LF of a CRLF pair is skipped, otherwise each such break would produce an extra empty
        // line.
        if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < Text.size())
        lines.append(Text.mid(start));
    return lines;
}

QString ReadTextStreamEncoded(QIODevice& Stream, TEncodingCode& Encoding)
{
    if (Stream.size() > MaxTextBytes)
        throw ETextFileError(QStringLiteral("Text file is too large."));
    if (!Stream.seek(0))
        throw ETextFileError(Stream.errorString());
    QByteArray bytes = Stream.readAll();
    // A short read is an error, so an edit never saves back a file it has only partly seen.
    if (bytes.size() < Stream.size())
        throw ETextFileError(Stream.errorString());
    Encoding = DetectTextEncoding(bytes);
    return DecodeTextBytes(bytes);
}

QString ReadTextStream(QIODevice& Stream)
{
    TEncodingCode encoding = 0;
    return ReadTextStreamEncoded(Stream, encoding);
}

namespace {

QString ReadTextFileEncoded(const QString& FileName, TEncodingCode& Encoding)
{
    QFile file;
    QString reason;
    if (!RegularFile::OpenForReading(file, OsPath(FileName), &reason))
        throw ETextFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, reason));
    return ReadTextStreamEncoded(file, Encoding);
}

} // namespace

QString ReadTextFile(const QString& FileName)
{
    TBusyCursor busy;
    TEncodingCode encoding = 0;
    return ReadTextFileEncoded(FileName, encoding);
}

void SaveTextFile(const QString& FileName, const QString& Text, TEncodingCode Encoding)
{
    const QByteArray bytes = EncodeTextBytes(Text, Encoding);
    const QString native = OsPath(FileName);
    // Only creating the file is tried again, while another program may hold it; a write the
    // system refuses (a full disk, a file-size limit) would only fail again.
    for (int attempt = 0; attempt < SaveAttempts; ++attempt) {
        if (attempt > 0)
            DelayMs(SaveRetryMs);
        // Each attempt works with a new object, and the previous one is destroyed before the next
        // wait begins.
        TReplacingFile file(native);
        if (!MayReplace(native) || !file.Open())
            continue;
        if (file.Write(bytes.constData(), bytes.size()) && file.Commit())
            return;
        break;
    }
    throw ETextFileError(QStringLiteral("Cannot write file \"%1\".").arg(FileName));
}

// LineNum selects the edit: -1 replaces the whole content, a positive number addresses a line
// counted from 1, and 0 or another negative number appends. A missing file is treated as empty,
// with encoding 0 and CRLF breaks.
void UpdateTextFileLines(const QString& FileName, qint32 LineNum, const QString& Text, bool PipesToBreaks,
    quint8 Op)
{
    QString existing;
    TEncodingCode encoding = 0;
    if (QFileInfo::exists(OsPath(FileName)))
        existing = ReadTextFileEncoded(FileName, encoding);
    const QString lineBreak = DetectLineBreak(existing);
    const bool endsBreak = EndsWithLineBreak(existing);
    QString text = Text;
    if (PipesToBreaks)
        text.replace(u'|', lineBreak);

    QString content;
    if (LineNum == -1) {
        content = text;
    } else if (LineNum > 0) {
        QStringList lines = SplitTextLines(existing);
        if (Op == LO_Delete) {
            // Deleting a line the file does not have returns before the save, so the file is
            // neither created nor rewritten.
            if (lines.size() < LineNum)
                return;
            lines.removeAt(LineNum - 1);
        } else {
            // Padding is held in memory whole: a line number far past the end fails at once.
            if (LineNum - lines.size() > MaxLinesPastEnd)
                throw ETextFileError(
                    QStringLiteral("Line %1 lies too far past the end of the file \"%2\".").arg(LineNum).arg(FileName));
            while (lines.size() < LineNum)
                lines.append(QString());
            if (Op == LO_Insert)
                lines.insert(LineNum - 1, text);
            else
                lines[LineNum - 1] = text;
        }
        content = lines.join(lineBreak);
        // SplitTextLines dropped the final break, so it is put back if the file had one. Text that
        // brings its own break gets no second one, and deleting the only line leaves the file
        // empty.
        if (endsBreak && !content.isEmpty() && !EndsWithLineBreak(content))
            content += lineBreak;
    } else {
        content = existing;
        // An unfinished last line is closed first so the new text starts on its own line. The
        // appended text itself receives no break, which the next append then supplies.
        if (!existing.isEmpty() && !EndsWithLineBreak(existing))
            content += lineBreak;
        content += text;
    }
    SaveTextFile(FileName, content, encoding);
}

QString ExceptionText(const std::exception& E)
{
    // An EInOutError is worded from its code, so its text matches what SetLastErrorCode would show
    // for the same failure.
    if (const auto* io = dynamic_cast<const EInOutError*>(&E))
        return IoErrorText(io->ErrorCode);
    return QString::fromUtf8(E.what());
}

// ---- Command-level helpers ----

void EraseFileCommand(const QString& FileName)
{
    // This starting value serves both an empty name and a file that does not exist; only a
    // deletion really tried replaces it.
    int code = WinError::FileNotFound;
    if (!FileName.isEmpty()) {
        TBusyCursor busy;
        const QString path = ResolvePubPath(FileName);
        if (FileExistsPlain(path))
            code = DeleteFileRetry(path, true);
    }
    SetLastErrorCode(code);
}

void CopyFileCommand(const QString& Source, const QString& Dest)
{
    // Marks an empty source or destination, which is answered with text 301 instead of a system
    // error text.
    constexpr int CannotCopy = 10004;
    int code = CannotCopy;
    if (!Source.isEmpty() && !Dest.isEmpty()) {
        TBusyCursor busy;
        QString source = Source, dest = Dest;
        // No default folder is given, so a destination without a folder lands beside the source.
        ResolveCopyPaths(source, dest, QString(), false);
        source = ToExtendedLengthPath(source);
        dest = ToExtendedLengthPath(dest);
        code = CopyFileWithDate(source, dest);
        if (code == WinError::Success) {
            // A copy of a read-only file is made writable.
            const QString native = NativePath::ToNative(dest);
            const QFileDevice::Permissions perms = QFile::permissions(native);
            // The permissions are changed only after a successful copy. If that change fails the
            // command reports AccessDenied although the copy stays on disk.
            if (!(perms & QFileDevice::WriteOwner)
                && !QFile::setPermissions(native, perms | QFileDevice::WriteOwner | QFileDevice::WriteUser))
                code = WinError::AccessDenied;
        }
    }
    if (code == WinError::SameFile)
        SetLastErrorVar(LoadNumberedText(300));
    else if (code == CannotCopy)
        SetLastErrorVar(LoadNumberedText(301));
    else
        SetLastErrorCode(code);
}

// A name the library does not hold is reported and the destination left as it was: the
// copy never replaces a file the script meant to keep with an empty one.
void ExtractFileCommand(const QString& EmbeddedName, const QString& Dest)
{
    if (EmbeddedName.isEmpty()) {
        SetLastErrorVar(IoErrorText(WinError::FileNotFound));
        return;
    }
    TBusyCursor busy;
    QString name = EmbeddedName, dest = Dest;
    // Only the destination matters here: without a folder it goes to the executable's folder, and
    // without a name it takes the embedded file's. The extraction below still uses EmbeddedName as
    // given.
    ResolveCopyPaths(name, dest, ExeFolder(), true);
    QString error;
    if (!ExtractLibraryFileTo(EmbeddedName, OsPath(dest), false, error) && !error.isEmpty())
        SetLastErrorVar(error);
}

// A failure also returns 0, so only the last-error variable tells an unreadable file from an empty
// one.
qint32 TextFileLineCount(const QString& FileName)
{
    try {
        const qint32 count = qint32(SplitTextLines(ReadTextFile(ResolvePubPath(FileName))).size());
        ClearLastErrorVar();
        return count;
    } catch (const std::exception& e) {
        SetLastErrorVar(ExceptionText(e));
        return 0;
    }
}

QString ReadTextFileLine(const QString& FileName, qint32 LineNum)
{
    try {
        const QString whole = ReadTextFile(ResolvePubPath(FileName));
        QString text;
        // A number below 1 returns the whole text unchanged. For a single line each "|" becomes
        // CRLF, and a line past the end gives an empty text without an error.
        if (LineNum < 1) {
            text = whole;
        } else {
            const QStringList lines = SplitTextLines(whole);
            if (LineNum <= lines.size())
                text = QString(lines[LineNum - 1]).replace(u'|', CRLF);
        }
        ClearLastErrorVar();
        return text;
    } catch (const std::exception& e) {
        SetLastErrorVar(ExceptionText(e));
        return {};
    }
}

namespace {

// The printer or serial port a device name stands for; empty for any other name.
QString DevicePath(const QString& FileName)
{
    const QString name = UpperCaseLocale(FileName);
    // Only four-character names ending in 1 to 4 qualify. Linux counts ports from zero, so "COM1"
    // becomes "ttyS0" and "LPT2" becomes "lp1" in the device folder.
    if (name.size() != 4 || name[3] < u'1' || name[3] > u'4')
        return {};
    const int index = name[3].unicode() - u'1';
    if (name.startsWith(QStringLiteral("LPT")))
        return DeviceFolder + QStringLiteral("lp") + QString::number(index);
    if (name.startsWith(QStringLiteral("COM")))
        return DeviceFolder + QStringLiteral("ttyS") + QString::number(index);
    return {};
}

// Writes the line straight to the device, which must exist and may not be in use. A serial
// port is opened without waiting for its carrier, so a port with nothing attached cannot hang.
bool WriteToDevice(const QString& Device, const QString& Text)
{
    // O_NOCTTY keeps a serial port from becoming the controlling terminal of the process.
    const int fd = ::open(QFile::encodeName(Device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The lock request does not wait: a device locked by another holder fails at once. Closing the
    // descriptor gives the lock back.
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (ok) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const QByteArray bytes = CodePages::EncodeAnsi(Text + CRLF);
        qsizetype done = 0;
        while (ok && done < bytes.size()) {
            // write may take only part of the bytes, so the loop goes on from what is done. An
            // interrupted call is repeated, while any other error or a count of zero ends the loop
            // as a failure.
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
    }
    // close stands first in the condition so that it runs even after a failed lock or write.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

} // namespace

void WriteTextFileLine(const QString& FileName, qint32 LineNum, const QString& Text, bool PipesToBreaks,
    quint8 Op)
{
    // A device name is recognised before any path is resolved. The line number, the pipe option
    // and the operation have no meaning for a port and are ignored.
    const QString device = DevicePath(FileName);
    if (!device.isEmpty()) {
        SetLastErrorCode(WriteToDevice(device, Text) ? WinError::Success : WinError::AccessDenied);
        return;
    }
    try {
        UpdateTextFileLines(ResolvePubPath(FileName), LineNum, Text, PipesToBreaks, Op);
        ClearLastErrorVar();
    } catch (const std::exception& e) {
        SetLastErrorVar(ExceptionText(e));
    }
}

void FileToVarCommand(const QString& FileName, const QString& VarName)
{
    try {
        QString name = FileName;
        if (RunMode != 0) {
            // In a test run the marker is dropped, and if no such disk file exists the wildcard
            // entries of the map are searched for one that contains the name.
            name.remove(QStringLiteral("[PubDir]"));
            if (!QFileInfo::exists(OsPath(name)) && !TestRunFileMap.isEmpty()) {
                const QString pubDir = GetVariable(QStringLiteral("PubDir"));
                for (const QString& entry : TestRunFileMap) {
                    const qsizetype eq = entry.indexOf(u'=');
                    const QString mask = entry.left(eq);
                    if (eq < 0 || !HasWildcards(mask))
                        continue;
                    const QString folder = TestMapFolder(entry.mid(eq + 1));
                    const QStringList files = FileListText(folder, mask).split(CR, Qt::SkipEmptyParts);
                    if (files.contains(name.mid(EmbeddedFolder().size())) && name.startsWith(EmbeddedFolder())) {
                        // The embedded folder is exchanged for the mapped one, with the
                        // publication's folder taken out of it. The first entry that lists the
                        // file wins.
                        name = QString(folder).remove(pubDir) + name.mid(EmbeddedFolder().size());
                        break;
                    }
                }
            }
        }
        QByteArray data;
        QString text;
        // The library is asked first, and a result of 0 means it supplied the data. Any other
        // result sends the same name to the disk, whose failure is then the one reported.
        if (LibraryFileToStream(name, data) == 0) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            text = ReadTextStream(buffer);
        } else {
            text = ReadTextFile(name);
        }
        // Reached only after a complete read, so on an exception the script's variable keeps its
        // former value.
        SetVariable(VarName, text);
        ClearLastErrorVar();
    } catch (const std::exception& e) {
        SetLastErrorVar(ExceptionText(e));
    }
}
