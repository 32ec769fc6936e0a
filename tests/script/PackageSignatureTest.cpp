/*
 * Checks package signatures from the whole package down to the primitives: packages on disk are
 * signed, changed and verified again, then the signature document is altered field by field, and
 * at the end the Base64URL, fingerprint, message and ECDSA functions are called directly. Fixture
 * tests start from a fresh package of three files that carries a valid document. Check() turns a
 * verification into its error text, empty on success, so a case mostly comes down to comparing one
 * string. A change made after signing must be refused unless the package is signed again.
 */
#include "tests/support/PluginFixtures.h"

#include "script/VelPackageSignature.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <sys/stat.h>

using plugintest::RunKey;
using testsupport::TempDir;

namespace {

// A signed package of three files, one in a subfolder, in a folder of its own.
class PackageSignatureTest : public ::testing::Test {
protected:
    void SetUp() override { MakePackage(); }
    // The same files each time, so one signature document serves every copy.
    void MakePackage()
    {
        // Replacing the pointer destroys the previous TempDir. The new one has its own path, so
        // package has to be set again before anything is written.
        folder = std::make_unique<TempDir>();
        package = folder->path() + QStringLiteral("/Tools.krplugin");
        Write(QStringLiteral("a.txt"), "alpha");
        Write(QStringLiteral("B.txt"), "bravo");
        // The length is given because the first byte is zero; without it the array would end there
        // and be empty.
        Write(QStringLiteral("sub/c.bin"), QByteArray("\0\1\2", 3));
        // Runs once per process, for the first package made. The signed text holds relative names,
        // sizes and digests but not the folder, so the same document fits every later copy,
        // wherever it lies.
        static const QByteArray document = [this] {
            plugintest::SignPackage(RunKey(), package);
            QFile file(DocumentPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // For the first package this writes back what is already there; for later ones it is the
        // only signing they get.
        WriteDocument(document);
    }
    void Write(const QString& Name, const QByteArray& Bytes) const
    {
        folder->write(QStringLiteral("Tools.krplugin/") + Name, Bytes);
    }
    // Returns the error text, empty when the package is accepted, and checks on the way that the
    // return value and the text agree.
    QString Check(const QString& Key) const
    {
        QString error;
        const bool good = VerifyPackageSignature(package, Key, error);
        EXPECT_EQ(good, error.isEmpty()) << error.toStdString();
        return error;
    }
    QString Check() const { return Check(RunKey().TrustedKey); }
    QString DocumentPath() const { return package + QStringLiteral("/package.signature.json"); }
    QJsonObject Document() const
    {
        QFile file(DocumentPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    void WriteDocument(const QByteArray& Bytes) const { Write(QStringLiteral("package.signature.json"), Bytes); }
    // Writing the document anew may change its layout and member order. That does no harm, as the
    // signature covers the text built from the entries, not the JSON itself.
    void WriteDocument(const QJsonObject& Object) const { WriteDocument(QJsonDocument(Object).toJson()); }

    std::unique_ptr<TempDir> folder;
    QString package;
};

TEST_F(PackageSignatureTest, PackageAsSignedVerifiesWithAKeyMadeAtRunTime)
{
    // 96 characters of Base64URL stand for 72 bytes, which divide by three and so need no padding.
    EXPECT_EQ(RunKey().TrustedKey.size(), 96);
    EXPECT_EQ(Check(), QString());
    // The player's own trust is built from the same key.
    plugintest::ScopedTrust trust(RunKey().TrustedKey);
    QString error;
    // A trailing slash on the package folder makes no difference.
    EXPECT_TRUE(VerifyTrustedPackage(package + u'/', error)) << error.toStdString();
    // Upper-case names sort first, by UTF-16 code unit.
    const QJsonArray files = Document().value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("path")).toString(), QStringLiteral("B.txt"));
    EXPECT_EQ(files[2].toObject().value(QStringLiteral("path")).toString(), QStringLiteral("sub/c.bin"));
}

TEST_F(PackageSignatureTest, WithoutATrustedKeyNothingIsAccepted)
{
    const QString message = QStringLiteral(
        "No trusted package-signing key is configured; modern plug-in packages cannot be verified.");
    EXPECT_EQ(Check(QString()), message);
    // The same answer must come when the key is taken from the configured trust and not passed in.
    plugintest::ScopedTrust trust { QString() };
    QString error;
    EXPECT_FALSE(VerifyTrustedPackage(package, error));
    EXPECT_EQ(error, message);
    // Not even a missing package is looked at.
    EXPECT_FALSE(VerifyTrustedPackage(folder->path() + QStringLiteral("/none.krplugin"), error));
    EXPECT_EQ(error, message);
}

// Each change to a signed package, and what the check says of it ("<package>": its folder).
TEST_F(PackageSignatureTest, ChangedPackagesAreRefused)
{
    // Holds the targets of the links and the second key, all outside the package, so that only the
    // links themselves are added to it.
    TempDir outside;
    const QString secret = outside.write(QStringLiteral("secret.txt"), "alpha");
    const plugintest::TestKey otherKey = plugintest::MakeKey(outside.path());
    // The changes capture by reference and run after MakePackage(), so they see the folder of
    // their own case. That folder is not known while the table is built, which is why the expected
    // texts carry a placeholder.
    const struct {
        const char* Name;
        std::function<void()> Change;
        QString Expected;
    } cases[] = {
        { "an extra empty file", [&] { Write(QStringLiteral("extra"), ""); },
            QStringLiteral("The signed package file set has changed.") },
        { "a missing file", [&] { QFile::remove(package + QStringLiteral("/a.txt")); },
            QStringLiteral("The signed package file set has changed.") },
        { "one changed byte", [&] { Write(QStringLiteral("a.txt"), "alphA"); },
            QStringLiteral("Package integrity check failed: a.txt") },
        { "a signed name that climbs out",
            [&] {
                QJsonObject document = Document();
                QJsonArray files = document.value(QStringLiteral("files")).toArray();
                // Entry 1 is a.txt, as the sorted order is B.txt, a.txt, sub/c.bin.
                QJsonObject entry = files[1].toObject();
                entry.insert(QStringLiteral("path"), QStringLiteral("../secret.txt"));
                files.removeAt(1);
                // "." sorts before "B", so at the front the new name keeps the list sorted and
                // passes that check. The count is still three, and the comparison then fails at
                // the first file on disk, B.txt.
                files.prepend(entry);
                document.insert(QStringLiteral("files"), files);
                WriteDocument(document);
            },
            QStringLiteral("Package integrity check failed: B.txt") },
        { "a link to a file outside",
            [&] { ASSERT_TRUE(QFile::link(secret, package + QStringLiteral("/sub/link.txt"))); },
            QStringLiteral("Package reparse points are not allowed: <package>/sub/link.txt") },
        { "a link to a folder outside",
            [&] { ASSERT_TRUE(QFile::link(outside.path(), package + QStringLiteral("/more"))); },
            QStringLiteral("Package reparse points are not allowed: <package>/more") },
        { "a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(package + QStringLiteral("/pipe")).constData(), 0600), 0); },
            QStringLiteral("Package file is not a regular file: <package>/pipe") },
        { "a signature by another key", [&] { plugintest::SignPackage(otherKey, package); },
            QStringLiteral("The package was not signed by a trusted key.") },
        { "another key's signature under the trusted key id",
            [&] {
                // Read before signing again, since SignPackage writes the other key's id. With the
                // old id put back, the document passes the key check that stops the case above and
                // fails on the signature itself.
                const QString keyId = Document().value(QStringLiteral("keyId")).toString();
                plugintest::SignPackage(otherKey, package);
                QJsonObject document = Document();
                document.insert(QStringLiteral("keyId"), keyId);
                WriteDocument(document);
            },
            QStringLiteral("The package signature is invalid.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        MakePackage();
        // The fresh copy has to verify first, so that the error that follows can come only from
        // the change.
        ASSERT_EQ(Check(), QString());
        // A failed ASSERT inside a change leaves only that lambda; the check below still runs.
        c.Change();
        // The table is const and replace() works in place, so the placeholder is filled in on a
        // copy.
        EXPECT_EQ(Check().toStdString(), QString(c.Expected).replace(QStringLiteral("<package>"), package).toStdString());
    }
}

// The key id is compared without regard to case, and the text signed holds it as written.
TEST_F(PackageSignatureTest, KeyIdInLowerCase)
{
    // SignPackage cannot be used here: the id has to be in lower case in the signed text as well,
    // so the message is built and signed by hand.
    QJsonObject document = Document();
    const QString keyId = document.value(QStringLiteral("keyId")).toString().toLower();
    // Written beside the package, not into it, where it would count as one more file.
    const QString message = folder->write(QStringLiteral("message"), BuildSignedMessage(keyId, CollectPackageFiles(package)));
    const auto signer = testsupport::runProcess(QStringLiteral("openssl"),
        { QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), RunKey().KeyFile, QStringLiteral("-binary"), message });
    ASSERT_EQ(signer.exitCode, 0) << signer.standardError.constData();
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets a variable of its own and not the
    // data pointer.
    const auto* der = reinterpret_cast<const unsigned char*>(signer.standardOutput.constData());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &der, long(signer.standardOutput.size()));
    ASSERT_TRUE(sig);
    // openssl writes the signature as DER, while the document holds r and s as two plain 32-byte
    // numbers. BN_bn2binpad fills up with leading zeros, so an r of 31 bytes still takes 32 and s
    // begins at byte 32.
    QByteArray raw(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    // r and s belong to sig and go with it, so both are copied out first.
    ECDSA_SIG_free(sig);
    document.insert(QStringLiteral("keyId"), keyId);
    document.insert(QStringLiteral("signature"), Base64UrlEncode(raw));
    WriteDocument(document);
    EXPECT_EQ(Check(), QString());
    // The upper-case id still finds the key, but the text to verify now holds the id in upper case
    // while the signed one had it in lower case. The signature fails, not the key check.
    document.insert(QStringLiteral("keyId"), keyId.toUpper());
    WriteDocument(document);
    EXPECT_EQ(Check(), QStringLiteral("The package signature is invalid."));
}

TEST_F(PackageSignatureTest, SignatureDocumentErrors)
{
    const QJsonObject good = Document();
    // Each call starts from a copy of the good document, so changes do not add up from case to
    // case. An undefined value removes the member.
    const auto with = [&](const char* Member, const QJsonValue& Value) {
        QJsonObject document = good;
        if (Value.isUndefined())
            document.remove(QLatin1String(Member));
        else
            document.insert(QLatin1String(Member), Value);
        return QJsonDocument(document).toJson();
    };
    // Qt's JSON values are copies: the changed entry has to go back into the array, and the array
    // into the document, or the change is lost.
    const auto withEntry = [&](int Index, const char* Member, const QJsonValue& Value) {
        QJsonObject document = good;
        QJsonArray files = document.value(QStringLiteral("files")).toArray();
        QJsonObject entry = files[Index].toObject();
        entry.insert(QLatin1String(Member), Value);
        files[Index] = entry;
        document.insert(QStringLiteral("files"), files);
        return QJsonDocument(document).toJson();
    };
    QJsonArray reversed = good.value(QStringLiteral("files")).toArray();
    // Moves a.txt before B.txt, which is enough to break the order.
    reversed.prepend(reversed.takeAt(1));
    const QString signature = good.value(QStringLiteral("signature")).toString();
    // None of these documents is signed again; faults of form are reported before the signature is
    // looked at. The 64 signature bytes take 86 characters, and "==" would be their usual Base64
    // padding, yet it is refused. The first 40 characters are sound Base64URL but give only 30
    // bytes.
    const struct {
        QByteArray Document;
        QString Expected;
    } cases[] = {
        { "[1, 2]", QStringLiteral("The package signature document is invalid.") },
        { "{\"schema\": ", QStringLiteral("The package signature document is invalid.") },
        { "{\"schema\": \"\xC0\x80\"}",
            QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page") },
        { with("schema", QJsonValue(QJsonValue::Undefined)), QStringLiteral("Signature field \"schema\" must be a string.") },
        { with("schema", 1), QStringLiteral("Signature field \"schema\" must be a string.") },
        { with("schema", QStringLiteral("Kavorin.package-signature/1")), QStringLiteral("Unsupported package signature schema.") },
        { with("algorithm", QStringLiteral("ECDSA_P384_SHA384")), QStringLiteral("Unsupported package signature algorithm.") },
        { with("files", QJsonObject()), QStringLiteral("Signature field \"files\" must be an array.") },
        { with("files", QJsonArray { 1 }), QStringLiteral("Every signed file entry must be an object.") },
        { withEntry(0, "size", QStringLiteral("5")), QStringLiteral("Signed file size must be an integer.") },
        { withEntry(0, "size", 1.5), QStringLiteral("Signed file size must be an integer.") },
        { withEntry(0, "size", -1), QStringLiteral("Invalid signed file entry.") },
        { withEntry(0, "sha256", QStringLiteral("abc")), QStringLiteral("Invalid signed file entry.") },
        { withEntry(0, "path", QString()), QStringLiteral("Invalid signed file entry.") },
        { withEntry(0, "path", 7), QStringLiteral("Signature field \"path\" must be a string.") },
        { with("files", reversed), QStringLiteral("Signed file entries are not uniquely sorted.") },
        { with("signature", signature + QStringLiteral("==")),
            QStringLiteral("Invalid Base64URL data: Non-canonical Base64URL data") },
        { with("signature", signature.left(40)), QStringLiteral("The package signature is invalid.") },
        { with("files", QJsonArray()), QStringLiteral("The signed package file set has changed.") },
    };
    for (const auto& c : cases) {
        WriteDocument(c.Document);
        EXPECT_EQ(Check(), c.Expected) << c.Document.constData();
    }
    // Upper- and lower-case digests are the same digest.
    WriteDocument(withEntry(0, "sha256", good.value(QStringLiteral("files")).toArray()[0].toObject()
                                              .value(QStringLiteral("sha256")).toString().toUpper()));
    // The signed text has digests in lower case, so the upper-case one leads to the same bytes and
    // the old signature still holds.
    EXPECT_EQ(Check(), QString());
}

TEST_F(PackageSignatureTest, PackageFolderErrors)
{
    // Kept before the file is removed, because the package without files needs a well-formed
    // document further down.
    const QJsonObject signedDocument = Document();
    QFile::remove(DocumentPath());
    EXPECT_EQ(Check(), QStringLiteral("The modern plug-in package is not signed."));
    // Over 8 MiB without being read.
    QFile big(DocumentPath());
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte past the limit is the smallest size refused; resizing gets there without writing
    // any content.
    ASSERT_TRUE(big.resize(MaxSignatureDocumentSize + 1));
    big.close();
    EXPECT_EQ(Check(), QStringLiteral("The package signature document is too large."));

    // A package that holds only its signature document.
    TempDir empty;
    // The signature document does not count as a package file, so this folder has none even though
    // its document lists three.
    const QString lonely = empty.path() + QStringLiteral("/Empty.krplugin");
    empty.write(QStringLiteral("Empty.krplugin/package.signature.json"), QJsonDocument(signedDocument).toJson());
    QString error;
    EXPECT_FALSE(VerifyPackageSignature(lonely, RunKey().TrustedKey, error));
    EXPECT_EQ(error, QStringLiteral("The package contains no signed files."));
    // A folder that does not exist gives the same answer as an unsigned package, whereas
    // CollectPackageFiles, called directly, throws.
    EXPECT_FALSE(VerifyPackageSignature(empty.path() + QStringLiteral("/none"), RunKey().TrustedKey, error));
    EXPECT_EQ(error, QStringLiteral("The modern plug-in package is not signed."));
    EXPECT_THROW(CollectPackageFiles(empty.path() + QStringLiteral("/none")), EVelPackageError);

    // "AQID" is sound Base64URL for three bytes, so it is refused as a key and not as text. The
    // key is also checked before the folder, or the message would again be about missing signed
    // files.
    EXPECT_FALSE(VerifyPackageSignature(lonely, QStringLiteral("AQID"), error));
    EXPECT_EQ(error, QStringLiteral("Invalid trusted package-signing public key."));
}

// Only the document at the top of the package is left out of the file list. One of the same name
// in a subfolder changes the file set until the package is signed again.
TEST_F(PackageSignatureTest, SignatureDocumentInASubfolderIsAnOrdinaryFile)
{
    Write(QStringLiteral("sub/package.signature.json"), "{}");
    EXPECT_EQ(Check(), QStringLiteral("The signed package file set has changed."));
    plugintest::SignPackage(RunKey(), package);
    EXPECT_EQ(Check(), QString());
    const TVelPackageFileRecords files = CollectPackageFiles(package);
    // The three files of the fixture and the new one; the document at the top is not among them.
    ASSERT_EQ(files.size(), 4);
    EXPECT_EQ(files[3].RelativeName, QStringLiteral("sub/package.signature.json"));
    EXPECT_EQ(files[3].Size, 2);
    // SHA-256 of the two bytes "{}", in lower case as CollectPackageFiles gives it.
    EXPECT_EQ(files[3].SHA256, QStringLiteral("44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"));
}

// White space is skipped, but otherwise a byte sequence has one accepted spelling: no padding, no
// "+", and no spare bits set.
TEST(PackageSignaturePrimitives, Base64UrlIsStrict)
{
    // Three characters carry 18 bits, two more than two bytes need. In "AQI" the spare bits are
    // 00; in "AQJ" they are 01, so the text decodes but is not canonical. A lone "A" has six bits,
    // too few for a byte, and counts as invalid text.
    const struct {
        const char* Text;
        const char* Bytes; // null when refused
        const char* Error;
    } cases[] = {
        { "AQID", "\x01\x02\x03", nullptr },
        { " AQ\r\nID\t", "\x01\x02\x03", nullptr },
        { "AQI", "\x01\x02", nullptr },
        { "-_8", "\xFB\xFF", nullptr },
        { "", "", nullptr },
        { "AQID=", nullptr, "Invalid Base64URL data: Non-canonical Base64URL data" },
        { "AQJ", nullptr, "Invalid Base64URL data: Non-canonical Base64URL data" },
        { "+_8", nullptr, "Invalid Base64URL data: Non-canonical Base64URL data" },
        { "A", nullptr, "Invalid Base64URL data: Invalid Base64 text" },
        { "AQ*D", nullptr, "Invalid Base64URL data: Invalid Base64 text" },
    };
    for (const auto& c : cases) {
        if (c.Bytes) {
            // The expected bytes end at the first zero, so a row of this table cannot hold a
            // result with a zero byte in it.
            EXPECT_EQ(Base64UrlDecodeStrict(QString::fromLatin1(c.Text)), QByteArray(c.Bytes)) << c.Text;
            continue;
        }
        try {
            Base64UrlDecodeStrict(QString::fromLatin1(c.Text));
            ADD_FAILURE() << c.Text << " was accepted";
        } catch (const EVelCryptoError& e) {
            EXPECT_STREQ(e.what(), c.Error) << c.Text;
        }
    }
    EXPECT_EQ(Base64UrlEncode(QByteArray("\xFB\xFF")), QStringLiteral("-_8"));
}

TEST(PackageSignaturePrimitives, FingerprintAndSignedMessage)
{
    // The first eight bytes of SHA-256("abc"), upper case.
    EXPECT_EQ(KeyFingerprint("abc"), QStringLiteral("BA7816BF8F01CFEA"));
    // One digest in upper case and one name outside ASCII, to show what the message does with
    // each.
    const TVelPackageFileRecords files = { { QStringLiteral("B.txt"), 5, QStringLiteral("AB") },
        { QStringLiteral("é/x"), 0, QStringLiteral("cd") } };
    // Schema, algorithm and key id come first, then name, size and digest for each file, separated
    // by tabs. Every line ends with a line feed, the last one too. "AB" becomes "ab", the name is
    // written as UTF-8, and the key id stays as given.
    EXPECT_EQ(BuildSignedMessage(QStringLiteral("0a1b"), files),
        QByteArray("kavorin.package-signature/1\nECDSA_P256_SHA256\n0a1b\nB.txt\t5\tab\n\xC3\xA9/x\t0\tcd\n"));
    // Malformed input gives false and no exception: an empty key, then a real key with a signature
    // one byte short, then 72 bytes that have a key's length but are none.
    EXPECT_FALSE(VerifyEcdsaP256(QByteArray(), "m", QByteArray(64, 1)));
    EXPECT_FALSE(VerifyEcdsaP256(Base64UrlDecodeStrict(RunKey().TrustedKey), "m", QByteArray(63, 1)));
    EXPECT_FALSE(VerifyEcdsaP256(QByteArray(72, 'x'), "m", QByteArray(64, 1)));
}

} // namespace
