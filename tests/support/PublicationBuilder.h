#pragma once
// Fixture publications for tests: a stand-in player (or the real one) with a library behind it,
// built by the same writer as kvpack, plus the knobs that damaged fixtures need.

#include "library/PublicationWriter.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace testsupport {

struct BuiltPublication {
    QByteArray Bytes;
    qint64 DirPos = 0; // where DirLen lies
};

class PublicationBuilder {
public:
    // Bytes standing in for the player image; a few hundred bytes unless set.
    PublicationBuilder& player(const QByteArray& bytes);
    // The real player binary, for publications that are run.
    PublicationBuilder& realPlayer();
    LibraryHeader& header() { return m_writer.Header; }

    PublicationBuilder& add(const QString& name, const QByteArray& data, TFListFileType kind = ftData,
        bool compressed = false);
    PublicationBuilder& addImage(const QString& name, const QByteArray& data, qint32 w, qint32 h, bool alpha,
        bool compressed = false);
    PublicationBuilder& addPlugIn(const QString& name, const QByteArray& data, const QString& digest);
    // The RUNTIME.PUB entry with the publication text.
    PublicationBuilder& publication(const QByteArray& text, bool compressed = false);
    // The RUNTIME.PUB entry with the text inside a KRPUB2 container.
    PublicationBuilder& containerPublication(const QByteArray& text, bool compressed = false);
    // Changes the directory records once the files are laid out (for damaged fixtures).
    PublicationBuilder& editRecords(std::function<void(std::vector<LibraryRecord>&)> edit);
    // Bytes appended behind the marker.
    PublicationBuilder& trailingJunk(qint64 count);

    BuiltPublication build() const;
    // Writes the publication as an executable file; returns its path.
    QString writeTo(const QString& path) const;
    static QString write(const QString& path, const QByteArray& bytes);

private:
    // The library, its directory and trailer as they follow a player of playerSize bytes.
    QByteArray libraryBehind(qint64 playerSize, qint64& dirPos) const;

    QByteArray m_player;
    QString m_playerFile; // the real player, copied in front when written
    PublicationWriter m_writer;
    std::function<void(std::vector<LibraryRecord>&)> m_editRecords;
    qint64 m_junk = 0;
};

// Overwrites four bytes of a built publication with a little-endian value.
void PatchInt32(QByteArray& bytes, qint64 pos, qint32 value);

} // namespace testsupport
