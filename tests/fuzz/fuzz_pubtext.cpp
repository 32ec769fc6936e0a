// The classic publication text: lines decoded, keys looked up and applied to a fresh main
// window, its pages, objects and menus; then the objects of every page not made yet are made
// from the records their page kept.

#include "shell/PubReader.h"
#include "shell/RT_Main.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QBuffer>

#include <exception>

KV_FUZZ_TARGET(pubtext)
{
    QBuffer buffer;
    buffer.setData(fuzz::Bytes(Data, Size));
    buffer.open(QIODevice::ReadOnly);
    {
        TWorkForm form;
        try {
            ReadPublicationText(form, buffer, qint64(Size));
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
