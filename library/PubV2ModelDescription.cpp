/*
 * Builds a TPubV2Model from a JSON description of its objects and the legacy text that names the
 * pages they are placed on. ModelFromDescription parses the JSON, turns the pages into identities,
 * then takes the objects in list order: place, version and stacking order first, properties last
 * through AddProperties and MakeProperty. UUIDs are derived from text, so the same input gives the
 * same ones again. Faults found here raise std::runtime_error through Fail, while breaches found
 * by the model raise EPubV2Format.
 */
#include "library/PubV2ModelDescription.h"

#include "base/Global.h"
#include "base/VelUnicodeText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <limits>
#include <map>
#include <stdexcept>

namespace {

// ID and ValueType end up in the model; Name serves to match the description's keys.
struct TNamedProperty {
    const char* Name;
    quint32 ID;
    quint8 ValueType;
};

constexpr quint8 S = PubV2ValueString, I = PubV2ValueInt32, B = PubV2ValueBoolean, Y = PubV2ValueBytes;

// The numbers hold for this type alone: 10 is InitialURL here and SourceName below, Align is 43
// here and 45 below.
const TNamedProperty Web2Properties[] = { { "Left", 1, I }, { "Top", 2, I }, { "Width", 3, I }, { "Height", 4, I },
    { "InitialURL", 10, S }, { "URLVariable", 11, S }, { "TitleVariable", 12, S }, { "AllowContextMenu", 20, B },
    { "AllowDevTools", 21, B }, { "AllowJavaScript", 22, B }, { "AllowWebMessages", 23, B },
    { "AllowedMessageOrigins", 24, S }, { "MessageVariable", 25, S }, { "MessageOriginVariable", 26, S },
    { "MessageTypeVariable", 27, S }, { "SilentMode", 28, B }, { "HideScrollBars", 29, B },
    { "BeforeNavigateAction", 30, S }, { "NavigationCompletedAction", 31, S }, { "NavigationErrorAction", 32, S },
    { "TitleChangedAction", 33, S }, { "MessageReceivedAction", 34, S }, { "TrapPopupWindows", 35, B },
    { "ShowToolBar", 36, B }, { "ShowStatusBar", 37, B }, { "UserDataFolder", 38, S }, { "VisibleState", 40, B },
    { "EnabledState", 41, B }, { "Container", 42, S }, { "Align", 43, I }, { "SnapPosition", 44, I } };

const TNamedProperty Img2Properties[] = { { "Left", 1, I }, { "Top", 2, I }, { "Width", 3, I }, { "Height", 4, I },
    { "SourceName", 10, S }, { "ImageFormat", 11, S }, { "ImageData", 12, Y }, { "Reference", 13, S },
    { "Layout", 20, I }, { "Opacity", 21, I }, { "ScalePercent", 22, I }, { "Centered", 23, B },
    { "ClickAction", 30, S }, { "RightClickAction", 31, S }, { "MouseEnterAction", 32, S },
    { "MouseExitAction", 33, S }, { "Hint", 34, S }, { "VisibleState", 40, B }, { "EnabledState", 41, B },
    { "Container", 42, S }, { "SnapPosition", 44, I }, { "Align", 45, I }, { "LineColor", 46, I },
    { "LineWidth", 47, I }, { "LineStyle", 48, I } };

// NewestVersion applies when the description gives no version. End is one past the last entry of
// the table.
struct TKnownType {
    quint32 Type;
    quint16 NewestVersion;
    const TNamedProperty* Begin;
    const TNamedProperty* End;
};

const TKnownType KnownTypes[] = { { PubV2ObjectWEB2, 4, std::begin(Web2Properties), std::end(Web2Properties) },
    { PubV2ObjectIMG2, 5, std::begin(Img2Properties), std::end(Img2Properties) } };

// Fixed, so that the derived UUIDs stay the same from one packing to the next.
const QUuid DescriptionNamespace(QStringLiteral("{6f1d2b4e-93a7-4c58-b0e2-7d4a91c35f08}"));

// The noreturn mark lets MakeProperty end in this call without returning a value.
[[noreturn]] void Fail(const QString& Message)
{
    throw std::runtime_error(Message.toStdString());
}

// The names of the text's NEWPAGE records in order: page 1 is the first.
QStringList PageNames(const QByteArray& LegacyText)
{
    QStringList names;
    int32_t codePage = 0;
    for (QByteArray line : LegacyText.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = DecodeLegacyLine(line, codePage);
        // The first equals sign ends the key, so a page name may contain further ones.
        const qsizetype equals = text.indexOf(u'=');
        if (equals < 0 || !TextEqualsNoCaseAscii(text.left(equals).trimmed(), QStringLiteral("NEWPAGE")))
            continue;
        const QString name = DecodeKRU8Value(text.mid(equals + 1));
        if (!name.isEmpty()) // an empty value is no record
            names.append(name);
    }
    return names;
}

// A string is looked up as a name even if it consists of digits, and the first match wins; a
// number is the index itself. Names count from 1 because 0 is the master page, so three pages
// allow 0 to 3. A missing "page" fails.
int PageIndex(const QJsonValue& Page, const QStringList& Names, const QString& Where)
{
    if (Page.isString()) {
        for (qsizetype i = 0; i < Names.size(); ++i)
            if (TextEqualsNoCase(Names[i], Page.toString()))
                return int(i + 1);
        Fail(QStringLiteral("%1: the publication has no page \"%2\"").arg(Where, Page.toString()));
    }
    const double index = Page.toDouble(-1);
    if (!Page.isDouble() || index != int(index) || index < 0 || index > Names.size())
        Fail(QStringLiteral("%1: \"page\" is a page's name or its index from 0 to %2").arg(Where).arg(Names.size()));
    return int(index);
}

// JSON has a single number type, so a whole value is recognised by a round trip through qint64:
// 3.0 passes, 3.5 does not.
bool IsInt32(const QJsonValue& V)
{
    const double d = V.toDouble();
    return V.isDouble() && d == double(qint64(d)) && d >= std::numeric_limits<qint32>::min()
        && d <= std::numeric_limits<qint32>::max();
}

std::unique_ptr<TPubV2Property> MakeProperty(quint32 ID, quint8 Type, const QJsonValue& Value, const QString& FileFolder,
    const QString& Where)
{
    switch (Type) {
    case PubV2ValueString:
        if (Value.isString())
            return TPubV2Property::FromString(ID, Value.toString());
        break;
    case PubV2ValueInt32:
        if (IsInt32(Value))
            return TPubV2Property::FromInt32(ID, qint32(Value.toDouble()));
        break;
    case PubV2ValueBoolean:
        if (Value.isBool())
            return TPubV2Property::FromBoolean(ID, Value.toBool());
        break;
    case PubV2ValueBytes:
        if (const QJsonValue file = Value.toObject().value(QLatin1String("file")); file.isString()) {
            // A relative path starts at FileFolder; an absolute one is taken as it is.
            QFile f(QDir(FileFolder).filePath(file.toString()));
            if (!f.open(QIODevice::ReadOnly))
                Fail(QStringLiteral("%1: cannot read \"%2\": %3").arg(Where, f.fileName(), f.errorString()));
            // One byte beyond the limit is enough for the property to refuse it (a device never ends).
            return TPubV2Property::FromBytes(ID, f.read(PubV2MaxObjectPayload + 1));
        }
        break;
    }
    // Reached by a value that does not fit its type. The list is indexed by value type, and the
    // blanks fill 0 and 3, which no property uses.
    static const char* const Expected[] = { "", "a text", "an integer", "", "true or false", "{\"file\": PATH}" };
    Fail(QStringLiteral("%1 is %2").arg(Where, QLatin1String(Expected[Type])));
}

// The value type a JSON value has when the property is given by its number.
quint8 TypeOfValue(const QJsonValue& Value)
{
    // Null, lists and fractions also come out as Int32, and MakeProperty then refuses them as not
    // being "an integer".
    if (Value.isString())
        return PubV2ValueString;
    if (Value.isBool())
        return PubV2ValueBoolean;
    return Value.isObject() ? PubV2ValueBytes : PubV2ValueInt32;
}

// A numeric key is the property ID itself, and its type follows from the JSON value even if the
// table lists that ID. Names need a known type and ignore ASCII case.
void AddProperties(TPubV2ModernObject& Object, const QJsonObject& Properties, const TKnownType* Known,
    const QString& FileFolder, const QString& Where)
{
    for (auto it = Properties.begin(); it != Properties.end(); ++it) {
        const QString where = QStringLiteral("%1, property \"%2\"").arg(Where, it.key());
        bool isNumber = false;
        const uint number = it.key().toUInt(&isNumber);
        const TNamedProperty* named = nullptr;
        if (!isNumber && Known)
            for (const TNamedProperty* p = Known->Begin; p != Known->End && !named; ++p)
                if (TextEqualsNoCaseAscii(QLatin1String(p->Name), it.key()))
                    named = p;
        if (!isNumber && !named)
            Fail(QStringLiteral("%1: no such property of this type (give its number instead)").arg(where));
        const quint32 id = named ? named->ID : number;
        const quint8 type = named ? named->ValueType : TypeOfValue(it.value());
        // A name and a number can mean the same property: "InitialURL" and "10" are both ID 10 in
        // a WEB2 object. AddProperty would refuse the second too, but without saying where.
        if (Object.FindProperty(id))
            Fail(QStringLiteral("%1: property %2 is given twice").arg(where).arg(id));
        Object.AddProperty(MakeProperty(id, type, it.value(), FileFolder, where));
    }
}

// A version 5 UUID is a hash of namespace and name, so callers keep pages and objects apart by the
// prefixes "page:" and "object:".
QUuid DerivedUuid(const QString& Name)
{
    return QUuid::createUuidV5(DescriptionNamespace, Name);
}

} // namespace

TPubV2Model ModelFromDescription(const QByteArray& Description, const QByteArray& LegacyText,
    const QString& FileFolder)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Description, &error);
    if (error.error != QJsonParseError::NoError)
        Fail(QStringLiteral("the model is no JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    const QJsonValue objects = document.object().value(QLatin1String("objects"));
    if (!document.isObject() || !objects.isArray())
        Fail(QStringLiteral("the model is an object whose \"objects\" is a list"));

    TPubV2Model model;
    const QStringList pageNames = PageNames(LegacyText);
    std::vector<QUuid> pages;
    // Runs one past the names because index 0 is the master page, so pages has the indices
    // PageIndex returns. Two names give page:0, page:1 and page:2. The UUID follows the position,
    // so inserting a page shifts those of the pages after it.
    for (qsizetype i = 0; i <= pageNames.size(); ++i) {
        const QString locator = QStringLiteral("page:%1").arg(i);
        pages.push_back(DerivedUuid(locator));
        model.AddIdentity(i == 0 ? PubV2IdentityMasterPage : PubV2IdentityPage, pages.back(), locator);
    }
    std::map<QUuid, qint32> nextZ; // per parent, in description order
    const QJsonArray list = objects.toArray();
    for (qsizetype n = 0; n < list.size(); ++n) {
        const QJsonObject o = list[n].toObject();
        const QString name = o.value(QLatin1String("name")).toString();
        const QString where = QStringLiteral("object %1 (\"%2\")").arg(n + 1).arg(name);
        const QByteArray type = o.value(QLatin1String("type")).toString().toLatin1();
        if (!list[n].isObject() || type.size() != 4 || name.isEmpty())
            Fail(QStringLiteral("%1: an object has a \"type\" of four letters and a \"name\"").arg(where));
        const quint32 fourCC = PubV2SectionType({ type[0], type[1], type[2], type[3], 0 });
        // Stays null for an unlisted type, which is allowed: its version defaults to 0 and its
        // properties have to be given by number.
        const TKnownType* known = nullptr;
        for (const TKnownType& k : KnownTypes)
            if (k.Type == fourCC)
                known = &k;

        QUuid parent = pages[size_t(PageIndex(o.value(QLatin1String("page")), pageNames, where))];
        if (const QString path = o.value(QLatin1String("in")).toString(); !path.isEmpty()) {
            // The page's UUID is part of the locator, so the same path on two pages means two
            // holders.
            const QString locator = parent.toString(QUuid::WithBraces) + u'|' + path;
            const QUuid holder = DerivedUuid(locator);
            // Objects may share a holder, and a second identity with its UUID would fail in
            // Validate. So would "Box" and "BOX" on one page: their UUIDs differ, but the locators
            // count as duplicates.
            if (!model.FindIdentityByID(holder))
                model.AddIdentity(PubV2IdentityClassicObject, holder, locator);
            parent = holder;
        }
        const QJsonValue version = o.value(QLatin1String("version"));
        const QJsonValue z = o.value(QLatin1String("z"));
        if ((!version.isUndefined() && (!IsInt32(version) || version.toInt() < 0 || version.toInt() > 0xFFFF))
            || (!z.isUndefined() && (!IsInt32(z) || z.toInt() < 0)))
            Fail(QStringLiteral("%1: \"version\" and \"z\" are integers from 0 on").arg(where));
        // Without "z" an object goes above the earlier ones of its parent: none, none, 5, none
        // give 0, 1, 5, 6. The max keeps a low explicit value from pulling the counter back.
        const qint32 zOrder = z.isUndefined() ? nextZ[parent] : z.toInt();
        nextZ[parent] = std::max(nextZ[parent], zOrder + 1);
        // The UUID depends on the name alone, so two objects of one name fail in Validate even on
        // different pages.
        TPubV2ModernObject& object = model.AddObject(fourCC,
            quint16(version.toInt(known ? known->NewestVersion : 0)), name, zOrder, parent,
            DerivedUuid(QStringLiteral("object:") + name));
        const QJsonValue properties = o.value(QLatin1String("properties"));
        if (!properties.isUndefined() && !properties.isObject())
            Fail(QStringLiteral("%1: \"properties\" is an object of names and values").arg(where));
        AddProperties(object, properties.toObject(), known, FileFolder, where);
    }
    // Duplicate names and stacking orders are not tested while adding, so they raise here, before
    // the caller gets the model.
    model.Validate();
    return model;
}
