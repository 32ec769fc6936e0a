/*
 * Checks, formats, reads and edits JSON given as text. Each call parses its document afresh and
 * keeps nothing for the next one. The readers share ReadValue, which parses, follows the JSON
 * Pointer and hands the value found to a small lambda; JSONSetText and JSONDeleteText walk to the
 * parent of the target instead, change it there and write the whole document out again in compact
 * form. Failures come back as false with a message in Error, and the ordered JSON type keeps
 * object members in document order.
 */
#include "script/VelJSON.h"

#include "base/Global.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <cmath>

namespace {

using TJson = nlohmann::ordered_json;

const char* const PointerNotFound = "JSON Pointer not found";
const char* const IndexInvalid = "JSON array index is invalid";
const char* const NotAContainer = "JSON Pointer parent is not a container";

// The size is passed along, here and in FromUtf8, so a text with a zero character inside is not
// cut off there.
std::string ToUtf8(const QString& Text)
{
    const QByteArray bytes = Text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString FromUtf8(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), qsizetype(Text.size()));
}

// Raised from the parser's callback to stop at the depth limit.
struct EJsonTooDeep {};

// The parser's message without its "[json.exception...]" tag.
QString ParserMessage(const std::exception& E)
{
    QString message = QString::fromUtf8(E.what());
    if (message.startsWith(u'[')) {
        const qsizetype end = message.indexOf(QStringLiteral("] "));
        if (end > 0)
            message = message.mid(end + 2);
    }
    return message;
}

bool JSONParseText(const QString& Text, TJson& Value, QString& Error)
{
    try {
        // The depth limit is raised as an exception because a false answer from this callback
        // would only discard the one value and let the parser carry on.
        Value = TJson::parse(ToUtf8(Text), [](int Depth, TJson::parse_event_t, TJson&) {
            if (Depth > MaxJSONDepth)
                throw EJsonTooDeep();
            return true;
        });
    } catch (const EJsonTooDeep&) {
        Error = QStringLiteral("JSON nesting is deeper than %1 levels").arg(MaxJSONDepth);
        return false;
    } catch (const TJson::exception& e) {
        Error = ParserMessage(e);
        return false;
    }
    if (Value.is_discarded()) {
        Error = QStringLiteral("Invalid JSON");
        return false;
    }
    return true;
}

QString Compact(const TJson& Value)
{
    return FromUtf8(Value.dump(-1, ' ', true, TJson::error_handler_t::replace));
}

bool SplitPointer(const QString& Pointer, QStringList& Tokens, QString& Error)
{
    Tokens.clear();
    // No tokens means the whole document. The pointer "/" is something else: it gives one empty
    // token, which names the member with the empty key.
    if (Pointer.isEmpty())
        return true;
    if (!Pointer.startsWith(u'/')) {
        Error = QStringLiteral("JSON Pointer must be empty or start with /");
        return false;
    }
    for (QString token : Pointer.mid(1).split(u'/')) {
        // "~1" must be replaced before "~0". The token "~01" stands for "~1": this order finds no
        // "~1" in it and then turns "~0" into "~". The other order would make "~1" first and then
        // wrongly "/".
        token.replace(QStringLiteral("~1"), QStringLiteral("/"));
        token.replace(QStringLiteral("~0"), QStringLiteral("~"));
        Tokens << token;
    }
    return true;
}

// An array index: decimal digits naming an element that exists.
bool ArrayIndex(const QString& Token, size_t Size, size_t& Index)
{
    // At most 18 digits always fit into 64 bits, so the conversion below cannot overflow.
    if (Token.isEmpty() || Token.size() > 18)
        return false;
    for (const QChar c : Token)
        if (c < u'0' || c > u'9')
            return false;
    const qulonglong n = Token.toULongLong();
    // With three elements "2" is accepted and "3" is not; the place after the last element has no
    // index here.
    if (n >= Size)
        return false;
    Index = size_t(n);
    return true;
}

// Returns false so that a caller can set the message and leave in a single return statement.
bool Fail(QString& Error, const char* Message)
{
    Error = QString::fromLatin1(Message);
    return false;
}

// The member or element Token names in Node; nullptr with Error set where there is none.
template <typename TNode>
TNode* Child(TNode& Node, const QString& Token, const char* MissingMember, QString& Error)
{
    // The kind of node decides how the token is read: "0" is a key in an object and an index in an
    // array. MissingMember is used for objects only, so callers can word that case themselves.
    if (Node.is_object()) {
        const auto it = Node.find(ToUtf8(Token));
        if (it != Node.end())
            return &*it;
        Fail(Error, MissingMember);
    } else if (Node.is_array()) {
        size_t index = 0;
        if (ArrayIndex(Token, Node.size(), index))
            return &Node[index];
        Fail(Error, IndexInvalid);
    } else {
        Fail(Error, NotAContainer);
    }
    return nullptr;
}

// Follows the first Count tokens from Document.
template <typename TNode>
TNode* Walk(TNode& Document, const QStringList& Tokens, qsizetype Count, const char* MissingMember, QString& Error)
{
    // A Count of 0 gives the document itself. The editing functions pass one less than the number
    // of tokens and so stop at the parent of their target.
    TNode* node = &Document;
    for (qsizetype i = 0; node && i < Count; ++i)
        node = Child(*node, Tokens[i], MissingMember, Error);
    return node;
}

// Parses Document and finds the value at Pointer; the readers below share it.
bool Lookup(const QString& Document, const QString& Pointer, TJson& Parsed, const TJson*& Value, QString& Error)
{
    // Value points into Parsed, so the caller has to keep Parsed alive and unchanged for as long
    // as it uses Value.
    QStringList tokens;
    if (!JSONParseText(Document, Parsed, Error) || !SplitPointer(Pointer, tokens, Error))
        return false;
    Value = Walk<const TJson>(Parsed, tokens, tokens.size(), PointerNotFound, Error);
    if (!Value) {
        // Replaces the message set by Child with one that shows the whole pointer.
        Error = QStringLiteral("JSON Pointer not found: ") + Pointer;
        return false;
    }
    return true;
}

bool JSONMakeValue(const QString& ValueText, const QString& TypeName, TJson& Value, QString& Error)
{
    const QString kind = TypeName.trimmed();
    const auto is = [&](const char* Word) { return TextEqualsNoCaseAscii(kind, QLatin1String(Word)); };
    QString ignored;
    // With no type given, the text is taken as JSON if it parses and as a plain string if not: 12
    // becomes a number, true a boolean and abc the string "abc". The parser's message is dropped,
    // since failing to parse is no error here.
    if (kind.isEmpty() || is("auto")) {
        if (!JSONParseText(ValueText, Value, ignored))
            Value = ToUtf8(ValueText);
    } else if (is("string")) {
        Value = ToUtf8(ValueText);
    } else if (is("json")) {
        if (!JSONParseText(ValueText, Value, ignored)) {
            Error = QStringLiteral("Invalid JSON value");
            return false;
        }
    } else if (is("number")) {
        bool ok = false;
        // Blanks around the number are allowed. "1e3" is stored as the integer 1000 and "2.5" as a
        // fraction; from 2 to the power of 53 upwards the value stays a double, as doubles no
        // longer hold every whole number there.
        const double number = ValueText.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(number)) {
            Error = QStringLiteral("Invalid JSON number");
            return false;
        }
        // Whole numbers are written without a fraction, as the script wrote them.
        if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0)
            Value = qint64(number);
        else
            Value = number;
    } else if (is("boolean")) {
        // The text is compared untrimmed, unlike a number: "TRUE" and "1" are accepted, " true" is
        // refused.
        if (TextEqualsNoCaseAscii(ValueText, QStringLiteral("true")) || ValueText == u"1")
            Value = true;
        else if (TextEqualsNoCaseAscii(ValueText, QStringLiteral("false")) || ValueText == u"0")
            Value = false;
        else {
            Error = QStringLiteral("Invalid JSON boolean");
            return false;
        }
    } else if (is("null")) {
        Value = nullptr;
    } else {
        Error = QStringLiteral("Unknown JSON value type: ") + TypeName;
        return false;
    }
    return true;
}

// Places Value at Tokens (not empty) inside Document.
bool JSONRebuildWithValue(TJson& Document, const QStringList& Tokens, TJson Value, QString& Error)
{
    // Missing levels are not created: "/a/b" fails on an empty object because "a" does not exist,
    // while "/a" works, its parent being the document itself.
    TJson* parent = Walk(Document, Tokens, Tokens.size() - 1, "JSON Pointer parent not found", Error);
    if (!parent)
        return false;
    const QString& last = Tokens.last();
    // "-" appends only when the parent is an array; in an object it is an ordinary key. For an
    // array of two elements "/1" replaces the second, "/-" adds a third and "/2" is refused by
    // Child.
    if (parent->is_object())
        (*parent)[ToUtf8(last)] = std::move(Value); // replaced in place; a new member goes to the end
    else if (parent->is_array() && last == u"-")
        parent->push_back(std::move(Value));
    else if (TJson* node = Child(*parent, last, PointerNotFound, Error))
        *node = std::move(Value);
    else
        return false;
    return true;
}

// Removes the value at Tokens (not empty) from Document.
bool JSONRebuildWithout(TJson& Document, const QStringList& Tokens, QString& Error)
{
    TJson* parent = Walk(Document, Tokens, Tokens.size() - 1, PointerNotFound, Error);
    const QString& last = Tokens.last();
    // Child is called for its checks alone, so that erase is given only a key or an index that
    // exists. Removing "/0" from [1,2] leaves [2], so later elements move down by one.
    if (!parent || !Child(*parent, last, PointerNotFound, Error))
        return false;
    if (parent->is_object())
        parent->erase(ToUtf8(last));
    else
        parent->erase(size_t(last.toULongLong())); // Child has checked the index
    return true;
}

QString TypeName(const TJson& Value)
{
    switch (Value.type()) {
    case TJson::value_t::object: return QStringLiteral("Object");
    case TJson::value_t::array: return QStringLiteral("Array");
    case TJson::value_t::string: return QStringLiteral("String");
    // The library keeps signed, unsigned and fractional numbers apart; scripts see one type for
    // -1, 1 and 1.5.
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned:
    case TJson::value_t::number_float: return QStringLiteral("Number");
    case TJson::value_t::boolean: return QStringLiteral("Boolean");
    case TJson::value_t::null: return QStringLiteral("Null");
    default: return QStringLiteral("Unknown");
    }
}

// Every entry point starts with empty outputs, so a failure leaves them empty.
void Start(QString& Result, QString& Error)
{
    Result.clear();
    Error.clear();
}

// The readers' common frame: Read answers for the value at Pointer (the whole document when
// Pointer is empty).
template <typename TRead>
bool ReadValue(const QString& Document, const QString& Pointer, QString& Result, QString& Error, TRead Read)
{
    // Empties Result before Document and Pointer are read, so neither may be the same string
    // object as Result.
    Start(Result, Error);
    TJson parsed;
    const TJson* value = nullptr;
    if (!Lookup(Document, Pointer, parsed, value, Error))
        return false;
    return Read(*value);
}

} // namespace

bool JSONValidateText(const QString& Text, QString& Error)
{
    Error.clear();
    TJson value;
    return JSONParseText(Text, value, Error);
}

// Indents by two blanks and leaves characters such as "é" readable, where JSONMinifyText writes
// them as escapes.
bool JSONFormatText(const QString& Text, QString& Result, QString& Error)
{
    return ReadValue(Text, QString(), Result, Error, [&](const TJson& Value) {
        // Line breaks inside strings are escapes, so every "\n" here ends a line.
        Result = FromUtf8(Value.dump(2, ' ', false, TJson::error_handler_t::replace));
        Result.replace(u'\n', QStringLiteral("\r\n"));
        return true;
    });
}

bool JSONMinifyText(const QString& Text, QString& Result, QString& Error)
{
    return ReadValue(Text, QString(), Result, Error, [&](const TJson& Value) {
        Result = Compact(Value);
        return true;
    });
}

// Does not parse the text, so it cannot be refused: 12 becomes "12" with the quotes, and a quote
// inside the text is escaped.
void JSONQuoteText(const QString& Text, QString& Result)
{
    Result = Compact(TJson(ToUtf8(Text)));
}

bool JSONUnquoteText(const QString& Text, QString& Result, QString& Error)
{
    return ReadValue(Text, QString(), Result, Error, [&](const TJson& Value) {
        if (!Value.is_string())
            return Fail(Error, "JSON value is not a string");
        Result = FromUtf8(Value.get_ref<const std::string&>());
        return true;
    });
}

bool JSONGetText(const QString& Document, const QString& Pointer, QString& Result, QString& Error)
{
    return ReadValue(Document, Pointer, Result, Error, [&](const TJson& Value) {
        // Strings come back without quotes and escapes, all other values as compact JSON. The
        // string "12" and the number 12 therefore read the same; JSONGetType tells them apart.
        Result = Value.is_string() ? FromUtf8(Value.get_ref<const std::string&>()) : Compact(Value);
        return true;
    });
}

bool JSONGetType(const QString& Document, const QString& Pointer, QString& Result, QString& Error)
{
    return ReadValue(Document, Pointer, Result, Error, [&](const TJson& Value) {
        Result = TypeName(Value);
        return true;
    });
}

bool JSONGetLength(const QString& Document, const QString& Pointer, QString& Result, QString& Error)
{
    return ReadValue(Document, Pointer, Result, Error, [&](const TJson& Value) {
        // Counts the elements of an array, the members of an object and, for a string, UTF-16
        // units rather than UTF-8 bytes: "é" has length 1, a character outside the basic plane 2.
        if (Value.is_array() || Value.is_object())
            Result = QString::number(Value.size());
        else if (Value.is_string())
            Result = QString::number(FromUtf8(Value.get_ref<const std::string&>()).size());
        else
            return Fail(Error, "JSON value has no length");
        return true;
    });
}

bool JSONGetKeys(const QString& Document, const QString& Pointer, QString& Result, QString& Error)
{
    return ReadValue(Document, Pointer, Result, Error, [&](const TJson& Value) {
        if (!Value.is_object())
            return Fail(Error, "JSON value is not an object");
        QStringList keys;
        // An object without members gives an empty Result and still true, so only the return value
        // tells it from a failure.
        for (auto it = Value.begin(); it != Value.end(); ++it)
            keys << FromUtf8(it.key());
        Result = keys.join(QStringLiteral("\r\n"));
        return true;
    });
}

bool JSONSetText(const QString& Document, const QString& Pointer, const QString& ValueText, QString& Result,
    QString& Error, const QString& TypeName)
{
    Start(Result, Error);
    TJson document, value;
    QStringList tokens;
    // Document, pointer and new value are all checked before anything changes, and the first
    // failure supplies the message.
    if (!JSONParseText(Document, document, Error) || !SplitPointer(Pointer, tokens, Error)
        || !JSONMakeValue(ValueText, TypeName, value, Error))
        return false;
    // An empty pointer replaces the whole document, yet the old text must still have parsed.
    if (tokens.isEmpty())
        document = std::move(value);
    else if (!JSONRebuildWithValue(document, tokens, std::move(value), Error))
        return false;
    Result = Compact(document);
    return true;
}

bool JSONDeleteText(const QString& Document, const QString& Pointer, QString& Result, QString& Error)
{
    Start(Result, Error);
    TJson document;
    QStringList tokens;
    if (!JSONParseText(Document, document, Error) || !SplitPointer(Pointer, tokens, Error))
        return false;
    // Unlike JSONSetText, which can replace the root, deletion refuses it, as no JSON text would
    // be left to return.
    if (tokens.isEmpty())
        return Fail(Error, "Cannot delete the JSON document root");
    if (!JSONRebuildWithout(document, tokens, Error))
        return false;
    Result = Compact(document);
    return true;
}
