// kvpack's JSON description of the modern objects, against a text of two pages; a model it
// builds is written as the container sections.

#include "library/PubV2ModelDescription.h"
#include "library/PublicationWriter.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(modeldescription)
{
    try {
        const QByteArray text = "NEWPAGE=One\nNEWPAGE=Two\n";
        WrapInPubV2Container(text, ModelFromDescription(fuzz::Bytes(Data, Size), text, QStringLiteral("/nonexistent")));
    } catch (const std::exception&) {
    }
}
