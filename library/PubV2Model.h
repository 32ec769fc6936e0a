#pragma once
// The model of a publication's modern objects, carried in two sections of the KRPUB2
// container: the identity map (IDMP) gives pages and classic objects stable UUIDs, the object
// model (MODL) lists the modern objects with their type, version, parent, stacking order, name
// and typed properties. Both are parsed strictly and the whole model is then checked against a
// fixed list of rules; every breach is an EPubV2Format with a fixed English message. The save
// operations write exactly what the loaders take.

#include "library/PubV2Format.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr quint32 PubV2MaxModelRecords = 1000000;
inline constexpr quint32 PubV2MaxObjectProperties = 4096;
inline constexpr qint64 PubV2MaxObjectPayload = 67108864; // 64 MiB

inline constexpr quint8 PubV2IdentityMasterPage = 1;
inline constexpr quint8 PubV2IdentityPage = 2;
inline constexpr quint8 PubV2IdentityClassicObject = 3;

inline constexpr quint8 PubV2ValueString = 1;
inline constexpr quint8 PubV2ValueInt32 = 2;
inline constexpr quint8 PubV2ValueBoolean = 4;
inline constexpr quint8 PubV2ValueBytes = 5;

inline constexpr quint32 PubV2ObjectWEB2 = PubV2SectionType("WEB2");
inline constexpr quint32 PubV2ObjectIMG2 = PubV2SectionType("IMG2");

struct TPubV2Identity {
    quint8 Kind = 0;
    QUuid ID;
    QString Locator;
};

class TPubV2Property {
public:
    // "Property string exceeds limit" above 16 MiB of UTF-8.
    static std::unique_ptr<TPubV2Property> FromString(quint32 ID, const QString& Value);
    static std::unique_ptr<TPubV2Property> FromInt32(quint32 ID, qint32 Value);
    static std::unique_ptr<TPubV2Property> FromBoolean(quint32 ID, bool Value);
    // "Byte property exceeds object payload limit" above 64 MiB.
    static std::unique_ptr<TPubV2Property> FromBytes(quint32 ID, const QByteArray& Value);

    // Each raises when the value type or the data do not fit the accessor.
    QString AsString() const;
    qint32 AsInt32() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;

    quint32 PropertyID = 0;
    quint8 ValueType = 0;
    quint8 Flags = 0;
    QByteArray Data;
};

class TPubV2ModernObject {
public:
    // "Cannot add a nil property", "Too many properties in modern object", "Duplicate property ID".
    void AddProperty(std::unique_ptr<TPubV2Property> Property);
    const TPubV2Property* FindProperty(quint32 ID) const;

    std::vector<std::unique_ptr<TPubV2Property>> FProperties;
    quint32 ObjectType = 0;
    quint16 ObjectVersion = 0;
    quint16 Flags = 0;
    QUuid ID;
    QUuid ParentID;
    qint32 ZOrder = 0;
    QString InternalName;
};

class TPubV2Model {
public:
    // "Too many identity records" when 1,000,000 exist.
    TPubV2Identity& AddIdentity(quint8 Kind, const QUuid& ID, const QString& Locator);
    // "Too many modern objects" when 1,000,000 exist.
    TPubV2ModernObject& AddObject(quint32 Type, quint16 Version, const QString& Name, qint32 ZOrder,
        const QUuid& ParentID, const QUuid& ID, quint16 Flags = 0);

    const TPubV2ModernObject* FindModernObjectByID(const QUuid& ID) const;
    const TPubV2Identity* FindIdentityByID(const QUuid& ID) const;
    // A modern object or an identity has that UUID.
    bool IsKnownModernParent(const QUuid& ID) const;

    // Parse a section payload; a failure empties the list it fills. LoadObjects validates.
    void LoadIdentities(const QByteArray& Bytes);
    void LoadObjects(const QByteArray& Bytes);
    // Validate, then write the section payloads.
    QByteArray SaveIdentities() const;
    QByteArray SaveObjects() const;

    // The rules of the model, checked in a fixed order; the first breach raises.
    void Validate() const;

    std::vector<std::unique_ptr<TPubV2Identity>> FIdentities; // in file order
    std::vector<std::unique_ptr<TPubV2ModernObject>> FObjects; // in file order
};
