#include "platform/CryptoLibrary.h"

#include "platform/LibraryFunctions.h"

namespace {

constexpr const char* FileName = "libcrypto.so.3";

struct TLoaded {
    TCryptoLibrary Library {};
    bool Ready = false;
    QString Error;
};

TLoaded Load()
{
    TLoaded loaded;
    void* handle = OpenLibrary(FileName, "The cryptography library", loaded.Error);
    if (!handle)
        return loaded;
#define KAVORIN_CRYPTO_BIND(Name) &&BindFunction(handle, FileName, #Name, loaded.Library.Name, loaded.Error)
    loaded.Ready = true KAVORIN_CRYPTO_FUNCTIONS(KAVORIN_CRYPTO_BIND);
#undef KAVORIN_CRYPTO_BIND
    return loaded;
}

} // namespace

const TCryptoLibrary* CryptoLibrary(QString& Error)
{
    static const TLoaded loaded = Load();
    if (!loaded.Ready) {
        Error = loaded.Error;
        return nullptr;
    }
    return &loaded.Library;
}
