/*
 * Reads a package's plugin.json, checks it field by field and keeps the values for the rest of the
 * host. The constructor settles the folder path and runs LoadManifest, which raises
 * EModernPluginError at the first broken rule, so a constructed manifest has passed them all.
 * Paths are joined to the package folder and must stay below it. The translation methods later
 * work from the stored tables alone, without going back to the disk. The id and JSON checks are
 * also used on data that arrives while plug-ins run.
 */
#include "script/ModernPluginManifest.h"

#include "base/VelUnicodeText.h"
#include "script/PluginJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const char* const ModernPluginManifestSchema = "kavorin.plugin/1";
// Names the entry of "modules" this host loads; entries under other keys are not looked at.
const char* const ModernPluginModuleKey = "linux-x86_64";

namespace {

// The host's interface minor version.
constexpr uint32_t HostApiMinor = 3;
// The manifest is read whole; a signed package may hold larger files, a manifest has no need.
constexpr qint64 MaxManifestSize = 16 * 1024 * 1024;
// Counted in UTF-16 units of the QString, not in bytes.
constexpr qsizetype MaxJsonObjectText = 1048576;

// Being marked as not returning lets callers go on as if the check had held, and lets
// ReadManifestUInt32 end without a value.
[[noreturn]] void Fail(const QString& Text)
{
    throw EModernPluginError(Text);
}

QString Latin(const char* Text)
{
    return QString::fromLatin1(Text);
}

bool IsRooted(const QString& Path)
{
    // Both separators and a drive prefix count, whatever the platform: "/x", "\x" and "C:x" are
    // rooted. The drive letter must be ASCII, so "é:x" is not.
    return Path.startsWith(u'/') || Path.startsWith(u'\\')
        || (Path.size() >= 2 && Path.at(1) == u':' && Path.at(0).isLetter() && Path.at(0).unicode() < 128);
}

// The full path of a package-relative path ("/" and "\" both separate).
QString JoinPackagePath(const QString& PackageDirectory, const QString& RelativePath)
{
    QString path = RelativePath;
    path.replace(u'\\', u'/');
    // Plain concatenation, so PackageDirectory must end in a slash. Cleaning then resolves "..":
    // with "/p/a.krplugin/", "bin\m.so" gives "/p/a.krplugin/bin/m.so", while "../b" gives "/p/b",
    // which the callers' prefix test refuses.
    return QDir::cleanPath(PackageDirectory + path);
}

// Required concerns presence only: an empty text passes, and callers that need more test it
// themselves. A field that is present with another type, null included, raises even when it is
// optional.
QString ReadManifestString(const TPluginJson& Object, const char* Name, bool Required)
{
    const auto it = Object.find(Name);
    if (it == Object.end()) {
        if (Required)
            Fail(QStringLiteral("Required manifest field \"%1\" is missing.").arg(Latin(Name)));
        return QString();
    }
    if (!it->is_string())
        Fail(QStringLiteral("Manifest field \"%1\" must be a string.").arg(Latin(Name)));
    return PluginJsonString(*it);
}

uint32_t ReadManifestUInt32(const TPluginJson& Object, const char* Name)
{
    const auto it = Object.find(Name);
    if (it != Object.end()) {
        // A negative number or one with a fraction does not count as unsigned and ends in the
        // error below, as does a missing field.
        if (it->is_number_unsigned() && it->get<uint64_t>() <= UINT32_MAX)
            return uint32_t(it->get<uint64_t>());
        if (it->is_string()) {
            const QString text = PluginJsonString(*it);
            bool ok = false;
            const qulonglong value = text.toULongLong(&ok);
            // The digit test is stricter than the conversion, which tolerates surrounding spaces:
            // "3" gives 3, " 3" is refused, and so is "4294967296", one past the 32-bit range.
            if (ok && !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })
                && value <= UINT32_MAX)
                return uint32_t(value);
        }
    }
    Fail(QStringLiteral("Manifest field \"%1\" must be an unsigned 32-bit integer.").arg(Latin(Name)));
}

// "_" becomes "-", lower case; the language is the part before the first "-".
QString NormaliseLocale(const QString& Locale)
{
    QString locale = Locale;
    return locale.replace(u'_', u'-').toLower();
}

QString LanguageOf(const QString& NormalisedLocale)
{
    // "pt-br" gives "pt"; a locale without a "-" is returned whole.
    return NormalisedLocale.section(u'-', 0, 0);
}

QString LookupLocalizedValue(const QMap<QString, QString>& List, const QString& BaseName, const QString& Locale)
{
    const QString locale = NormaliseLocale(Locale);
    const QString base = BaseName.toLower() + u'.';
    // From the exact locale to the general: "pt_BR" and "displayName" try "displayname.pt-br",
    // then "displayname.pt", then "displayname.en". LoadManifest stores its keys in lower case, so
    // the base name is lowered as well.
    for (const QString& key : { base + locale, base + LanguageOf(locale), base + QStringLiteral("en") }) {
        const auto it = List.constFind(key);
        if (it != List.constEnd())
            return *it;
    }
    return QString();
}

// Names the schema members that hold text for people; TranslatePresentationSchema leaves strings
// under other names as they are.
bool IsSchemaTextMember(const std::string& Name)
{
    const QString name = QString::fromStdString(Name);
    return name.compare(QLatin1String("title"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("description"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("enumNames"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Lower-case ASCII only, with a letter or digit at both ends. "org.tool-1" passes, "Org.tool" and
// "tool." do not, and "tool" passes unless ReverseDomain asks for a dot.
bool IsStableId(const QString& Text, bool ReverseDomain)
{
    if (Text.isEmpty())
        return false;
    const auto alnum = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); };
    for (const QChar c : Text)
        if (!alnum(c) && c != u'.' && c != u'-' && c != u'_')
            return false;
    if (!alnum(Text.front()) || !alnum(Text.back()))
        return false;
    return !ReverseDomain || Text.contains(u'.');
}

// ASCII only, and a letter must come first: "value_1" passes, "1value" and "_value" do not.
bool IsIdentifier(const QString& Text)
{
    const auto letter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (Text.isEmpty() || !letter(Text.front()))
        return false;
    return std::all_of(Text.begin(), Text.end(), [&](QChar c) { return letter(c) || (c >= u'0' && c <= u'9') || c == u'_'; });
}

bool IsSemanticVersion(const QString& Text)
{
    const QStringList parts = Text.split(u'.');
    // Exactly three parts, so "1.2" fails here; "1.2.3-beta" fails below because its last part is
    // not all digits.
    if (parts.size() != 3)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        bool ok = false;
        // The conversion stands on the left so that ok is set before it is read. A part past 64
        // bits gives 0 with ok false, and 2147483648 fails the comparison.
        if (part.toLongLong(&ok) > INT32_MAX || !ok)
            return false;
    }
    return true;
}

bool IsInsidePackage(const QString& PackageDirectory, const QString& RelativePath)
{
    // An empty path means that none was given, which is allowed for optional files; callers must
    // not take true as proof of a path.
    if (RelativePath.isEmpty())
        return true;
    if (IsRooted(RelativePath))
        return false;
    // Case matters here: on this file system another case is another folder.
    return JoinPackagePath(PackageDirectory, RelativePath).startsWith(PackageDirectory);
}

bool IsJsonObjectText(const QString& Text, bool AllowEmpty)
{
    if (Text.isEmpty())
        return AllowEmpty;
    // The length is tested before parsing, so an oversized text costs no parse. Valid JSON that is
    // not an object, such as an array, also gives false.
    if (Text.size() > MaxJsonObjectText)
        return false;
    TPluginJson value;
    return ParsePluginJsonText(Text, value) && value.is_object();
}

TModernPluginManifest::TModernPluginManifest(const QString& PackageDirectory)
{
    // The path is made absolute, cleaned and given a closing slash, which JoinPackagePath and the
    // prefix tests depend on: without it "/p/a.krplugin2/x" would seem to lie inside
    // "/p/a.krplugin".
    FPackageDirectory = QDir::cleanPath(QFileInfo(PackageDirectory).absoluteFilePath());
    if (!FPackageDirectory.endsWith(u'/'))
        FPackageDirectory += u'/';
    FManifestFileName = FPackageDirectory + QStringLiteral("plugin.json");
    LoadManifest();
}

// Fills the fields in the order they are checked and raises on the first failure. It runs from the
// constructor, so an exception leaves no half-filled object behind.
void TModernPluginManifest::LoadManifest()
{
    if (!QDir(FPackageDirectory).dirName().endsWith(QLatin1String(".krplugin"), Qt::CaseInsensitive))
        Fail(QStringLiteral("A modern package directory must end in .krplugin."));
    QFile file(FManifestFileName);
    if (!QFileInfo(FManifestFileName).isFile())
        Fail(QStringLiteral("Modern plug-in manifest not found: %1").arg(FManifestFileName));
    if (file.size() > MaxManifestSize)
        Fail(QStringLiteral("The plug-in manifest is too large."));
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot open file \"%1\". %2").arg(FManifestFileName, file.errorString()));
    // Asks for one byte beyond the limit, so a file that grew after the size test is noticed
    // without being read whole.
    const QByteArray bytes = file.read(MaxManifestSize + 1);
    if (bytes.size() > MaxManifestSize)
        Fail(QStringLiteral("The plug-in manifest is too large."));
    TPluginJson root;
    bool parsed = false;
    try {
        parsed = ParsePluginJsonBytes(bytes, root);
    } catch (const EVelUnicodeText& e) {
        // Bytes that are not UTF-8 keep the decoder's text but are the manifest's own error.
        Fail(QString::fromUtf8(e.what()));
    }
    if (!parsed || !root.is_object())
        Fail(QStringLiteral("The plug-in manifest root must be an object."));

    if (ReadManifestString(root, "schema", true) != Latin(ModernPluginManifestSchema))
        Fail(QStringLiteral("Unsupported plug-in manifest schema."));
    FId = ReadManifestString(root, "id", true);
    if (!IsStableId(FId, true))
        Fail(QStringLiteral("The plug-in ID is not a stable reverse-domain identifier."));
    FName = ReadManifestString(root, "name", true);
    FVersion = ReadManifestString(root, "version", true);
    if (!IsSemanticVersion(FVersion))
        Fail(QStringLiteral("The plug-in version must use major.minor.patch."));
    FPublisher = ReadManifestString(root, "publisher", false);

    // Turns an optional path member into the full path of an existing entry in the package, or an
    // empty text when none is given. Collection changes only the wording of the errors.
    const auto resolve = [&](const TPluginJson& Object, const char* Member, bool Collection) {
        const QString path = ReadManifestString(Object, Member, false);
        if (path.isEmpty())
            return QString();
        const QString owner = Collection ? QStringLiteral("collection") : QStringLiteral("package");
        if (!IsInsidePackage(FPackageDirectory, path))
            Fail(QStringLiteral("The %1 %2 path must remain inside the package directory.").arg(owner, Latin(Member)));
        const QString full = JoinPackagePath(FPackageDirectory, path);
        if (!QFileInfo::exists(full))
            Fail(QStringLiteral("%1 %2 not found: %3").arg(Collection ? QStringLiteral("Collection") : QStringLiteral("Package"),
                Latin(Member), full));
        return full;
    };
    FIconFileName = resolve(root, "icon", false);
    FActionIconFileName = resolve(root, "actionIcon", false);
    // The result may still be empty, when the package names neither icon.
    if (FActionIconFileName.isEmpty())
        FActionIconFileName = FIconFileName;

    if (const auto controls = root.find("customControls"); controls != root.end()) {
        if (!controls->is_array())
            Fail(QStringLiteral("Manifest field \"customControls\" must be an array."));
        for (const TPluginJson& entry : *controls) {
            if (!entry.is_object())
                Fail(QStringLiteral("Every customControls entry must be an object."));
            QString typeId = ReadManifestString(entry, "typeId", true);
            if (!IsStableId(typeId))
                Fail(QStringLiteral("Custom control typeId is not stable: %1").arg(typeId));
            // Lower case is the key form that ApplyCustomControlMetadata looks up.
            typeId = typeId.toLower();
            if (FCustomControlMetadata.contains(typeId))
                Fail(QStringLiteral("Duplicate custom control metadata: %1").arg(typeId));
            QMap<QString, QString> list;
            // Both texts are required for each control and share one list, told apart by the
            // prefix "displayname." or "description.".
            for (const char* field : { "displayName", "description" }) {
                const auto locales = entry.find(field);
                if (locales == entry.end() || !locales->is_object())
                    Fail(QStringLiteral("Custom control field \"%1\" must be a locale object.").arg(Latin(field)));
                for (auto it = locales->begin(); it != locales->end(); ++it) {
                    if (!it->is_string())
                        Fail(QStringLiteral("Every custom control %1 locale must be a string.").arg(Latin(field)));
                    const QString text = PluginJsonString(*it);
                    // Empty texts are left out so that the lookup moves on to the next locale:
                    // with "en" as "Knob" and "de" empty, a German host shows "Knob".
                    if (!text.isEmpty())
                        list.insert((Latin(field) + u'.' + QString::fromStdString(it.key())).toLower(), text);
                }
                // English is the last step of LookupLocalizedValue, so requiring it here means
                // both lookups find a text for any locale.
                if (list.value((Latin(field) + QStringLiteral(".en")).toLower()).isEmpty())
                    Fail(QStringLiteral("Custom control field \"%1\" requires an English fallback.").arg(Latin(field)));
            }
            const QString icon = ReadManifestString(entry, "icon", false);
            if (!IsInsidePackage(FPackageDirectory, icon))
                Fail(QStringLiteral("Custom control icon path must remain inside the package directory."));
            if (!icon.isEmpty() && !QFileInfo::exists(JoinPackagePath(FPackageDirectory, icon)))
                Fail(QStringLiteral("Custom control icon not found: %1").arg(icon));
            // Kept as the manifest wrote it, relative to the package, unlike the package icons,
            // which are stored as full paths. The key has no dot and so cannot meet a localised
            // one.
            list.insert(QStringLiteral("icon"), icon);
            FCustomControlMetadata.insert(typeId, list);
        }
    }

    if (const auto localization = root.find("localization"); localization != root.end()) {
        if (!localization->is_object())
            Fail(QStringLiteral("Manifest field \"localization\" must be an object."));
        // The key is the source text itself, matched exactly by TranslateText; a change of case or
        // spacing in the plug-in's text loses its translation.
        for (auto entry = localization->begin(); entry != localization->end(); ++entry) {
            const QString source = QString::fromStdString(entry.key());
            if (source.isEmpty() || !entry->is_object())
                Fail(QStringLiteral("Every localization entry must be a non-empty locale object."));
            if (FLocalizedText.contains(source))
                Fail(QStringLiteral("Duplicate localization source text: %1").arg(source));
            QHash<QString, QString> texts;
            for (auto it = entry->begin(); it != entry->end(); ++it) {
                if (!it->is_string())
                    Fail(QStringLiteral("Localization value for \"%1\" must be a string.").arg(source));
                const QString locale = QString::fromStdString(it.key()).toLower();
                if (locale.isEmpty())
                    Fail(QStringLiteral("Localization locale must not be empty."));
                const QString text = PluginJsonString(*it);
                // An empty translation counts as none, so TranslateText goes on to the language or
                // the source text.
                if (!text.isEmpty())
                    texts.insert(locale, text);
            }
            FLocalizedText.insert(source, texts);
        }
    }

    FCollectionId.clear();
    FCollectionTitle.clear();
    FCollectionIconFileName.clear();
    // Stays when the manifest has no collection or the collection gives no order.
    FCollectionOrder = 1000;
    if (const auto collection = root.find("collection"); collection != root.end()) {
        if (!collection->is_object())
            Fail(QStringLiteral("Manifest field \"collection\" must be an object."));
        FCollectionId = ReadManifestString(*collection, "id", true);
        if (!IsStableId(FCollectionId, true))
            Fail(QStringLiteral("The collection ID is not a stable reverse-domain identifier."));
        FCollectionTitle = ReadManifestString(*collection, "title", true);
        if (FCollectionTitle.trimmed().isEmpty())
            Fail(QStringLiteral("The collection title must not be empty."));
        FCollectionIconFileName = resolve(*collection, "icon", true);
        // Asked first because ReadManifestUInt32 treats a missing field as an error.
        if (collection->contains("order")) {
            const uint32_t order = ReadManifestUInt32(*collection, "order");
            if (order > 1000000)
                Fail(QStringLiteral("The collection order must be between 0 and 1000000."));
            // The upper bound tested above keeps the value well inside the signed range.
            FCollectionOrder = int32_t(order);
        }
    }

    const auto api = root.find("api");
    if (api == root.end() || !api->is_object())
        Fail(QStringLiteral("Manifest field \"api\" must be an object."));
    FApiMajor = ReadManifestUInt32(*api, "major");
    FMinimumHostMinor = ReadManifestUInt32(*api, "minimumHostMinor");
    if (FApiMajor != 1)
        Fail(QStringLiteral("Unsupported plug-in API major: %1.").arg(FApiMajor));
    // The manifest states the least it needs: with a host minor of 3, a plug-in asking for 2 loads
    // and one asking for 4 is refused, before its module is opened.
    if (FMinimumHostMinor > HostApiMinor)
        Fail(QStringLiteral("Plug-in requires host API 1.%1 but this host provides 1.%2.").arg(FMinimumHostMinor).arg(HostApiMinor));

    const auto modules = root.find("modules");
    if (modules == root.end() || !modules->is_object())
        Fail(QStringLiteral("Manifest field \"modules\" must be an object."));
    const QString module = ReadManifestString(*modules, ModernPluginModuleKey, true);
    if (IsRooted(module))
        Fail(QStringLiteral("Module paths must be package-relative."));
    const QString moduleFile = JoinPackagePath(FPackageDirectory, module);
    // Also catches an empty module path: it joins to the folder without its closing slash and so
    // fails the prefix test. IsInsidePackage would accept it.
    if (!moduleFile.startsWith(FPackageDirectory))
        Fail(QStringLiteral("The module path escapes the package directory."));
    if (!QFileInfo(moduleFile).isFile())
        Fail(QStringLiteral("Plug-in module not found: %1").arg(moduleFile));
    // Load hands this path to OpenVerifiedCopy, so the existence test here gives an early message
    // and does not replace that check.
    FModuleFileName = moduleFile;

    if (const auto capabilities = root.find("capabilities"); capabilities != root.end()) {
        if (!capabilities->is_array())
            Fail(QStringLiteral("Manifest field \"capabilities\" must be an array."));
        for (const TPluginJson& capability : *capabilities) {
            if (!capability.is_string())
                Fail(QStringLiteral("Every capability must be a string."));
            const QString text = PluginJsonString(capability);
            // Of names that differ only in case the first spelling is kept.
            if (!FCapabilities.contains(text, Qt::CaseInsensitive))
                FCapabilities.append(text);
        }
        FCapabilities.sort(Qt::CaseInsensitive);
    }
}

// Tries the full locale, then its language, then gives back the source: "de_AT" looks for "de-at"
// and "de". There is no English step, unlike the control metadata, because the source text itself
// is the fallback.
QString TModernPluginManifest::TranslateText(const QString& Locale, const QString& SourceText) const
{
    const auto entry = FLocalizedText.constFind(SourceText);
    if (entry == FLocalizedText.constEnd())
        return SourceText;
    const QString locale = NormaliseLocale(Locale);
    if (const auto it = entry->constFind(locale); it != entry->constEnd())
        return *it;
    if (const auto it = entry->constFind(LanguageOf(locale)); it != entry->constEnd())
        return *it;
    return SourceText;
}

QString TModernPluginManifest::TranslatePresentationSchema(const QString& Locale, const QString& SchemaJson) const
{
    TPluginJson schema;
    // Text that is empty or does not parse comes back unchanged, so a bad schema is not reported
    // here.
    if (SchemaJson.isEmpty() || !ParsePluginJsonText(SchemaJson, schema))
        return SchemaJson;
    // Builds a translated copy from the root down. Strings says whether a text at this place is
    // meant for people; a function object is used so that the lambda can call itself.
    const std::function<TPluginJson(const TPluginJson&, bool)> translate = [&](const TPluginJson& Node, bool Strings) {
        if (Node.is_object()) {
            TPluginJson result = TPluginJson::object();
            // Each member decides anew by its own name. In {"title":"Size","const":"Size"} only
            // the first text is translated, so values that programs compare stay intact.
            for (auto it = Node.begin(); it != Node.end(); ++it)
                result[it.key()] = translate(*it, IsSchemaTextMember(it.key()));
            return result;
        }
        if (Node.is_array()) {
            TPluginJson result = TPluginJson::array();
            // Elements inherit the answer of the member that holds the array, which is how the
            // entries of "enumNames" get translated.
            for (const TPluginJson& element : Node)
                result.push_back(translate(element, Strings));
            return result;
        }
        if (Node.is_string() && Strings)
            return TPluginJson(ToStdUtf8(TranslateText(Locale, PluginJsonString(Node))));
        return Node;
    };
    // Written on one line with non-ASCII characters escaped. The replace handler puts a substitute
    // for malformed UTF-8, where the default would raise.
    const std::string text = translate(schema, false).dump(-1, ' ', true, TPluginJson::error_handler_t::replace);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The three texts are both input and output: each is replaced only when the manifest has a value
// for it, so what the plug-in registered remains otherwise. False means there is no metadata for
// the type and nothing was changed.
bool TModernPluginManifest::ApplyCustomControlMetadata(const QString& TypeId, const QString& Locale,
    QString& DisplayName, QString& Description, QString& IconPath) const
{
    const auto entry = FCustomControlMetadata.constFind(TypeId.toLower());
    if (entry == FCustomControlMetadata.constEnd())
        return false;
    if (const QString text = LookupLocalizedValue(*entry, QStringLiteral("displayName"), Locale); !text.isEmpty())
        DisplayName = text;
    if (const QString text = LookupLocalizedValue(*entry, QStringLiteral("description"), Locale); !text.isEmpty())
        Description = text;
    // This is the package-relative path from the manifest; a caller that opens the file has to
    // join it to the package folder.
    if (const QString icon = entry->value(QStringLiteral("icon")); !icon.isEmpty())
        IconPath = icon;
    return true;
}
