/*
 * Computes digests with a cryptography library loaded at run time. A HashObject serves one run:
 * its constructor sets up, state() tells whether that worked, feed() may be called repeatedly and
 * finish() ends the run. state() must be checked first, because feed() and finish() use the
 * library pointer unchecked. Text is turned into bytes and goes through HashBuffer, while files
 * are fed block by block.
 */
#include "script/CryptoAPI.h"

#include "platform/CodePages.h"
#include "platform/CryptoLibrary.h"
#include "platform/RegularFile.h"

#include <QFile>

namespace {

constexpr qint64 FileBlockSize = 65536;

const EVP_MD* Algorithm(const TCryptoLibrary& Crypto, int id)
{
    switch (id) {
    case HASH_MD5: return Crypto.EVP_md5();
    case HASH_SHA256: return Crypto.EVP_sha256();
    case HASH_SHA512: return Crypto.EVP_sha512();
    default: return nullptr;
    }
}

// One hash run: set up, fed block by block, finished into hex. The context is always freed.
class HashObject {
public:
    explicit HashObject(int id)
    {
        QString error;
        m_crypto = CryptoLibrary(error);
        if (!m_crypto)
            return;
        m_ctx = m_crypto->EVP_MD_CTX_new();
        const EVP_MD* md = Algorithm(*m_crypto, id);
        // The run counts as ready only with a known algorithm, a context and a successful start;
        // an unknown id gives a null algorithm and stops here.
        if (md && m_ctx && m_crypto->EVP_DigestInit_ex(m_ctx, md, nullptr) == 1)
            m_ready = true;
    }
    ~HashObject()
    {
        // Without the library there is no function to call and no context to free. A null context
        // is accepted by the free function.
        if (m_crypto)
            m_crypto->EVP_MD_CTX_free(m_ctx);
    }
    // A copy would free the same context twice.
    HashObject(const HashObject&) = delete;
    HashObject& operator=(const HashObject&) = delete;

    // HASH_OK when the run is set up.
    int state() const { return m_ready ? HASH_OK : m_crypto ? HASH_UNAVAILABLE : HASH_NOLIBRARY; }
    bool feed(const char* data, qint64 size)
    {
        return m_crypto->EVP_DigestUpdate(m_ctx, data, static_cast<size_t>(size)) == 1;
    }
    int finish(QString& hex)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (m_crypto->EVP_DigestFinal_ex(m_ctx, digest, &length) != 1)
            return HASH_FAILED;
        // Two hex digits per byte: the 16 bytes of MD5 give 32 characters. hex is written only
        // after success.
        hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
        return HASH_OK;
    }

private:
    const TCryptoLibrary* m_crypto = nullptr;
    EVP_MD_CTX* m_ctx = nullptr;
    bool m_ready = false;
};

} // namespace

int HashBuffer(int Id, const QByteArray& Data, QString& Hex)
{
    Hex.clear();
    HashObject hash(Id);
    if (hash.state() != HASH_OK)
        return hash.state();
    if (!hash.feed(Data.constData(), Data.size()))
        return HASH_FAILED;
    return hash.finish(Hex);
}

int HashText(int Id, const QString& Text, QString& Hex)
{
    return HashBuffer(Id, CodePages::EncodeAnsi(Text), Hex);
}

int HashFileContents(int Id, const QString& FileName, QString& Hex)
{
    Hex.clear();
    HashObject hash(Id);
    // Set-up is judged before the file is opened, so an unknown id is reported even when the file
    // is missing too.
    if (hash.state() != HASH_OK)
        return hash.state();
    QFile file;
    if (!RegularFile::OpenForReading(file, FileName))
        return HASH_NOFILE;
    QByteArray block(FileBlockSize, Qt::Uninitialized);
    for (;;) {
        // A read may give less than a full block, so only the bytes received are fed. Zero ends
        // the loop; an empty file therefore yields the digest of no data.
        const qint64 got = file.read(block.data(), FileBlockSize);
        if (got < 0)
            return HASH_READERROR;
        if (got == 0)
            break;
        if (!hash.feed(block.constData(), got))
            return HASH_FAILED;
    }
    return hash.finish(Hex);
}
