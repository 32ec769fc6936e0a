// The container reader against byte fixtures assembled here field by field, with zlib's CRC,
// so that the reader and the writer cannot share one mistake.

#include "library/PubV2Format.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

#include <zlib.h>

#include <functional>

namespace {

// Calls zlib directly and not PubV2Crc32, so a wrong checksum in the library can't confirm itself.
quint32 ZCrc(const QByteArray& b)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size())));
}

// Writes the low byte first, whatever the byte order of the machine: a quint16 of 0x0102 becomes
// 02 01. The type decides the width, so calls name it explicitly.
template <typename T>
void Put(QByteArray& out, T v)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out.append(char((quint64(v) >> (8 * i)) & 0xFF));
}

// The defaults make a valid section. A test changes one field to break one rule and leaves the
// rest correct.
struct RawSection {
    QByteArray type = "LEGC";
    quint16 version = 1;
    quint16 flags = 0;
    QByteArray payload = "TITLE=x\r\n";
    // The deltas falsify only the size written in the section header; the payload itself keeps its
    // length. With both at 1, the default payload of 9 bytes is announced as 10.
    qint64 storedDelta = 0; // stored size written as payload size + delta
    qint64 rawDelta = 0;
    // Zero leaves the right checksum in place; any other value flips the bits set in it.
    quint32 crcXor = 0;
    quint32 reserved = 0;
};

// Untouched, this gives a loadable container of 81 bytes: a header of 40, a section header of 32
// and a payload of 9.
struct RawContainer {
    QByteArray magic = "KRPUB2\r\n";
    quint16 major = 2;
    quint16 minor = 0;
    // The header is 8 bytes of magic, two words of 2 bytes, three of 4, the total size in 8, then
    // checksum and reserved word of 4 each: 40.
    quint32 headerSize = 40;
    quint32 profile = 1;
    // Set it to announce more or fewer sections than are written.
    std::optional<quint32> count; // the number of sections unless set
    qint64 totalDelta = 0;
    quint32 headerCrcXor = 0;
    quint32 reserved = 0;
    std::vector<RawSection> sections { RawSection {} };
    QByteArray trailing;

    // Builds the body first, since the header holds the total size, and computes the header
    // checksum last, once every other header field is in place.
    QByteArray bytes() const
    {
        QByteArray body;
        for (const auto& s : sections) {
            body.append(s.type.left(4));
            Put<quint16>(body, s.version);
            Put<quint16>(body, s.flags);
            Put<quint64>(body, quint64(s.payload.size() + s.storedDelta));
            Put<quint64>(body, quint64(s.payload.size() + s.rawDelta));
            // The checksum covers the payload only, so the section's type, version and flags can
            // change without touching it.
            Put<quint32>(body, ZCrc(s.payload) ^ s.crcXor);
            Put<quint32>(body, s.reserved);
            body.append(s.payload);
        }
        body.append(trailing);
        QByteArray h = magic.left(8);
        Put<quint16>(h, major);
        Put<quint16>(h, minor);
        Put<quint32>(h, headerSize);
        Put<quint32>(h, profile);
        Put<quint32>(h, count.value_or(quint32(sections.size())));
        Put<quint64>(h, quint64(40 + body.size() + totalDelta));
        // The checksum field is zero while the checksum is computed over all 40 bytes. The result
        // then overwrites these four bytes at offset 32.
        Put<quint32>(h, 0);
        Put<quint32>(h, reserved);
        // Computed after the test's changes to the fields, so a wrong version or size still has a
        // valid checksum and reaches the check meant for it.
        const quint32 crc = ZCrc(h) ^ headerCrcXor;
        for (int i = 0; i < 4; ++i)
            h[32 + i] = char((crc >> (8 * i)) & 0xFF);
        return h + body;
    }
};

// The buffer ends with this function while the tests go on using the container, so the container
// must hold its own data.
std::unique_ptr<TPubV2Container> Load(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return TPubV2Container::LoadFromStream(buffer);
}

// The message of the EPubV2Format the load raises; "" when it loads.
std::string LoadError(const QByteArray& bytes)
{
    // Catches the format's own exception only; any other passes through and fails the test.
    try {
        Load(bytes);
    } catch (const EPubV2Format& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(PubV2Format, Crc32MatchesTheStandardCheckValue)
{
    EXPECT_EQ(PubV2Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(PubV2Crc32(QByteArray()), 0u);
}

TEST(PubV2Format, WellFormedContainerLoadsWithItsFields)
{
    RawContainer c;
    c.profile = 0x14; // low bits 4, upper bits kept
    c.reserved = 0;
    c.sections[0].reserved = 0xDEADBEEF; // a section's reserved word is not checked
    // Flags of 0 and 0x10 leave the lowest bit clear, so a type the reader doesn't know is kept.
    // With that bit set, as for "QQRS" in the next test, the load is refused.
    c.sections.push_back(RawSection { "ZZZZ", 7, 0, "opaque" });
    c.sections.push_back(RawSection { "ZZZZ", 8, 0x10, "again" }); // unknown types may repeat
    const auto container = Load(c.bytes());
    ASSERT_EQ(container->FSections.size(), 3u);
    EXPECT_EQ(container->ProfileFlags, 0x14u);
    EXPECT_EQ(container->FSections[0]->SectionType, PubV2SectionLEGC);
    // The first letter sits in the lowest byte, so the number written low byte first spells the
    // type in reading order.
    EXPECT_EQ(container->FSections[0]->SectionType, quint32('L') | quint32('E') << 8 | quint32('G') << 16 | quint32('C') << 24);
    EXPECT_EQ(container->FSections[0]->Version, 1);
    EXPECT_EQ(container->FSections[0]->Data, QByteArray("TITLE=x\r\n"));
    EXPECT_EQ(container->FSections[2]->Version, 8);
    EXPECT_EQ(container->FSections[2]->Flags, 0x10);
    EXPECT_EQ(container->FSections[2]->Data, QByteArray("again"));
    EXPECT_EQ(ExtractLegacySection(c.bytes()), QByteArray("TITLE=x\r\n"));
}

TEST(PubV2Format, EveryRuleRejectsWithItsMessage)
{
    // Starts each case from a fresh valid container, so a case carries its own fault and none from
    // another.
    const auto with = [](std::function<void(RawContainer&)> edit) {
        RawContainer c;
        edit(c);
        return c.bytes();
    };
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        { "39 bytes", RawContainer().bytes().left(39), "Truncated PUB V2 header" },
        { "magic", with([](RawContainer& c) { c.magic = "KRPUB3\r\n"; }), "Invalid PUB V2 magic" },
        { "header crc", with([](RawContainer& c) { c.headerCrcXor = 1; }), "Invalid PUB V2 header checksum" },
        { "header reserved bit", [&] {
              QByteArray b = RawContainer().bytes();
              // Byte 36 is the low byte of the reserved word. It is flipped after the checksum was
              // made; setting the field "reserved" instead would give a matching checksum and not
              // reach this message.
              b[36] = char(b[36] ^ 1);
              return b;
          }(),
            "Invalid PUB V2 header checksum" },
        { "major", with([](RawContainer& c) { c.major = 3; }), "Unsupported PUB V2 major version" },
        { "minor", with([](RawContainer& c) { c.minor = 1; }), "Unsupported PUB V2 minor version" },
        { "header size", with([](RawContainer& c) { c.headerSize = 48; }), "Unsupported PUB V2 header size" },
        { "total +1", with([](RawContainer& c) { c.totalDelta = 1; }), "PUB V2 file size mismatch" },
        { "total -1", with([](RawContainer& c) { c.totalDelta = -1; }), "PUB V2 file size mismatch" },
        // 65 sections are refused before any section is read.
        { "65 sections", with([](RawContainer& c) { c.count = 65; }), "Too many PUB V2 sections" },
        { "profile 0", with([](RawContainer& c) { c.profile = 0; }), "Invalid PUB V2 profile flags" },
        { "profile 3", with([](RawContainer& c) { c.profile = 3; }), "Invalid PUB V2 profile flags" },
        { "profile 5", with([](RawContainer& c) { c.profile = 5; }), "Invalid PUB V2 profile flags" },
        // Major version is checked before the profile: the order of the checks.
        { "major and profile", with([](RawContainer& c) { c.major = 1; c.profile = 0; }),
            "Unsupported PUB V2 major version" },
        { "count beyond data", with([](RawContainer& c) { c.count = 2; }), "Truncated PUB V2 section header" },
        { "raw size +1", with([](RawContainer& c) { c.sections[0].rawDelta = 1; }),
            "Compressed PUB V2 sections are not supported" },
        { "256 MiB + 1", with([](RawContainer& c) {
              // Taking off the payload size makes the stored size written exactly 268435457, one
              // byte over 256 MiB, without building such a payload.
              c.sections[0].storedDelta = 268435457 - c.sections[0].payload.size();
              // The raw size has to match, or the container would be refused as compressed.
              c.sections[0].rawDelta = c.sections[0].storedDelta;
          }),
            "Section exceeds the prototype memory limit" },
        { "payload short", with([](RawContainer& c) {
              // Both sizes announce 10 bytes where 9 follow. Equal sizes keep the compression
              // check from answering first.
              c.sections[0].storedDelta = 1;
              c.sections[0].rawDelta = 1;
          }),
            "Truncated PUB V2 section payload" },
        { "unknown required", with([](RawContainer& c) { c.sections.push_back(RawSection { "QQRS", 1, 1, "x" }); }),
            "Unknown required PUB V2 section: QQRS" },
        { "section crc", with([](RawContainer& c) { c.sections[0].crcXor = 0x80000000u; }),
            "Invalid PUB V2 section checksum" },
        { "two LEGC", with([](RawContainer& c) { c.sections.push_back(RawSection {}); }),
            "Duplicate PUB V2 section: LEGC" },
        { "two PDAT", with([](RawContainer& c) {
              // The default LEGC section stays in front, so the container holds three sections and
              // only PDAT repeats.
              c.sections.push_back(RawSection { "PDAT", 1, 0, "a" });
              c.sections.push_back(RawSection { "PDAT", 1, 0, "b" });
          }),
            "Duplicate PUB V2 section: PDAT" },
        { "trailing byte", with([](RawContainer& c) { c.trailing = "!"; }), "Trailing bytes after PUB V2 sections" },
    };
    // Messages are compared whole. A container that loads gives "", which equals none of them, so
    // a rule that no longer refuses fails here.
    for (const auto& c : cases)
        EXPECT_EQ(LoadError(c.bytes), c.message) << c.name;
}

TEST(PubV2Format, SectionCountLimitsAndEmptyContainer)
{
    // 64 is the largest count accepted; the table above refuses 65.
    RawContainer sixtyFour;
    sixtyFour.sections.clear();
    for (int i = 0; i < 64; ++i)
        sixtyFour.sections.push_back(RawSection { "XTRA", 1, 0, QByteArray::number(i) });
    EXPECT_EQ(Load(sixtyFour.bytes())->FSections.size(), 64u);

    // A container without sections is valid. Only extracting the legacy section requires one to be
    // there.
    RawContainer empty;
    empty.sections.clear();
    EXPECT_TRUE(Load(empty.bytes())->FSections.empty());
    try {
        ExtractLegacySection(empty.bytes());
        FAIL() << "no LEGC";
    } catch (const EPubV2Format& e) {
        EXPECT_STREQ(e.what(), "PUB V2 has no LEGC section");
    }
}

TEST(PubV2Format, AddSectionAndProfileChecks)
{
    // The low bits must name exactly one profile: 0 names none, and 6 is 2 + 4, two at once.
    EXPECT_THROW(TPubV2Container(0), EPubV2Format);
    EXPECT_THROW(TPubV2Container(6), EPubV2Format);
    try {
        TPubV2Container(3);
    } catch (const EPubV2Format& e) {
        EXPECT_STREQ(e.what(), "Exactly one PUB V2 profile must be selected");
    }
    TPubV2Container c(8);
    c.AddSection(PubV2SectionMODL, 1, "m");
    try {
        c.AddSection(PubV2SectionMODL, 1, "n");
        // Reached only if the duplicate was accepted.
        FAIL();
    } catch (const EPubV2Format& e) {
        EXPECT_STREQ(e.what(), "Duplicate PUB V2 section: MODL");
    }
    // The refused duplicate must not count: one MODL and 63 of these make 64, and the next is one
    // too many. If it had been kept, the last pass of this loop would already throw.
    for (int i = 1; i < 64; ++i)
        c.AddSection(PubV2SectionType("XTRA"), 1, {});
    try {
        c.AddSection(PubV2SectionType("XTRA"), 1, {});
        FAIL();
    } catch (const EPubV2Format& e) {
        EXPECT_STREQ(e.what(), "Too many PUB V2 sections");
    }
}

TEST(PubV2Format, WriterOutputIsTheHandMadeLayout)
{
    RawContainer expected;
    expected.profile = 2;
    // The second section has an empty payload and nonzero flags, so the comparison also covers a
    // section that is a header alone.
    expected.sections = { RawSection { "LEGC", 1, 0, "NEWPAGE=Main\n" }, RawSection { "ZZZZ", 3, 4, {} } };
    TPubV2Container c(2);
    c.AddSection(PubV2SectionLEGC, 1, "NEWPAGE=Main\n");
    // The flags come last here, after the data, but before the payload in RawSection.
    c.AddSection(PubV2SectionType("ZZZZ"), 3, {}, 4);
    EXPECT_EQ(c.SaveToBytes(), expected.bytes());
    EXPECT_TRUE(IsPubV2Data(c.SaveToBytes()));
    // Seven bytes, one short of the magic, must give false.
    EXPECT_FALSE(IsPubV2Data("KRPUB2\r"));
}

TEST(PubV2Format, Utf8Strings)
{
    // Returns the error message, or "" on success. When the read throws, the caller's text keeps
    // its earlier value.
    const auto read = [](const QByteArray& bytes, QString& text) -> std::string {
        QBuffer b;
        b.setData(bytes);
        b.open(QIODevice::ReadOnly);
        try {
            text = ReadUtf8String(b);
        } catch (const EPubV2Format& e) {
            return e.what();
        }
        return {};
    };
    QString text;
    QByteArray ok;
    // The length counts bytes, not characters: the three characters take 1 + 2 + 1 = 4 bytes.
    Put<quint32>(ok, 4);
    ok.append("a\xC3\xA9z");
    EXPECT_EQ(read(ok, text), "");
    EXPECT_EQ(text, QStringLiteral("a\u00E9z"));

    QByteArray tooLong;
    Put<quint32>(tooLong, 16777217); // refused before any byte is read
    EXPECT_EQ(read(tooLong, text), "UTF-8 string exceeds the format limit");
    QByteArray shortData;
    // Announces five bytes where three follow.
    Put<quint32>(shortData, 5);
    shortData.append("abc");
    EXPECT_EQ(read(shortData, text), "Truncated UTF-8 string");
    QByteArray bad;
    Put<quint32>(bad, 2);
    // An overlong form of U+0000, which UTF-8 forbids even though its bits could be decoded.
    bad.append("\xC0\x80");
    EXPECT_EQ(read(bad, text), "Invalid UTF-8 text");

    QByteArray limit;
    // Exactly 16 MiB is still accepted; one byte more was refused above.
    Put<quint32>(limit, 16777216);
    limit.append(QByteArray(16777216, 'a'));
    EXPECT_EQ(read(limit, text), "");
    EXPECT_EQ(text.size(), 16777216);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    WriteUtf8String(out, QStringLiteral("a\u00E9z"));
    EXPECT_EQ(out.data(), ok);
    // A lone surrogate can't be written as UTF-8, so the writer throws and doesn't substitute
    // another character.
    EXPECT_THROW(WriteUtf8String(out, QString(QChar(0xD800))), EPubV2Format);
}
