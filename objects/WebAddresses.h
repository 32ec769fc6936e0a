#pragma once
// Addresses and origins as the web browser objects judge them: the "file:" address of a path,
// the address a publication's text names, the origin of a document and the allow-list of
// origins that web messages are taken from, and whether a message's text is JSON. They read
// what pages send and publications write, and need no browser.

#include <QString>

// "file:" addresses of a path: every byte of its UTF-8 but letters, digits and "-./:_~" as
// "%XX"; "file:" before a network path ("//server/share"), "file://" before any other.
QString FileNameToFileURL(const QString& FileName);
// The address a text names: its variables expanded; empty is the blank page; web, file,
// about, data and library-scheme addresses unchanged; a file of the disk its "file:" address;
// a library entry its library address (outside designer test runs); anything else unchanged.
QString NormalizeBrowserURL(const QString& Text);
// Lower-case scheme, "://" and authority of an address; "file://" for every file address,
// "vellora-ie:" for every library page; empty when the address has no scheme.
QString URLOrigin(const QString& Address);
// The allow-list: items separated by ";" or line breaks, each an origin or an address (its
// path ignored) or "*" for every source; an empty list allows nothing.
bool IsOriginAllowed(const QString& SourceAddress, const QString& AllowList);
// Whether an address is a document of the publication itself: a library page or a file of
// the disk. Every other document is remote.
bool IsPublicationDocument(const QString& Address);

// What a web page's script may send an object to: a web address or a file of the library,
// never a file of the disk.
bool WebPageMayOpen(const QString& Address);

// Whether Text is one JSON value (an object, an array, a text, a number, true, false, null).
bool IsJSONText(const QString& Text);
