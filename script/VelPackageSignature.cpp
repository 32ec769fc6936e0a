/*
 * Decides whether a plug-in package is exactly what the holder of the trusted key signed, and
 * hands out sealed in-memory copies of its files. CheckPackage reads the signature document,
 * matches its key id and file list against the trusted key and the files on disk, and verifies the
 * signature last. The list it returns is what OpenVerifiedCopy needs, so verification has to come
 * first. The inner functions raise; Checked turns that into false plus a text for
 * VerifyPackageSignature and OpenVerifiedCopy, while CollectPackageFiles and the encoding helpers
 * let exceptions through.
 */
#include "script/VelPackageSignature.h"

#include "base/VelUnicodeText.h"
#include "platform/CryptoLibrary.h"
#include "script/PluginJson.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/core_names.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef KAVORIN_TRUSTED_PACKAGE_KEY
#define KAVORIN_TRUSTED_PACKAGE_KEY ""
#endif

const char* const PackageSignatureFileName = "package.signature.json";
// The schema and the algorithm are also the first two lines of the signed message, so changing
// either text makes existing signatures fail.
const char* const PackageSignatureSchema = "kavorin.package-signature/1";
const char* const PackageSignatureAlgorithm = "ECDSA_P256_SHA256";

namespace {

QString& TrustedKeySlot()
{
    // Set up on first use and returned by reference, so SetTrustedPackageKey writes to the same
    // string that TrustedPackageKey reads.
    static QString key = QStringLiteral(KAVORIN_TRUSTED_PACKAGE_KEY);
    return key;
}

[[noreturn]] void Fail(const QString& Text)
{
    throw EVelPackageError(Text.toStdString());
}

// libcrypto, opened by the first digest; its absence fails the check as any crypto failure.
const TCryptoLibrary& Crypto()
{
    QString error;
    const TCryptoLibrary* library = CryptoLibrary(error);
    if (!library)
        throw EVelCryptoError(error.toStdString());
    return *library;
}

[[noreturn]] void CryptoFail(const char* Operation)
{
    // Takes the oldest queued error and drops the rest, so a later failure does not report a
    // leftover. The low 32 bits are shown as eight hex digits; an empty queue gives 0x00000000.
    const unsigned long code = Crypto().ERR_get_error();
    Crypto().ERR_clear_error();
    throw EVelCryptoError(QStringLiteral("%1 failed (0x%2)")
                              .arg(QLatin1String(Operation))
                              .arg(qulonglong(code & 0xFFFFFFFFu), 8, 16, QLatin1Char('0'))
                              .toStdString());
}

// The P-256 public-key blob: "ECS1", the key length 32, then X and Y.
constexpr int KeyBlobSize = 72;
constexpr unsigned char KeyBlobMagic[4] = { 'E', 'C', 'S', '1' };

// Writes all of Data to the descriptor.
void WriteAll(int Fd, const char* Data, size_t Length)
{
    // write may take fewer bytes than asked for, so the loop goes on from where it stopped. A
    // signal before any byte was written is retried, and a return of 0 counts as a failure rather
    // than looping forever.
    while (Length > 0) {
        const ssize_t n = ::write(Fd, Data, Length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(QStringLiteral("Cannot copy a package file. %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        Data += n;
        Length -= size_t(n);
    }
}

// Reads a regular file (never following a link, never waiting on a pipe), hashing it in
// blocks, and writing each block to CopyTo when one is given. Size is the byte count seen.
QByteArray HashRegularFile(const QString& FullPath, qint64& Size, int CopyTo = -1)
{
    const QByteArray native = QFile::encodeName(FullPath);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        Fail(QStringLiteral("Cannot open file \"%1\". %2").arg(FullPath, QString::fromLocal8Bit(std::strerror(errno))));
    // Closes the descriptor on every way out, including the exceptions raised by Fail and
    // CryptoFail.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat status {};
    // The type is asked of the open descriptor, not of the path, so the answer belongs to the very
    // file that is read below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        Fail(QStringLiteral("Package file is not a regular file: %1").arg(FullPath));
    const TCryptoLibrary& crypto = Crypto();
    EVP_MD_CTX* ctx = crypto.EVP_MD_CTX_new();
    if (!ctx || crypto.EVP_DigestInit_ex(ctx, crypto.EVP_sha256(), nullptr) != 1) {
        // The owning pointer does not exist yet and CryptoFail raises, so the context is freed by
        // hand; freeing null does nothing.
        crypto.EVP_MD_CTX_free(ctx);
        CryptoFail("EVP_DigestInit_ex");
    }
    std::unique_ptr<EVP_MD_CTX, decltype(crypto.EVP_MD_CTX_free)> owned(ctx, crypto.EVP_MD_CTX_free);
    Size = 0;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(QStringLiteral("Cannot read file \"%1\". %2").arg(FullPath, QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            break;
        Size += n;
        // The block that crosses the limit is counted but neither hashed nor copied. Size then
        // ends above the limit while the digest covers only a part, so callers have to check Size
        // before they rely on the digest.
        if (Size > MaxSignedFileSize)
            break; // grew while being read; the size check below refuses it
        crypto.EVP_DigestUpdate(ctx, block, size_t(n));
        if (CopyTo >= 0)
            WriteAll(CopyTo, block, size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto.EVP_DigestFinal_ex(ctx, digest, &length) != 1)
        CryptoFail("EVP_DigestFinal_ex");
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

bool IsSignatureDocumentName(const QString& Name)
{
    return Name.compare(QLatin1String(PackageSignatureFileName), Qt::CaseInsensitive) == 0;
}

void CollectFolder(const QString& Root, const QString& Folder, TVelPackageFileRecords& Files)
{
    // Hidden and System bring dot files, broken links and pipes into the listing, so they are
    // hashed or refused instead of going unnoticed.
    const QFileInfoList entries = QDir(Folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString fullPath = Folder + u'/' + entry.fileName();
        // A link, file or folder, could point anywhere; only plain files and folders count.
        if (entry.isSymLink())
            Fail(QStringLiteral("Package reparse points are not allowed: %1").arg(fullPath));
        // isDir follows links, so the link test has to stand before it; otherwise the recursion
        // could leave the package or run in a circle.
        if (entry.isDir()) {
            CollectFolder(Root, fullPath, Files);
            continue;
        }
        // The document cannot contain its own digest. A file of the same name in a subfolder is
        // listed like any other.
        if (Folder == Root && IsSignatureDocumentName(entry.fileName()))
            continue;
        if (!entry.isFile())
            Fail(QStringLiteral("Package file is not a regular file: %1").arg(fullPath));
        // Drops the root and its slash: with root "/p/x", "/p/x/lib/a.so" gives "lib/a.so".
        const QString relative = fullPath.mid(Root.size() + 1);
        // Tab and line feed separate the fields and lines of the signed message, so a name
        // containing them could make two different file lists produce the same text.
        if (relative.isEmpty() || relative.contains(u'\t') || relative.contains(u'\r') || relative.contains(u'\n')
            || relative.contains(u'\\'))
            Fail(QStringLiteral("Invalid package-relative file name."));
        // Names that differ only in case are refused too, so "A.so" and "a.so" cannot both be in a
        // package.
        for (const TVelPackageFileRecord& other : std::as_const(Files))
            if (other.RelativeName.compare(relative, Qt::CaseInsensitive) == 0)
                Fail(QStringLiteral("Duplicate package path: %1").arg(relative));
        // Spares the reading of a file already known to be too large. The test is repeated after
        // hashing because the file may have grown since it was listed.
        if (entry.size() > MaxSignedFileSize)
            Fail(QStringLiteral("Package file is too large to sign: %1").arg(relative));
        TVelPackageFileRecord record;
        record.RelativeName = relative;
        const QByteArray digest = HashRegularFile(fullPath, record.Size);
        if (record.Size > MaxSignedFileSize)
            Fail(QStringLiteral("Package file is too large to sign: %1").arg(relative));
        record.SHA256 = QString::fromLatin1(digest.toHex());
        Files.append(record);
    }
}

QString PackageRoot(const QString& PackageDirectory)
{
    // cleanPath works on the text alone, resolving "." and ".." without following links.
    // CollectFolder and CopyVerifiedFile cut relative names by the length of this root, so it must
    // not end in a slash unless it is "/" itself.
    QString root = QDir::cleanPath(QFileInfo(PackageDirectory).absoluteFilePath());
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    return root;
}

QString ReadStringMember(const TPluginJson& Object, const char* Name)
{
    const auto it = Object.find(Name);
    if (it == Object.end() || !it->is_string())
        Fail(QStringLiteral("Signature field \"%1\" must be a string.").arg(QLatin1String(Name)));
    return PluginJsonString(*it);
}

bool IsOrdinalBelow(const QString& A, const QString& B)
{
    // Compares UTF-16 code units and ignores the locale, so the order is the same on every
    // machine: "B" (66) comes before "a" (97).
    return QStringView(A).compare(QStringView(B), Qt::CaseSensitive) < 0;
}

TVelPackageFileRecords ReadSignedFileList(const TPluginJson& FilesValue)
{
    TVelPackageFileRecords files;
    for (const TPluginJson& element : FilesValue) {
        if (!element.is_object())
            Fail(QStringLiteral("Every signed file entry must be an object."));
        TVelPackageFileRecord record;
        record.RelativeName = ReadStringMember(element, "path");
        // Lower case matches the output of toHex, with which this digest is compared later.
        record.SHA256 = ReadStringMember(element, "sha256").toLower();
        const auto size = element.find("size");
        if (size == element.end() || !(size->is_number_integer()))
            Fail(QStringLiteral("Signed file size must be an integer."));
        // A larger unsigned value would not fit the signed 64-bit Size, so it is refused before
        // the conversion.
        if (size->is_number_unsigned() && size->get<quint64>() > quint64(INT64_MAX))
            Fail(QStringLiteral("Invalid signed file entry."));
        record.Size = size->get<qint64>();
        // A SHA-256 digest is 32 bytes, hence 64 hex digits. The digits are not checked here; a
        // wrong character simply fails to match the computed digest.
        if (record.RelativeName.isEmpty() || record.SHA256.size() != 64 || record.Size < 0)
            Fail(QStringLiteral("Invalid signed file entry."));
        // Each name must be strictly above the one before, which refuses wrong order and
        // duplicates in one test and lets CheckPackage compare the lists index by index.
        if (!files.isEmpty() && !IsOrdinalBelow(files.last().RelativeName, record.RelativeName))
            Fail(QStringLiteral("Signed file entries are not uniquely sorted."));
        files.append(record);
    }
    return files;
}

TVelPackageFileRecords CheckPackage(const QString& PackageDirectory, const QString& TrustedKey)
{
    // Nothing of a package is opened while no key is trusted.
    if (TrustedKey.trimmed().isEmpty())
        Fail(QStringLiteral("No trusted package-signing key is configured; modern plug-in packages cannot be verified."));
    const QString root = PackageRoot(PackageDirectory);
    const QString documentPath = root + u'/' + QLatin1String(PackageSignatureFileName);
    const QFileInfo documentInfo(documentPath);
    // exists() is false for a link whose target is missing, so the second test sends such a link
    // on to the refusal of links below.
    if (!documentInfo.exists() && !documentInfo.isSymLink())
        Fail(QStringLiteral("The modern plug-in package is not signed."));
    if (documentInfo.isSymLink())
        Fail(QStringLiteral("Package reparse points are not allowed: %1").arg(documentPath));
    if (!documentInfo.isFile())
        Fail(QStringLiteral("The package signature document is invalid."));
    if (documentInfo.size() > MaxSignatureDocumentSize)
        Fail(QStringLiteral("The package signature document is too large."));
    QFile file(documentPath);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot open file \"%1\". %2").arg(documentPath, file.errorString()));
    // Asking for one byte more than the limit reveals a document that grew after its size was
    // checked.
    const QByteArray bytes = file.read(MaxSignatureDocumentSize + 1);
    if (bytes.size() > MaxSignatureDocumentSize)
        Fail(QStringLiteral("The package signature document is too large."));
    TPluginJson document;
    if (!ParsePluginJsonBytes(bytes, document) || !document.is_object())
        Fail(QStringLiteral("The package signature document is invalid."));
    if (ReadStringMember(document, "schema") != QLatin1String(PackageSignatureSchema))
        Fail(QStringLiteral("Unsupported package signature schema."));
    if (ReadStringMember(document, "algorithm") != QLatin1String(PackageSignatureAlgorithm))
        Fail(QStringLiteral("Unsupported package signature algorithm."));
    const QByteArray keyBlob = Base64UrlDecodeStrict(TrustedKey);
    if (keyBlob.size() != KeyBlobSize)
        Fail(QStringLiteral("Invalid trusted package-signing public key."));
    const QString keyId = ReadStringMember(document, "keyId");
    // The fingerprint is matched without regard to case, but keyId enters the signed message as
    // the document spells it.
    if (keyId.compare(KeyFingerprint(keyBlob), Qt::CaseInsensitive) != 0)
        Fail(QStringLiteral("The package was not signed by a trusted key."));
    const auto filesValue = document.find("files");
    if (filesValue == document.end() || !filesValue->is_array())
        Fail(QStringLiteral("Signature field \"files\" must be an array."));
    const TVelPackageFileRecords signedFiles = ReadSignedFileList(*filesValue);
    const TVelPackageFileRecords actualFiles = CollectPackageFiles(root);
    if (signedFiles.size() != actualFiles.size())
        Fail(QStringLiteral("The signed package file set has changed."));
    // Both lists are in the same ordinal order, so equal sets line up. After a renaming the counts
    // still agree, and the first pair that differs is reported under the name found on disk.
    for (qsizetype i = 0; i < actualFiles.size(); ++i)
        if (!(signedFiles[i] == actualFiles[i]))
            Fail(QStringLiteral("Package integrity check failed: %1").arg(actualFiles[i].RelativeName));
    const QByteArray signature = Base64UrlDecodeStrict(ReadStringMember(document, "signature"));
    // Up to this point the list has only been shown to match the disk; this step ties it to the
    // trusted key, so nothing may be returned before it.
    if (!VerifyEcdsaP256(keyBlob, BuildSignedMessage(keyId, signedFiles), signature))
        Fail(QStringLiteral("The package signature is invalid."));
    return signedFiles;
}

// The sealed copy of one signed file; raises.
int CopyVerifiedFile(const QString& PackageDirectory, const TVelPackageFileRecords& SignedFiles, const QString& FullPath)
{
    const QString root = PackageRoot(PackageDirectory);
    const QString full = QDir::cleanPath(QFileInfo(FullPath).absoluteFilePath());
    // The slash belongs to the prefix, so that "/p/x2/a" is not taken for a file under "/p/x". A
    // path outside the root gives an empty name, which is refused below.
    const QString relative = full.startsWith(root + u'/') ? full.mid(root.size() + 1) : QString();
    const auto record = std::find_if(SignedFiles.begin(), SignedFiles.end(),
        [&](const TVelPackageFileRecord& r) { return r.RelativeName == relative; });
    if (relative.isEmpty() || record == SignedFiles.end())
        Fail(QStringLiteral("The file is not among the signed files of the package: %1").arg(full));
    // The copy lives in memory without a name in the file system. MFD_ALLOW_SEALING is required
    // for the F_ADD_SEALS call below to succeed.
    const int copy = ::memfd_create("kavorin-plugin", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0)
        Fail(QStringLiteral("Cannot copy a package file. %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    try {
        qint64 size = 0;
        // The bytes are hashed and copied in the same pass, so the digest describes the copy
        // itself, and a later change of the file on disk does not reach it.
        const QString digest = QString::fromLatin1(HashRegularFile(full, size, copy).toHex());
        if (size != record->Size || digest != record->SHA256)
            Fail(QStringLiteral("Package integrity check failed: %1").arg(relative));
        // The seals can be set only after the copying, since F_SEAL_WRITE stops all further
        // writes. Shrinking and growing are barred as well, and F_SEAL_SEAL closes the set of
        // seals.
        if (::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
            Fail(QStringLiteral("Cannot seal a package file copy. %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        ::close(copy);
        throw;
    }
    // The caller owns the descriptor and must close it. Its offset stands at the end of the
    // written data, so sequential reading needs a seek to the start.
    return copy;
}

} // namespace

QString TrustedPackageKey()
{
    return TrustedKeySlot();
}

void SetTrustedPackageKey(const QString& Base64UrlKey)
{
    // The text is not examined here; a malformed key shows up only when a package is checked
    // against it.
    TrustedKeySlot() = Base64UrlKey;
}

bool VerifyTrustedPackage(const QString& PackageDirectory, QString& ErrorText, TVelPackageFileRecords* SignedFiles)
{
    return VerifyPackageSignature(PackageDirectory, TrustedPackageKey(), ErrorText, SignedFiles);
}

namespace {

// Runs a check that raises, turning its failure into ErrorText.
template<typename F>
bool Checked(QString& ErrorText, F&& Check)
{
    ErrorText.clear();
    try {
        Check();
        return true;
    } catch (const std::bad_alloc&) {
        ErrorText = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        ErrorText = QString::fromUtf8(e.what());
    }
    // Guarantees that false always comes with a text, even when the exception carried an empty
    // message.
    if (ErrorText.isEmpty())
        ErrorText = QStringLiteral("The package signature is invalid.");
    return false;
}

} // namespace

bool VerifyPackageSignature(const QString& PackageDirectory, const QString& TrustedKey, QString& ErrorText,
    TVelPackageFileRecords* SignedFiles)
{
    return Checked(ErrorText, [&] {
        // The caller's list is assigned only after the check has passed; on failure it keeps its
        // former contents.
        TVelPackageFileRecords files = CheckPackage(PackageDirectory, TrustedKey);
        if (SignedFiles)
            *SignedFiles = std::move(files);
    });
}

int OpenVerifiedCopy(const QString& PackageDirectory, const TVelPackageFileRecords& SignedFiles,
    const QString& FullPath, QString& ErrorText)
{
    // Stays -1 when the check raises, so the return value alone tells failure and the result of
    // Checked is not needed.
    int copy = -1;
    Checked(ErrorText, [&] { copy = CopyVerifiedFile(PackageDirectory, SignedFiles, FullPath); });
    return copy;
}

TVelPackageFileRecords CollectPackageFiles(const QString& PackageDirectory)
{
    const QString root = PackageRoot(PackageDirectory);
    const QFileInfo info(root);
    if (!info.isDir())
        Fail(QStringLiteral("Package directory not found: %1").arg(root));
    TVelPackageFileRecords files;
    CollectFolder(root, root, files);
    if (files.isEmpty())
        Fail(QStringLiteral("The package contains no signed files."));
    // Walking folder by folder does not give the ordinal order of whole paths: folder "a" is
    // visited before file "a-b", yet "a-b" sorts before "a/z" because "-" is 45 and "/" is 47.
    std::stable_sort(files.begin(), files.end(), [](const TVelPackageFileRecord& a, const TVelPackageFileRecord& b) {
        return IsOrdinalBelow(a.RelativeName, b.RelativeName);
    });
    return files;
}

QByteArray BuildSignedMessage(const QString& KeyId, const TVelPackageFileRecords& Files)
{
    // The signer must produce these bytes exactly: schema, algorithm and key id on a line each,
    // then path, tab, decimal size, tab and digest for each file. Every line ends in a line feed,
    // the last one included.
    QString text = QLatin1String(PackageSignatureSchema) + u'\n' + QLatin1String(PackageSignatureAlgorithm) + u'\n'
        + KeyId + u'\n';
    for (const TVelPackageFileRecord& file : Files)
        text += file.RelativeName + u'\t' + QString::number(file.Size) + u'\t' + file.SHA256.toLower() + u'\n';
    return text.toUtf8();
}

QByteArray ComputeSha256(const QByteArray& Bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const TCryptoLibrary& crypto = Crypto();
    if (crypto.EVP_Digest(Bytes.constData(), size_t(Bytes.size()), digest, &length, crypto.EVP_sha256(), nullptr) != 1)
        CryptoFail("EVP_Digest");
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QString Base64UrlEncode(const QByteArray& Bytes)
{
    // No padding is written: the single byte 0xFF becomes "_w".
    return QString::fromLatin1(Bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray Base64UrlDecodeStrict(const QString& Text)
{
    QString candidate = Text;
    // Blanks and control characters around the text and line breaks inside it are tolerated; any
    // other deviation from the output of Base64UrlEncode is refused.
    qsizetype begin = 0, end = candidate.size();
    while (begin < end && candidate.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && candidate.at(end - 1).unicode() <= 32)
        --end;
    candidate = candidate.mid(begin, end - begin);
    candidate.remove(u'\r');
    candidate.remove(u'\n');
    QString standard = candidate;
    standard.replace(u'-', u'+').replace(u'_', u'/');
    // Padding the text brought is dropped here; the canonical comparison refuses it.
    while (standard.endsWith(u'='))
        standard.chop(1);
    // The decoder gets full groups of four: a 64-byte signature comes as 86 characters and
    // receives two "=".
    while (standard.size() % 4 != 0)
        standard += u'=';
    // Must come before toLatin1, which would replace characters outside Latin-1 instead of
    // reporting them.
    for (const QChar c : std::as_const(standard))
        if (c.unicode() > 127)
            throw EVelCryptoError("Invalid Base64URL data: Invalid character in Base64 text");
    const auto decoded = QByteArray::fromBase64Encoding(standard.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw EVelCryptoError("Invalid Base64URL data: Invalid Base64 text");
    // Encoding the result again admits one spelling per value. "_x" differs from "_w" only in bits
    // that do not belong to the byte 0xFF, and so it is refused, as are "+", "/" and "=".
    if (Base64UrlEncode(*decoded) != candidate)
        throw EVelCryptoError("Invalid Base64URL data: Non-canonical Base64URL data");
    return *decoded;
}

QString KeyFingerprint(const QByteArray& KeyBlob)
{
    // The first 8 of the 32 digest bytes, written as 16 upper-case hex digits.
    return QString::fromLatin1(ComputeSha256(KeyBlob).left(8).toHex().toUpper());
}

bool VerifyEcdsaP256(const QByteArray& PublicKeyBlob, const QByteArray& Message, const QByteArray& Signature)
{
    if (PublicKeyBlob.isEmpty() || Signature.size() != 64)
        return false;
    // Runs outside the try block, so a missing library or a failed digest raises instead of
    // counting as a bad signature.
    const QByteArray digest = ComputeSha256(Message);
    const TCryptoLibrary& crypto = Crypto();
    // All handles start as null because the cleanup at the end runs from whatever point the work
    // stopped, and the OpenSSL free functions accept null.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;
    OSSL_PARAM_BLD* build = nullptr;
    OSSL_PARAM* params = nullptr;
    ECDSA_SIG* sig = nullptr;
    unsigned char* der = nullptr;
    bool good = false;
    try {
        const auto* blob = reinterpret_cast<const unsigned char*>(PublicKeyBlob.constData());
        // The key length is four bytes with the lowest first, so 32 has to appear as 32, 0, 0, 0.
        if (PublicKeyBlob.size() != KeyBlobSize || std::memcmp(blob, KeyBlobMagic, 4) != 0 || blob[4] != 32 || blob[5]
            || blob[6] || blob[7])
            throw EVelCryptoError("EVP_PKEY_fromdata failed (0x00000000)");
        unsigned char point[65];
        point[0] = 0x04; // uncompressed X then Y
        std::memcpy(point + 1, blob + 8, 64);
        ctx = crypto.EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        if (!ctx || crypto.EVP_PKEY_fromdata_init(ctx) != 1)
            CryptoFail("EVP_PKEY_CTX_new_from_name");
        build = crypto.OSSL_PARAM_BLD_new();
        // The builder refers to the pushed strings and copies them only in
        // OSSL_PARAM_BLD_to_param, so point has to stay alive until then.
        if (!build || crypto.OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
            || crypto.OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) != 1
            || !(params = crypto.OSSL_PARAM_BLD_to_param(build)))
            CryptoFail("OSSL_PARAM_BLD_to_param");
        if (crypto.EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1 || !key)
            CryptoFail("EVP_PKEY_fromdata");
        // The context that built the key is done with; ctx is reassigned at once, even if to null,
        // so the cleanup does not free the old one again.
        crypto.EVP_PKEY_CTX_free(ctx);
        ctx = crypto.EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        if (!ctx || crypto.EVP_PKEY_verify_init(ctx) != 1)
            CryptoFail("EVP_PKEY_verify_init");
        const auto* raw = reinterpret_cast<const unsigned char*>(Signature.constData());
        sig = crypto.ECDSA_SIG_new();
        // The signature is r and then s, 32 bytes each, highest byte first.
        BIGNUM* r = crypto.BN_bin2bn(raw, 32, nullptr);
        BIGNUM* s = crypto.BN_bin2bn(raw + 32, 32, nullptr);
        if (!sig || !r || !s || crypto.ECDSA_SIG_set0(sig, r, s) != 1) {
            // ECDSA_SIG_set0 takes over r and s only when it succeeds, so on this path they are
            // still ours to free. Afterwards they go with sig.
            crypto.BN_free(r);
            crypto.BN_free(s);
            CryptoFail("ECDSA_SIG_set0");
        }
        // EVP_PKEY_verify expects the DER form, not the raw 64 bytes. As der is null, the library
        // allocates the buffer, which CRYPTO_free releases below.
        const int derLength = crypto.i2d_ECDSA_SIG(sig, &der);
        if (derLength <= 0)
            CryptoFail("i2d_ECDSA_SIG");
        // Only 1 means a match: 0 is a wrong signature and a negative value an error, and both
        // count as not good.
        good = crypto.EVP_PKEY_verify(ctx, der, size_t(derLength), reinterpret_cast<const unsigned char*>(digest.constData()),
                   size_t(digest.size()))
            == 1;
    } catch (const EVelCryptoError&) {
        good = false;
    }
    // A failed verification can leave entries in the error queue, which a later CryptoFail would
    // otherwise report as its own.
    crypto.ERR_clear_error();
    crypto.CRYPTO_free(der, OPENSSL_FILE, OPENSSL_LINE);
    crypto.ECDSA_SIG_free(sig);
    crypto.OSSL_PARAM_free(params);
    crypto.OSSL_PARAM_BLD_free(build);
    crypto.EVP_PKEY_CTX_free(ctx);
    crypto.EVP_PKEY_free(key);
    return good;
}
