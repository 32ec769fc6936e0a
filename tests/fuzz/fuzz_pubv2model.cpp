// The modern-object model (IDMP and MODL payloads, with the whole model's checks) and the
// plug-in project-data blob (PDAT). The first byte chooses: odd, the rest is a project-data
// blob; even, a u32 length splits the rest into the identity map and the object model.

#include "library/PubV2Model.h"
#include "script/VelModernPluginProjectData.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QtEndian>

#include <algorithm>

KV_FUZZ_TARGET(pubv2model)
{
    const QByteArray bytes = fuzz::Bytes(Data, Size);
    if (bytes.isEmpty())
        return;
    if (quint8(bytes[0]) & 1) {
        try {
            TModernPluginProjectData store;
            store.LoadFromBytes(bytes.mid(1));
            store.SaveToBytes();
        } catch (const std::exception&) {
        }
        return;
    }
    if (bytes.size() < 5)
        return;
    const quint32 split = qFromLittleEndian<quint32>(bytes.constData() + 1);
    const QByteArray rest = bytes.mid(5);
    const qsizetype n = qsizetype(std::min<quint64>(split, quint64(rest.size())));
    TPubV2Model model;
    try {
        model.LoadIdentities(rest.left(n));
    } catch (const EPubV2Format&) {
    }
    try {
        model.LoadObjects(rest.mid(n));
        model.SaveIdentities();
        model.SaveObjects();
        for (const auto& o : model.FObjects)
            for (const auto& p : o->FProperties) {
                try {
                    p->AsString();
                } catch (const EPubV2Format&) {
                }
            }
    } catch (const EPubV2Format&) {
    }
}
