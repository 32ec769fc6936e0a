/*
 * Reads and writes the PUB V2 container: a fixed header followed by typed sections, each with its
 * own small header and checksum, all numbers little-endian. Loading checks the header first, then
 * takes the sections in turn and passes them through AddSection, so a file obeys the same limits
 * as a container built in memory. Saving lays out the whole file in one byte array before writing
 * it. Broken format rules raise EPubV2Format, while failing streams raise std::runtime_error. The
 * string helpers at the end store UTF-8 text behind a byte count.
 */
#include "library/PubV2Format.h"

#include "base/VelUnicodeText.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <array>
#include <cstring>

namespace {

// A short read of the underlying stream is the stream's own failure, not a format rule.
[[noreturn]] void RaiseReadError()
{
    throw std::runtime_error("Stream read error");
}

void ReadExactly(QIODevice& Stream, char* Buffer, qint64 Count)
{
    // A device may deliver fewer bytes than asked for, so reading goes on until Count is reached.
    // End of data (0) counts as a failure, just like -1.
    qint64 done = 0;
    while (done < Count) {
        const qint64 n = Stream.read(Buffer + done, Count - done);
        if (n <= 0)
            RaiseReadError();
        done += n;
    }
}

void WriteExactly(QIODevice& Stream, const char* Buffer, qint64 Count)
{
    if (Count > 0 && Stream.write(Buffer, Count) != Count)
        throw std::runtime_error("Stream write error");
}

bool ValidProfileFlags(quint32 Flags)
{
    // Exactly one of the four low bits must be set; higher bits are not looked at. 0x4 and 0x14
    // pass, 0 and 0x3 fail.
    const quint32 low = Flags & 0xF;
    return low == 1 || low == 2 || low == 4 || low == 8;
}

template <typename T>
T ReadLE(const char* Bytes)
{
    return qFromLittleEndian<T>(Bytes);
}

template <typename T>
void AppendLE(QByteArray& Out, T Value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(Value, bytes);
    Out.append(bytes, sizeof(T));
}

} // namespace

bool IsKnownPubV2Section(quint32 SectionType)
{
    return SectionType == PubV2SectionLEGC || SectionType == PubV2SectionMANF || SectionType == PubV2SectionMODL
        || SectionType == PubV2SectionIDMP || SectionType == PubV2SectionPDAT;
}

QString PubV2SectionName(quint32 SectionType)
{
    QString name;
    // The lowest byte is the first letter, which matches the order of the bytes in the file:
    // 0x4347454C gives "LEGC".
    for (int i = 0; i < 4; ++i)
        name += QChar::fromLatin1(char((SectionType >> (8 * i)) & 0xFF));
    return name;
}

quint32 PubV2Crc32(const QByteArray& Bytes)
{
    // Table for the reflected CRC-32 used by zip and PNG, built once on the first call.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starts with all bits set and is inverted at the end: the bytes "123456789" give 0xCBF43926,
    // and an empty array gives 0.
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : Bytes)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

TPubV2Container::TPubV2Container(quint32 AProfileFlags)
    : ProfileFlags(AProfileFlags)
{
    if (!ValidProfileFlags(AProfileFlags))
        throw EPubV2Format("Exactly one PUB V2 profile must be selected");
}

void TPubV2Container::AddSection(quint32 ASectionType, quint16 AVersion, const QByteArray& AData, quint16 AFlags)
{
    // All checks come before the section is made, so a throw leaves the container as it was.
    if (FSections.size() >= size_t(PubV2MaxSections))
        throw EPubV2Format("Too many PUB V2 sections");
    if (AData.size() > PubV2MaxSectionSize)
        throw EPubV2Format("Section exceeds the prototype memory limit");
    // Only known types must be unique; sections of an unknown type may repeat.
    if (IsKnownPubV2Section(ASectionType) && FindPubV2Section(*this, ASectionType))
        throw EPubV2Format(("Duplicate PUB V2 section: " + PubV2SectionName(ASectionType)).toStdString());
    auto section = std::make_unique<TPubV2Section>();
    section->SectionType = ASectionType;
    section->Version = AVersion;
    section->Flags = AFlags;
    section->Data = AData;
    FSections.push_back(std::move(section));
}

std::unique_ptr<TPubV2Container> TPubV2Container::LoadFromStream(QIODevice& AStream)
{
    // The stream must be seekable and know its size, since the size is compared with the header
    // and bounds each section.
    const qint64 size = AStream.size();
    if (size < PubV2HeaderSize)
        throw EPubV2Format("Truncated PUB V2 header");
    if (size > PubV2MaxFileSize)
        throw EPubV2Format("PUB V2 file exceeds the size limit");

    // The container starts at the beginning of the stream, wherever the caller left the position.
    if (!AStream.seek(0))
        RaiseReadError();
    char header[PubV2HeaderSize];
    ReadExactly(AStream, header, PubV2HeaderSize);
    if (std::memcmp(header, PubV2Magic, 8) != 0)
        throw EPubV2Format("Invalid PUB V2 magic");

    // The checksum covers the header with its own four bytes, 32 to 35, set to zero, so the same
    // bytes are cleared in a copy before comparing.
    const quint32 storedHeaderCrc = ReadLE<quint32>(header + 32);
    QByteArray zeroed(header, PubV2HeaderSize);
    std::memset(zeroed.data() + 32, 0, 4);
    if (PubV2Crc32(zeroed) != storedHeaderCrc)
        throw EPubV2Format("Invalid PUB V2 header checksum");

    if (ReadLE<quint16>(header + 8) != 2)
        throw EPubV2Format("Unsupported PUB V2 major version");
    if (ReadLE<quint16>(header + 10) != 0)
        throw EPubV2Format("Unsupported PUB V2 minor version");
    if (ReadLE<quint32>(header + 12) != PubV2HeaderSize)
        throw EPubV2Format("Unsupported PUB V2 header size");
    if (ReadLE<quint64>(header + 24) != quint64(size))
        throw EPubV2Format("PUB V2 file size mismatch");
    const quint32 sectionCount = ReadLE<quint32>(header + 20);
    if (sectionCount > quint32(PubV2MaxSections))
        throw EPubV2Format("Too many PUB V2 sections");
    const quint32 profileFlags = ReadLE<quint32>(header + 16);
    if (!ValidProfileFlags(profileFlags))
        throw EPubV2Format("Invalid PUB V2 profile flags");

    auto container = std::make_unique<TPubV2Container>(profileFlags);
    qint64 pos = PubV2HeaderSize;
    for (quint32 i = 0; i < sectionCount; ++i) {
        // pos never passes size, so the subtraction cannot go negative; adding to pos instead
        // would need an overflow check for large stored sizes.
        if (size - pos < PubV2SectionHeaderSize)
            throw EPubV2Format("Truncated PUB V2 section header");
        char sh[PubV2SectionHeaderSize];
        ReadExactly(AStream, sh, PubV2SectionHeaderSize);
        pos += PubV2SectionHeaderSize;
        const quint32 type = ReadLE<quint32>(sh);
        const quint16 version = ReadLE<quint16>(sh + 4);
        const quint16 flags = ReadLE<quint16>(sh + 6);
        const quint64 storedSize = ReadLE<quint64>(sh + 8);
        const quint64 rawSize = ReadLE<quint64>(sh + 16);
        const quint32 crc = ReadLE<quint32>(sh + 24);
        // Payloads are stored as they are, so both sizes must agree.
        if (storedSize != rawSize)
            throw EPubV2Format("Compressed PUB V2 sections are not supported");
        // Both size checks must stay ahead of the allocation below, so that a damaged size field
        // cannot ask for a huge buffer.
        if (storedSize > quint64(PubV2MaxSectionSize))
            throw EPubV2Format("Section exceeds the prototype memory limit");
        if (quint64(size - pos) < storedSize)
            throw EPubV2Format("Truncated PUB V2 section payload");
        // An unknown section without the required flag is kept with its version and flags, and is
        // written out again on saving.
        if (!IsKnownPubV2Section(type) && (flags & PubV2SectionRequired))
            throw EPubV2Format(("Unknown required PUB V2 section: " + PubV2SectionName(type)).toStdString());
        QByteArray payload(qsizetype(storedSize), Qt::Uninitialized);
        ReadExactly(AStream, payload.data(), qint64(storedSize));
        pos += qint64(storedSize);
        // Covers the payload only, not the section header.
        if (PubV2Crc32(payload) != crc)
            throw EPubV2Format("Invalid PUB V2 section checksum");
        // Repeated known sections in a file are caught here.
        container->AddSection(type, version, payload, flags);
    }
    // The file size already matched the header, so bytes left over mean the section count is too
    // low for the contents.
    if (pos != size)
        throw EPubV2Format("Trailing bytes after PUB V2 sections");
    return container;
}

std::unique_ptr<TPubV2Container> TPubV2Container::LoadFromFile(const QString& AFileName)
{
    QFile file;
    QString reason;
    if (!RegularFile::OpenForReading(file, AFileName, &reason))
        throw std::runtime_error(("Cannot open file \"" + AFileName + "\". " + reason).toStdString());
    // The payloads are read into memory, so the container does not need the file once this
    // returns.
    return LoadFromStream(file);
}

QByteArray TPubV2Container::SaveToBytes() const
{
    // The total goes into the header, so it is added up before anything is written. The header
    // fields below take 40 bytes and each section header 32: one section of 100 bytes gives 172.
    quint64 total = PubV2HeaderSize;
    for (const auto& s : FSections)
        total += PubV2SectionHeaderSize + quint64(s->Data.size());
    if (total > quint64(PubV2MaxFileSize))
        throw EPubV2Format("PUB V2 file exceeds the size limit");

    QByteArray out;
    out.reserve(qsizetype(total));
    out.append(PubV2Magic, 8);
    AppendLE<quint16>(out, 2);
    AppendLE<quint16>(out, 0);
    AppendLE<quint32>(out, quint32(PubV2HeaderSize));
    AppendLE<quint32>(out, ProfileFlags);
    AppendLE<quint32>(out, quint32(FSections.size()));
    AppendLE<quint64>(out, total);
    AppendLE<quint32>(out, 0); // header CRC, filled below
    AppendLE<quint32>(out, 0);
    // Must run while out holds only the header and the checksum field is still zero, as the loader
    // computes it the same way.
    qToLittleEndian<quint32>(PubV2Crc32(out), out.data() + 32);

    for (const auto& s : FSections) {
        AppendLE<quint32>(out, s->SectionType);
        AppendLE<quint16>(out, s->Version);
        AppendLE<quint16>(out, s->Flags);
        // Stored size, then raw size; the loader rejects a section where they differ.
        AppendLE<quint64>(out, quint64(s->Data.size()));
        AppendLE<quint64>(out, quint64(s->Data.size()));
        AppendLE<quint32>(out, PubV2Crc32(s->Data));
        AppendLE<quint32>(out, 0);
        out.append(s->Data);
    }
    return out;
}

void TPubV2Container::SaveToStream(QIODevice& AStream) const
{
    const QByteArray bytes = SaveToBytes();
    WriteExactly(AStream, bytes.constData(), bytes.size());
}

void TPubV2Container::SaveToFile(const QString& AFileName) const
{
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("Cannot create file \"" + AFileName + "\". " + file.errorString()).toStdString());
    SaveToStream(file);
}

// Returns the first match, or null when there is none. The section still belongs to the container,
// so the pointer must not outlive it.
const TPubV2Section* FindPubV2Section(const TPubV2Container& Container, quint32 SectionType)
{
    for (const auto& s : Container.FSections)
        if (s->SectionType == SectionType)
            return s.get();
    return nullptr;
}

bool IsPubV2Data(const QByteArray& Bytes)
{
    // Looks at the magic alone, so data that passes may still be refused by LoadFromStream.
    return Bytes.size() >= 8 && std::memcmp(Bytes.constData(), PubV2Magic, 8) == 0;
}

QByteArray ExtractLegacySection(const QByteArray& Bytes)
{
    QBuffer buffer;
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    // The whole container is checked, so a bad checksum in another section also makes this throw.
    const auto container = TPubV2Container::LoadFromStream(buffer);
    const TPubV2Section* legacy = FindPubV2Section(*container, PubV2SectionLEGC);
    if (!legacy)
        throw EPubV2Format("PUB V2 has no LEGC section");
    return legacy->Data;
}

QString ReadUtf8String(QIODevice& Stream)
{
    char countBytes[4];
    ReadExactly(Stream, countBytes, 4);
    const quint32 count = ReadLE<quint32>(countBytes);
    if (count > quint32(PubV2MaxStringBytes))
        throw EPubV2Format("UTF-8 string exceeds the format limit");
    // Checked before the buffer is allocated. The stream has to report all its remaining bytes, as
    // a file or buffer does.
    if (Stream.bytesAvailable() < qint64(count))
        throw EPubV2Format("Truncated UTF-8 string");
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    ReadExactly(Stream, bytes.data(), count);
    // Text errors are rethrown as EPubV2Format, so callers handle bad text like other format
    // errors.
    try {
        return Utf8ToStringLimited(bytes, PubV2MaxStringBytes);
    } catch (const EVelUnicodeText& e) {
        throw EPubV2Format(e.what());
    }
}

void WriteUtf8String(QIODevice& Stream, const QString& Text)
{
    // Encoding comes first, so text that is refused leaves the stream untouched. The count is in
    // bytes, not characters: "é" is written as 2 followed by two bytes.
    QByteArray bytes;
    try {
        bytes = StringToUtf8Limited(Text, PubV2MaxStringBytes);
    } catch (const EVelUnicodeText& e) {
        throw EPubV2Format(e.what());
    }
    QByteArray count;
    AppendLE<quint32>(count, quint32(bytes.size()));
    WriteExactly(Stream, count.constData(), 4);
    WriteExactly(Stream, bytes.constData(), bytes.size());
}
