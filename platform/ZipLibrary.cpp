#include "platform/ZipLibrary.h"

#include "platform/LibraryFunctions.h"

const TZipLibrary* ZipLibrary(QString& Error)
{
    static const TLoadedLibrary<TZipLibrary> loaded("libzip.so.4", "The zip library",
        [](const TLibraryBinder& Bind, TZipLibrary& Library) { return true KAVORIN_ZIP_FUNCTIONS(KAVORIN_BIND_NAMED); });
    return loaded.Table(Error);
}
