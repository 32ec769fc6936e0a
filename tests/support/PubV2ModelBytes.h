#pragma once
// The IDMP and MODL section payloads of the modern-object model, assembled field by field from
// the format's layout, so that tests do not build their fixtures with the writer they check.

#include <QByteArray>
#include <QUuid>

#include <optional>
#include <vector>

namespace testsupport::modelbytes {

template <typename T>
void Put(QByteArray& out, T v)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out.append(char((quint64(v) >> (8 * i)) & 0xFF));
}

inline void PutString(QByteArray& out, const QByteArray& utf8)
{
    Put<quint32>(out, quint32(utf8.size()));
    out.append(utf8);
}

// A UUID whose 16 bytes are n, then fifteen bytes 0xA0 + i: never zero for n > 0.
inline QByteArray U(int n)
{
    QByteArray b(1, char(n));
    for (int i = 1; i < 16; ++i)
        b.append(char(0xA0 + i));
    return n == 0 ? QByteArray(16, 0) : b;
}

inline QUuid Q(int n) { return QUuid::fromRfc4122(U(n)); }

struct RawIdentity {
    quint8 kind = 2;
    QByteArray uuid;
    QByteArray locator;
};

inline QByteArray Idmp(const std::vector<RawIdentity>& ids, std::optional<quint32> count = {}, QByteArray trailing = {})
{
    QByteArray out;
    Put<quint32>(out, count.value_or(quint32(ids.size())));
    for (const auto& i : ids) {
        Put<quint8>(out, i.kind);
        Put<quint8>(out, 0x55); // reserved bytes are not checked
        Put<quint16>(out, 0x1234);
        out.append(i.uuid);
        PutString(out, i.locator);
    }
    return out + trailing;
}

struct RawProp {
    RawProp(quint32 Id = 1, quint8 Type = 2, QByteArray Value = QByteArray("\x0a\0\0\0", 4),
        std::optional<qint32> Length = {})
        : id(Id), type(Type), value(std::move(Value)), length(Length)
    {
    }
    quint32 id;
    quint8 type;
    QByteArray value;
    std::optional<qint32> length; // the value's size unless set
};

struct RawObject {
    QByteArray type = "IMG2";
    quint16 version = 1;
    QByteArray uuid = U(50);
    QByteArray parent = U(1);
    qint32 z = 0;
    QByteArray name = "Img";
    std::vector<RawProp> props;
    std::optional<quint32> propCount;
    QByteArray trailing;           // inside the record
    std::optional<quint64> length; // the record's size unless set
};

inline RawProp IntProp(quint32 id, qint32 v)
{
    QByteArray b;
    Put<qint32>(b, v);
    return { id, 2, b };
}
inline RawProp StrProp(quint32 id, const QByteArray& utf8) { return { id, 1, utf8 }; }
inline RawProp BoolProp(quint32 id, bool v) { return { id, 4, QByteArray(1, v ? 1 : 0) }; }
inline RawProp BytesProp(quint32 id, const QByteArray& b) { return { id, 5, b }; }

inline QByteArray Record(const RawObject& o)
{
    QByteArray r = o.type.left(4);
    Put<quint16>(r, o.version);
    Put<quint16>(r, 7);
    r.append(o.uuid);
    r.append(o.parent);
    Put<qint32>(r, o.z);
    PutString(r, o.name);
    Put<quint32>(r, o.propCount.value_or(quint32(o.props.size())));
    for (const auto& p : o.props) {
        Put<quint32>(r, p.id);
        Put<quint8>(r, p.type);
        Put<quint8>(r, 0);
        Put<quint16>(r, 0);
        Put<qint32>(r, p.length.value_or(qint32(p.value.size())));
        r.append(p.value);
    }
    return r + o.trailing;
}

inline QByteArray Modl(const std::vector<RawObject>& objs, std::optional<quint32> count = {}, QByteArray trailing = {})
{
    QByteArray out;
    Put<quint32>(out, count.value_or(quint32(objs.size())));
    for (const auto& o : objs) {
        const QByteArray r = Record(o);
        Put<quint64>(out, o.length.value_or(quint64(r.size())));
        out.append(r);
    }
    return out + trailing;
}

} // namespace testsupport::modelbytes
