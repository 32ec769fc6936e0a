#pragma once
// The "vellora-ie:" scheme through which the browsers' pages read files of the embedded
// library without extracting them. The scheme is declared when the web module loads, before
// the first web engine object (the engine reads the declarations once, at its start), and
// served from the first browser control on.

class QByteArray;
class QUrl;
class QString;
class QWebEngineProfile;

// Before the first web engine object: declares the scheme (once) and, before QApplication,
// shares the GL contexts the web engine needs.
void DeclareIEScheme();
// Serves the scheme to the pages of Profile from now on; acts once per profile.
void InstallIEProtocol(QWebEngineProfile& Profile);
// The library entry a "vellora-ie:" address names: its query and folders dropped, resolved by
// file name.
QString IEProtocolFileName(const QUrl& Url);
// What the scheme answers for Url: the entry's data and its type; false, with empty data, for
// a name that names no entry (a name with control characters names none).
bool IEProtocolReply(const QUrl& Url, QByteArray& Data, QByteArray& Type);
