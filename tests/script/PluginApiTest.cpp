/*
 * Checks the plain data that crosses the plug-in boundary: string views read into QString, text
 * copied into a caller's buffer, and the function table a plug-in hands back. The first two tests
 * call the conversion helpers on hand-made structs. The third changes a fresh table from GoodTable
 * for each row and expects ValidatePluginApi to accept it or to throw one exact message. No
 * plug-in library is loaded.
 */
#include "script/KavorinPluginApiHost.h"
#include "script/ModernPluginManager.h"

#include <gtest/gtest.h>

namespace {

TEST(PluginApi, ViewsReadOnlyStrictUtf8)
{
    // A null pointer passes with Length 0 but not with Length 2, and a Reserved value other than 0
    // spoils even an empty view. Length counts bytes, so h, a two-byte letter and ! make 4.
    const struct {
        const char* Data;
        uint32_t Length;
        uint32_t Reserved;
        bool Good;
        const char* Text;
    } cases[] = {
        { nullptr, 0, 0, true, "" },
        { "ignored", 0, 0, true, "" },
        { nullptr, 0, 1, false, "" },
        { "abc", 3, 1, false, "" },
        { nullptr, 2, 0, false, "" },
        { "h\xC3\xA9!", 4, 0, true, "h\xC3\xA9!" },
        { "\xF0\x9F\x98\x80", 4, 0, true, "\xF0\x9F\x98\x80" },
        { "\xC0\x80", 2, 0, false, "" },         // overlong
        { "\xED\xA0\x80", 3, 0, false, "" },     // surrogate
        { "\xF4\x90\x80\x80", 4, 0, false, "" }, // above U+10FFFF
        { "ab\xE2\x82", 4, 0, false, "" },       // cut off
        { "\x80", 1, 0, false, "" },
        { "\xF5\x80\x80\x80", 4, 0, false, "" },
    };
    for (const auto& c : cases) {
        const TKRStringView view { c.Data, c.Length, c.Reserved };
        // The old text shows that a refused view also empties the output.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(TryReadStringView(&view, text), c.Good) << c.Length << " bytes";
        EXPECT_EQ(text, QString::fromUtf8(c.Text));
        if (c.Good)
            EXPECT_EQ(StringViewToString(view), QString::fromUtf8(c.Text));
        else
            EXPECT_THROW(StringViewToString(view), EConvertError);
    }
    QString text;
    EXPECT_FALSE(TryReadStringView(nullptr, text));
    const QByteArray bytes("abc");
    // The view borrows the array's memory, so bytes has to outlive it; an empty array gives a null
    // pointer.
    const TKRStringView made = MakeStringView(bytes);
    EXPECT_EQ(made.Data, bytes.constData());
    EXPECT_EQ(made.Length, 3u);
    EXPECT_EQ(MakeStringView(QByteArray()).Data, nullptr);
}

TEST(PluginApi, WritingTextToABuffer)
{
    const QByteArray ten("0123456789");
    EXPECT_EQ(WriteUtf8ToBuffer(ten, nullptr), KR_INVALID_ARGUMENT);
    // Without memory the claimed capacity of 100 counts for nothing, and Length reports the 10
    // bytes needed.
    TKRBuffer ask { nullptr, 100, 0 };
    EXPECT_EQ(WriteUtf8ToBuffer(ten, &ask), KR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ask.Length, 10u);
    // The ! at index 10 stands just past a ten-byte write, so one byte too many would overwrite
    // it.
    char memory[12] = "##########!";
    // Nine bytes cannot hold ten: the needed size comes back and the first byte stays as it was,
    // so no partial copy is begun.
    TKRBuffer small { memory, 9, 0 };
    EXPECT_EQ(WriteUtf8ToBuffer(ten, &small), KR_BUFFER_TOO_SMALL);
    EXPECT_EQ(small.Length, 10u);
    EXPECT_EQ(memory[0], '#');
    TKRBuffer exact { memory, 10, 0 };
    EXPECT_EQ(WriteUtf8ToBuffer(ten, &exact), KR_OK);
    EXPECT_EQ(exact.Length, 10u);
    EXPECT_EQ(QByteArray(memory, 11), QByteArray("0123456789!")); // no terminating zero
    EXPECT_EQ(exact.Data, memory);
    EXPECT_EQ(exact.Capacity, 10u);
}

// Returns a table at minor 3 that passes validation. The lambdas capture nothing, which lets them
// become plain function pointers, and context is static so that its address stays valid after the
// return.
TKRPluginApiV1 GoodTable()
{
    static int context;
    TKRPluginApiV1 api {};
    api.Size = sizeof api;
    api.ApiMajor = 1;
    api.ApiMinor = 3;
    api.PluginId = TKRStringView { "com.example.tools", 17, 0 };
    api.PluginContext = &context;
    api.Initialize = [](void*, const TKRHostApiV1*) { return int32_t(0); };
    api.Shutdown = [](void*) {};
    api.ExecuteAction = [](void*, const TKRStringView*, const TKRStringView*, const TKRStringView*, TKRBuffer*) {
        return int32_t(0);
    };
    api.EditAction = [](void*, const TKRStringView*, const TKRStringView*, const TKRStringView*, TKRBuffer*) {
        return int32_t(0);
    };
    return api;
}

TEST(PluginApi, PluginTableChecks)
{
    // Editor is read only for accepted rows. Minor 1 is accepted but has no editor even with the
    // entry filled in, and so is a table whose size stops before it. The size message gives 71,
    // one below the minimum of 72. Cutting the ID length from 17 to 16 yields com.example.tool.
    const struct {
        const char* Name;
        std::function<void(TKRPluginApiV1&)> Change;
        const char* Error; // null when accepted
        bool Editor;
    } cases[] = {
        { "the full table", [](TKRPluginApiV1&) {}, nullptr, true },
        { "a table that ends before the editor", [](TKRPluginApiV1& a) { a.Size = KR_PLUGIN_API_MIN_SIZE; }, nullptr, false },
        { "an older minor with an editor", [](TKRPluginApiV1& a) { a.ApiMinor = 1; }, nullptr, false },
        { "minor 2", [](TKRPluginApiV1& a) { a.ApiMinor = 2; }, nullptr, true },
        { "the id in another case", [](TKRPluginApiV1& a) { a.PluginId.Data = "Com.Example.TOOLS"; }, nullptr, true },
        { "no optional host event entry", [](TKRPluginApiV1& a) { a.OnHostEvent = nullptr; }, nullptr, true },
        { "too small", [](TKRPluginApiV1& a) { a.Size = KR_PLUGIN_API_MIN_SIZE - 1; },
            "Plug-in API table is too small (71).", false },
        { "major 2", [](TKRPluginApiV1& a) { a.ApiMajor = 2; a.ApiMinor = 0; },
            "Plug-in returned incompatible API 2.0.", false },
        { "minor 4", [](TKRPluginApiV1& a) { a.ApiMinor = 4; }, "Plug-in returned unsupported API minor 4.", false },
        { "an id that does not decode", [](TKRPluginApiV1& a) { a.PluginId.Reserved = 1; }, "Invalid UTF-8 string view.", false },
        { "another id", [](TKRPluginApiV1& a) { a.PluginId.Length = 16; },
            "Plug-in table ID \"com.example.tool\" does not match manifest ID \"com.example.tools\".", false },
        { "no initialize", [](TKRPluginApiV1& a) { a.Initialize = nullptr; }, "Plug-in initialize callback is missing.", false },
        { "no shutdown", [](TKRPluginApiV1& a) { a.Shutdown = nullptr; }, "Plug-in shutdown callback is missing.", false },
        { "no action entry", [](TKRPluginApiV1& a) { a.ExecuteAction = nullptr; }, "Plug-in action callback is missing.", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TKRPluginApiV1 api = GoodTable();
        c.Change(api);
        if (c.Error) {
            // Catching by hand, unlike EXPECT_THROW, lets the row compare the whole message.
            try {
                ValidatePluginApi(api, QStringLiteral("com.example.tools"));
                ADD_FAILURE() << "accepted";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), c.Error);
            }
        } else {
            EXPECT_NO_THROW(ValidatePluginApi(api, QStringLiteral("com.example.tools")));
            EXPECT_EQ(SupportsEditAction(&api), c.Editor);
        }
    }
    EXPECT_FALSE(SupportsEditAction(nullptr));
}

} // namespace
