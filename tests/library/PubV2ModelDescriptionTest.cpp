// The modern-object model built from kvpack's JSON description: pages found by name or index,
// properties by name or number with their value types, the identities and UUIDs it derives,
// and a clear message for each fault of a description.

#include "library/PubV2ModelDescription.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Gives the page indexes the tests use: 0 is the master page, then One, Two and Web are 1 to 3.
// The second line shows that the key's case and the blanks around the equals sign don't matter;
// the empty NEWPAGE takes no index.
const QByteArray Text = "TITLE=x\r\nNEWPAGE=One\r\nnewpage = Two\r\nNEWPAGE=\r\nNEWPAGE=~KRU8:576562\r\n";

// Returns the message of whatever exception the build throws, or "" when it succeeds. The folder
// is empty, as no case here needs a file that exists.
std::string Error(const QByteArray& Description)
{
    try {
        ModelFromDescription(Description, Text, QString());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(PubV2ModelDescription, BuildsTheModelItsObjectsAndPagesName)
{
    testsupport::TempDir dir;
    // The description names this file without a folder; it is found through the folder passed as
    // the last argument.
    dir.write(QStringLiteral("pic.png"), "PNG bytes");
    // Mixes the ways of writing things: "web" and "allowwebmessages" show that the case of page
    // and property names is ignored. Properties 98 and 99 are given by number and take their type
    // from the JSON value.
    const TPubV2Model m = ModelFromDescription(R"({"objects": [
        {"type": "WEB2", "name": "Browser", "page": "web", "properties": {
            "Left": 5, "InitialURL": "web\\a.htm", "allowwebmessages": true, "99": "free", "98": 7}},
        {"type": "IMG2", "name": "Pic", "page": "Web", "in": "Group/Panel", "version": 3,
            "properties": {"ImageData": {"file": "pic.png"}, "LineColor": -1}},
        {"type": "IMG2", "name": "Pic2", "page": 0, "z": 4},
        {"type": "IMG2", "name": "Pic3", "page": "Web"}]})",
        Text, dir.path());

    // Every page has an identity: the master page, One, Two and Web (the empty NEWPAGE is none).
    ASSERT_EQ(m.FIdentities.size(), 5u);
    EXPECT_EQ(m.FIdentities[0]->Kind, PubV2IdentityMasterPage);
    EXPECT_EQ(m.FIdentities[3]->Locator, QStringLiteral("page:3"));
    const QUuid web = m.FIdentities[3]->ID;
    // The fifth identity comes from "in": the object there gets its own identity, located by its
    // page's UUID and its path.
    EXPECT_EQ(m.FIdentities[4]->Kind, PubV2IdentityClassicObject);
    EXPECT_EQ(m.FIdentities[4]->Locator, web.toString(QUuid::WithBraces) + QStringLiteral("|Group/Panel"));

    ASSERT_EQ(m.FObjects.size(), 4u);
    const TPubV2ModernObject& b = *m.FObjects[0];
    EXPECT_EQ(b.ObjectType, PubV2ObjectWEB2);
    EXPECT_EQ(b.ObjectVersion, 4); // the newest the player reads
    EXPECT_EQ(b.ParentID, web);
    EXPECT_EQ(b.ZOrder, 0);
    // "Left" is property 1, "InitialURL" 10 and "AllowWebMessages" 23; the model stores numbers,
    // not names.
    EXPECT_EQ(b.FindProperty(1)->AsInt32(), 5);
    EXPECT_EQ(b.FindProperty(10)->AsString(), QStringLiteral("web\\a.htm"));
    EXPECT_TRUE(b.FindProperty(23)->AsBoolean());
    EXPECT_EQ(b.FindProperty(99)->AsString(), QStringLiteral("free"));
    EXPECT_EQ(b.FindProperty(98)->AsInt32(), 7);

    const TPubV2ModernObject& pic = *m.FObjects[1];
    EXPECT_EQ(pic.ObjectVersion, 3);
    // An object with "in" has that classic object as its parent, not the page.
    EXPECT_EQ(pic.ParentID, m.FIdentities[4]->ID);
    // The property holds the file's content, not its path.
    EXPECT_EQ(pic.FindProperty(12)->AsBytes(), QByteArray("PNG bytes"));
    EXPECT_EQ(pic.FindProperty(46)->AsInt32(), -1);
    EXPECT_EQ(m.FObjects[2]->ParentID, m.FIdentities[0]->ID);
    EXPECT_EQ(m.FObjects[2]->ZOrder, 4);
    // Pic has the panel as its parent and doesn't count here, so the order goes from the browser's
    // 0 to 1.
    EXPECT_EQ(m.FObjects[3]->ZOrder, 1); // after the browser on the same page

    // The same description packs the same UUIDs.
    const TPubV2Model again = ModelFromDescription(R"({"objects": [{"type": "WEB2", "name": "Browser", "page": 3}]})",
        Text, QString());
    EXPECT_EQ(again.FIdentities[3]->ID, web);
    EXPECT_EQ(again.FObjects[0]->ID, b.ID);
}

TEST(PubV2ModelDescription, NamesTheFaultOfABadDescription)
{
    // Message is a part of the expected text, so a case can check the words that name the fault
    // and leave the rest open.
    struct Case {
        const char* Description;
        const char* Message;
    };
    // Page 4 is one past the last index, and a missing page gives the same message. 3000000000 is
    // beyond the 2147483647 a 32-bit integer holds. "Left" and "1" are the same property, hence
    // given twice. "A" and "a" clash although they are on different pages: names are unique in the
    // whole model, whatever their case, while a Z order need only be unique within its parent.
    for (const Case& c : {
             Case { "{\"objects\": [", "the model is no JSON" },
             Case { "[]", "\"objects\" is a list" },
             Case { R"({"objects": [{"type": "WEB", "name": "A", "page": 1}]})", "four letters" },
             Case { R"({"objects": [{"type": "WEB2", "page": 1}]})", "four letters and a \"name\"" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": "Three"}]})", "no page \"Three\"" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 4}]})", "index from 0 to 3" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A"}]})", "index from 0 to 3" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1, "z": -1}]})", "integers from 0 on" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1, "version": 1.5}]})", "integers" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1, "properties": []}]})",
                 "\"properties\" is an object" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1, "properties": {"Colour": 1}}]})",
                 "object 1 (\"A\"), property \"Colour\": no such property" },
             Case { R"({"objects": [{"type": "ZZZZ", "name": "A", "page": 1, "properties": {"Left": 1}}]})",
                 "no such property" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1, "properties": {"Left": "1"}}]})",
                 "property \"Left\" is an integer" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1, "properties": {"Left": 3000000000}}]})",
                 "is an integer" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1, "properties": {"SilentMode": 1}}]})",
                 "is true or false" },
             Case { R"({"objects": [{"type": "IMG2", "name": "A", "page": 1, "properties": {"ImageData": "x"}}]})",
                 "is {\"file\": PATH}" },
             Case { R"({"objects": [{"type": "IMG2", "name": "A", "page": 1, "properties": {"ImageData": {"file": "/no/such"}}}]})",
                 "cannot read \"/no/such\"" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1, "properties": {"Left": 1, "1": 2}}]})",
                 "property 1 is given twice" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1}, {"type": "IMG2", "name": "a", "page": 2}]})",
                 "Duplicate modern object name" },
             Case { R"({"objects": [{"type": "WEB2", "name": "A", "page": 1, "z": 2}, {"type": "IMG2", "name": "B", "page": 1, "z": 2}]})",
                 "Duplicate Z order within a parent" },
         }) {
        const std::string error = Error(c.Description);
        // A description that is accepted gives "", in which no message is found, so it fails as
        // well.
        EXPECT_NE(error.find(c.Message), std::string::npos) << c.Description << " gave: " << error;
    }
}
