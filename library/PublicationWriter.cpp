/*
 * Builds a publication in memory and writes it out: each file's data, packed or raw, goes behind
 * the player's bytes, followed by a packed directory and a short trailer. The layout step fixes
 * offsets and lengths first, because the directory records them and the trailer needs the
 * directory's final position. Numbers are little-endian and texts carry a length prefix, so the
 * fields must stay in the exact order in which the library reader takes them. Sizes that do not
 * fit the format raise std::length_error, which the file-writing method turns into an error text.
 * The container functions wrap a publication text and its object model separately from this.
 */
#include "library/PublicationWriter.h"

#include "library/PubV2Format.h"
#include "platform/CodePages.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <limits>
#include <stdexcept>

#include <zlib.h>

namespace {

// Subtracted from the directory's position before it is stored and added back by the reader: a
// directory at 1000 is stored as 787.
constexpr qint64 DirectoryPositionBias = 213;
constexpr char Marker[] = "#n%B&e)";

// Keeps a 64-bit size or position from being cut silently to 32 bits; what names the value in the
// error text.
qint32 CheckedInt32(qint64 value, const char* what)
{
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw std::length_error(std::string(what) + " does not fit the library format.");
    return static_cast<qint32>(value);
}

void PutInt32(QByteArray& out, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void PutByte(QByteArray& out, quint8 value)
{
    out.append(static_cast<char>(value));
}

// The 16-bit count is taken after the ANSI encoding, so the limit applies to encoded bytes, not to
// characters.
void PutString(QByteArray& out, const QString& text)
{
    const QByteArray bytes = CodePages::EncodeAnsi(text);
    if (bytes.size() > std::numeric_limits<quint16>::max())
        throw std::length_error("A library text is longer than 65,535 bytes.");
    char count[2];
    qToLittleEndian(static_cast<quint16>(bytes.size()), count);
    out.append(count, 2);
    out.append(bytes);
}

QByteArray Deflate(const QByteArray& data)
{
    // compressBound gives the worst-case size, so the buffer is large enough; compress2 then
    // replaces size with the real length, to which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
            static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::length_error("The data cannot be compressed.");
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

} // namespace

LibraryLayout LayoutLibraryFiles(const std::vector<LibraryFile>& Files, qint64 DataStart)
{
    LibraryLayout layout;
    for (const LibraryFile& file : Files) {
        // OrigSize 0 tells the reader that the data is raw, so empty data, whose size is 0, must
        // not be packed.
        const bool compressed = file.Compressed && !file.Data.isEmpty();
        const QByteArray stored = compressed ? Deflate(file.Data) : file.Data;
        LibraryRecord record;
        record.FileName = file.Name;
        record.FileType = file.Kind;
        record.OrigSize = compressed ? CheckedInt32(file.Data.size(), "A file's size") : 0;
        // Offsets count from the start of the finished publication: with DataStart 5000 and a
        // first file of 300 stored bytes, the second lies at 5300.
        record.Offset = CheckedInt32(DataStart + layout.Data.size(), "A file's offset");
        record.Len = CheckedInt32(stored.size(), "A file's size");
        record.W = file.W;
        record.H = file.H;
        record.Alpha = file.Alpha ? 1 : 0;
        layout.Data.append(stored);
        // Len was taken before the digest is added, so it leaves the digest out, while the next
        // file's offset includes it.
        if (file.Kind == ftPlugIn)
            PutString(layout.Data, file.PlugInDigest);
        layout.Records.push_back(record);
    }
    return layout;
}

QByteArray EncodeLibraryDirectory(const LibraryHeader& Header, const std::vector<LibraryRecord>& Records)
{
    QByteArray out;
    PutInt32(out, 0);
    PutByte(out, Header.RunMode);
    // The reader expects a start page only behind run mode 3; writing it for another mode would
    // shift every later field.
    if (Header.RunMode == 3)
        PutInt32(out, Header.StartPage);
    if (Header.RunMode != 0) {
        PutString(out, Header.DebugLinkParam);
        PutString(out, Header.TestFunctionFolder);
        PutString(out, Header.TestFileFolder);
        PutString(out, Header.TestIconFile);
    }
    PutByte(out, Header.PubKind);
    PutByte(out, Header.SingleInstance);
    if (Header.PubKind == 0) {
        PutByte(out, Header.Display.Present ? 1 : 0);
        if (Header.Display.Present) {
            PutInt32(out, Header.Display.Width);
            PutInt32(out, Header.Display.Height);
            PutByte(out, Header.Display.Bits);
        }
    }
    PutString(out, Header.SplashFile);
    PutByte(out, Header.SplashFlags);
    if (Header.PubKind == 1)
        PutString(out, Header.PreviewPicture);
    // No record count is written; the reader goes on until it has used up the directory's
    // uncompressed length.
    for (const LibraryRecord& record : Records) {
        PutString(out, record.FileName);
        PutByte(out, record.FileType);
        PutInt32(out, record.OrigSize);
        PutInt32(out, record.Offset);
        PutInt32(out, record.Len);
        if (record.FileType == ftImage) {
            PutInt32(out, record.W);
            PutInt32(out, record.H);
            PutByte(out, record.Alpha);
        }
    }
    return out;
}

QByteArray EncodeLibraryTrailer(const QByteArray& Directory, qint64 DirPos)
{
    QByteArray out;
    // This is the length before compression, which the reader needs to know how much to inflate.
    PutInt32(out, CheckedInt32(Directory.size(), "The directory's size"));
    out.append(Deflate(Directory));
    PutInt32(out, CheckedInt32(DirPos - DirectoryPositionBias, "The directory's position"));
    // Seven bytes leave out the array's closing zero; the reader searches for exactly these seven.
    out.append(Marker, 7);
    return out;
}

QByteArray PublicationWriter::Build(const QByteArray& Player) const
{
    const LibraryLayout layout = LayoutLibraryFiles(Files, Player.size());
    // The directory's position is the player's size plus all stored data, digests included.
    return Player + layout.Data
        + EncodeLibraryTrailer(EncodeLibraryDirectory(Header, layout.Records), Player.size() + layout.Data.size());
}

bool PublicationWriter::Write(const QString& PlayerPath, const QString& OutPath, QString& Error) const
{
    QFile player(PlayerPath);
    if (!player.open(QIODevice::ReadOnly)) {
        Error = QStringLiteral("Cannot read the player \"%1\": %2").arg(PlayerPath, player.errorString());
        return false;
    }
    QByteArray bytes;
    try {
        bytes = Build(player.readAll());
    } catch (const std::length_error& e) {
        Error = QString::fromStdString(e.what());
        return false;
    }
    // QSaveFile writes to a temporary file and replaces OutPath only on commit, so a failed write
    // leaves an existing publication as it was.
    QSaveFile out(OutPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        Error = QStringLiteral("Cannot write \"%1\": %2").arg(OutPath, out.errorString());
        return false;
    }
    QFile::setPermissions(OutPath, QFile::permissions(OutPath) | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
    return true;
}

QByteArray WrapInPubV2Container(const QByteArray& LegacyText)
{
    return WrapInPubV2Container(LegacyText, TPubV2Model());
}

QByteArray WrapInPubV2Container(const QByteArray& LegacyText, const TPubV2Model& Model)
{
    TPubV2Container container(1);
    container.AddSection(PubV2SectionLEGC, 1, LegacyText);
    container.AddSection(PubV2SectionIDMP, 1, Model.SaveIdentities());
    container.AddSection(PubV2SectionMODL, 1, Model.SaveObjects());
    return container.SaveToBytes();
}
