/*
 * Loads libjpeg once, on the first call, and binds its functions in one && chain that stops at the
 * first failure.
 */
#include "platform/JpegLibrary.h"

#include "platform/LibraryFunctions.h"

const TJpegLibrary* JpegLibrary(QString& Error)
{
    static const TLoadedLibrary<TJpegLibrary> loaded("libjpeg.so.62", "The JPEG library",
        [](const TLibraryBinder& Bind, TJpegLibrary& Library) { return true KAVORIN_JPEG_FUNCTIONS(KAVORIN_BIND_NAMED); });
    return loaded.Table(Error);
}
