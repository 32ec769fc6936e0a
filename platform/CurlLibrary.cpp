#include "platform/CurlLibrary.h"

#include "platform/LibraryFunctions.h"

namespace {

constexpr const char* FileName = "libcurl.so.4";

template <typename TFunction>
bool Bind(void* Handle, const char* Name, TFunction& Function, QString& Error)
{
    return BindFunction(Handle, FileName, Name, Function, Error);
}

struct TLoaded {
    TCurlLibrary Library {};
    bool Ready = false;
    QString Error;
};

TLoaded Load()
{
    TLoaded loaded;
    // Kept for the process: its threads and handles outlive any caller.
    void* handle = OpenLibrary(FileName, "The Internet library", loaded.Error);
    if (!handle)
        return loaded;
    TCurlLibrary& l = loaded.Library;
    QString& e = loaded.Error;
    const bool bound = Bind(handle, "curl_global_init", l.GlobalInit, e) && Bind(handle, "curl_easy_init", l.EasyInit, e)
        && Bind(handle, "curl_easy_cleanup", l.EasyCleanup, e) && Bind(handle, "curl_easy_reset", l.EasyReset, e)
        && Bind(handle, "curl_easy_setopt", l.EasySetopt, e) && Bind(handle, "curl_easy_perform", l.EasyPerform, e)
        && Bind(handle, "curl_easy_strerror", l.EasyStrerror, e) && Bind(handle, "curl_multi_init", l.MultiInit, e)
        && Bind(handle, "curl_multi_cleanup", l.MultiCleanup, e)
        && Bind(handle, "curl_multi_add_handle", l.MultiAddHandle, e)
        && Bind(handle, "curl_multi_remove_handle", l.MultiRemoveHandle, e)
        && Bind(handle, "curl_multi_perform", l.MultiPerform, e) && Bind(handle, "curl_multi_poll", l.MultiPoll, e)
        && Bind(handle, "curl_multi_wakeup", l.MultiWakeup, e)
        && Bind(handle, "curl_multi_info_read", l.MultiInfoRead, e) && Bind(handle, "curl_share_init", l.ShareInit, e)
        && Bind(handle, "curl_share_setopt", l.ShareSetopt, e) && Bind(handle, "curl_slist_append", l.SlistAppend, e)
        && Bind(handle, "curl_slist_free_all", l.SlistFreeAll, e);
    if (!bound)
        return loaded;
    if (const CURLcode code = l.GlobalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        e = QStringLiteral("The Internet library %1 cannot be set up: %2")
                .arg(QLatin1StringView(FileName), QString::fromUtf8(l.EasyStrerror(code)));
        return loaded;
    }
    loaded.Ready = true;
    return loaded;
}

} // namespace

const TCurlLibrary* CurlLibrary(QString& Error)
{
    static const TLoaded loaded = Load();
    if (!loaded.Ready) {
        Error = loaded.Error;
        return nullptr;
    }
    return &loaded.Library;
}
