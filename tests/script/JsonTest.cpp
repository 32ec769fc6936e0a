/*
 * Tests the JSON text functions twice: by direct calls and through the script commands built on
 * them. The direct tests pass a document as text, a JSON Pointer where one is needed, and output
 * strings for the result and the error, largely from tables of cases. The functions report failure
 * by returning false with a message, and the tests also expect the old result to be emptied. The
 * command tests run script text and then read back the script variables the commands filled.
 */
#include "ScriptTestRun.h"

#include "script/VelJSON.h"

using scripttest::ScriptTest;

namespace {

const QString Doc = QString::fromUtf8(
    R"({"a/b":1,"m~n":2,"~1":3,"":4,"items":[10,20],"s":"h\u00e9llo","o":{"x":1}})");

// The message must quote the pointer exactly as the caller wrote it, escapes included.
QString NotFound(const QString& Pointer)
{
    return QStringLiteral("JSON Pointer not found: ") + Pointer;
}

TEST(VelJSON, PointersAddressMembersAndElements)
{
    // In a pointer ~1 means a slash and ~0 a tilde, and the order of decoding matters: /~01 must
    // give the key ~1, but undoing ~0 first would leave ~1, which would then turn into a slash. An
    // empty pointer is the whole document, while "/" is the member with the empty key, so "/o/"
    // fails because o has no such member.
    const struct {
        QString Pointer;
        QString Result; // empty when Error is expected
        QString Error;
    } cases[] = {
        { "", QString::fromUtf8(R"({"a/b":1,"m~n":2,"~1":3,"":4,"items":[10,20],"s":"h\u00e9llo","o":{"x":1}})"), "" },
        { "/", "4", "" },
        { "/a~1b", "1", "" },
        { "/m~0n", "2", "" },
        { "/~01", "3", "" },
        { "/items/0", "10", "" },
        { "/items/1", "20", "" },
        { "/items/2", "", NotFound("/items/2") },
        { "/items/-", "", NotFound("/items/-") },
        { "/items/-1", "", NotFound("/items/-1") },
        { "/s", QString::fromUtf8("h\u00e9llo"), "" },
        { "/o", R"({"x":1})", "" },
        { "/o/", "", NotFound("/o/") },
        { "/s/0", "", NotFound("/s/0") },
        { "/a/b", "", NotFound("/a/b") },
        { "items", "", "JSON Pointer must be empty or start with /" },
    };
    for (const auto& c : cases) {
        // Fresh strings for each case, so a value left by an earlier one cannot satisfy the
        // checks.
        QString result, error;
        EXPECT_EQ(JSONGetText(Doc, c.Pointer, result, error), c.Error.isEmpty()) << c.Pointer.toStdString();
        // A string comes back as bare decoded text, with a real accented letter and no quotes,
        // whereas an object comes back as JSON with the letter escaped again.
        EXPECT_EQ(result, c.Result) << c.Pointer.toStdString();
        EXPECT_EQ(error, c.Error) << c.Pointer.toStdString();
    }
}

TEST(VelJSON, TypesLengthsAndKeys)
{
    QString result, error;
    const char* types[][2] = { { "", "Object" }, { "/items", "Array" }, { "/s", "String" }, { "/a~1b", "Number" } };
    for (const auto& t : types) {
        ASSERT_TRUE(JSONGetType(Doc, QLatin1String(t[0]), result, error));
        EXPECT_EQ(result, QLatin1String(t[1]));
    }
    EXPECT_TRUE(JSONGetType(R"({"t":true,"n":null})", "/t", result, error));
    EXPECT_EQ(result, "Boolean");
    EXPECT_TRUE(JSONGetType(R"({"t":true,"n":null})", "/n", result, error));
    EXPECT_EQ(result, "Null");

    // Lengths count UTF-16 units: the accented letter is one, the emoji two.
    EXPECT_TRUE(JSONGetLength(Doc, "/s", result, error));
    // The string takes ten characters in the document, but the escape decodes to one letter, which
    // leaves five.
    EXPECT_EQ(result, "5");
    EXPECT_TRUE(JSONGetLength(R"(["\ud83d\ude00"])", "/0", result, error));
    EXPECT_EQ(result, "2");
    // For an object the length is its member count.
    EXPECT_TRUE(JSONGetLength(Doc, "", result, error));
    EXPECT_EQ(result, "7");
    // result still holds "7" from the call above, so finding it empty below shows that a failure
    // clears it.
    EXPECT_FALSE(JSONGetLength(Doc, "/a~1b", result, error));
    EXPECT_EQ(error, "JSON value has no length");
    EXPECT_EQ(result, QString());

    // Keys come in document order, not sorted.
    EXPECT_TRUE(JSONGetKeys(R"({"z":1,"a":2,"m":{}})", "", result, error));
    EXPECT_EQ(result, "z\r\na\r\nm");
    // An empty object succeeds with empty text, so the return value is what tells it from a
    // failure.
    EXPECT_TRUE(JSONGetKeys(R"({"z":1,"a":2,"m":{}})", "/m", result, error));
    EXPECT_EQ(result, QString());
    EXPECT_FALSE(JSONGetKeys(Doc, "/items", result, error));
    EXPECT_EQ(error, "JSON value is not an object");
}

TEST(VelJSON, SetBuildsTheValueByItsKind)
{
    // A "-" appends to an array, but index 1 of a one-element array is refused, and so is a path
    // that goes on past "-". With "auto" a value that does not parse as JSON becomes a string:
    // John is stored as "John", while "json" rejects it. The kind is matched without regard to
    // case or outer spaces, yet the error for an unknown one quotes it untouched. Replacing a
    // member keeps its place, a new one goes last, and missing parents are not created.
    const struct {
        const char* Document;
        const char* Pointer;
        const char* Value;
        const char* Kind;
        const char* Result; // nullptr: fails with Error
        const char* Error;
    } cases[] = {
        { R"({"items":[1]})", "/items/-", "2", "auto", R"({"items":[1,2]})", nullptr },
        { R"({"items":[1]})", "/items/1", "2", "auto", nullptr, "JSON array index is invalid" },
        { R"({"items":[1]})", "/items/0", "5", "", R"({"items":[5]})", nullptr },
        { R"({"items":[1]})", "/items/-/x", "5", "", nullptr, "JSON array index is invalid" },
        { R"({"name":1})", "/name", "John", "auto", R"({"name":"John"})", nullptr },
        { R"({"name":1})", "/name", "John", "json", nullptr, "Invalid JSON value" },
        { R"({"name":1})", "/name", "[1,{\"a\":null}]", "JSON", R"({"name":[1,{"a":null}]})", nullptr },
        { R"({"name":1})", "/name", "123", " String ", R"({"name":"123"})", nullptr },
        { "{}", "/a/b", "1", "auto", nullptr, "JSON Pointer parent not found" },
        { "{}", "/a", "1", "auto", R"({"a":1})", nullptr },
        { R"({"z":1,"a":2})", "/b", "3", "number", R"({"z":1,"a":2,"b":3})", nullptr },
        { R"({"z":1,"a":2})", "/z", "2.5", "number", R"({"z":2.5,"a":2})", nullptr },
        { "{}", "/n", "1,5", "number", nullptr, "Invalid JSON number" },
        { "{}", "/b", "TRUE", "boolean", R"({"b":true})", nullptr },
        { "{}", "/b", "0", "boolean", R"({"b":false})", nullptr },
        { "{}", "/b", "yes", "boolean", nullptr, "Invalid JSON boolean" },
        { "{}", "/b", "anything", "null", R"({"b":null})", nullptr },
        { "{}", "/b", "1", " Date ", nullptr, "Unknown JSON value type:  Date " },
        { "{\"s\":\"x\"}", "/s/0", "1", "auto", nullptr, "JSON Pointer parent is not a container" },
        { "{\"a\":1}", "", "[1,2]", "auto", "[1,2]", nullptr },
        { "{}", "/t", "caf\xc3\xa9\n", "string", R"({"t":"caf\u00e9\n"})", nullptr },
        { "{}", "a", "1", "auto", nullptr, "JSON Pointer must be empty or start with /" },
    };
    for (const auto& c : cases) {
        QString result, error;
        const bool ok = JSONSetText(QString::fromUtf8(c.Document), QString::fromUtf8(c.Pointer),
            QString::fromUtf8(c.Value), result, error, QString::fromUtf8(c.Kind));
        EXPECT_EQ(ok, c.Result != nullptr) << c.Document << " " << c.Pointer;
        // A null Result stands for a failure, which must leave the output empty.
        EXPECT_EQ(result, c.Result ? QString::fromUtf8(c.Result) : QString()) << c.Document << " " << c.Pointer;
        EXPECT_EQ(error, c.Error ? QString::fromUtf8(c.Error) : QString()) << c.Document << " " << c.Pointer;
    }
}

TEST(VelJSON, DeleteDropsOneValue)
{
    // Deleting an array element closes the gap, so [1,2,3] without index 1 is [1,3]. A "-" names
    // the place after the last element, where there is nothing to delete, and fails like index 3.
    // Unlike the message for reading, "not found" here does not quote the pointer.
    const struct {
        const char* Pointer;
        const char* Result;
        const char* Error;
    } cases[] = {
        { "", nullptr, "Cannot delete the JSON document root" },
        { "/x", R"({"y":[1,2,3]})", nullptr },
        { "/y/1", R"({"x":1,"y":[1,3]})", nullptr },
        { "/y/-", nullptr, "JSON array index is invalid" },
        { "/y/3", nullptr, "JSON array index is invalid" },
        { "/q", nullptr, "JSON Pointer not found" },
        { "/x/q", nullptr, "JSON Pointer parent is not a container" },
    };
    for (const auto& c : cases) {
        QString result, error;
        EXPECT_EQ(JSONDeleteText(R"({"x":1,"y":[1,2,3]})", QString::fromUtf8(c.Pointer), result, error),
            c.Result != nullptr)
            << c.Pointer;
        EXPECT_EQ(result, c.Result ? QString::fromUtf8(c.Result) : QString()) << c.Pointer;
        EXPECT_EQ(error, c.Error ? QString::fromUtf8(c.Error) : QString()) << c.Pointer;
    }
}

TEST(VelJSON, WritersAndLiterals)
{
    QString result, error;
    // Compact output is plain ASCII and keeps the member order.
    EXPECT_TRUE(JSONMinifyText(QString::fromUtf8("{ \"z\" : \"\u00e9\",\r\n \"a\" : [ 1 , 2 ] }"), result, error));
    EXPECT_EQ(result, R"({"z":"\u00e9","a":[1,2]})");
    EXPECT_TRUE(JSONFormatText(R"({"z":1,"a":[2]})", result, error));
    EXPECT_EQ(result, "{\r\n  \"z\": 1,\r\n  \"a\": [\r\n    2\r\n  ]\r\n}");

    JSONQuoteText(QString::fromUtf8("\u00e9\r\nsaid \"hi\" \\"), result);
    EXPECT_EQ(result, R"("\u00e9\r\nsaid \"hi\" \\")");
    // Copied because the next call writes its output into result.
    const QString literal = result;
    EXPECT_TRUE(JSONUnquoteText(literal, result, error));
    EXPECT_EQ(result, QString::fromUtf8("\u00e9\r\nsaid \"hi\" \\"));
    // 12 is valid JSON, so this fails on the type of the value and not on parsing.
    EXPECT_FALSE(JSONUnquoteText("12", result, error));
    EXPECT_EQ(error, "JSON value is not a string");
}

TEST(VelJSON, BadDocumentsFailWithTheParsersMessage)
{
    // The brackets balance, so nothing but the nesting depth can make this text fail.
    const QString deep = QString(100000, u'[') + QString(100000, u']');
    for (const QString& text : { QStringLiteral("not json"), QStringLiteral("{\"a\":1"), QString(),
             QStringLiteral("[1] [2]"), QStringLiteral("\"\\ud800\""), deep }) {
        // Starts out filled, so that the check after JSONGetText proves the clearing.
        QString result = QStringLiteral("old"), error;
        EXPECT_FALSE(JSONValidateText(text, error)) << text.left(20).toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(JSONGetText(text, QString(), result, error));
        EXPECT_EQ(result, QString());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(JSONSetText(text, "/a", "1", result, error, "auto"));
        EXPECT_EQ(result, QString());
    }
    QString error;
    // Nesting of exactly MaxJSONDepth is still accepted, so the limit is inclusive.
    EXPECT_TRUE(JSONValidateText(QString(MaxJSONDepth, u'[') + QString(MaxJSONDepth, u']'), error)) << error.toStdString();
}

// Adds nothing to ScriptTest and just gives the command tests a suite name of their own.
class JsonCommandsTest : public ScriptTest {};

TEST_F(JsonCommandsTest, CommandsFillTheirVariablesAndLastError)
{
    SetVariable("doc", R"({"a":{"b":[1,2]},"s":"x"})");
    EXPECT_EQ(Run("JSONGet \"[doc]\" \"/a/b/1\" \"r\""), QString());
    EXPECT_EQ(Var("r"), "2");
    EXPECT_EQ(Run("JSONGet \"[doc]\" \"\" \"r\""), QString());
    EXPECT_EQ(Var("r"), R"({"a":{"b":[1,2]},"s":"x"})");

    // A failure empties the result, fills the error variable and LastError; the next
    // success clears LastError.
    SetVariable("r", "old");
    EXPECT_EQ(Run("JSONGet \"[doc]\" \"/missing\" \"r\" \"e\""), NotFound("/missing"));
    EXPECT_EQ(Var("r"), QString());
    EXPECT_EQ(Var("e"), NotFound("/missing"));
    // e still holds the message of the failed command, and a success must empty it.
    EXPECT_EQ(Run("JSONType \"[doc]\" \"/a\" \"r\" \"e\""), QString());
    EXPECT_EQ(Var("r"), "Object");
    EXPECT_EQ(Var("e"), QString());

    EXPECT_EQ(Run("JSONSet \"[doc]\" \"/a/b/-\" \"3\" \"auto\" \"r\""), QString());
    EXPECT_EQ(Var("r"), R"({"a":{"b":[1,2,3]},"s":"x"})");
    EXPECT_EQ(Run("JSONDelete \"[doc]\" \"/a\" \"r\""), QString());
    EXPECT_EQ(Var("r"), R"({"s":"x"})");
    // The length of 2 also shows that the earlier JSONSet, which made three elements, wrote to r
    // and left doc alone.
    EXPECT_EQ(Run("JSONKeys \"[doc]\" \"\" \"r\"\nJSONLength \"[doc]\" \"/a/b\" \"n\""), QString());
    EXPECT_EQ(Var("r"), "a\r\ns");
    EXPECT_EQ(Var("n"), "2");
}

TEST_F(JsonCommandsTest, PipesBecomeLineBreaks)
{
    // [#34] becomes a double quote and the pipe a line break, which between two tokens is mere
    // white space to JSON.
    EXPECT_EQ(Run("JSONValidate \"{[#34]a[#34]:|1}\" \"v\""), QString());
    EXPECT_EQ(Var("v"), "True");
    // Inside a string the line break is a raw control character, which JSON refuses.
    EXPECT_NE(Run("JSONValidate \"[#34]a|b[#34]\" \"v\" \"e\""), QString());
    // On bad input this command answers "False", where the others empty their variable.
    EXPECT_EQ(Var("v"), "False");
    EXPECT_FALSE(Var("e").isEmpty());

    EXPECT_EQ(Run("JSONEncodeString \"say [#34]hi[#34]|\" \"q\""), QString());
    EXPECT_EQ(Var("q"), R"("say \"hi\"\r\n")");
    EXPECT_EQ(Run("JSONDecodeString \"[q]\" \"t\""), QString());
    EXPECT_EQ(Var("t"), "say \"hi\"\r\n");
    // The text [1] reaches the command as a JSON array, so it parses and then fails for not being
    // a string.
    EXPECT_EQ(Run("JSONDecodeString \"[1]\" \"t\" \"e\""), "JSON value is not a string");
    EXPECT_EQ(Var("t"), QString());

    EXPECT_EQ(Run("JSONMinify \"[ 1,|2 ]\" \"m\"\nJSONFormat \"[1]\" \"f\""), QString());
    EXPECT_EQ(Var("m"), "[1,2]");
    EXPECT_EQ(Var("f"), "[\r\n  1\r\n]");
}

} // namespace
