#pragma once
// MD5, SHA-256 and SHA-512 digests as lower-case hexadecimal text.

#include <QByteArray>
#include <QString>

// Hash ids.
constexpr int HASH_MD5 = 259;
constexpr int HASH_SHA256 = 270;
constexpr int HASH_SHA512 = 269;

// Result codes.
constexpr int HASH_OK = 0;
constexpr int HASH_UNAVAILABLE = 1; // unknown id, or the algorithm could not be set up
constexpr int HASH_FAILED = 4;      // feeding or finishing the hash failed
constexpr int HASH_NOFILE = 5;      // the file could not be opened
constexpr int HASH_NOLIBRARY = 6;   // the cryptography library cannot be loaded (CryptoLibrary says why)
constexpr int HASH_READERROR = 100; // reading the opened file failed (the disk read error)

// Each gives a result code; Hex is empty unless the result is HASH_OK.
int HashBuffer(int Id, const QByteArray& Data, QString& Hex);
// Hashes the text's ANSI bytes (characters ANSI cannot hold count as "?").
int HashText(int Id, const QString& Text, QString& Hex);
// Reads the file in blocks of 65,536 bytes.
int HashFileContents(int Id, const QString& FileName, QString& Hex);
