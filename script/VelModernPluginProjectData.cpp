/*
 * Keeps one JSON object per plug-in and moves the whole set to and from a binary blob or a block
 * of source text. Both loaders decode into a fresh store through SetDocument, so loaded entries
 * meet the same checks as a direct call, and the list is swapped in only after the last entry has
 * passed. Both writers go through SortedEntries, so their output does not depend on the order of
 * insertion. IndexOf matches ids without regard to ASCII case, which keeps them unique in that
 * sense.
 */
#include "script/VelModernPluginProjectData.h"

#include "base/Global.h"
#include "base/VelUnicodeText.h"
#include "library/PubV2Format.h"
#include "platform/CodePages.h"
#include "script/FileHelpers.h"
#include "script/PluginJson.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr char Magic[8] = { 'K', 'R', 'P', 'D', 'A', 'T', '1', 0 };

const QString BeginLine = QStringLiteral("KRPluginProjectDataBegin=1");
const QString FormatLine = QStringLiteral("KRPluginProjectDataFormat=1");
const QString EndEntryLine = QStringLiteral("KRPluginProjectDataEndEntry=1");
const QString EndLine = QStringLiteral("KRPluginProjectDataEnd=1");
const QString IdKey = QStringLiteral("KRPluginProjectDataId");
const QString VersionKey = QStringLiteral("KRPluginProjectDataVersion");
const QString JsonKey = QStringLiteral("KRPluginProjectDataJson");

// EntryBlobSize relies on this restriction to ASCII, and the id can stand in a source-text line
// without any escape.
bool ValidPluginId(const QString& Id)
{
    if (Id.size() < 3 || Id.size() > 255)
        return false;
    return std::all_of(Id.begin(), Id.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_'
            || u == '-';
    });
}

// Ids are ASCII, so their UTF-8 length is their length.
qint64 EntryBlobSize(const QString& Id, qint64 DocumentBytes)
{
    // Counts a four-byte length before each string and four bytes of version: id "abc" with
    // document "{}" takes 4 + 3 + 4 + 4 + 2 = 17 bytes.
    return 4 + Id.size() + 4 + 4 + DocumentBytes;
}

quint32 ReadU32(QIODevice& Stream, const char* ShortMessage)
{
    char bytes[4];
    if (Stream.read(bytes, 4) != 4) {
        if (ShortMessage)
            throw EModernPluginProjectData(ShortMessage);
        throw std::runtime_error("Stream read error");
    }
    return qFromLittleEndian<quint32>(bytes);
}

void AppendU32(QByteArray& Out, quint32 Value)
{
    char bytes[4];
    qToLittleEndian<quint32>(Value, bytes);
    Out.append(bytes, 4);
}

bool IsHex4(const QString& Text, qsizetype At)
{
    if (At + 4 > Text.size())
        return false;
    // isxdigit is defined only for unsigned char values and EOF, so any character from 128 up is
    // passed as 0, which is no hex digit.
    for (qsizetype i = At; i < At + 4; ++i)
        if (!isxdigit(Text[i].unicode() < 128 ? int(Text[i].unicode()) : 0))
            return false;
    return true;
}

} // namespace

int TModernPluginProjectData::IndexOf(const QString& APluginId) const
{
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (TextEqualsNoCaseAscii(FEntries[i].PluginId, APluginId))
            return int(i);
    return -1;
}

bool TModernPluginProjectData::TryGet(const QString& APluginId, uint32_t& ASchemaVersion, QString& ADocumentJson) const
{
    const int i = IndexOf(APluginId);
    if (i < 0) {
        // The outputs are reset on a miss, so a caller never keeps values from an earlier lookup.
        ASchemaVersion = 0;
        ADocumentJson.clear();
        return false;
    }
    ASchemaVersion = FEntries[size_t(i)].SchemaVersion;
    ADocumentJson = FEntries[size_t(i)].DocumentJson;
    return true;
}

void TModernPluginProjectData::SetDocument(const QString& APluginId, uint32_t ASchemaVersion,
    const QString& ADocumentJson)
{
    // All checks run before the list is touched, so a refused document leaves the existing entry
    // and its size as they were.
    if (!ValidPluginId(APluginId))
        throw EModernPluginProjectData("Invalid plug-in ID in project data.");
    if (ASchemaVersion == 0)
        throw EModernPluginProjectData("Plug-in project data schema version must be greater than zero.");
    const QByteArray utf8 = StringToUtf8Limited(ADocumentJson, std::numeric_limits<int32_t>::max());
    if (utf8.size() > ProjectDataMaxDocument)
        throw EModernPluginProjectData("Plug-in project data document is too large.");
    TPluginJson parsed;
    if (!ParsePluginJsonBytes(utf8, parsed) || !parsed.is_object())
        throw EModernPluginProjectData("Plug-in project data must be a JSON object.");

    const int existing = IndexOf(APluginId);
    // The blob's fixed head: 8 bytes of magic and 4 bytes of entry count. The entry about to be
    // replaced is left out of the loop, since its old document no longer counts; the new size is
    // added after it.
    qint64 total = 12;
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (int(i) != existing)
            total += EntryBlobSize(FEntries[i].PluginId, FEntries[i].DocumentBytes);
    total += EntryBlobSize(existing >= 0 ? FEntries[size_t(existing)].PluginId : APluginId, utf8.size());
    if (total > ProjectDataMaxBlob)
        throw EModernPluginProjectData("Total plug-in project data is too large.");

    // A replacement keeps the position and the spelling of the id that was stored first: setting
    // "ABC" over "abc" changes the version and document but PluginIdAt still gives "abc".
    if (existing >= 0) {
        FEntries[size_t(existing)].SchemaVersion = ASchemaVersion;
        FEntries[size_t(existing)].DocumentJson = ADocumentJson;
        FEntries[size_t(existing)].DocumentBytes = utf8.size();
    } else {
        FEntries.push_back({ APluginId, ASchemaVersion, ADocumentJson, utf8.size() });
    }
}

bool TModernPluginProjectData::Delete(const QString& APluginId)
{
    const int i = IndexOf(APluginId);
    if (i < 0)
        return false;
    FEntries.erase(FEntries.begin() + i);
    return true;
}

QString TModernPluginProjectData::PluginIdAt(int AIndex) const
{
    if (AIndex < 0 || size_t(AIndex) >= FEntries.size())
        throw std::out_of_range("Argument out of range");
    return FEntries[size_t(AIndex)].PluginId;
}

std::vector<TModernPluginProjectDataEntry> TModernPluginProjectData::SortedEntries() const
{
    // Sorts a copy, so PluginIdAt keeps counting in insertion order. Folding to upper case decides
    // where "_" (95) falls: "ab" comes before "a_b" because "B" is 66, whereas lower case "b" is
    // 98 and would reverse them.
    auto sorted = FEntries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return UpperCaseAscii(a.PluginId) < UpperCaseAscii(b.PluginId);
    });
    return sorted;
}

QByteArray TModernPluginProjectData::SaveToBytes() const
{
    QByteArray out(Magic, 8);
    AppendU32(out, quint32(FEntries.size()));
    QBuffer buffer(&out);
    // Append places the entries behind the 12 header bytes already in out; without it the first
    // write would replace the header.
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    for (const auto& e : SortedEntries()) {
        WriteUtf8String(buffer, e.PluginId);
        char version[4];
        qToLittleEndian<quint32>(e.SchemaVersion, version);
        buffer.write(version, 4);
        WriteUtf8String(buffer, e.DocumentJson);
        if (out.size() > ProjectDataMaxBlob)
            throw EModernPluginProjectData("Total plug-in project data is too large.");
    }
    return out;
}

void TModernPluginProjectData::LoadFromBytes(const QByteArray& AData)
{
    if (AData.size() > ProjectDataMaxBlob)
        throw EModernPluginProjectData("Total plug-in project data is too large.");
    // The magic and the count take 12 bytes, so this must precede both the memcmp and the read at
    // offset 8.
    if (AData.size() < 12)
        throw EModernPluginProjectData("Truncated plug-in project data.");
    if (std::memcmp(AData.constData(), Magic, 8) != 0)
        throw EModernPluginProjectData("Invalid plug-in project data header.");
    const quint32 count = qFromLittleEndian<quint32>(AData.constData() + 8);
    if (count > ProjectDataMaxEntries)
        throw EModernPluginProjectData("Too many plug-in project data entries.");
    // The view shares AData's bytes without copying them, which holds because AData outlives it
    // within this call.
    QByteArray view = QByteArray::fromRawData(AData.constData(), AData.size());
    QBuffer in(&view);
    in.open(QIODevice::ReadOnly);
    in.seek(12);
    TModernPluginProjectData fresh;
    for (quint32 i = 0; i < count; ++i) {
        const QString id = ReadUtf8String(in);
        const quint32 version = ReadU32(in, "Truncated plug-in project data.");
        const QString document = ReadUtf8String(in);
        // Two ids that differ only in case do not fail here: the later entry replaces the earlier,
        // so the store can end up with fewer entries than count.
        fresh.SetDocument(id, version, document);
    }
    if (in.bytesAvailable() > 0)
        throw EModernPluginProjectData("Trailing bytes in plug-in project data.");
    FEntries = std::move(fresh.FEntries);
}

QString TModernPluginProjectData::EscapeProjectDataValue(const QString& Value)
{
    QString out;
    out.reserve(Value.size());
    for (const QChar c : Value) {
        const char16_t u = c.unicode();
        if (u == '\\')
            out += QLatin1String("\\\\");
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u >= 32 && u <= 126)
            out += c;
        else
            out += QLatin1String("\\u") + QString::number(uint(u), 16).rightJustified(4, u'0').toUpper();
    }
    return out;
}

// Reverses EscapeProjectDataValue and lets unknown or incomplete escapes stand as they are.
// Reading from left to right matters: a doubled backslash followed by "n" is a backslash and the
// letter n, not a line feed.
QString TModernPluginProjectData::UnescapeProjectDataValue(const QString& Value)
{
    QString out;
    out.reserve(Value.size());
    for (qsizetype i = 0; i < Value.size(); ++i) {
        if (Value[i] != u'\\' || i + 1 >= Value.size()) {
            out += Value[i];
            continue;
        }
        const QChar next = Value[i + 1];
        if (next == u'\\') {
            out += u'\\';
            ++i;
        } else if (next == u'n') {
            out += u'\n';
            ++i;
        } else if (next == u'r') {
            out += u'\r';
            ++i;
        } else if (next == u'u' && IsHex4(Value, i + 2)) {
            out += QChar(char16_t(Value.mid(i + 2, 4).toUShort(nullptr, 16)));
            i += 5;
        } else {
            out += Value[i]; // copied unchanged; reading goes on after the backslash
        }
    }
    return out;
}

void TModernPluginProjectData::AppendSourceText(const QString& AFileName) const
{
    if (IsEmpty())
        return;
    // The empty first string puts a CR LF before the block, so it starts on its own line even when
    // the file does not end with one.
    QStringList lines { QString(), BeginLine, FormatLine };
    for (const auto& e : SortedEntries()) {
        lines << IdKey + u'=' + EscapeProjectDataValue(e.PluginId);
        lines << VersionKey + u'=' + QString::number(e.SchemaVersion);
        lines << JsonKey + u'=' + EscapeProjectDataValue(e.DocumentJson);
        lines << EndEntryLine;
    }
    lines << EndLine;
    QFile file(AFileName);
    // Opening for append would create a missing file, so existence is tested first.
    if (!file.exists() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error(("Cannot open file \"" + AFileName + "\". " + file.errorString()).toStdString());
    const QByteArray bytes = CodePages::EncodeAnsi(lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n"));
    if (file.write(bytes) != bytes.size())
        throw std::runtime_error(("Cannot write file \"" + AFileName + "\".").toStdString());
}

bool TModernPluginProjectData::LoadSourceText(const QString& AFileName)
{
    const QStringList lines = SplitTextLines(ReadTextFile(AFileName));
    const auto firstLine = [&](const QString& Wanted) -> qsizetype {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (TextEqualsNoCaseAscii(lines[i], Wanted))
                return i;
        return -1;
    };
    // Both searches take the first match in the whole file, so an end line standing before the
    // begin line makes the call return false.
    const qsizetype begin = firstLine(BeginLine);
    const qsizetype end = firstLine(EndLine);
    if (begin < 0 || end <= begin)
        return false;
    // This also covers a missing format line, whose index is -1 while begin is at least 0.
    if (firstLine(FormatLine) <= begin)
        throw EModernPluginProjectData("Unsupported plug-in project data source format.");

    TModernPluginProjectData fresh;
    QString id, document;
    uint32_t version = 0;
    bool open = false;
    for (qsizetype i = begin + 1; i < end; ++i) {
        const QString& line = lines[i];
        if (TextEqualsNoCaseAscii(line, EndEntryLine)) {
            // An entry without an id adds nothing; its version and document are dropped by the
            // reset that follows.
            if (!id.isEmpty())
                fresh.SetDocument(id, version, document);
            id.clear();
            document.clear();
            version = 0;
            open = false;
            continue;
        }
        // Only the first "=" separates name from value, so a document may contain more of them.
        // Lines without one, and names not known below, are passed over.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (TextEqualsNoCaseAscii(name, IdKey)) {
            id = UnescapeProjectDataValue(value);
            open = true;
        } else if (TextEqualsNoCaseAscii(name, VersionKey)) {
            // The digit test refuses signs and blanks that toULongLong would accept. The
            // conversion reports overflow of 64 bits and the comparison refuses 4294967296 and up;
            // a 0 passes here and is refused by SetDocument.
            bool ok = !value.isEmpty()
                && std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            const qulonglong v = ok ? value.toULongLong(&ok) : 0;
            if (!ok || v > 4294967295ULL)
                throw EModernPluginProjectData("Invalid plug-in project data schema version.");
            version = uint32_t(v);
            open = true;
        } else if (TextEqualsNoCaseAscii(name, JsonKey)) {
            document = UnescapeProjectDataValue(value);
            open = true;
        }
    }
    // Some field was read after the last end-of-entry line, so the block stops in the middle of an
    // entry.
    if (open)
        throw EModernPluginProjectData("Unterminated plug-in project data entry.");
    FEntries = std::move(fresh.FEntries);
    return true;
}
