#pragma once
// libcurl, opened on the first transfer instead of with the player: it brings some twenty
// libraries of its own (TLS, HTTP/2, SSH, LDAP, Kerberos...) that a publication which never
// goes on line does not need at start. Its users call it through this table only.

#include <curl/curl.h>

#include <QString>

struct TCurlLibrary {
    decltype(&curl_global_init) GlobalInit;
    decltype(&curl_easy_init) EasyInit;
    decltype(&curl_easy_cleanup) EasyCleanup;
    decltype(&curl_easy_reset) EasyReset;
    decltype(&curl_easy_setopt) EasySetopt;
    decltype(&curl_easy_perform) EasyPerform;
    decltype(&curl_easy_strerror) EasyStrerror;
    decltype(&curl_multi_init) MultiInit;
    decltype(&curl_multi_cleanup) MultiCleanup;
    decltype(&curl_multi_add_handle) MultiAddHandle;
    decltype(&curl_multi_remove_handle) MultiRemoveHandle;
    decltype(&curl_multi_perform) MultiPerform;
    decltype(&curl_multi_poll) MultiPoll;
    decltype(&curl_multi_wakeup) MultiWakeup;
    decltype(&curl_multi_info_read) MultiInfoRead;
    decltype(&curl_share_init) ShareInit;
    decltype(&curl_share_setopt) ShareSetopt;
    decltype(&curl_slist_append) SlistAppend;
    decltype(&curl_slist_free_all) SlistFreeAll;
};

// The library, opened and set up for the process (curl_global_init) by the first call from any
// thread; nullptr, with the reason in Error, when it cannot be opened or set up.
const TCurlLibrary* CurlLibrary(QString& Error);
