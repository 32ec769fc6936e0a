#pragma once
// The host's side of the plug-in records of KavorinPluginApiV1.h: strict UTF-8 views in,
// text out through caller-owned buffers, and the editor test of a plug-in table.

#include "script/KavorinPluginApiV1.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A view that does not decode, where the caller needs text or nothing.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool ValidateUtf8(const char* Bytes, uint32_t Length);
// A view over Utf8Text's bytes; it lives as long as Utf8Text does.
TKRStringView MakeStringView(const QByteArray& Utf8Text);
// False for Reserved not 0, a null Data with a non-zero Length or bytes that are not strict
// UTF-8; a Length of 0 is the empty text whatever Data holds.
bool TryStringViewToString(const TKRStringView& View, QString& Text);
// The same, also false for a null pointer.
bool TryReadStringView(const TKRStringView* View, QString& Text);
// Raises EConvertError "Invalid UTF-8 string view." where TryStringViewToString fails.
QString StringViewToString(const TKRStringView& View);
// The one way text goes out: KR_INVALID_ARGUMENT for a null buffer; otherwise Length is the
// byte count, and the bytes are copied (no terminating zero) only when they fit.
int32_t WriteUtf8ToBuffer(const QByteArray& Utf8Text, TKRBuffer* Buffer);
// Minor 2 or later, a table of the full size, and EditAction set.
bool SupportsEditAction(const TKRPluginApiV1* Api);
