#pragma once
// The KRPUB2 publication container: a 40-byte header and a run of sections (type, version,
// flags, payload with its CRC-32). The classic publication text travels in the LEGC section,
// the newer features in sections of their own. The reader checks every byte it relies on and
// turns each broken rule into an EPubV2Format with a fixed message; the writer exists for the
// authoring side and the test fixtures.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class EPubV2Format : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The FourCC of a section type: the four letters in reading order, read as a little-endian
// 32-bit number (so the first letter is the low byte).
constexpr quint32 PubV2SectionType(const char (&Letters)[5])
{
    return quint32(quint8(Letters[0])) | quint32(quint8(Letters[1])) << 8 | quint32(quint8(Letters[2])) << 16
        | quint32(quint8(Letters[3])) << 24;
}

inline constexpr quint32 PubV2SectionLEGC = PubV2SectionType("LEGC");
inline constexpr quint32 PubV2SectionMANF = PubV2SectionType("MANF");
inline constexpr quint32 PubV2SectionMODL = PubV2SectionType("MODL");
inline constexpr quint32 PubV2SectionIDMP = PubV2SectionType("IDMP");
inline constexpr quint32 PubV2SectionPDAT = PubV2SectionType("PDAT");

inline constexpr char PubV2Magic[] = "KRPUB2\r\n"; // the first 8 bytes
inline constexpr qint64 PubV2HeaderSize = 40;
inline constexpr qint64 PubV2SectionHeaderSize = 32;
inline constexpr int PubV2MaxSections = 64;
inline constexpr qint64 PubV2MaxSectionSize = 268435456;  // 256 MiB
inline constexpr qint64 PubV2MaxFileSize = 2147483648LL;  // 2 GiB
inline constexpr qint32 PubV2MaxStringBytes = 16777216;   // 16 MiB
inline constexpr quint16 PubV2SectionRequired = 1;        // section flag bit 0

// LEGC, MANF, MODL, IDMP or PDAT.
bool IsKnownPubV2Section(quint32 SectionType);
// The four letters of a section type.
QString PubV2SectionName(quint32 SectionType);
// The CRC-32 of zlib and PNG; 0 for no bytes.
quint32 PubV2Crc32(const QByteArray& Bytes);

struct TPubV2Section {
    quint32 SectionType = 0;
    quint16 Version = 0;
    quint16 Flags = 0;
    QByteArray Data;
};

class TPubV2Container {
public:
    // Raises "Exactly one PUB V2 profile must be selected" unless the low four bits of
    // AProfileFlags are exactly one of 1, 2, 4, 8.
    explicit TPubV2Container(quint32 AProfileFlags);

    // Reads a whole container: position 0 of the stream is its first byte, the stream's size is
    // its size. Raises EPubV2Format for every broken rule, in the order of the format's checks.
    static std::unique_ptr<TPubV2Container> LoadFromStream(QIODevice& AStream);
    static std::unique_ptr<TPubV2Container> LoadFromFile(const QString& AFileName);

    // Raises "Too many PUB V2 sections", "Section exceeds the prototype memory limit" or
    // "Duplicate PUB V2 section: XXXX" (known types only).
    void AddSection(quint32 ASectionType, quint16 AVersion, const QByteArray& AData, quint16 AFlags = 0);

    // Header and sections in list order; raises "PUB V2 file exceeds the size limit" above 2 GiB.
    void SaveToStream(QIODevice& AStream) const;
    void SaveToFile(const QString& AFileName) const;
    QByteArray SaveToBytes() const;

    std::vector<std::unique_ptr<TPubV2Section>> FSections; // in file order
    quint32 ProfileFlags = 0;
};

// The first section of that type, or nullptr.
const TPubV2Section* FindPubV2Section(const TPubV2Container& Container, quint32 SectionType);
// At least 8 bytes, the first 8 being the magic.
bool IsPubV2Data(const QByteArray& Bytes);
// Loads the container from the bytes and returns a copy of the LEGC payload; raises
// "PUB V2 has no LEGC section" when there is none.
QByteArray ExtractLegacySection(const QByteArray& Bytes);

// A PUB V2 string: a u32 byte count (at most 16 MiB), then strict UTF-8 without terminator.
QString ReadUtf8String(QIODevice& Stream);
void WriteUtf8String(QIODevice& Stream, const QString& Text);
