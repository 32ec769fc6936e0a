// The plug-in project-data store: its checks, the KRPDAT1 blob against bytes written here field
// by field, and the source-text block.

#include "script/VelModernPluginProjectData.h"

#include "library/PubV2Format.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <optional>
#include <tuple>
#include <vector>

namespace {

// Writes the lowest byte first by shifting, so the result does not depend on the machine's byte
// order. 10001, which is 0x2711, becomes 11 27 00 00.
void PutU32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Builds the expected bytes without using the store's own writer, so a mistake shared by its
// reader and writer would still show. Passing count puts a false number of entries in the header
// and leaves the entries themselves alone.
QByteArray Blob(const std::vector<std::tuple<QByteArray, quint32, QByteArray>>& entries,
    std::optional<quint32> count = {})
{
    // The length 8 takes in the literal's terminating zero after its seven characters. With the
    // count this makes a header of 12 bytes, which is all that Blob({}) contains.
    QByteArray out("KRPDAT1", 8);
    PutU32(out, count.value_or(quint32(entries.size())));
    for (const auto& [id, version, doc] : entries) {
        PutU32(out, quint32(id.size()));
        out += id;
        PutU32(out, version);
        PutU32(out, quint32(doc.size()));
        out += doc;
    }
    return out;
}

// Turns a throw into text that a table can compare, with "" for no exception. Anything not derived
// from std::exception passes through and fails the test.
template <typename F>
std::string ErrorOf(F f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ProjectData, SetDocumentChecksEachRule)
{
    // The rows sit on the edges of the rules. "ab" fails by its length, as both letters are
    // allowed elsewhere, and 255 characters pass where 256 do not. The large document is a valid
    // object, so only its size can fail: 6 characters before the x's, 8388601 of them and 2 after
    // make 8388609, one more than 8 MiB.
    const struct {
        QString id;
        uint32_t version;
        QString doc;
        const char* message;
    } cases[] = {
        { "ab", 1, "{}", "Invalid plug-in ID in project data." },
        { "my plugin", 1, "{}", "Invalid plug-in ID in project data." },
        { "my/plugin", 1, "{}", "Invalid plug-in ID in project data." },
        { QString(256, u'a'), 1, "{}", "Invalid plug-in ID in project data." },
        { QString(255, u'a'), 1, "{}", "" },
        { "a.b_c-9", 0, "{}", "Plug-in project data schema version must be greater than zero." },
        { "a.b", 1, "[1]", "Plug-in project data must be a JSON object." },
        { "a.b", 1, "not json", "Plug-in project data must be a JSON object." },
        { "a.b", 1, "{\"k\":\"" + QString(8388601, u'x') + "\"}", "Plug-in project data document is too large." },
    };
    for (const auto& c : cases) {
        TModernPluginProjectData store;
        EXPECT_EQ(ErrorOf([&] { store.SetDocument(c.id, c.version, c.doc); }), c.message) << c.id.left(20).toStdString();
        // An empty message marks the row that must succeed, so the test looks at its first
        // character. A refused document must leave the new store empty.
        EXPECT_EQ(store.Count(), *c.message ? 0 : 1);
    }
    TModernPluginProjectData store;
    store.SetDocument("My.Plugin", 1, "{}");
    // An id that differs only in case replaces the version and the document, but the entry keeps
    // the spelling it was first given.
    store.SetDocument("my.PLUGIN", 2, "{\"a\":1}");
    uint32_t version = 0;
    QString doc;
    ASSERT_TRUE(store.TryGet("MY.plugin", version, doc));
    EXPECT_EQ(store.PluginIdAt(0), "My.Plugin");
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(doc, "{\"a\":1}");
    EXPECT_FALSE(store.TryGet("other", version, doc));
    // A failed lookup resets version to 0, so the 2 from the previous call does not linger.
    EXPECT_EQ(version, 0u);
    EXPECT_THROW(store.PluginIdAt(1), std::out_of_range);
    EXPECT_TRUE(store.Delete("MY.PLUGIN"));
    EXPECT_FALSE(store.Delete("MY.PLUGIN"));
}

TEST(ProjectData, BlobIsReadAllOrNothing)
{
    TModernPluginProjectData store;
    EXPECT_EQ(store.SaveToBytes(), Blob({}));
    store.LoadFromBytes(Blob({}));
    EXPECT_TRUE(store.IsEmpty());

    const QByteArray good = Blob({ { "zeta.p", 3, "{\"z\":true}" }, { "Alpha.p", 1, "{}" } });
    // The two entries loaded here are what each bad blob below has to leave in place.
    store.LoadFromBytes(good);
    EXPECT_EQ(store.PluginIdAt(0), "zeta.p") << "the reader keeps the blob's order";
    EXPECT_EQ(store.SaveToBytes(), Blob({ { "Alpha.p", 1, "{}" }, { "zeta.p", 3, "{\"z\":true}" } }))
        << "the writer sorts by id without regard to case";

    // "Version cut off" keeps the 12 header bytes, 4 for the id length, 3 for "a.b" and 2 of the 4
    // version bytes, 21 in all. The blob with 10001 entries contains none, so its message shows
    // that the count is refused before any entry is read. A null message accepts any error text.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } bad[] = {
        { "11 bytes", Blob({}).left(11), "Truncated plug-in project data." },
        { "trailing byte", good + "x", "Trailing bytes in plug-in project data." },
        { "wrong magic", QByteArray("KRPDAT2", 8) + QByteArray(4, 0), "Invalid plug-in project data header." },
        { "10001 entries", Blob({}, 10001), "Too many plug-in project data entries." },
        { "count that lies", Blob({ { "a.b", 1, "{}" } }, 2), "Stream read error" },
        { "version cut off", Blob({ { "a.b", 1, "{}" } }).left(12 + 4 + 3 + 2), "Truncated plug-in project data." },
        { "document cut short", good.left(good.size() - 1), "Truncated UTF-8 string" },
        { "bad id", Blob({ { "a b", 1, "{}" } }), "Invalid plug-in ID in project data." },
        { "document not UTF-8", Blob({ { "a.b", 1, "{\"\xff\"}" } }), nullptr },
    };
    for (const auto& c : bad) {
        const std::string got = ErrorOf([&] { store.LoadFromBytes(c.bytes); });
        if (c.message) {
            EXPECT_EQ(got, c.message) << c.what;
        } else {
            EXPECT_FALSE(got.empty()) << c.what;
        }
        EXPECT_EQ(store.Count(), 2) << c.what << ": the store stays as it was";
    }
    // These zero bytes have no valid header either, so getting this message shows that the size is
    // checked first.
    EXPECT_EQ(ErrorOf([&] { store.LoadFromBytes(QByteArray(ProjectDataMaxBlob + 1, 0)); }),
        "Total plug-in project data is too large.");

    std::vector<std::tuple<QByteArray, quint32, QByteArray>> many;
    // 10000 entries is the largest count accepted, one below the refused count in the table above.
    for (int i = 0; i < 10000; ++i)
        many.emplace_back("p." + QByteArray::number(i), 1, "{}");
    store.LoadFromBytes(Blob(many));
    EXPECT_EQ(store.Count(), 10000);

    // Ids that differ only in case become one entry with the first spelling and the last document.
    // The count of 1 also shows that a load replaces the earlier 10000 entries and does not add to
    // them.
    store.LoadFromBytes(Blob({ { "My.Plugin", 1, "{\"v\":1}" }, { "my.plugin", 2, "{\"v\":2}" } }));
    uint32_t version = 0;
    QString doc;
    ASSERT_EQ(store.Count(), 1);
    store.TryGet("my.plugin", version, doc);
    EXPECT_EQ(store.PluginIdAt(0), "My.Plugin");
    EXPECT_EQ(doc, "{\"v\":2}");
}

TEST(ProjectData, SourceTextRoundTripAndEscapes)
{
    EXPECT_EQ(TModernPluginProjectData::EscapeProjectDataValue(QString::fromUtf8("a\\b\n\r\xc3\xa9\t~")),
        "a\\\\b\\n\\r\\u00E9\\u0009~");
    EXPECT_EQ(TModernPluginProjectData::UnescapeProjectDataValue("\\u00e9\\q\\u12\\"), QString::fromUtf8("\xc3\xa9\\q\\u12\\"));

    testsupport::TempDir dir;
    const QString file = dir.write("pub.txt", "TITLE=x\r\n");
    TModernPluginProjectData store;
    // The document holds both a JSON \n, which is a backslash and a letter, and a real line break
    // after the comma. In the file the first becomes \\n and the second \n, so reading can tell
    // them apart.
    store.SetDocument("b.plugin", 7, QString::fromUtf8("{\"t\":\"caf\xc3\xa9\\nzwei\",\n\"n\":1}"));
    store.SetDocument("A.plugin", 1, "{}");
    store.AppendSourceText(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("TITLE=x\r\n\r\nKRPluginProjectDataBegin=1\r\nKRPluginProjectDataFormat=1\r\n"
                                "KRPluginProjectDataId=A.plugin\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("caf\\u00E9\\\\nzwei\",\\n\"n\":1}\r\n")) << "one line, escaped";
    EXPECT_TRUE(text.endsWith("KRPluginProjectDataEndEntry=1\r\nKRPluginProjectDataEnd=1\r\n"));

    TModernPluginProjectData back;
    ASSERT_TRUE(back.LoadSourceText(file));
    EXPECT_EQ(back.SaveToBytes(), store.SaveToBytes());

    // A Begin line without an End after it counts as no block at all, so it gives false and no
    // error. The other rows have a complete block and throw. Either way the two entries from the
    // round trip must still be there.
    const struct {
        const char* text;
        const char* message; // nullptr: false and nothing changes
    } cases[] = {
        { "TITLE=x\r\n", nullptr },
        { "krpluginprojectdataend=1\r\nKRPluginProjectDataBegin=1\r\n", nullptr },
        { "KRPluginProjectDataBegin=1\r\nKRPluginProjectDataEnd=1\r\n", "Unsupported plug-in project data source format." },
        { "KRPluginProjectDataBegin=1\r\nKRPluginProjectDataFormat=1\r\nKRPluginProjectDataVersion=-1\r\n"
          "KRPluginProjectDataEnd=1\r\n",
            "Invalid plug-in project data schema version." },
        { "KRPluginProjectDataBegin=1\r\nKRPluginProjectDataFormat=1\r\nKRPluginProjectDataId=a.b\r\n"
          "KRPluginProjectDataEnd=1\r\n",
            "Unterminated plug-in project data entry." },
    };
    for (const auto& c : cases) {
        const QString path = dir.write("case.txt", c.text);
        // Starts as true so that a false can only come from the call. When the call throws, the
        // value is not looked at.
        bool result = true;
        const std::string got = ErrorOf([&] { result = back.LoadSourceText(path); });
        EXPECT_EQ(got, c.message ? c.message : "") << c.text;
        if (!c.message) {
            EXPECT_FALSE(result) << c.text;
        }
        EXPECT_EQ(back.Count(), 2) << c.text;
    }
    const QString idless = dir.write("idless.txt",
        "KRPluginProjectDataBegin=1\r\nKRPluginProjectDataFormat=1\r\nKRPluginProjectDataVersion=1\r\n"
        "KRPluginProjectDataEndEntry=1\r\nKRPluginProjectDataEnd=1\r\n");
    // The block itself is valid, so it replaces the two old entries, and as its only entry is
    // dropped the store ends up empty.
    EXPECT_TRUE(back.LoadSourceText(idless));
    EXPECT_TRUE(back.IsEmpty()) << "an entry without id is dropped";
    EXPECT_THROW(store.AppendSourceText(dir.file("missing.txt")), std::runtime_error);
}
