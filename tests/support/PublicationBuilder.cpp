/*
 * Collects library entries and settings through chained calls, then joins a player, the library
 * data, its directory and a trailer into one publication. Nothing is laid out until build or
 * writeTo runs, because the positions depend on the size of the player in front. Both go through
 * libraryBehind, which works on a fresh layout, so one builder can produce several publications.
 * The write functions report failure with an empty path.
 */
#include "tests/support/PublicationBuilder.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

#include <unistd.h>

namespace testsupport {

PublicationBuilder& PublicationBuilder::player(const QByteArray& bytes)
{
    m_player = bytes;
    return *this;
}

PublicationBuilder& PublicationBuilder::realPlayer()
{
    m_playerFile = playerPath();
    return *this;
}

PublicationBuilder& PublicationBuilder::add(const QString& name, const QByteArray& data, TFListFileType kind,
    bool compressed)
{
    LibraryFile file;
    file.Name = name;
    file.Kind = kind;
    file.Data = data;
    file.Compressed = compressed;
    m_writer.Files.push_back(file);
    return *this;
}

PublicationBuilder& PublicationBuilder::addImage(const QString& name, const QByteArray& data, qint32 w, qint32 h,
    bool alpha, bool compressed)
{
    // add has just appended the entry, so back() is the one that gets the image fields.
    add(name, data, ftImage, compressed);
    m_writer.Files.back().W = w;
    m_writer.Files.back().H = h;
    m_writer.Files.back().Alpha = alpha;
    return *this;
}

PublicationBuilder& PublicationBuilder::addPlugIn(const QString& name, const QByteArray& data, const QString& digest)
{
    add(name, data, ftPlugIn);
    m_writer.Files.back().PlugInDigest = digest;
    return *this;
}

PublicationBuilder& PublicationBuilder::publication(const QByteArray& text, bool compressed)
{
    return add(QStringLiteral("RUNTIME.PUB"), text, ftPub, compressed);
}

PublicationBuilder& PublicationBuilder::containerPublication(const QByteArray& text, bool compressed)
{
    return publication(WrapInPubV2Container(text), compressed);
}

PublicationBuilder& PublicationBuilder::editRecords(std::function<void(std::vector<LibraryRecord>&)> edit)
{
    m_editRecords = std::move(edit);
    return *this;
}

PublicationBuilder& PublicationBuilder::trailingJunk(qint64 count)
{
    m_junk = count;
    return *this;
}

QByteArray PublicationBuilder::libraryBehind(qint64 playerSize, qint64& dirPos) const
{
    // The edit runs after the layout and sees only the records, so it can make the directory
    // disagree with the data while the data and dirPos stay as they were. With a player of 300
    // bytes and 120 bytes of data, dirPos is 420.
    LibraryLayout layout = LayoutLibraryFiles(m_writer.Files, playerSize);
    if (m_editRecords)
        m_editRecords(layout.Records);
    dirPos = playerSize + layout.Data.size();
    return layout.Data + EncodeLibraryTrailer(EncodeLibraryDirectory(m_writer.Header, layout.Records), dirPos)
        + QByteArray(m_junk, 'J');
}

BuiltPublication PublicationBuilder::build() const
{
    // Only a null array gets the 300-byte filler; an empty but non-null one gives a publication
    // with no player bytes. A real player set by realPlayer replaces either.
    QByteArray player = m_player.isNull() ? QByteArray(300, 'P') : m_player;
    if (!m_playerFile.isEmpty()) {
        QFile file(m_playerFile);
        player = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    BuiltPublication built;
    built.Bytes = player + libraryBehind(player.size(), built.DirPos);
    return built;
}

namespace {

// Copies the whole of From to the end of To inside the kernel where it can (the sanitizer
// build's player is tens of megabytes, and most tests that run the player build one).
bool AppendFile(QFile& From, QFile& To)
{
    qint64 left = From.size();
    while (left > 0) {
        // Null offsets make the kernel use and advance the descriptors' own positions, so both
        // files must arrive with From at its start and To at its end. A call may copy less than
        // asked, hence the loop.
        const ssize_t copied = ::copy_file_range(From.handle(), nullptr, To.handle(), nullptr, size_t(left), 0);
        if (copied <= 0)
            break;
        left -= copied;
    }
    if (left == 0)
        return true;
    // Across file systems, or where the kernel cannot: through memory, a block at a time.
    if (!From.seek(From.size() - left) || !To.seek(To.size()))
        return false;
    while (left > 0) {
        const QByteArray block = From.read(std::min<qint64>(left, 1 << 20));
        // An empty block while bytes are still due means a read error or a file that shrank, and
        // counts as failure.
        if (block.isEmpty() || To.write(block) != block.size())
            return false;
        left -= block.size();
    }
    return true;
}

} // namespace

QString PublicationBuilder::writeTo(const QString& path) const
{
    if (m_playerFile.isEmpty())
        return write(path, build().Bytes);
    QFile player(m_playerFile);
    QFile file(path);
    // The player is opened first, so the target is not truncated when the player cannot be read.
    if (!player.open(QIODevice::ReadOnly) || !file.open(QIODevice::ReadWrite | QIODevice::Truncate)
        || !AppendFile(player, file))
        return QString();
    qint64 dirPos = 0;
    const QByteArray library = libraryBehind(player.size(), dirPos);
    // The explicit seek is needed because a copy inside the kernel leaves QFile's own position
    // behind.
    if (!file.seek(player.size()) || file.write(library) != library.size())
        return QString();
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

QString PublicationBuilder::write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// The caller must keep pos to pos + 3 inside the array, as no range check is made. The value
// 0x01020304 is stored as 04 03 02 01.
void PatchInt32(QByteArray& bytes, qint64 pos, qint32 value)
{
    qToLittleEndian(value, bytes.data() + pos);
}

} // namespace testsupport
