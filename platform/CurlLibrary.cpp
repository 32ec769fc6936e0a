/*
 * Keeps one static loader for libcurl, whose callback BindAndSetUp fills the function table and
 * then initialises the library before CurlLibrary hands the table out.
 */
#include "platform/CurlLibrary.h"

#include "platform/LibraryFunctions.h"

namespace {

bool BindAndSetUp(const TLibraryBinder& Bind, TCurlLibrary& l)
{
    // The chain stops at the first name that cannot be bound and leaves the later members unbound,
    // so the table must not be used after a failure.
    const bool bound = Bind("curl_global_init", l.GlobalInit) && Bind("curl_easy_init", l.EasyInit)
        && Bind("curl_easy_cleanup", l.EasyCleanup) && Bind("curl_easy_reset", l.EasyReset)
        && Bind("curl_easy_setopt", l.EasySetopt) && Bind("curl_easy_perform", l.EasyPerform)
        && Bind("curl_easy_strerror", l.EasyStrerror) && Bind("curl_multi_init", l.MultiInit)
        && Bind("curl_multi_cleanup", l.MultiCleanup) && Bind("curl_multi_add_handle", l.MultiAddHandle)
        && Bind("curl_multi_remove_handle", l.MultiRemoveHandle) && Bind("curl_multi_perform", l.MultiPerform)
        && Bind("curl_multi_poll", l.MultiPoll) && Bind("curl_multi_wakeup", l.MultiWakeup)
        && Bind("curl_multi_info_read", l.MultiInfoRead) && Bind("curl_share_init", l.ShareInit)
        && Bind("curl_share_setopt", l.ShareSetopt) && Bind("curl_slist_append", l.SlistAppend)
        && Bind("curl_slist_free_all", l.SlistFreeAll);
    if (!bound)
        return false;
    // Comes after the binding because both the call and its error text go through the table's own
    // pointers. As the loader is static, this setup is not repeated by later calls.
    if (const CURLcode code = l.GlobalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        Bind.Error = QStringLiteral("The Internet library %1 cannot be set up: %2")
                         .arg(QLatin1StringView(Bind.FileName), QString::fromUtf8(l.EasyStrerror(code)));
        return false;
    }
    return true;
}

} // namespace

const TCurlLibrary* CurlLibrary(QString& Error)
{
    // Kept for the process: its threads and handles outlive any caller.
    static const TLoadedLibrary<TCurlLibrary> loaded("libcurl.so.4", "The Internet library", BindAndSetUp);
    return loaded.Table(Error);
}
