#pragma once
// Reading the JSON documents of modern plug-in packages (the signature document, the manifest,
// schemas): strict UTF-8, members in document order, nesting bounded.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

using TPluginJson = nlohmann::ordered_json;

// The decoding error of bytes that are not strict UTF-8.
extern const char* const NoUnicodeMappingText;

// Raises EVelUnicodeText with NoUnicodeMappingText when the bytes are not strict UTF-8;
// otherwise parses them. False (Value discarded) when they are not one JSON value.
bool ParsePluginJsonBytes(const QByteArray& Utf8, TPluginJson& Value);
// The same for a text; false also for text that is not valid UTF-16.
bool ParsePluginJsonText(const QString& Text, TPluginJson& Value);

QString PluginJsonString(const TPluginJson& Value);  // a JSON string's text
std::string ToStdUtf8(const QString& Text);
