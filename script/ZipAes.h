#pragma once
// WinZip's AES encryption of ZIP entries (AE-1 and AE-2), as 7-Zip and WinZip write it, read
// through libcrypto. An entry's stored data are a salt, a two-byte password verifier, the data
// encrypted with AES in a counter mode (a little-endian block counter from 1) and a ten-byte
// HMAC-SHA1 of the encrypted data; the AES key, the HMAC key and the verifier come from the
// password and the salt by PBKDF2-HMAC-SHA1 with 1000 rounds.

#include <QByteArray>
#include <QString>

#include <memory>

class TZipAesDecryptor {
public:
    static constexpr qsizetype AuthCodeSize = 10;

    // The salt and verifier in front of the data of an entry of key Strength (1, 2, 3 for
    // AES-128, -192, -256); 0 for a strength there is none of.
    static qsizetype HeaderSize(int Strength);

    enum class TOpen {
        Ready,
        WrongPassword,
        Failed, // libcrypto cannot be loaded or fails; Error says why
    };

    TZipAesDecryptor();
    ~TZipAesDecryptor();
    TZipAesDecryptor(const TZipAesDecryptor&) = delete;
    TZipAesDecryptor& operator=(const TZipAesDecryptor&) = delete;

    // Derives the keys from Password and the entry's Header (HeaderSize(Strength) bytes).
    TOpen Open(int Strength, const QByteArray& Password, const QByteArray& Header, QString& Error);
    // Decrypts the next Size bytes of the data in place; the HMAC takes them as they came.
    bool Decrypt(char* Data, qsizetype Size, QString& Error);
    // Whether the data decrypted so far match AuthCode, the code stored behind them.
    bool Authentic(const QByteArray& AuthCode, QString& Error);

private:
    struct TState;
    std::unique_ptr<TState> m_State;
};
