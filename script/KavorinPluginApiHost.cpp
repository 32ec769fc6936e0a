/*
 * Converts between Qt texts and the plug-in interface's length-counted records. Reading goes
 * through TryStringViewToString, which the pointer and throwing forms wrap; writing goes through
 * WriteUtf8ToBuffer.
 */
#include "script/KavorinPluginApiHost.h"

#include "base/VelUnicodeText.h"

#include <cstring>

bool ValidateUtf8(const char* Bytes, uint32_t Length)
{
    if (Length == 0)
        return true;
    return Bytes && IsValidUtf8(QByteArray::fromRawData(Bytes, qsizetype(Length)));
}

TKRStringView MakeStringView(const QByteArray& Utf8Text)
{
    // Zeroing also sets Reserved to 0, without which TryStringViewToString would refuse the view.
    TKRStringView view {};
    view.Data = Utf8Text.isEmpty() ? nullptr : Utf8Text.constData();
    view.Length = uint32_t(Utf8Text.size());
    return view;
}

bool TryStringViewToString(const TKRStringView& View, QString& Text)
{
    // Cleared first, so a failure leaves no old text behind.
    Text.clear();
    if (View.Reserved != 0)
        return false;
    if (View.Length == 0)
        return true;
    if (!View.Data || !ValidateUtf8(View.Data, View.Length))
        return false;
    Text = QString::fromUtf8(View.Data, qsizetype(View.Length));
    return true;
}

bool TryReadStringView(const TKRStringView* View, QString& Text)
{
    if (!View) {
        Text.clear();
        return false;
    }
    return TryStringViewToString(*View, Text);
}

QString StringViewToString(const TKRStringView& View)
{
    QString text;
    if (!TryStringViewToString(View, text))
        throw EConvertError("Invalid UTF-8 string view.");
    return text;
}

int32_t WriteUtf8ToBuffer(const QByteArray& Utf8Text, TKRBuffer* Buffer)
{
    if (!Buffer)
        return KR_INVALID_ARGUMENT;
    // Set before the size test so that a caller can ask first: five bytes with a null Data give
    // Length 5 and KR_BUFFER_TOO_SMALL.
    Buffer->Length = uint32_t(Utf8Text.size());
    if (!Buffer->Data || Buffer->Capacity < uint32_t(Utf8Text.size()))
        return KR_BUFFER_TOO_SMALL;
    if (!Utf8Text.isEmpty())
        std::memcpy(Buffer->Data, Utf8Text.constData(), size_t(Utf8Text.size()));
    return KR_OK;
}

bool SupportsEditAction(const TKRPluginApiV1* Api)
{
    // Size is tested before EditAction is read, because a shorter table may end before that field.
    return Api && Api->ApiMajor == 1 && Api->ApiMinor >= 2 && Api->Size >= sizeof(TKRPluginApiV1) && Api->EditAction;
}
