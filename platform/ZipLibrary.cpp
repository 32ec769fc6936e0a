#include "platform/ZipLibrary.h"

#include "platform/LibraryFunctions.h"

namespace {

constexpr const char* FileName = "libzip.so.4";

struct TLoaded {
    TZipLibrary Library {};
    bool Ready = false;
    QString Error;
};

TLoaded Load()
{
    TLoaded loaded;
    void* handle = OpenLibrary(FileName, "The zip library", loaded.Error);
    if (!handle)
        return loaded;
#define KAVORIN_ZIP_BIND(Name) &&BindFunction(handle, FileName, #Name, loaded.Library.Name, loaded.Error)
    loaded.Ready = true KAVORIN_ZIP_FUNCTIONS(KAVORIN_ZIP_BIND);
#undef KAVORIN_ZIP_BIND
    return loaded;
}

} // namespace

const TZipLibrary* ZipLibrary(QString& Error)
{
    static const TLoaded loaded = Load();
    if (!loaded.Ready) {
        Error = loaded.Error;
        return nullptr;
    }
    return &loaded.Library;
}
