/*
 * Derives an entry's keys from a password, turns its encrypted data into plain data in place and
 * checks the code stored behind them. Open builds a TState and hands it to m_State only on
 * success, so Decrypt and Authentic need an Open that returned Ready. Decrypt may be called with
 * chunks of any size, in stored order, because the counter, the unused key stream and the running
 * HMAC carry over between calls. Authentic comes last and once, since it finalises that HMAC.
 */
#include "script/ZipAes.h"

#include "platform/CryptoLibrary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int Rounds = 1000;
constexpr int VerifierSize = 2;
constexpr int Block = 16;
constexpr int BatchBlocks = 4096;

// Key bytes: 16, 24 or 32 for strengths 1 to 3. The 0 for any other value is what HeaderSize and
// Open test for.
int KeySize(int Strength)
{
    return Strength >= 1 && Strength <= 3 ? 8 + 8 * Strength : 0;
}

QString LibraryFailure(const char* What)
{
    return QStringLiteral("The cryptography library failed (%1).").arg(QLatin1String(What));
}

} // namespace

struct TZipAesDecryptor::TState {
    const TCryptoLibrary* Crypto = nullptr;
    EVP_CIPHER_CTX* Cipher = nullptr;
    EVP_MAC* Mac = nullptr;
    EVP_MAC_CTX* MacContext = nullptr;
    quint64 Counter = 0;
    std::array<unsigned char, Block> Stream {}; // key stream of the current block
    // Starting at Block means nothing is left over, so the first Decrypt generates fresh key
    // stream.
    int Used = Block;                            // bytes of Stream taken already
    std::vector<unsigned char> Counters;         // counter blocks to encrypt
    std::vector<unsigned char> Batch;            // key stream of whole blocks

    ~TState()
    {
        // Crypto stays null when the library did not load; no context exists then, and there are
        // no functions to free one with.
        if (!Crypto)
            return;
        Crypto->EVP_CIPHER_CTX_free(Cipher);
        Crypto->EVP_MAC_CTX_free(MacContext);
        Crypto->EVP_MAC_free(Mac);
    }

    // Fills Out with the key stream of the next Blocks blocks.
    bool KeyStream(unsigned char* Out, int Blocks)
    {
        Counters.assign(size_t(Blocks) * Block, 0);
        for (int b = 0; b < Blocks; ++b) {
            // Counting up before use makes the first block number 1.
            ++Counter;
            // Low byte first: counter 258 gives 02 01, and the zeros from assign fill the rest of
            // the block.
            for (int i = 0; i < 8; ++i)
                Counters[size_t(b) * Block + size_t(i)] = (unsigned char)(Counter >> (8 * i));
        }
        int size = 0;
        return Crypto->EVP_EncryptUpdate(Cipher, Out, &size, Counters.data(), Blocks * Block) == 1 && size == Blocks * Block;
    }
};

qsizetype TZipAesDecryptor::HeaderSize(int Strength)
{
    const int key = KeySize(Strength);
    // The salt is half the key length, so strength 3 gives 16 + 2 = 18 bytes.
    return key ? key / 2 + VerifierSize : 0;
}

TZipAesDecryptor::TZipAesDecryptor() = default;
TZipAesDecryptor::~TZipAesDecryptor() = default;

TZipAesDecryptor::TOpen TZipAesDecryptor::Open(int Strength, const QByteArray& Password, const QByteArray& Header, QString& Error)
{
    const int key = KeySize(Strength);
    if (!key || Header.size() != HeaderSize(Strength)) {
        Error = QStringLiteral("Unknown AES key strength %1.").arg(Strength);
        return TOpen::Failed;
    }
    auto state = std::make_unique<TState>();
    state->Crypto = CryptoLibrary(Error);
    if (!state->Crypto)
        return TOpen::Failed;
    const TCryptoLibrary& c = *state->Crypto;
    const int saltSize = key / 2;
    // Sized for the longest case, 66 bytes. AES key, HMAC key and verifier follow each other;
    // strength 1 uses bytes 0-15, 16-31 and 32-33.
    std::array<unsigned char, 2 * 32 + VerifierSize> derived {};
    const int derivedSize = 2 * key + VerifierSize;
    // The keys live on in the cipher and HMAC contexts only.
    struct TWipe {
        const TCryptoLibrary& Crypto;
        void* Keys;
        size_t Size;
        ~TWipe() { Crypto.OPENSSL_cleanse(Keys, Size); }
    } wipe { c, derived.data(), derived.size() };
    if (c.PKCS5_PBKDF2_HMAC(Password.constData(), int(Password.size()), reinterpret_cast<const unsigned char*>(Header.constData()),
            saltSize, Rounds, c.EVP_sha1(), derivedSize, derived.data())
        != 1) {
        Error = LibraryFailure("PBKDF2");
        return TOpen::Failed;
    }
    // Two bytes let about one wrong password in 65536 through, so Ready does not prove the
    // password; Authentic settles it. Error is left untouched here.
    if (memcmp(derived.data() + 2 * key, Header.constData() + saltSize, VerifierSize) != 0)
        return TOpen::WrongPassword;
    // ECB over counter blocks builds the counter mode by hand, because libcrypto's own CTR mode
    // counts big-endian.
    const EVP_CIPHER* cipher = Strength == 1 ? c.EVP_aes_128_ecb() : Strength == 2 ? c.EVP_aes_192_ecb() : c.EVP_aes_256_ecb();
    state->Cipher = c.EVP_CIPHER_CTX_new();
    if (!state->Cipher || c.EVP_EncryptInit_ex(state->Cipher, cipher, nullptr, derived.data(), nullptr) != 1
        || c.EVP_CIPHER_CTX_set_padding(state->Cipher, 0) != 1) {
        Error = LibraryFailure("AES");
        return TOpen::Failed;
    }
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = { c.OSSL_PARAM_construct_utf8_string("digest", digest, 0), c.OSSL_PARAM_construct_end() };
    state->Mac = c.EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    state->MacContext = state->Mac ? c.EVP_MAC_CTX_new(state->Mac) : nullptr;
    if (!state->MacContext || c.EVP_MAC_init(state->MacContext, derived.data() + key, size_t(key), params) != 1) {
        Error = LibraryFailure("HMAC");
        return TOpen::Failed;
    }
    m_State = std::move(state);
    return TOpen::Ready;
}

bool TZipAesDecryptor::Decrypt(char* Data, qsizetype Size, QString& Error)
{
    TState& s = *m_State;
    // Must precede the XOR below, which overwrites the encrypted bytes the HMAC covers.
    if (s.Crypto->EVP_MAC_update(s.MacContext, reinterpret_cast<const unsigned char*>(Data), size_t(Size)) != 1) {
        Error = LibraryFailure("HMAC");
        return false;
    }
    qsizetype done = 0;
    // The rest of a block begun by the call before, then whole blocks in batches, then the
    // start of a block the next call goes on with.
    while (done < Size && s.Used < Block)
        Data[done++] ^= char(s.Stream[size_t(s.Used++)]);
    // With Used at 10 and Size 40, 6 bytes finish the old block, two whole blocks follow, and the
    // last 2 bytes leave Used at 2.
    while (Size - done >= Block) {
        const int blocks = int(std::min<qsizetype>((Size - done) / Block, BatchBlocks));
        s.Batch.resize(size_t(blocks) * Block);
        if (!s.KeyStream(s.Batch.data(), blocks)) {
            Error = LibraryFailure("AES");
            return false;
        }
        for (size_t i = 0; i < s.Batch.size(); ++i)
            Data[done++] ^= char(s.Batch[i]);
    }
    // Bytes can remain here only once Stream is used up, so refilling it loses nothing.
    if (done < Size) {
        if (!s.KeyStream(s.Stream.data(), 1)) {
            Error = LibraryFailure("AES");
            return false;
        }
        s.Used = 0;
        while (done < Size)
            Data[done++] ^= char(s.Stream[size_t(s.Used++)]);
    }
    return true;
}

bool TZipAesDecryptor::Authentic(const QByteArray& AuthCode, QString& Error)
{
    TState& s = *m_State;
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t size = 0;
    if (s.Crypto->EVP_MAC_final(s.MacContext, mac, &size, sizeof mac) != 1 || size < size_t(AuthCodeSize)) {
        Error = LibraryFailure("HMAC");
        return false;
    }
    // A mismatch returns false without setting Error, which is how a caller tells it from a
    // library failure. The length test comes first because the comparison reads ten bytes of
    // AuthCode.
    return AuthCode.size() == AuthCodeSize && s.Crypto->CRYPTO_memcmp(mac, AuthCode.constData(), size_t(AuthCodeSize)) == 0;
}
