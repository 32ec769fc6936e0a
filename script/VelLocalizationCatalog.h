#pragma once
// Key-named user texts of the plug-in hosts and the language they report to plug-ins. A text
// is asked for by a dotted key ("error.modern_plugin.not_found") with its English default.
// The module has one slot for an active catalog of translations; this player installs none,
// so every text is its English default and the language is "en".

#include <QString>

#include <stdexcept>

class EVelLocalizationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 3 to 160 characters; two or more dot-separated segments of "a"-"z", "0"-"9" and "_" (not
// first), the first character a letter.
bool IsValidLocalizationKey(const QString& Key);

// Default (Key when Default is empty); keys beginning "legacy.string." also get their octal
// escapes ("\101") decoded. Without a catalog no key is looked up, so none is refused.
QString LocalizeText(const QString& Key, const QString& Default);
// The active catalog's language, "en" without one.
QString LocalizationLanguage();
// The key check of a catalog lookup: raises EVelLocalizationError "Invalid localization key: <key>".
void CheckLocalizationKey(const QString& Key);
