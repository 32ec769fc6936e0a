#include "platform/JpegLibrary.h"

#include "platform/LibraryFunctions.h"

namespace {

constexpr const char* FileName = "libjpeg.so.62";

struct TLoaded {
    TJpegLibrary Library {};
    bool Ready = false;
    QString Error;
};

TLoaded Load()
{
    TLoaded loaded;
    void* handle = OpenLibrary(FileName, "The JPEG library", loaded.Error);
    if (!handle)
        return loaded;
#define KAVORIN_JPEG_BIND(Name) &&BindFunction(handle, FileName, #Name, loaded.Library.Name, loaded.Error)
    loaded.Ready = true KAVORIN_JPEG_FUNCTIONS(KAVORIN_JPEG_BIND);
#undef KAVORIN_JPEG_BIND
    return loaded;
}

} // namespace

const TJpegLibrary* JpegLibrary(QString& Error)
{
    static const TLoaded loaded = Load();
    if (!loaded.Ready) {
        Error = loaded.Error;
        return nullptr;
    }
    return &loaded.Library;
}
