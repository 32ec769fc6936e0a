/*
 * Walks a publication text line by line and collects warnings without changing anything. Each line
 * is decoded, split at its first "=" and looked up in the keyword dictionary; the entry's kind
 * then decides how the value is tested. The number of the last object type is carried from line to
 * line, because FILENAME= means something else for a web browser object. File names are compared
 * with the library's names after both have gone through the same folding.
 */
#include "library/PubTextCheck.h"

#include "base/VelUnicodeText.h"
#include "library/PubKeywords.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Object types that make an object; any other leaves no current object.
bool MakesObject(qint32 Type)
{
    // 2 to 32 make an object, except 30.
    return Type >= 2 && Type <= 32 && Type != 30;
}

constexpr qint32 WebBrowserType = 14; // its FILENAME= is an address, not a library file

// Keys whose value names a file of the library.
bool NamesLibraryFile(qint32 Code)
{
    switch (Code) {
    case kwFILENAME: case kwPAGEWALLPAPER: case kwUPIMAGE: case kwDOWNIMAGE: case kwOVERIMAGE:
    case kwLIBIMAGE: case kwTHUMBIMAGE: case kwTRACKIMAGE: case kwSHAPEFILE: case kwALERTBOXIMAGE:
    case kwMSGBOXIMAGE: case kwEXITBOXIMAGE: case kwMENUIMAGE: case kwAPPCURSOR: case kwHOTSPOTCURSOR:
    case kwDRAGCURSOR: case kwBUSYCURSOR:
        return true;
    default:
        return false;
    }
}

// Two keys hold texts although the dictionary classes them as numbers.
bool ReadsAsText(qint32 Code)
{
    return Code == kwCHANGINGACTION || Code == kwMENUVAR;
}

bool IsWholeNumber(const QString& Value)
{
    // Leading spaces pass but trailing ones do not: " 255", "-12", "$FF" and "x1F" match, "12 "
    // and "1.5" do not.
    static const QRegularExpression number(
        QStringLiteral("^ *[+-]?([0-9]+|(\\$|0[xX]|[xX])[0-9a-fA-F]+)$"));
    return number.match(Value).hasMatch();
}

QString LibraryKey(QString Name)
{
    // Name is a copy, so the caller's string stays as it was. "Images/A.png" and "images\a.PNG"
    // both become "images\a.png".
    return Name.replace(u'/', u'\\').toLower();
}

// A name the player finds elsewhere than in the library: an address, an absolute path or a
// name made at run time from variables.
bool NamedOutsideLibrary(const QString& Name)
{
    return Name.contains(QStringLiteral("://")) || Name.startsWith(u'/') || Name.contains(u'[')
        || (Name.size() > 2 && Name[1] == u':' && Name[2] == u'\\');
}

} // namespace

std::vector<TPubTextWarning> CheckPublicationText(const QByteArray& Text, const QStringList& LibraryNames)
{
    BuildPubKeywords();
    QSet<QString> library;
    for (const QString& name : LibraryNames)
        library.insert(LibraryKey(name));

    std::vector<TPubTextWarning> warnings;
    auto warn = [&warnings](int Line, const QString& What) { warnings.push_back({ Line, What }); };
    int known = 0;
    qint32 objectType = 0;
    int32_t codePage = 0;
    const QList<QByteArray> lines = Text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QByteArray bytes = lines[i];
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString line = DecodeLegacyLine(bytes, codePage);
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // The "=" stays part of the key: "FILENAME = a.bmp" is looked up as "FILENAME=", while a
        // line without "=" is looked up whole, with an empty value.
        const QString key = equals < 0 ? line.trimmed() : line.left(equals).trimmed() + u'=';
        const QString value = equals < 0 ? QString() : DecodeKRU8Value(line.mid(equals + 1));
        const TPubKeywordRec* kw = FindPubKeyword(key);
        if (!kw) {
            warn(lineNo, QStringLiteral("unknown key \"%1\": the player skips this line").arg(key.left(60)));
            continue;
        }
        ++known;
        // An empty value after "=" counts as a known key but is not tested further, and it leaves
        // objectType unchanged.
        if (equals >= 0 && value.isEmpty())
            continue;
        if (kw->Kind == pkInteger && !ReadsAsText(kw->Id) && !IsWholeNumber(value))
            warn(lineNo, QStringLiteral("\"%1\" is not a whole number (colours are decimal numbers, "
                                        "blue * 65536 + green * 256 + red): %2 reads as %3")
                             .arg(value.left(60), key)
                             .arg(PubKeywordToInt(value)));
        if (kw->Kind == pkBoolean && value.compare(u"yes", Qt::CaseInsensitive) != 0
            && value.compare(u"no", Qt::CaseInsensitive) != 0)
            warn(lineNo, QStringLiteral("\"%1\" is neither Yes nor No: %2 reads as No").arg(value.left(60), key));
        // A new page has no current object yet, so a FILENAME= before the next object type is
        // looked up in the library.
        if (kw->Id == kwNEWPAGE)
            objectType = 0;
        if (kw->Id == kwOBJECTTYPE) {
            const qint32 type = PubKeywordToInt(value);
            // A type outside the range is ignored: the object before it stays the current one.
            if (type < 2 || type > 32)
                warn(lineNo, QStringLiteral("unknown object type %1: no object is made, and the keys that follow "
                                            "go to the object before it").arg(value.left(20)));
            else if (!MakesObject(type))
                warn(lineNo, QStringLiteral("unknown object type %1: no object is made, and the keys that follow "
                                            "are skipped").arg(value.left(20)));
            // After a web browser (14), type 40 keeps 14, so FILENAME= is still taken as an
            // address; type 30 replaces it, so FILENAME= is looked up again.
            if (type >= 2 && type <= 32)
                objectType = type;
        }
        if (NamesLibraryFile(kw->Id) && !(kw->Id == kwFILENAME && objectType == WebBrowserType)
            && !NamedOutsideLibrary(value) && !library.contains(LibraryKey(value)))
            warn(lineNo, QStringLiteral("%1 names \"%2\", which the library does not hold (add it with --file)")
                             .arg(key, value.left(120)));
    }
    // One warning replaces the list of unknown keys, which would otherwise repeat for each line of
    // a file of another kind. An empty text ends here too.
    if (known == 0)
        return { { 1, QStringLiteral("this is not a publication text: no line has a key the player knows") } };
    return warnings;
}
