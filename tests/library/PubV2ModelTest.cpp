// The modern-object model against byte fixtures assembled field by field here, so that the
// reader and the writer cannot share one mistake: every rule broken once, sections cut short or
// with sizes that lie, and a round trip through the writer.

#include "library/PubV2Model.h"
#include "tests/support/PubV2ModelBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace testsupport::modelbytes;

namespace {

// Pages 0 and 1 and one classic object on page 1.
std::vector<RawIdentity> BaseIdentities()
{
    // The third locator joins the braced UUID of page 1 to the object's name with a bar. The test
    // of clashing names upper-cases this whole locator, so the reader has to match it without
    // regard to case.
    return { { 1, U(1), "page:0" }, { 2, U(2), "page:1" }, { 3, U(3), "{" + Q(2).toString(QUuid::WithoutBraces).toLatin1() + "}|Rect1" } };
}

// Loads the identities before the objects, because an object's parent may be an identity and has
// to be known when the objects are checked. An empty result means that both sections loaded. Just
// EPubV2Format is caught, so any other exception escapes and fails the calling test.
std::string LoadError(const QByteArray& idmp, const QByteArray& modl)
{
    TPubV2Model m;
    try {
        m.LoadIdentities(idmp);
        m.LoadObjects(modl);
    } catch (const EPubV2Format& e) {
        // A failed load must leave no objects behind, even when the fault lies in the second
        // record and the first one was sound.
        EXPECT_TRUE(m.FObjects.empty());
        return e.what();
    }
    return "";
}

} // namespace

// Only props and z are set on the raw object, so the type, flags and parent checked below come
// from the defaults of RawObject.
TEST(PubV2Model, ReadsTheFieldsInTheirByteOrder)
{
    RawObject o;
    // The bytes fe ff ff ff, read with the lowest byte first, give 0xFFFFFFFE, which is -2 as a
    // signed 32-bit number. Lengths are passed explicitly where the data holds a zero byte, since
    // QByteArray would otherwise stop at it.
    o.props = { { 1, 2, QByteArray("\xfe\xff\xff\xff", 4) }, { 10, 1, "Bild \xc3\xa9" }, { 12, 5, QByteArray("\0\1\2", 3) },
        { 23, 4, QByteArray(1, 1) } };
    o.z = 3;
    TPubV2Model m;
    m.LoadIdentities(Idmp(BaseIdentities()));
    m.LoadObjects(Modl({ o }));
    ASSERT_EQ(m.FIdentities.size(), 3u);
    EXPECT_EQ(m.FIdentities[0]->ID, QUuid::fromRfc4122(U(1)));
    EXPECT_EQ(m.FIdentities[2]->Kind, 3);
    ASSERT_EQ(m.FObjects.size(), 1u);
    const auto& obj = *m.FObjects[0];
    EXPECT_EQ(obj.ObjectType, PubV2ObjectIMG2);
    EXPECT_EQ(obj.Flags, 7);
    EXPECT_EQ(obj.ZOrder, 3);
    EXPECT_EQ(obj.ParentID, Q(1));
    EXPECT_EQ(obj.FindProperty(1)->AsInt32(), -2);
    EXPECT_EQ(obj.FindProperty(10)->AsString(), QString::fromUtf8("Bild \xc3\xa9"));
    EXPECT_EQ(obj.FindProperty(12)->AsBytes(), QByteArray("\0\1\2", 3));
    EXPECT_TRUE(obj.FindProperty(23)->AsBoolean());
    // An ID that the object does not hold yields a null pointer, not an exception, so callers must
    // test the result before reading a value.
    EXPECT_EQ(obj.FindProperty(99), nullptr);
}

TEST(PubV2Model, UuidsAreWrittenInRfc4122Order)
{
    TPubV2Model m;
    m.AddIdentity(1, QUuid("{00112233-4455-6677-8899-aabbccddeeff}"), "page:0");
    const QByteArray bytes = m.SaveIdentities();
    // The record starts after the 4-byte count, and kind and reserved fields take 4 more bytes, so
    // the UUID begins at offset 8. Its first group must appear as 00112233; a UUID copied from a
    // little-endian structure in memory would begin 33221100.
    EXPECT_EQ(bytes.mid(8, 16).toHex(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(bytes.mid(4, 4), QByteArray("\x01\0\0\0", 4)) << "kind, then reserved fields written 0";
}

// Each row pairs one damaged section with a sound counterpart, so the message it produces can be
// traced to a single rule.
TEST(PubV2Model, EveryRuleBrokenOnceFailsWithItsMessage)
{
    auto ids = BaseIdentities();
    // The change works on a copy of the base identities. Faults therefore do not add up from one
    // row to the next, and the base list stays valid for goodIds.
    auto withIds = [&](auto change) {
        auto v = ids;
        change(v);
        return Idmp(v);
    };
    // Starts from a default RawObject, which loads without error against the base identities, and
    // lets the row spoil one field. Where a row needs two objects, the other fields that must be
    // unique are changed as well, so that just the intended pair clashes.
    auto obj = [](auto change) {
        RawObject o;
        change(o);
        return o;
    };
    const QByteArray goodIds = Idmp(ids);
    const QByteArray noObjects = Modl({});
    // Builds a line of n objects in which the first hangs on page 0 and each later one on its
    // predecessor. With n = 3 the parents are U(1), U(100) and U(101). All may share the same Z
    // order because no two of them have the same parent.
    auto chain = [](int n) {
        std::vector<RawObject> v;
        for (int i = 0; i < n; ++i) {
            RawObject o;
            o.uuid = U(100 + i);
            o.parent = i == 0 ? U(1) : U(100 + i - 1);
            o.name = "C" + QByteArray::number(i);
            v.push_back(o);
        }
        return v;
    };
    struct Case {
        const char* what;
        QByteArray idmp, modl;
        // An empty text here means that some error is required but its wording is left open, as
        // for the locator that is not valid UTF-8.
        const char* message;
    };
    // Limits are tried one step beyond the last allowed value: 67108865 is 64 MiB plus one byte,
    // and chain(66) gives its last object 65 modern ancestors. The identity section cut to 26
    // bytes keeps the count (4), kind and reserved fields (4), the UUID (16) and just two bytes of
    // the locator field. Rows with a false count or length change the announced number while the
    // data stays as it was.
    const std::vector<Case> cases = {
        { "identity kind 0", withIds([](auto& v) { v[0].kind = 0; }), noObjects, "Unknown identity kind" },
        { "identity kind 4", withIds([](auto& v) { v[1].kind = 4; }), noObjects, "Unknown identity kind" },
        { "zero identity", withIds([](auto& v) { v[1].uuid = U(0); }), noObjects, "Zero identity UUID" },
        { "empty locator", withIds([](auto& v) { v[1].locator = ""; }), noObjects, "Empty identity locator" },
        { "same identity UUID", withIds([](auto& v) { v[2].uuid = U(1); }), noObjects, "Duplicate identity UUID" },
        { "locator in other case", withIds([](auto& v) { v.push_back({ 2, U(9), "PAGE:1" }); }), noObjects,
            "Duplicate identity locator" },
        { "zero type", goodIds, Modl({ obj([](auto& o) { o.type = QByteArray(4, 0); }) }), "Zero modern object type" },
        { "zero object UUID", goodIds, Modl({ obj([](auto& o) { o.uuid = U(0); }) }), "Zero modern object UUID" },
        { "zero parent", goodIds, Modl({ obj([](auto& o) { o.parent = U(0); }) }), "Zero parent UUID" },
        { "negative Z", goodIds, Modl({ obj([](auto& o) { o.z = -1; }) }), "Negative Z order" },
        { "empty name", goodIds, Modl({ obj([](auto& o) { o.name = ""; }) }), "Empty modern object name" },
        { "unknown parent", goodIds, Modl({ obj([](auto& o) { o.parent = U(77); }) }), "Missing modern object parent" },
        { "UUID of an identity", goodIds, Modl({ obj([](auto& o) { o.uuid = U(2); }) }),
            "Modern UUID duplicates an identity UUID" },
        { "same object UUID", goodIds, Modl({ obj([](auto&) {}), obj([](auto& o) { o.name = "B"; o.z = 1; }) }),
            "Duplicate modern object UUID" },
        { "same name in other case", goodIds,
            Modl({ obj([](auto&) {}), obj([](auto& o) { o.uuid = U(51); o.name = "IMG"; o.z = 1; }) }),
            "Duplicate modern object name" },
        { "same Z in a parent", goodIds, Modl({ obj([](auto&) {}), obj([](auto& o) { o.uuid = U(51); o.name = "B"; }) }),
            "Duplicate Z order within a parent" },
        { "name of a classic object", goodIds,
            Modl({ obj([&](auto& o) { o.name = ids[2].locator.toUpper(); }) }),
            "Modern object name duplicates a classic object" },
        { "own parent", goodIds, Modl({ obj([](auto& o) { o.parent = o.uuid; }) }), "Circular modern parent reference" },
        { "65 levels", goodIds, Modl(chain(66)), "Modern parent depth exceeds limit" },
        { "circle of two", goodIds,
            Modl({ obj([](auto& o) { o.parent = U(51); }), obj([](auto& o) { o.uuid = U(51); o.parent = U(50); o.name = "B"; }) }),
            "Circular modern parent reference" },
        // Parsing.
        { "identity count above the limit", Idmp({}, 1000001), noObjects,
            "Too many identity records" },
        { "identity cut short", Idmp(ids).left(26), noObjects, "Invalid identity map: Stream read error" },
        { "identity count that lies", Idmp(ids, 4), noObjects, "Invalid identity map: Stream read error" },
        { "locator longer than the rest", Idmp(ids).left(Idmp(ids).size() - 2), noObjects, "Truncated UTF-8 string" },
        { "locator not UTF-8", Idmp({ { 1, U(1), "page:\xff" } }), noObjects, "" },
        { "bytes after the identities", Idmp(ids, {}, "x"), noObjects, "Trailing identity data" },
        { "empty identity map", QByteArray(), noObjects, "Invalid identity map: Stream read error" },
        { "object count above the limit", goodIds, Modl({}, 1000001), "Too many modern objects" },
        { "object count that lies", goodIds, Modl({ RawObject {} }, 2), "Invalid modern model: Stream read error" },
        { "record above 64 MiB", goodIds, Modl({ obj([](auto& o) { o.length = 67108865; }) }),
            "Modern object payload exceeds limit" },
        { "record longer than the section", goodIds, Modl({ obj([](auto& o) { o.length = 1000; }) }),
            "Truncated modern object payload" },
        { "record shorter than its fields", goodIds, Modl({ obj([](auto& o) { o.length = 20; }) }),
            "Invalid modern model: Stream read error" },
        { "stray byte inside the record", goodIds, Modl({ obj([](auto& o) { o.trailing = "x"; }) }),
            "Trailing modern object data" },
        { "stray byte after the records", goodIds, Modl({ RawObject {} }, {}, "x"), "Trailing modern model data" },
        { "4097 properties", goodIds, Modl({ obj([](auto& o) { o.propCount = 4097; }) }),
            "Too many properties in modern object" },
        { "negative value length", goodIds, Modl({ obj([](auto& o) { o.props = { { 1, 2, {}, -1 } }; }) }),
            "Negative model data length" },
        { "value longer than the record", goodIds, Modl({ obj([](auto& o) { o.props = { { 1, 2, {}, 9 } }; }) }),
            "Truncated model data" },
        { "same property twice", goodIds, Modl({ obj([](auto& o) { o.props = { RawProp {}, RawProp {} }; }) }),
            "Duplicate property ID" },
    };
    // The row's label is printed with each failure, and EXPECT lets the remaining rows run after
    // one has failed.
    for (const auto& c : cases) {
        const std::string got = LoadError(c.idmp, c.modl);
        if (*c.message) {
            EXPECT_EQ(got, c.message) << c.what;
        } else {
            EXPECT_FALSE(got.empty()) << c.what;
        }
    }
}

TEST(PubV2Model, EdgesThatAreValid)
{
    EXPECT_EQ(LoadError(Idmp({}), Modl({})), "") << "empty sections";
    EXPECT_EQ(LoadError(Idmp({ { 1, U(1), "page:0" }, { 2, U(2), "PAGE:0" } }), Modl({})), "")
        << "different kinds may share a locator";
    // The same chain as in the test of broken rules, repeated here so that the two tests stand on
    // either side of the depth limit.
    auto chain = [](int n) {
        std::vector<RawObject> v;
        for (int i = 0; i < n; ++i) {
            RawObject o;
            o.uuid = U(100 + i);
            o.parent = i == 0 ? U(1) : U(100 + i - 1);
            o.name = "C" + QByteArray::number(i);
            v.push_back(o);
        }
        return v;
    };
    // The last of 65 objects has 64 modern objects above it and then the page, which is not
    // counted. One object more is refused as too deep.
    EXPECT_EQ(LoadError(Idmp(BaseIdentities()), Modl(chain(65))), "") << "64 modern parents";
    RawObject bad;
    // Both values contradict their types: three bytes for an Int32, and a Boolean whose single
    // byte is 2. QByteArray(1, 2) means one byte of value 2, not the two bytes 1 and 2. Loading
    // still succeeds, because a value is checked against its type when it is read through an
    // accessor.
    bad.props = { { 1, 2, "abc" }, { 2, 4, QByteArray(1, 2) } };
    TPubV2Model m;
    m.LoadIdentities(Idmp(BaseIdentities()));
    m.LoadObjects(Modl({ bad }));
    const auto& o = *m.FObjects[0];
    // Returns the message of the format error that f throws, or an empty text if it throws none,
    // so a missing error shows up as a mismatch.
    auto errorOf = [](auto f) -> std::string {
        try {
            f();
        } catch (const EPubV2Format& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(errorOf([&] { o.FindProperty(1)->AsInt32(); }), "Invalid Int32 property length");
    EXPECT_EQ(errorOf([&] { o.FindProperty(2)->AsBoolean(); }), "Invalid Boolean property");
    // Property 2 is a Boolean and property 1 an Int32, so these two calls fail on the type before
    // the stored bytes matter.
    EXPECT_EQ(errorOf([&] { o.FindProperty(2)->AsString(); }), "Property is not a UTF-8 string");
    EXPECT_EQ(errorOf([&] { o.FindProperty(1)->AsBytes(); }), "Property is not a byte array");
}

// Two checks complement each other: saving, loading and saving again must reproduce the bytes, and
// the writer's output must equal a layout put together by hand. The first alone would miss a
// mistake that reader and writer share.
TEST(PubV2Model, SavedSectionsReadBackAsTheyWere)
{
    struct Case {
        const char* what;
        std::function<void(TPubV2Model&)> build;
    };
    const std::vector<Case> cases = {
        { "empty", [](TPubV2Model&) {} },
        { "pages only", [](TPubV2Model& m) {
             m.AddIdentity(1, Q(1), "page:0");
             m.AddIdentity(2, Q(2), "page:1");
         } },
        { "image with every value type", [](TPubV2Model& m) {
             m.AddIdentity(2, Q(2), "page:1");
             auto& o = m.AddObject(PubV2ObjectIMG2, 5, "Bild", 2, Q(2), Q(60), 9);
             o.AddProperty(TPubV2Property::FromInt32(1, -7));
             o.AddProperty(TPubV2Property::FromString(10, QString::fromUtf8("f\xc3\xbcr.png")));
             // 70000 bytes do not fit a 16-bit length: cut to 16 bits it would read 4464, and the
             // section would no longer load as it was written.
             o.AddProperty(TPubV2Property::FromBytes(12, QByteArray(70000, 'x')));
             o.AddProperty(TPubV2Property::FromBoolean(23, false));
         } },
        { "object inside a modern object", [](TPubV2Model& m) {
             m.AddIdentity(2, Q(2), "page:1");
             m.AddObject(PubV2ObjectWEB2, 4, "Outer", 0, Q(2), Q(60));
             // The parent Q(60) is the UUID of the object added just before, not that of an
             // identity, so the lookup of parents has to cover the objects of the model too.
             m.AddObject(PubV2ObjectIMG2, 0, "Inner", 0, Q(60), Q(61));
         } },
    };
    for (const auto& c : cases) {
        TPubV2Model a;
        c.build(a);
        // Both sections are taken from the first model before the second one exists, so nothing
        // but these bytes links the two.
        const QByteArray idmp = a.SaveIdentities(), modl = a.SaveObjects();
        TPubV2Model b;
        b.LoadIdentities(idmp);
        b.LoadObjects(modl);
        EXPECT_EQ(b.SaveIdentities(), idmp) << c.what;
        EXPECT_EQ(b.SaveObjects(), modl) << c.what;
        // Stops the test on a different count, because the loop below indexes both lists by the
        // size of the first.
        ASSERT_EQ(b.FObjects.size(), a.FObjects.size()) << c.what;
        for (size_t i = 0; i < a.FObjects.size(); ++i) {
            EXPECT_EQ(b.FObjects[i]->InternalName, a.FObjects[i]->InternalName);
            EXPECT_EQ(b.FObjects[i]->Flags, a.FObjects[i]->Flags);
            EXPECT_EQ(b.FObjects[i]->FProperties.size(), a.FObjects[i]->FProperties.size());
        }
    }
    // The writer's bytes are those of the hand-made layout.
    TPubV2Model m;
    for (const auto& i : BaseIdentities())
        m.AddIdentity(i.kind, QUuid::fromRfc4122(i.uuid), QString::fromUtf8(i.locator));
    // The arguments have to give the same values as a default RawObject, since the saved bytes are
    // compared with one at the end. The last argument is the flags value 7, the one before it the
    // object's own UUID, and Q(1) is its parent.
    auto& o = m.AddObject(PubV2ObjectIMG2, 1, "Img", 0, Q(1), Q(50), 7);
    o.AddProperty(TPubV2Property::FromInt32(1, 10));
    QByteArray expectedIds;
    Put<quint32>(expectedIds, 3);
    for (const auto& i : BaseIdentities()) {
        // One byte for the kind is followed by a reserved byte and a reserved 16-bit number, both
        // 0. That brings the UUID to the fifth byte of the record.
        Put<quint8>(expectedIds, i.kind);
        Put<quint8>(expectedIds, 0);
        Put<quint16>(expectedIds, 0);
        expectedIds.append(i.uuid);
        PutString(expectedIds, i.locator);
    }
    EXPECT_EQ(m.SaveIdentities(), expectedIds);
    RawObject raw;
    // A default RawProp stands for the Int32 property with ID 1 and value 10 that was added to the
    // model above.
    raw.props = { RawProp {} };
    EXPECT_EQ(m.SaveObjects(), Modl({ raw }));
}

TEST(PubV2Model, TheWriterRefusesWhatTheReaderWouldRefuse)
{
    TPubV2Model m;
    m.AddIdentity(2, Q(2), "page:1");
    // No identity or object carries Q(9). Adding such an object is accepted, as its parent could
    // still be added afterwards; the check comes when the objects are saved.
    m.AddObject(PubV2ObjectIMG2, 0, "A", 0, Q(9), Q(60));
    EXPECT_THROW(m.SaveObjects(), EPubV2Format);
    TPubV2ModernObject o;
    EXPECT_THROW(o.AddProperty(nullptr), EPubV2Format);
    // Fills the object exactly to the limit, each property with its own ID, and none of these
    // calls may throw.
    for (quint32 i = 0; i < PubV2MaxObjectProperties; ++i)
        o.AddProperty(TPubV2Property::FromBoolean(i, true));
    // ID 5000 is not among those used by the loop while the limit is no higher than 5000, so the
    // refusal comes from the count and not from a duplicate ID.
    EXPECT_THROW(o.AddProperty(TPubV2Property::FromBoolean(5000, true)), EPubV2Format);
    EXPECT_THROW(TPubV2Property::FromBytes(1, QByteArray(PubV2MaxObjectPayload + 1, 0)), EPubV2Format);
    // The letter a takes one byte in UTF-8, so the number of characters equals the number of bytes
    // and the text is exactly one byte too long.
    EXPECT_THROW(TPubV2Property::FromString(1, QString(PubV2MaxStringBytes + 1, u'a')), EPubV2Format);
}
