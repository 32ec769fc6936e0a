/*
 * Checks the hash functions for byte buffers, texts and files, first against published digests and
 * then against each other where no published value exists. The functions return a status and write
 * the digest as lower-case hex into their last argument. On failure that argument must come back
 * empty, so the tests fill it with stale text beforehand.
 */
#include "script/CryptoAPI.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct KnownAnswer {
    int id;
    QByteArray message;
    const char* digest;
};

// RFC 1321 and FIPS 180-4 example vectors.
const KnownAnswer KnownAnswers[] = {
    { HASH_MD5, "", "d41d8cd98f00b204e9800998ecf8427e" },
    { HASH_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72" },
    { HASH_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
    { HASH_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    { HASH_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    { HASH_SHA256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    { HASH_SHA512, "",
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e" },
    { HASH_SHA512, "abc",
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f" },
};

} // namespace

TEST(CryptoAPI, KnownAnswersForBuffersTextsAndFiles)
{
    testsupport::TempDir dir;
    for (const KnownAnswer& k : KnownAnswers) {
        QString hex = QStringLiteral("stale");
        EXPECT_EQ(HashBuffer(k.id, k.message, hex), HASH_OK);
        EXPECT_EQ(hex, QLatin1String(k.digest)) << k.id << " " << k.message.constData();
        // The messages are plain ASCII, so the text has the same bytes in ANSI and must give the
        // same digest as the buffer.
        EXPECT_EQ(HashText(k.id, QString::fromLatin1(k.message), hex), HASH_OK);
        EXPECT_EQ(hex, QLatin1String(k.digest));
        const QString file = dir.write(QStringLiteral("m.bin"), k.message);
        EXPECT_EQ(HashFileContents(k.id, file, hex), HASH_OK);
        EXPECT_EQ(hex, QLatin1String(k.digest));
    }
}

TEST(CryptoAPI, TextIsHashedAsAnsi)
{
    QString a, b, c;
    // U+20AC is 0x80 in ANSI; U+4E2D has no ANSI byte and becomes "?".
    ASSERT_EQ(HashText(HASH_MD5, QStringLiteral("x\u20ACy\u4E2D"), a), HASH_OK);
    // The escape ends before y, which is no hex digit, so the bytes are x, 0x80, y and a question
    // mark.
    ASSERT_EQ(HashBuffer(HASH_MD5, QByteArray("x\x80y?"), b), HASH_OK);
    EXPECT_EQ(a, b);
    // Since the unmappable character becomes a question mark, two different texts share one
    // digest.
    ASSERT_EQ(HashText(HASH_MD5, QStringLiteral("x\u20ACy?"), c), HASH_OK);
    EXPECT_EQ(a, c);
}

TEST(CryptoAPI, FilesAcrossBlockBoundaries)
{
    testsupport::TempDir dir;
    // The sizes lie just below, at and just above 64 KiB, and 200000 is three times 65536 plus
    // 3392, so it ends in a partial block.
    for (qsizetype size : { 65535, 65536, 65537, 200000 }) {
        QByteArray data(size, Qt::Uninitialized);
        // 253 does not divide 65536 (the remainder is 9), so the pattern shifts from one 64 KiB
        // stretch to the next and a repeated or swapped stretch would change the digest.
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char(i % 253);
        QString fromFile, fromBuffer;
        ASSERT_EQ(HashFileContents(HASH_SHA256, dir.write(QStringLiteral("f.bin"), data), fromFile), HASH_OK);
        ASSERT_EQ(HashBuffer(HASH_SHA256, data, fromBuffer), HASH_OK);
        EXPECT_EQ(fromFile, fromBuffer) << size;
    }
}

TEST(CryptoAPI, Failures)
{
    testsupport::TempDir dir;
    QString hex = QStringLiteral("stale");
    for (int id : { 0, 258, 271, -1 }) {
        EXPECT_EQ(HashBuffer(id, "abc", hex), HASH_UNAVAILABLE) << id;
        EXPECT_TRUE(hex.isEmpty());
    }
    hex = QStringLiteral("stale");
    EXPECT_EQ(HashFileContents(HASH_MD5, dir.file(QStringLiteral("missing.bin")), hex), HASH_NOFILE);
    EXPECT_TRUE(hex.isEmpty());
    // Both the id and the file are bad here, and the id's error is the one reported.
    EXPECT_EQ(HashFileContents(0, dir.file(QStringLiteral("missing.bin")), hex), HASH_UNAVAILABLE);
    // A file that opens but cannot be read: the process's memory at address 0.
    hex = QStringLiteral("stale");
    EXPECT_EQ(HashFileContents(HASH_MD5, QStringLiteral("/proc/self/mem"), hex), HASH_READERROR);
    EXPECT_TRUE(hex.isEmpty());
}
