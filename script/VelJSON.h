#pragma once
// Text-in, text-out access to JSON documents for the JSON script commands: validate,
// format, minify, quote and unquote string literals, and read, set and delete values
// addressed by a JSON Pointer (RFC 6901). Every call parses its document afresh, keeps the
// members in document order and never raises: a failure is false plus an error text.

#include <QString>

// Documents nested deeper than this are refused rather than parsed.
inline constexpr int MaxJSONDepth = 512;

bool JSONValidateText(const QString& Text, QString& Error);
// Indented by 2 per level, lines ended by CR LF.
bool JSONFormatText(const QString& Text, QString& Result, QString& Error);
// Compact and plain ASCII (every character below 32 and above 127 as an escape).
bool JSONMinifyText(const QString& Text, QString& Result, QString& Error);
// Text as a compact JSON string literal, quotes included.
void JSONQuoteText(const QString& Text, QString& Result);
// Text must be one JSON string; Result is its value.
bool JSONUnquoteText(const QString& Text, QString& Result, QString& Error);

// The value at Pointer: a string's own text, any other value as compact JSON.
bool JSONGetText(const QString& Document, const QString& Pointer, QString& Result, QString& Error);
// "Object", "Array", "String", "Number", "Boolean" or "Null".
bool JSONGetType(const QString& Document, const QString& Pointer, QString& Result, QString& Error);
// Elements of an array, members of an object, UTF-16 units of a string.
bool JSONGetLength(const QString& Document, const QString& Pointer, QString& Result, QString& Error);
// The member names of the object at Pointer in document order, separated by CR LF.
bool JSONGetKeys(const QString& Document, const QString& Pointer, QString& Result, QString& Error);
// The compact document with the value built from ValueText and TypeName ("auto", "string",
// "json", "number", "boolean", "null") at Pointer; the last token "-" appends to an array.
bool JSONSetText(const QString& Document, const QString& Pointer, const QString& ValueText, QString& Result,
    QString& Error, const QString& TypeName);
// The compact document without the value at Pointer.
bool JSONDeleteText(const QString& Document, const QString& Pointer, QString& Result, QString& Error);
