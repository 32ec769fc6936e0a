/*
 * Reads plug-in manifests from package folders in a temporary directory and checks the values
 * kept, the exact error messages, and the translations served from them. GoodManifest gives the
 * smallest manifest the tests start from; a test changes it, Write puts it on disk with the files
 * it may refer to, and TModernPluginManifest reads and validates it in its constructor. A
 * violation therefore shows up as an exception, which Error turns into text for the table of
 * cases. The last test calls the identifier, path and JSON rules directly, without a package on
 * disk.
 */
#include "script/ModernPluginManifest.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using testsupport::TempDir;

namespace {

// Holds just the members the tests treat as required. The host minor of 3 is the highest this host
// accepts, so raising it by one is enough to be refused.
QJsonObject GoodManifest()
{
    return QJsonObject {
        { "schema", "kavorin.plugin/1" },
        { "id", "com.example.tools" },
        { "name", "Tools" },
        { "version", "1.2.3" },
        { "api", QJsonObject { { "major", 1 }, { "minimumHostMinor", 3 } } },
        { "modules", QJsonObject { { "linux-x86_64", "bin/tools.so" } } },
    };
}

class ManifestTest : public ::testing::Test {
protected:
    // Returns the folder without a trailing slash; the tests add one where they expect or want to
    // pass it.
    QString Package(const QString& Name = QStringLiteral("Tools.krplugin")) const { return dir.path() + u'/' + Name; }
    // Writes the manifest and the files it may name into a package folder.
    QString Write(const QJsonObject& Manifest, const QString& Name = QStringLiteral("Tools.krplugin")) const
    {
        dir.write(Name + QStringLiteral("/bin/tools.so"), "module");
        dir.write(Name + QStringLiteral("/icon.png"), "png");
        // Lies beside the package, not in it. Because the file exists, a module path that leads to
        // it must be refused for leaving the package and not for a missing file.
        dir.write(QStringLiteral("outside.so"), "module");
        // The file is written anew for each manifest, so many cases can share one package folder.
        dir.write(Name + QStringLiteral("/plugin.json"), QJsonDocument(Manifest).toJson());
        return Package(Name);
    }
    // The error that reading the manifest gives, empty when it reads.
    QString Error(const QJsonObject& Manifest) const
    {
        try {
            TModernPluginManifest manifest(Write(Manifest));
            return QString();
        } catch (const EModernPluginError& e) {
            return QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            // The prefix makes a case fail when the right text arrives in the wrong type of
            // exception.
            return QStringLiteral("other error: ") + QString::fromUtf8(e.what());
        }
    }
    TempDir dir;
};

TEST_F(ManifestTest, GoodManifestIsKept)
{
    QJsonObject manifest = GoodManifest();
    manifest.insert("publisher", "Example");
    manifest.insert("icon", "icon.png");
    // Capabilities that differ only in letter case are merged under the first spelling, and the
    // list comes out sorted, so these three become "Files" and "net".
    manifest.insert("capabilities", QJsonArray { "net", "Files", "NET" });
    // The order is given as a string on purpose: numeric text is accepted, and the value is the
    // highest one allowed.
    manifest.insert("collection", QJsonObject { { "id", "com.example.set" }, { "title", "Set" }, { "order", "1000000" } });
    // The path is passed with a slash at the end. It must still be recognised as ending in
    // .krplugin, and the slash must not be doubled in the paths built from it.
    const TModernPluginManifest m(Write(manifest) + u'/');
    EXPECT_EQ(m.PackageDirectory(), Package() + u'/');
    EXPECT_EQ(m.ManifestFileName(), Package() + QStringLiteral("/plugin.json"));
    EXPECT_EQ(m.Id(), QStringLiteral("com.example.tools"));
    EXPECT_EQ(m.Name(), QStringLiteral("Tools"));
    EXPECT_EQ(m.Version(), QStringLiteral("1.2.3"));
    EXPECT_EQ(m.Publisher(), QStringLiteral("Example"));
    EXPECT_EQ(m.ModuleFileName(), Package() + QStringLiteral("/bin/tools.so"));
    EXPECT_EQ(m.IconFileName(), Package() + QStringLiteral("/icon.png"));
    // The manifest names no separate action icon, so the package icon stands in for it.
    EXPECT_EQ(m.ActionIconFileName(), m.IconFileName());
    EXPECT_EQ(m.ApiMajor(), 1u);
    EXPECT_EQ(m.MinimumHostMinor(), 3u);
    EXPECT_EQ(m.Capabilities(), (QStringList { "Files", "net" }));
    EXPECT_EQ(m.CollectionId(), QStringLiteral("com.example.set"));
    EXPECT_EQ(m.CollectionOrder(), 1000000);
    // A folder whose name does not end in .krplugin is refused before its manifest is read.
    try {
        // The manifest inside is a good one, so the folder name is the only thing that can be
        // refused.
        TModernPluginManifest wrong(Write(GoodManifest(), QStringLiteral("Tools.plugin")));
        ADD_FAILURE();
    } catch (const EModernPluginError& e) {
        EXPECT_STREQ(e.what(), "A modern package directory must end in .krplugin.");
    }
}

TEST_F(ManifestTest, ViolationsAndTheirMessages)
{
    // Gives a good manifest with one member replaced, or taken out when the value is undefined. As
    // the rest stays valid, the message belongs to that member.
    const auto with = [](const char* Member, const QJsonValue& Value) {
        QJsonObject manifest = GoodManifest();
        if (Value.isUndefined())
            manifest.remove(QLatin1String(Member));
        else
            manifest.insert(QLatin1String(Member), Value);
        return manifest;
    };
    // Both numbers take any JSON value, so that the cases can try other types: the string "3" is
    // read as a number, while -1 and 1.5 are refused.
    const auto api = [&](const QJsonValue& Major, const QJsonValue& Minor) {
        return with("api", QJsonObject { { "major", Major }, { "minimumHostMinor", Minor } });
    };
    // Slash and backslash both separate folders, so "bin\tools.so" finds the module. An absolute
    // path is refused even when it points to the right file inside the package, and ".." is
    // followed to where it leads, also from within a subfolder.
    const auto module = [&](const QString& Path) { return with("modules", QJsonObject { { "linux-x86_64", Path } }); };
    // One entry is enough for most control rules. A missing control icon is reported with the path
    // as the manifest gives it, whereas package and collection icons are reported with their full
    // path.
    const auto control = [&](const QJsonObject& Entry) { return with("customControls", QJsonArray { Entry }); };
    // English is the one locale that a control's name and description must have, so this object is
    // the least that is accepted.
    const QJsonObject en { { "en", "Gauge" } };
    // Three sizes meet two different checks. 1000001 and 2147483648 still fit an unsigned 32-bit
    // number and fail the range check, while 4294967296 is 2^32, does not fit, and is refused as a
    // number first.
    const auto collection = [&](const QJsonValue& Order) {
        return with("collection", QJsonObject { { "id", "com.example.set" }, { "title", "Set" }, { "order", Order } });
    };
    // Rows with an empty expected text are manifests that must load. They stand next to the
    // refused ones to mark the border: version 0.0.0 passes, while 1.2.2147483648 fails because
    // its last part is one more than a signed 32-bit integer holds.
    const struct {
        QJsonObject Manifest;
        // The texts are compared in full, so changing the wording of a message means changing it
        // here too. A missing "schema" is reported as missing, but a missing "api" gets the same
        // message as one of the wrong type.
        QString Expected;
    } cases[] = {
        { with("schema", "kavorin.plugin/2"), "Unsupported plug-in manifest schema." },
        { with("schema", QJsonValue(QJsonValue::Undefined)), "Required manifest field \"schema\" is missing." },
        { with("name", QJsonValue::Null), "Manifest field \"name\" must be a string." },
        { with("id", "com.example.tools"), "" },
        { with("id", "Com.Example.Tools"), "The plug-in ID is not a stable reverse-domain identifier." },
        { with("id", "tools"), "The plug-in ID is not a stable reverse-domain identifier." },
        { with("id", ".com.example"), "The plug-in ID is not a stable reverse-domain identifier." },
        { with("id", "com.example-"), "The plug-in ID is not a stable reverse-domain identifier." },
        { with("version", "0.0.0"), "" },
        { with("version", "1.2"), "The plug-in version must use major.minor.patch." },
        { with("version", "1.2.3.4"), "The plug-in version must use major.minor.patch." },
        { with("version", "1.-2.3"), "The plug-in version must use major.minor.patch." },
        { with("version", "1.2.2147483648"), "The plug-in version must use major.minor.patch." },
        { with("icon", "../icon.png"), "The package icon path must remain inside the package directory." },
        { with("icon", "missing.png"), "Package icon not found: " + Package() + "/missing.png" },
        { with("api", "1.3"), "Manifest field \"api\" must be an object." },
        { with("api", QJsonValue(QJsonValue::Undefined)), "Manifest field \"api\" must be an object." },
        { api(1, "3"), "" },
        { api(2, 0), "Unsupported plug-in API major: 2." },
        { api(1, 4), "Plug-in requires host API 1.4 but this host provides 1.3." },
        { api(1, -1), "Manifest field \"minimumHostMinor\" must be an unsigned 32-bit integer." },
        { api(1, 1.5), "Manifest field \"minimumHostMinor\" must be an unsigned 32-bit integer." },
        { with("modules", QJsonArray()), "Manifest field \"modules\" must be an object." },
        { with("modules", QJsonObject { { "win32-x86", "bin/tools.dll" } }), "Required manifest field \"linux-x86_64\" is missing." },
        { module("../outside.so"), "The module path escapes the package directory." },
        { module("bin/../../outside.so"), "The module path escapes the package directory." },
        { module("C:\\outside.so"), "Module paths must be package-relative." },
        { module(Package() + "/bin/tools.so"), "Module paths must be package-relative." },
        { module("bin\\tools.so"), "" },
        { module("bin/none.so"), "Plug-in module not found: " + Package() + "/bin/none.so" },
        { with("capabilities", "net"), "Manifest field \"capabilities\" must be an array." },
        { with("capabilities", QJsonArray { 1 }), "Every capability must be a string." },
        { with("customControls", QJsonObject()), "Manifest field \"customControls\" must be an array." },
        { with("customControls", QJsonArray { 1 }), "Every customControls entry must be an object." },
        { control({ { "typeId", "Gauge" }, { "displayName", en }, { "description", en } }), "Custom control typeId is not stable: Gauge" },
        { with("customControls", QJsonArray { QJsonObject { { "typeId", "gauge" }, { "displayName", en }, { "description", en } },
                                     QJsonObject { { "typeId", "gauge" }, { "displayName", en }, { "description", en } } }),
            "Duplicate custom control metadata: gauge" },
        { control({ { "typeId", "gauge" }, { "displayName", "Gauge" }, { "description", en } }),
            "Custom control field \"displayName\" must be a locale object." },
        { control({ { "typeId", "gauge" }, { "displayName", QJsonObject { { "de", "Anzeige" } } }, { "description", en } }),
            "Custom control field \"displayName\" requires an English fallback." },
        { control({ { "typeId", "gauge" }, { "displayName", en }, { "description", QJsonObject { { "en", 1 } } } }),
            "Every custom control description locale must be a string." },
        { control({ { "typeId", "gauge" }, { "displayName", en }, { "description", en }, { "icon", "../x.png" } }),
            "Custom control icon path must remain inside the package directory." },
        { control({ { "typeId", "gauge" }, { "displayName", en }, { "description", en }, { "icon", "none.png" } }),
            "Custom control icon not found: none.png" },
        { with("localization", QJsonArray()), "Manifest field \"localization\" must be an object." },
        { with("localization", QJsonObject { { "Open", "Offen" } }), "Every localization entry must be a non-empty locale object." },
        { with("localization", QJsonObject { { "Open", QJsonObject { { "de", 1 } } } }),
            "Localization value for \"Open\" must be a string." },
        { with("localization", QJsonObject { { "Open", QJsonObject { { "", "x" } } } }), "Localization locale must not be empty." },
        { with("collection", "set"), "Manifest field \"collection\" must be an object." },
        { with("collection", QJsonObject { { "id", "set" }, { "title", "Set" } }),
            "The collection ID is not a stable reverse-domain identifier." },
        { with("collection", QJsonObject { { "id", "com.example.set" }, { "title", "  " } }), "The collection title must not be empty." },
        { with("collection", QJsonObject { { "id", "com.example.set" }, { "title", "Set" }, { "icon", "none.png" } }),
            "Collection icon not found: " + Package() + "/none.png" },
        { collection(1000000), "" },
        { collection(1000001), "The collection order must be between 0 and 1000000." },
        { collection(2147483648.0), "The collection order must be between 0 and 1000000." },
        { collection(4294967296.0), "Manifest field \"order\" must be an unsigned 32-bit integer." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Error(c.Manifest), c.Expected) << QJsonDocument(c.Manifest).toJson().constData();

    // This is valid JSON, but the top level has to be an object.
    dir.write(QStringLiteral("Tools.krplugin/plugin.json"), "[]");
    EXPECT_THROW(TModernPluginManifest m(Package()), EModernPluginError);
    // Bytes that are not UTF-8: the decoder's text, as the manifest's own error.
    dir.write(QStringLiteral("Tools.krplugin/plugin.json"), "{\"schema\": \"\xFF\"}");
    // The byte 0xFF cannot occur in UTF-8, so decoding fails before there is any JSON to parse.
    try {
        TModernPluginManifest m(Package());
        ADD_FAILURE();
    } catch (const EModernPluginError& e) {
        EXPECT_STREQ(e.what(), "No mapping for the Unicode character exists in the target multi-byte code page");
    }
    try {
        // The folder is never created, but its name ends as required, so the check gets as far as
        // looking for the manifest.
        TModernPluginManifest m(dir.path() + QStringLiteral("/Empty.krplugin"));
        ADD_FAILURE();
    } catch (const EModernPluginError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
            QStringLiteral("Modern plug-in manifest not found: ") + dir.path() + QStringLiteral("/Empty.krplugin/plugin.json"));
    }
}

TEST_F(ManifestTest, TranslationsAndControlMetadata)
{
    // The source text itself is the key for a translation. One locale has a region and the other
    // has not, which lets the cases below try the fallback in both directions.
    QJsonObject manifest = GoodManifest();
    manifest.insert("localization",
        QJsonObject { { "Open file", QJsonObject { { "de-DE", "Datei öffnen" }, { "fr", "Ouvrir" } } } });
    manifest.insert("customControls",
        QJsonArray { QJsonObject { { "typeId", "gauge" },
            { "displayName", QJsonObject { { "en", "Gauge" }, { "de", "Anzeige" } } },
            { "description", QJsonObject { { "en", "Shows a value" }, { "EN-gb", "" } } }, { "icon", "icon.png" } } });
    const TModernPluginManifest m(Write(manifest));
    // Case and the choice of "_" or "-" do not matter. A locale with a region falls back to its
    // bare language, so fr-CA finds "fr", but "DE" does not widen to "de-DE" and keeps the source
    // text.
    const struct {
        const char* Locale;
        const char* Text;
    } cases[] = { { "de_DE", "Datei öffnen" }, { "fr-CA", "Ouvrir" }, { "en", "Open file" }, { "DE", "Open file" } };
    for (const auto& c : cases)
        EXPECT_EQ(m.TranslateText(QString::fromUtf8(c.Locale), QStringLiteral("Open file")), QString::fromUtf8(c.Text)) << c.Locale;
    // A text without any entry comes back unchanged.
    EXPECT_EQ(m.TranslateText(QStringLiteral("de-de"), QStringLiteral("Save")), QStringLiteral("Save"));

    // Only what a user reads is translated: titles, descriptions and enumNames, also inside nested
    // objects. "default" and the unknown member "y" hold data and must stay as they are, even
    // though their text has a translation. Members keep their order, and a name without an entry,
    // such as "x", is kept.
    EXPECT_EQ(m.TranslatePresentationSchema(QStringLiteral("fr"),
                  QStringLiteral(R"({"title":"Open file","default":"Open file","enumNames":["Open file","x"],)"
                                 R"("items":{"title":"Open file","y":["Open file"]}})")),
        QStringLiteral(R"({"title":"Ouvrir","default":"Open file","enumNames":["Ouvrir","x"],)"
                       R"("items":{"title":"Ouvrir","y":["Open file"]}})"));
    EXPECT_EQ(m.TranslatePresentationSchema(QStringLiteral("de-de"), QStringLiteral(R"({"description":"Open file"})")),
        QStringLiteral(R"({"description":"Datei \u00f6ffnen"})"));
    // Text that does not parse as JSON is handed back as it came instead of raising an error.
    EXPECT_EQ(m.TranslatePresentationSchema(QStringLiteral("fr"), QStringLiteral("{not json")), QStringLiteral("{not json"));

    // The three outputs start with marker values, so the checks can tell what the call has
    // written.
    QString name = QStringLiteral("n"), description = QStringLiteral("d"), icon = QStringLiteral("i");
    // The type is found in any letter case. For de_AT the name comes from "de", while the
    // description has no German text and falls back to English. The icon is returned as the
    // relative path from the manifest.
    EXPECT_TRUE(m.ApplyCustomControlMetadata(QStringLiteral("GAUGE"), QStringLiteral("de_AT"), name, description, icon));
    EXPECT_EQ(name, QStringLiteral("Anzeige"));
    EXPECT_EQ(description, QStringLiteral("Shows a value"));
    EXPECT_EQ(icon, QStringLiteral("icon.png"));
    // An unknown type returns false and must leave the outputs alone, so the name from the call
    // before is still there.
    EXPECT_FALSE(m.ApplyCustomControlMetadata(QStringLiteral("dial"), QStringLiteral("en"), name, description, icon));
    EXPECT_EQ(name, QStringLiteral("Anzeige"));
}

TEST(ManifestRules, IdentifiersAndPaths)
{
    // A stable id consists of lower-case letters, digits, dots, hyphens and underscores, and may
    // not start with an underscore. The second argument also demands the dotted reverse-domain
    // form, which plug-in and collection ids need but control types do not.
    EXPECT_TRUE(IsStableId(QStringLiteral("gauge")));
    EXPECT_TRUE(IsStableId(QStringLiteral("a-b_c.9")));
    EXPECT_FALSE(IsStableId(QStringLiteral("_gauge")));
    EXPECT_FALSE(IsStableId(QStringLiteral("gauge"), true));
    // Identifiers follow other rules: capitals are allowed, but a leading digit or a hyphen is
    // not.
    EXPECT_TRUE(IsIdentifier(QStringLiteral("Echo_2")));
    EXPECT_FALSE(IsIdentifier(QStringLiteral("2Echo")));
    EXPECT_FALSE(IsIdentifier(QStringLiteral("Echo-2")));
    // The paths are judged by their text alone, since none of these folders is created here.
    // "a/../b" comes down to "b" and stays inside, and the empty path is the package folder
    // itself.
    const QString package = QStringLiteral("/p/Tools.krplugin/");
    EXPECT_TRUE(IsInsidePackage(package, QString()));
    EXPECT_TRUE(IsInsidePackage(package, QStringLiteral("a/../b")));
    EXPECT_FALSE(IsInsidePackage(package, QStringLiteral("..\\x")));
    // Another letter case is another folder here.
    EXPECT_FALSE(IsInsidePackage(package, QStringLiteral("../TOOLS.krplugin/x")));
    // The second argument says whether empty text is acceptable. It does not relax anything else,
    // so an array is refused either way.
    EXPECT_TRUE(IsJsonObjectText(QStringLiteral("{}"), false));
    EXPECT_FALSE(IsJsonObjectText(QString(), false));
    EXPECT_TRUE(IsJsonObjectText(QString(), true));
    EXPECT_FALSE(IsJsonObjectText(QStringLiteral("[]"), true));
    // Well-formed, but too long: 1048576 letters plus 8 characters around them exceed 2^20, and
    // size alone is a reason to refuse.
    EXPECT_FALSE(IsJsonObjectText(QStringLiteral("{\"a\":\"") + QString(1048576, u'x') + QStringLiteral("\"}"), false));
}

} // namespace
