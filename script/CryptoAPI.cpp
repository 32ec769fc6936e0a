#include "script/CryptoAPI.h"

#include "platform/CodePages.h"
#include "platform/RegularFile.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr qint64 FileBlockSize = 65536;

const EVP_MD* Algorithm(int id)
{
    switch (id) {
    case HASH_MD5: return EVP_md5();
    case HASH_SHA256: return EVP_sha256();
    case HASH_SHA512: return EVP_sha512();
    default: return nullptr;
    }
}

// One hash run: set up, fed block by block, finished into hex. The context is always freed.
class HashObject {
public:
    explicit HashObject(int id)
    {
        const EVP_MD* md = Algorithm(id);
        if (md && m_ctx && EVP_DigestInit_ex(m_ctx.get(), md, nullptr) == 1)
            m_ready = true;
    }
    bool ready() const { return m_ready; }
    bool feed(const char* data, qint64 size)
    {
        return EVP_DigestUpdate(m_ctx.get(), data, static_cast<size_t>(size)) == 1;
    }
    int finish(QString& hex)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_ctx.get(), digest, &length) != 1)
            return HASH_FAILED;
        hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
        return HASH_OK;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_ctx { EVP_MD_CTX_new(), &EVP_MD_CTX_free };
    bool m_ready = false;
};

} // namespace

int HashBuffer(int Id, const QByteArray& Data, QString& Hex)
{
    Hex.clear();
    HashObject hash(Id);
    if (!hash.ready())
        return HASH_UNAVAILABLE;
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
    if (!hash.ready())
        return HASH_UNAVAILABLE;
    QFile file;
    if (!RegularFile::OpenForReading(file, FileName))
        return HASH_NOFILE;
    QByteArray block(FileBlockSize, Qt::Uninitialized);
    for (;;) {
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
