#include "tests/support/PublicationBuilder.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QtEndian>

namespace testsupport {

PublicationBuilder& PublicationBuilder::player(const QByteArray& bytes)
{
    m_player = bytes;
    return *this;
}

PublicationBuilder& PublicationBuilder::realPlayer()
{
    QFile file(playerPath());
    if (file.open(QIODevice::ReadOnly))
        m_player = file.readAll();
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

BuiltPublication PublicationBuilder::build() const
{
    const QByteArray player = m_player.isNull() ? QByteArray(300, 'P') : m_player;
    LibraryLayout layout = LayoutLibraryFiles(m_writer.Files, player.size());
    if (m_editRecords)
        m_editRecords(layout.Records);
    BuiltPublication built;
    built.DirPos = player.size() + layout.Data.size();
    built.Bytes = player + layout.Data
        + EncodeLibraryTrailer(EncodeLibraryDirectory(m_writer.Header, layout.Records), built.DirPos)
        + QByteArray(m_junk, 'J');
    return built;
}

QString PublicationBuilder::writeTo(const QString& path) const
{
    return write(path, build().Bytes);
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

void PatchInt32(QByteArray& bytes, qint64 pos, qint32 value)
{
    qToLittleEndian(value, bytes.data() + pos);
}

} // namespace testsupport
