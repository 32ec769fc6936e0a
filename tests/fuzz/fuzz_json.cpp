// JSON documents: validating, formatting, minifying, unquoting, and reading, setting and
// deleting a value. A first line beginning with "/" is the JSON Pointer, the rest the document.

#include "script/VelJSON.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(json)
{
    QString document = QString::fromUtf8(fuzz::Bytes(Data, Size));
    QString pointer;
    if (document.startsWith(u'/')) {
        const qsizetype end = document.indexOf(u'\n');
        pointer = document.left(end);
        document = end < 0 ? QString() : document.mid(end + 1);
    }
    QString result, error;
    JSONValidateText(document, error);
    JSONFormatText(document, result, error);
    JSONMinifyText(document, result, error);
    JSONUnquoteText(document, result, error);
    JSONQuoteText(document, result);
    JSONGetText(document, pointer, result, error);
    JSONGetType(document, pointer, result, error);
    JSONGetLength(document, pointer, result, error);
    JSONGetKeys(document, pointer, result, error);
    JSONSetText(document, pointer, QStringLiteral("[1,{\"a\":null}]"), result, error, QStringLiteral("auto"));
    JSONDeleteText(document, pointer, result, error);
}
