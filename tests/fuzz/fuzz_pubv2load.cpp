// A publication with modern objects, loaded whole: the input is a publication text, a NUL and
// the JSON description of its modern objects (as kvpack packs them, see modeldescription),
// packed into a KRPUB2 container and read as the player reads a publication entry: the classic
// pages and objects, the identities, the project data and the modern objects on their pages or
// inside classic objects; then the objects of every page not made yet are made.

#include "library/PubV2ModelDescription.h"
#include "library/PublicationWriter.h"
#include "shell/PubReader.h"
#include "shell/RT_Main.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QBuffer>

#include <exception>

KV_FUZZ_TARGET(pubv2load)
{
    const QByteArray input = fuzz::Bytes(Data, Size);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray text = nul < 0 ? input : input.left(nul);
    QByteArray container;
    try {
        container = WrapInPubV2Container(text,
            nul < 0 ? TPubV2Model() : ModelFromDescription(input.mid(nul + 1), text, QStringLiteral("/nonexistent")));
    } catch (const std::exception&) {
        return;
    }
    QBuffer buffer;
    buffer.setData(container);
    buffer.open(QIODevice::ReadOnly);
    {
        TWorkForm form;
        try {
            ReadPublicationText(form, buffer, container.size());
        } catch (const std::exception&) {
        }
        for (int i = 0; i < form.PageList->GetPageCount(); ++i) {
            try {
                form.PageList->GetPage(i)->Surface()->EnsureBuilt();
            } catch (const std::exception&) {
            }
        }
        fuzz::Settle();
    }
    fuzz::Settle();
    PubMainMenu = {};
    PubTrayMenu = {};
}
