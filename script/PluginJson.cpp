/*
 * Turns plug-in JSON into a TPluginJson value and converts between its UTF-8 strings and QString.
 * Text is encoded to UTF-8 and takes the same path as bytes, so both share the encoding check and
 * the nesting limit.
 */
#include "script/PluginJson.h"

#include "base/VelUnicodeText.h"
#include "script/VelJSON.h"

const char* const NoUnicodeMappingText = "No mapping for the Unicode character exists in the target multi-byte code page";

namespace {

// Raised from the parser's callback to stop at the nesting limit.
struct ETooDeep {};

}

bool ParsePluginJsonBytes(const QByteArray& Utf8, TPluginJson& Value)
{
    if (!IsValidUtf8(Utf8))
        throw EVelUnicodeText(NoUnicodeMappingText);
    try {
        // Throwing ends the parse at once; returning false would only drop the current value and
        // parse on.
        Value = TPluginJson::parse(Utf8.cbegin(), Utf8.cend(), [](int Depth, TPluginJson::parse_event_t, TPluginJson&) {
            if (Depth > MaxJSONDepth)
                throw ETooDeep();
            return true;
        });
    } catch (const ETooDeep&) {
        Value = TPluginJson(TPluginJson::value_t::discarded);
        return false;
    } catch (const TPluginJson::exception&) {
        Value = TPluginJson(TPluginJson::value_t::discarded);
        return false;
    }
    return !Value.is_discarded();
}

bool ParsePluginJsonText(const QString& Text, TPluginJson& Value)
{
    try {
        // An encoding error becomes plain false here, unlike in the byte version.
        return ParsePluginJsonBytes(StringToUtf8Limited(Text, INT32_MAX), Value);
    } catch (const EVelUnicodeText&) {
        return false;
    }
}

QString PluginJsonString(const TPluginJson& Value)
{
    // Value must hold a string; get_ref throws otherwise.
    const auto& text = Value.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string ToStdUtf8(const QString& Text)
{
    const QByteArray bytes = Text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}
