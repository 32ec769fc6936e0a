/*
 * Keeps one static loader for libcrypto, whose callback binds the listed functions into the table
 * that CryptoLibrary hands out.
 */
#include "platform/CryptoLibrary.h"

#include "platform/LibraryFunctions.h"

const TCryptoLibrary* CryptoLibrary(QString& Error)
{
    static const TLoadedLibrary<TCryptoLibrary> loaded("libcrypto.so.3", "The cryptography library",
        [](const TLibraryBinder& Bind, TCryptoLibrary& Library) { return true KAVORIN_CRYPTO_FUNCTIONS(KAVORIN_BIND_NAMED); });
    return loaded.Table(Error);
}
