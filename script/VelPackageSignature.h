#pragma once
// The signature check of modern plug-in packages: proves that a package folder holds exactly
// the files its publisher signed, byte for byte, before anything else of it is read. The
// document "package.signature.json" at the package root lists every other file with its size
// and SHA-256 digest and carries an ECDSA P-256 signature over a text built from that list;
// it is verified against the one trusted publisher key of this build.

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

// Failures of the crypto primitives.
class EVelCryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Failures of reading a package's or a document's file set.
class EVelPackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TVelPackageFileRecord {
    QString RelativeName; // "/" separators
    qint64 Size = 0;
    QString SHA256;       // 64 lower-case hex digits
    bool operator==(const TVelPackageFileRecord&) const = default;
};
using TVelPackageFileRecords = QList<TVelPackageFileRecord>;

inline constexpr qint64 MaxSignatureDocumentSize = 8388608;
inline constexpr qint64 MaxSignedFileSize = 536870912;
extern const char* const PackageSignatureFileName; // "package.signature.json"
extern const char* const PackageSignatureSchema;   // "kavorin.package-signature/1"
extern const char* const PackageSignatureAlgorithm; // "ECDSA_P256_SHA256"

// The publisher key this player trusts, as Base64URL text of a 72-byte P-256 public-key blob
// (8-byte ECCPUBLICBLOB header "ECS1" and 32, then X and Y). It is a setting of the build and
// empty by default, which refuses every package; tests put in a key they made.
QString TrustedPackageKey();
void SetTrustedPackageKey(const QString& Base64UrlKey);

// VerifyPackageSignature with the trusted key.
bool VerifyTrustedPackage(const QString& PackageDirectory, QString& ErrorText, TVelPackageFileRecords* SignedFiles = nullptr);
// True with an empty ErrorText for a good package, else false with the first failure's
// message; a good package's signed file set goes to SignedFiles. Never raises; never changes
// the package.
bool VerifyPackageSignature(const QString& PackageDirectory, const QString& TrustedKey, QString& ErrorText,
    TVelPackageFileRecords* SignedFiles = nullptr);
// A private, sealed in-memory copy of the package file FullPath, made from one open
// descriptor and hashed while it is copied: the descriptor of the copy when it is the file
// as signed (SignedFiles from the check), else -1 with ErrorText. What is loaded from the copy
// is what was checked, whatever replaces the file on disk meanwhile. The caller closes it.
int OpenVerifiedCopy(const QString& PackageDirectory, const TVelPackageFileRecords& SignedFiles,
    const QString& FullPath, QString& ErrorText);

// The package's actual file set (the root's signature document left out), sorted; raises.
TVelPackageFileRecords CollectPackageFiles(const QString& PackageDirectory);
// The signed lines "path<TAB>size<TAB>digest" for one file set.
QByteArray BuildSignedMessage(const QString& KeyId, const TVelPackageFileRecords& Files);

// Crypto primitives; they raise EVelCryptoError for their own failures.
QByteArray ComputeSha256(const QByteArray& Bytes);
QString Base64UrlEncode(const QByteArray& Bytes);
QByteArray Base64UrlDecodeStrict(const QString& Text);
QString KeyFingerprint(const QByteArray& KeyBlob);
bool VerifyEcdsaP256(const QByteArray& PublicKeyBlob, const QByteArray& Message, const QByteArray& Signature);
