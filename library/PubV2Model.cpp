/*
 * Turns the payloads of the identity map and the object list into records in memory and back, and
 * checks the rules that tie both lists together. Loading runs from a byte stream through
 * little-endian readers into AddIdentity, AddObject and AddProperty; saving reverses that with the
 * append helpers. Identities have to be loaded before objects, because LoadObjects ends in
 * Validate, which looks for parents in both lists. LoadIdentities does not validate, so bad
 * records in it surface with LoadObjects or a save. Records sit behind unique_ptr, so references
 * from the Add methods survive growth of the vectors.
 */
#include "library/PubV2Model.h"

#include "base/Global.h"
#include "base/VelUnicodeText.h"

#include <QBuffer>
#include <QHash>
#include <QSet>
#include <QtEndian>

#include <limits>
#include <optional>

namespace {

// A short read is the stream's failure, which the loaders wrap with their prefix.
void ReadExactly(QIODevice& Stream, char* Buffer, qint64 Count)
{
    // A device may deliver fewer bytes than asked, hence the loop. Zero counts as failure like a
    // negative result, otherwise an exhausted stream would keep it running forever.
    qint64 done = 0;
    while (done < Count) {
        const qint64 n = Stream.read(Buffer + done, Count - done);
        if (n <= 0)
            throw std::runtime_error("Stream read error");
        done += n;
    }
}

// The result does not depend on the host's byte order: 02 01 00 00 read as quint32 gives 258.
// Callers that drop the result still move the stream on by sizeof(T).
template <typename T>
T ReadLE(QIODevice& Stream)
{
    char bytes[sizeof(T)];
    ReadExactly(Stream, bytes, sizeof(T));
    return qFromLittleEndian<T>(bytes);
}

QUuid ReadUuid(QIODevice& Stream)
{
    char bytes[16];
    ReadExactly(Stream, bytes, 16);
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

template <typename T>
void AppendLE(QByteArray& Out, T Value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(Value, bytes);
    Out.append(bytes, sizeof(T));
}

void AppendString(QByteArray& Out, const QString& Text)
{
    QBuffer buffer(&Out);
    // Append puts the write position at the end; with WriteOnly alone the writing would start at
    // 0, over what Out already holds.
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    WriteUtf8String(buffer, Text);
}

// A read-only stream over bytes the caller keeps alive.
struct TByteStream {
    // Nothing is copied, and Buffer points at the member Data, which is declared first so that it
    // is destroyed last. The array passed in may be a temporary, as in LoadObjects, while the
    // memory it refers to stays.
    explicit TByteStream(const QByteArray& Bytes) : Data(QByteArray::fromRawData(Bytes.constData(), Bytes.size()))
    {
        Buffer.setBuffer(&Data);
        Buffer.open(QIODevice::ReadOnly);
    }
    QByteArray Data;
    QBuffer Buffer;
};

// Runs a parse; EPubV2Format passes unchanged, any other failure gets the section's prefix.
template <typename F>
void ParseSection(const char* Prefix, F&& Parse)
{
    // The EPubV2Format clause has to come first: the class derives from std::exception, so the
    // general clause would otherwise prefix its fixed message. A payload of 3 bytes, too short for
    // the count, ends as "Invalid identity map: Stream read error".
    try {
        Parse();
    } catch (const EPubV2Format&) {
        throw;
    } catch (const std::exception& e) {
        throw EPubV2Format(std::string(Prefix) + e.what());
    }
}

QString FoldAscii(const QString& Text)
{
    return UpperCaseAscii(Text);
}

// For each entry, the index of the next later entry with the same key (or none); lets the
// pairwise rules report the same first breach as comparing every pair, in linear time.
template <typename Key>
std::vector<std::optional<size_t>> NextSame(const std::vector<std::optional<Key>>& Keys)
{
    std::vector<std::optional<size_t>> next(Keys.size());
    QHash<Key, size_t> seen;
    // Going backwards, seen holds the nearest later index of a key when entry i is looked up. Keys
    // A, B, A give 2 for entry 0 and nothing for the others; A, A, A give 1, 2 and nothing. The
    // decrement inside the condition lets the unsigned index stop after 0.
    for (size_t i = Keys.size(); i-- > 0;) {
        if (!Keys[i])
            continue;
        const auto it = seen.constFind(*Keys[i]);
        if (it != seen.constEnd())
            next[i] = *it;
        seen.insert(*Keys[i], i);
    }
    return next;
}

// Empty candidates are skipped, and the result is empty when all are. Candidates may tie, so
// Validate compares the result with them in a set order to pick the message.
std::optional<size_t> Earliest(std::initializer_list<std::optional<size_t>> Candidates)
{
    std::optional<size_t> best;
    for (const auto& c : Candidates)
        if (c && (!best || *c < *best))
            best = c;
    return best;
}

} // namespace

// --- properties ---

std::unique_ptr<TPubV2Property> TPubV2Property::FromString(quint32 ID, const QString& Value)
{
    auto p = std::make_unique<TPubV2Property>();
    p->PropertyID = ID;
    p->ValueType = PubV2ValueString;
    // The 16 MiB limit counts UTF-8 bytes, not the QString's characters, so it is tested on the
    // converted data.
    p->Data = StringToUtf8Limited(Value, std::numeric_limits<int32_t>::max());
    if (p->Data.size() > PubV2MaxStringBytes)
        throw EPubV2Format("Property string exceeds limit");
    return p;
}

std::unique_ptr<TPubV2Property> TPubV2Property::FromInt32(quint32 ID, qint32 Value)
{
    auto p = std::make_unique<TPubV2Property>();
    p->PropertyID = ID;
    p->ValueType = PubV2ValueInt32;
    AppendLE<qint32>(p->Data, Value);
    return p;
}

std::unique_ptr<TPubV2Property> TPubV2Property::FromBoolean(quint32 ID, bool Value)
{
    auto p = std::make_unique<TPubV2Property>();
    p->PropertyID = ID;
    p->ValueType = PubV2ValueBoolean;
    p->Data = QByteArray(1, Value ? 1 : 0);
    return p;
}

std::unique_ptr<TPubV2Property> TPubV2Property::FromBytes(quint32 ID, const QByteArray& Value)
{
    // A value that passes can still be refused by SaveObjects, whose 64 MiB limit covers the whole
    // record with header, name and other properties.
    if (Value.size() > PubV2MaxObjectPayload)
        throw EPubV2Format("Byte property exceeds object payload limit");
    auto p = std::make_unique<TPubV2Property>();
    p->PropertyID = ID;
    p->ValueType = PubV2ValueBytes;
    p->Data = Value;
    return p;
}

QString TPubV2Property::AsString() const
{
    if (ValueType != PubV2ValueString)
        throw EPubV2Format("Property is not a UTF-8 string");
    try {
        return Utf8ToStringLimited(Data, PubV2MaxStringBytes);
    } catch (const EVelUnicodeText& e) {
        throw EPubV2Format(e.what());
    }
}

qint32 TPubV2Property::AsInt32() const
{
    if (ValueType != PubV2ValueInt32)
        throw EPubV2Format("Property is not Int32");
    // LoadObjects stores type and length without matching them, so a value marked Int32 may carry
    // any number of bytes until it is tested here.
    if (Data.size() != 4)
        throw EPubV2Format("Invalid Int32 property length");
    return qFromLittleEndian<qint32>(Data.constData());
}

bool TPubV2Property::AsBoolean() const
{
    if (ValueType != PubV2ValueBoolean)
        throw EPubV2Format("Property is not Boolean");
    if (Data.size() != 1 || quint8(Data[0]) > 1)
        throw EPubV2Format("Invalid Boolean property");
    return Data[0] == 1;
}

QByteArray TPubV2Property::AsBytes() const
{
    if (ValueType != PubV2ValueBytes)
        throw EPubV2Format("Property is not a byte array");
    return Data;
}

// --- objects ---

void TPubV2ModernObject::AddProperty(std::unique_ptr<TPubV2Property> Property)
{
    // The property belongs to this method from the call on, so a refused one is destroyed when the
    // exception leaves.
    if (!Property)
        throw EPubV2Format("Cannot add a nil property");
    if (FProperties.size() >= PubV2MaxObjectProperties)
        throw EPubV2Format("Too many properties in modern object");
    if (FindProperty(Property->PropertyID))
        throw EPubV2Format("Duplicate property ID");
    FProperties.push_back(std::move(Property));
}

const TPubV2Property* TPubV2ModernObject::FindProperty(quint32 ID) const
{
    for (const auto& p : FProperties)
        if (p->PropertyID == ID)
            return p.get();
    return nullptr;
}

// --- the model ---

TPubV2Identity& TPubV2Model::AddIdentity(quint8 Kind, const QUuid& ID, const QString& Locator)
{
    // Just the count is tested here; zero UUIDs, unknown kinds and duplicates wait for Validate,
    // which sees the whole list.
    if (FIdentities.size() >= PubV2MaxModelRecords)
        throw EPubV2Format("Too many identity records");
    FIdentities.push_back(std::make_unique<TPubV2Identity>(TPubV2Identity { Kind, ID, Locator }));
    return *FIdentities.back();
}

// ParentID comes before ID and both are QUuid, so swapped arguments would compile. The caller may
// go on filling the returned object, as LoadObjects does with its properties.
TPubV2ModernObject& TPubV2Model::AddObject(quint32 Type, quint16 Version, const QString& Name, qint32 ZOrder,
    const QUuid& ParentID, const QUuid& ID, quint16 Flags)
{
    if (FObjects.size() >= PubV2MaxModelRecords)
        throw EPubV2Format("Too many modern objects");
    auto o = std::make_unique<TPubV2ModernObject>();
    o->ObjectType = Type;
    o->ObjectVersion = Version;
    o->Flags = Flags;
    o->ID = ID;
    o->ParentID = ParentID;
    o->ZOrder = ZOrder;
    o->InternalName = Name;
    FObjects.push_back(std::move(o));
    return *FObjects.back();
}

const TPubV2ModernObject* TPubV2Model::FindModernObjectByID(const QUuid& ID) const
{
    for (const auto& o : FObjects)
        if (o->ID == ID)
            return o.get();
    return nullptr;
}

const TPubV2Identity* TPubV2Model::FindIdentityByID(const QUuid& ID) const
{
    for (const auto& i : FIdentities)
        if (i->ID == ID)
            return i.get();
    return nullptr;
}

bool TPubV2Model::IsKnownModernParent(const QUuid& ID) const
{
    return FindModernObjectByID(ID) || FindIdentityByID(ID);
}

void TPubV2Model::LoadIdentities(const QByteArray& Bytes)
{
    FIdentities.clear();
    try {
        ParseSection("Invalid identity map: ", [&] {
            TByteStream in(Bytes);
            const quint32 count = ReadLE<quint32>(in.Buffer);
            if (count > PubV2MaxModelRecords)
                throw EPubV2Format("Too many identity records");
            for (quint32 i = 0; i < count; ++i) {
                const quint8 kind = ReadLE<quint8>(in.Buffer);
                // These three bytes are skipped unchecked, and SaveIdentities writes them as zero.
                ReadLE<quint8>(in.Buffer);
                ReadLE<quint16>(in.Buffer);
                const QUuid id = ReadUuid(in.Buffer);
                const QString locator = ReadUtf8String(in.Buffer);
                AddIdentity(kind, id, locator);
            }
            if (in.Buffer.bytesAvailable() > 0)
                throw EPubV2Format("Trailing identity data");
        });
    } catch (...) {
        FIdentities.clear();
        throw;
    }
}

void TPubV2Model::LoadObjects(const QByteArray& Bytes)
{
    FObjects.clear();
    try {
        ParseSection("Invalid modern model: ", [&] {
            TByteStream in(Bytes);
            const quint32 count = ReadLE<quint32>(in.Buffer);
            if (count > PubV2MaxModelRecords)
                throw EPubV2Format("Too many modern objects");
            for (quint32 i = 0; i < count; ++i) {
                const quint64 length = ReadLE<quint64>(in.Buffer);
                // Both tests use the unsigned 64-bit length. One that passes is at most 64 MiB and
                // lies within the data left, so the casts and the sum start + length below cannot
                // overflow.
                if (length > quint64(PubV2MaxObjectPayload))
                    throw EPubV2Format("Modern object payload exceeds limit");
                if (length > quint64(in.Buffer.bytesAvailable()))
                    throw EPubV2Format("Truncated modern object payload");
                const qint64 start = in.Buffer.pos();
                // The outer stream moves to the next record first, and this record gets a stream
                // of its own over the same memory, so no field can read on into its neighbour. An
                // object named "A" without properties takes exactly 53 bytes; a length of 54
                // raises the trailing data error.
                in.Buffer.seek(start + qint64(length));
                TByteStream rec(QByteArray::fromRawData(in.Data.constData() + start, qsizetype(length)));
                QIODevice& r = rec.Buffer;
                const quint32 type = ReadLE<quint32>(r);
                const quint16 version = ReadLE<quint16>(r);
                const quint16 flags = ReadLE<quint16>(r);
                const QUuid id = ReadUuid(r);
                const QUuid parent = ReadUuid(r);
                const qint32 z = ReadLE<qint32>(r);
                const QString name = ReadUtf8String(r);
                const quint32 props = ReadLE<quint32>(r);
                if (props > PubV2MaxObjectProperties)
                    throw EPubV2Format("Too many properties in modern object");
                // The object enters the list before its properties are read; if one of them fails,
                // the outer catch removes the half-filled object with the rest.
                TPubV2ModernObject& obj = AddObject(type, version, name, z, parent, id, flags);
                for (quint32 k = 0; k < props; ++k) {
                    auto p = std::make_unique<TPubV2Property>();
                    p->PropertyID = ReadLE<quint32>(r);
                    p->ValueType = ReadLE<quint8>(r);
                    p->Flags = ReadLE<quint8>(r);
                    ReadLE<quint16>(r);
                    const qint32 size = ReadLE<qint32>(r);
                    if (size < 0)
                        throw EPubV2Format("Negative model data length");
                    // Measured against this record, not the whole payload, so the read below
                    // returns exactly size bytes, in an array that does not depend on Bytes.
                    if (size > r.bytesAvailable())
                        throw EPubV2Format("Truncated model data");
                    p->Data = r.read(size);
                    obj.AddProperty(std::move(p));
                }
                if (r.bytesAvailable() > 0)
                    throw EPubV2Format("Trailing modern object data");
            }
            if (in.Buffer.bytesAvailable() > 0)
                throw EPubV2Format("Trailing modern model data");
            // Needs the identities in place: without them an object placed on a page would raise
            // "Missing modern object parent".
            Validate();
        });
    } catch (...) {
        FObjects.clear();
        throw;
    }
}

QByteArray TPubV2Model::SaveIdentities() const
{
    // Checks the objects too, so a faulty object also stops the identity map from being written.
    Validate();
    QByteArray out;
    AppendLE<quint32>(out, quint32(FIdentities.size()));
    for (const auto& i : FIdentities) {
        AppendLE<quint8>(out, i->Kind);
        AppendLE<quint8>(out, 0);
        AppendLE<quint16>(out, 0);
        out.append(i->ID.toRfc4122());
        AppendString(out, i->Locator);
    }
    return out;
}

QByteArray TPubV2Model::SaveObjects() const
{
    Validate();
    QByteArray out;
    AppendLE<quint32>(out, quint32(FObjects.size()));
    for (const auto& o : FObjects) {
        QByteArray rec;
        AppendLE<quint32>(rec, o->ObjectType);
        AppendLE<quint16>(rec, o->ObjectVersion);
        AppendLE<quint16>(rec, o->Flags);
        rec.append(o->ID.toRfc4122());
        rec.append(o->ParentID.toRfc4122());
        AppendLE<qint32>(rec, o->ZOrder);
        AppendString(rec, o->InternalName);
        AppendLE<quint32>(rec, quint32(o->FProperties.size()));
        for (const auto& p : o->FProperties) {
            AppendLE<quint32>(rec, p->PropertyID);
            AppendLE<quint8>(rec, p->ValueType);
            AppendLE<quint8>(rec, p->Flags);
            AppendLE<quint16>(rec, 0);
            // The narrowing cannot leave a wrong length in the output: data too large for 32 bits
            // also exceeds the record limit, and the test after the append raises.
            AppendLE<qint32>(rec, qint32(p->Data.size()));
            rec.append(p->Data);
            if (rec.size() > PubV2MaxObjectPayload)
                throw EPubV2Format("Modern object payload exceeds limit");
        }
        if (rec.size() > PubV2MaxObjectPayload)
            throw EPubV2Format("Modern object payload exceeds limit");
        AppendLE<quint64>(out, quint64(rec.size()));
        out.append(rec);
    }
    return out;
}

void TPubV2Model::Validate() const
{
    using Key = QString;
    // Tables are built first, then the entries are tested in list order, so the lowest faulty
    // index is reported and, within it, the first failing test. Reordering the tests changes which
    // message a faulty model gets.
    const size_t ni = FIdentities.size();
    std::vector<std::optional<QUuid>> idUuid(ni);
    std::vector<std::optional<Key>> idLocator(ni);
    QHash<QUuid, size_t> identityByUuid;
    for (size_t i = 0; i < ni; ++i) {
        idUuid[i] = FIdentities[i]->ID;
        // The kind is part of the key, as in 2|PAGE:1, so a page and a classic object may share a
        // locator while two pages may not.
        idLocator[i] = QString::number(FIdentities[i]->Kind) + u'|' + FoldAscii(FIdentities[i]->Locator);
        identityByUuid.insert(FIdentities[i]->ID, i);
    }
    const auto nextUuid = NextSame(idUuid);
    const auto nextLocator = NextSame(idLocator);
    for (size_t i = 0; i < ni; ++i) {
        const TPubV2Identity& id = *FIdentities[i];
        if (id.Kind < 1 || id.Kind > 3)
            throw EPubV2Format("Unknown identity kind");
        if (id.ID.isNull())
            throw EPubV2Format("Zero identity UUID");
        if (id.Locator.isEmpty())
            throw EPubV2Format("Empty identity locator");
        // If the UUID recurs at entry 5 and the locator at entry 3, the locator is reported; if
        // both recur at the same entry, the UUID is.
        if (const auto j = Earliest({ nextUuid[i], nextLocator[i] }))
            throw EPubV2Format(nextUuid[i] == j ? "Duplicate identity UUID" : "Duplicate identity locator");
    }

    QSet<Key> classicLocators;
    for (const auto& id : FIdentities)
        if (id->Kind == PubV2IdentityClassicObject)
            classicLocators.insert(FoldAscii(id->Locator));

    const size_t no = FObjects.size();
    std::vector<std::optional<QUuid>> objUuid(no);
    std::vector<std::optional<Key>> objName(no), objZ(no);
    QHash<QUuid, size_t> objectByUuid;
    for (size_t i = 0; i < no; ++i) {
        const TPubV2ModernObject& o = *FObjects[i];
        objUuid[i] = o.ID;
        objName[i] = FoldAscii(o.InternalName);
        // The parent is part of the key because stacking orders have to differ among siblings, not
        // across the model.
        objZ[i] = o.ParentID.toString() + u'|' + QString::number(o.ZOrder);
        // Keeps the first index, which the parent walk below uses; identityByUuid may overwrite,
        // since it is asked just whether a UUID exists.
        if (!objectByUuid.contains(o.ID))
            objectByUuid.insert(o.ID, i);
    }
    const auto nextObjUuid = NextSame(objUuid);
    const auto nextName = NextSame(objName);
    const auto nextZ = NextSame(objZ);
    for (size_t i = 0; i < no; ++i) {
        const TPubV2ModernObject& o = *FObjects[i];
        if (o.ObjectType == 0)
            throw EPubV2Format("Zero modern object type");
        if (o.ID.isNull())
            throw EPubV2Format("Zero modern object UUID");
        if (o.ParentID.isNull())
            throw EPubV2Format("Zero parent UUID");
        if (o.ZOrder < 0)
            throw EPubV2Format("Negative Z order");
        if (o.InternalName.isEmpty())
            throw EPubV2Format("Empty modern object name");
        if (!objectByUuid.contains(o.ParentID) && !identityByUuid.contains(o.ParentID))
            throw EPubV2Format("Missing modern object parent");
        if (identityByUuid.contains(o.ID))
            throw EPubV2Format("Modern UUID duplicates an identity UUID");
        if (const auto j = Earliest({ nextObjUuid[i], nextName[i], nextZ[i] })) {
            if (nextObjUuid[i] == j)
                throw EPubV2Format("Duplicate modern object UUID");
            if (nextName[i] == j)
                throw EPubV2Format("Duplicate modern object name");
            throw EPubV2Format("Duplicate Z order within a parent");
        }
        if (classicLocators.contains(FoldAscii(o.InternalName)))
            throw EPubV2Format("Modern object name duplicates a classic object");
        // A parent UUID names the first object that bears it, as a lookup finds it.
        QUuid parent = o.ParentID;
        // Climbs the modern ancestors until a parent is no modern object. An object that is its
        // own parent is found in the first step. Up to 64 ancestors pass and the 65th raises; the
        // limit also ends a walk caught in a loop without o, as when A lies under B while B and C
        // are each other's parent.
        int depth = 0;
        for (auto it = objectByUuid.constFind(parent); it != objectByUuid.constEnd();
             it = objectByUuid.constFind(parent)) {
            if (++depth > 64)
                throw EPubV2Format("Modern parent depth exceeds limit");
            const TPubV2ModernObject& up = *FObjects[*it];
            if (up.ID == o.ID)
                throw EPubV2Format("Circular modern parent reference");
            parent = up.ParentID;
        }
    }
}
