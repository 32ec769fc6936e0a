#include "script/Vars.h"

#include "script/DateTimeText.h"
#include "script/FloatFormat.h"
#include "script/SpecialVars.h"
#include "shell/Global.h"
#include "shell/RT_Main.h"
#include "shell/RuntimeMessages.h"
#include "windows/UserDialog.h"

#include <cmath>

std::function<void(const QString& BracketedName, const QString& Value)> VariableChangedHook =
    [](const QString& BracketedName, const QString& Value) {
        if (WorkForm)
            WorkForm->Obj_BroadcastMessage(WM_OBJ_VARCHANGED, BracketedName, Value, false);
    };
bool ReportingScriptError = false;

// ---- TVarStringList ----

namespace {

QString IndexKey(const QString& Name)
{
    return Name.toCaseFolded();
}

} // namespace

void TVarStringList::Clear()
{
    FLines.clear();
    FIndex.clear();
    FIndexStale = false;
}

void TVarStringList::RebuildIndex() const
{
    FIndex.clear();
    for (int i = int(FLines.size()) - 1; i >= 0; --i)
        FIndex.insert(IndexKey(FLines[size_t(i)].Name), i);
    FIndexStale = false;
}

bool TVarStringList::FindVar(const QString& Name, int& Index) const
{
    if (FLines.empty())
        return false;
    if (FIndexStale)
        RebuildIndex();
    const auto it = FIndex.constFind(IndexKey(Name));
    if (it == FIndex.cend())
        return false;
    Index = it.value();
    return true;
}

TVLVariableType TVarStringList::GetVarType(int Index) const
{
    const TGenericVarInfo* info = GetVarInfo(Index);
    return info ? info->VarType : varUnd;
}

QString TVarStringList::GetVarFormat(int Index) const
{
    const TGenericVarInfo* info = GetVarInfo(Index);
    return info ? info->Format : QString();
}

int TVarStringList::Add(const QString& Name, const QString& Value, std::unique_ptr<TGenericVarInfo> Info)
{
    const int index = int(FLines.size());
    FLines.push_back({ Name, Value, std::move(Info) });
    if (!FIndexStale) {
        const QString key = IndexKey(Name);
        if (!FIndex.contains(key))
            FIndex.insert(key, index);
    }
    return index;
}

void TVarStringList::Delete(int Index)
{
    FLines.erase(FLines.begin() + Index);
    FIndexStale = true;
}

void TVarStringList::SetLine(int Index, const QString& Value, std::unique_ptr<TGenericVarInfo> Info)
{
    FLines[size_t(Index)].Value = Value;
    FLines[size_t(Index)].Info = std::move(Info);
}

void TVarStringList::SetVarContent(int Index, const QString& Value)
{
    FormatError = false;
    const TGenericVarInfo* info = GetVarInfo(Index);
    if (!info) {
        FLines[size_t(Index)].Value = Value;
        return;
    }
    // A failure report assigns LastError, which may be this very list's line: report
    // only on the outer level so a typed LastError cannot recurse.
    static int depth = 0;
    ++depth;
    QString result;
    const bool ok = FormatTypedValue(Value, info->VarType, info->Format, depth == 1, result);
    --depth;
    if (ok)
        FLines[size_t(Index)].Value = result;
    else
        FormatError = true;
}

void TVarStringList::GetArrayBounds(const QString& Prefix, qint32& Min, qint32& Size, qint32& Max) const
{
    for (const Line& line : FLines) {
        if (line.Name.size() <= Prefix.size()
            || !QStringView(line.Name).left(Prefix.size()).startsWith(Prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        qint32 n = line.Name.mid(Prefix.size()).toInt(&ok);
        if (!ok)
            n = -2147483647;
        Min = std::min(Min, n);
        Max = std::max(Max, n);
        ++Size;
    }
}

// ---- The three lists ----

namespace {

struct TStores {
    TVarStringList Special;
    TVarStringList Global;
    std::unique_ptr<TVarStringList> Local;
};

TStores& Stores()
{
    static TStores stores = [] {
        TStores s;
        for (const TSpecialVarRow& row : SpecialVarRows)
            s.Special.Add(QString::fromLatin1(row.Name), row.Writable ? QStringLiteral("W") : QStringLiteral("R"));
        return s;
    }();
    return stores;
}

// The time of one substitution, read from the clock only when a date or time variable
// asks for it.
class TSubstitutionTime {
public:
    explicit TSubstitutionTime(const QDateTime* Given = nullptr) : FGiven(Given) {}
    const QDateTime& Get()
    {
        if (FGiven)
            return *FGiven;
        if (!FTaken.isValid())
            FTaken = QDateTime::currentDateTime();
        return FTaken;
    }

private:
    const QDateTime* FGiven;
    QDateTime FTaken;
};

const QString& LastErrorName()
{
    static const QString name = QStringLiteral("LastError");
    return name;
}

QString Formatted(int TextId, const QString& Arg)
{
    return LoadNumberedText(TextId).replace(QStringLiteral("%s"), Arg);
}

void Announce(const QString& Name, const QString& Value)
{
    if (VariableChangedHook)
        VariableChangedHook(u'[' + UpperCaseLocale(Name) + u']', Value);
}


// Appends the value of Name to Out: local, global, special, then "#" + character code.
void AppendValue(const QString& Name, bool NumericEmpty, TSubstitutionTime& Now, QString& Out)
{
    TStores& s = Stores();
    QString value;
    int i = 0;
    if (s.Local && s.Local->FindVar(Name, i))
        value = s.Local->GetVarContent(i);
    else if (s.Global.FindVar(Name, i))
        value = s.Global.GetVarContent(i);
    else if (s.Special.FindVar(Name, i))
        value = GetSpecialVarValue(i, Now.Get());
    else if (Name.startsWith(u'#')) {
        bool ok = false;
        const int code = Name.mid(1).toInt(&ok);
        value = QChar(char16_t(ok ? std::clamp(code, 0, 255) : 0));
    }
    if (NumericEmpty && value.isEmpty())
        Out += u'0';
    else
        Out += value;
}

// Reads one reference after its "[" from Pos; appends its value (or its name, with
// StripOuter) to Out. An unterminated reference is appended as it was written.
void ReadReference(const QString& Text, qsizetype& Pos, bool NumericEmpty, bool StripOuter,
    TSubstitutionTime& Now, QString& Out)
{
    QString name;
    while (Pos < Text.size()) {
        const QChar c = Text[Pos++];
        if (c == u'[') {
            ReadReference(Text, Pos, NumericEmpty, false, Now, name);
        } else if (c == u']') {
            if (StripOuter)
                Out += name;
            else if (IsValidVariableName(name))
                AppendValue(name, NumericEmpty, Now, Out);
            else
                Out += u'[' + name + u']';
            return;
        } else {
            name += c;
        }
    }
    Out += u'[' + name;
}

// Assignment within one list; false when the list does not hold the name.
bool AssignInList(TVarStringList& List, const QString& Name, const QString& Value, bool& Changed,
    QString& Announced)
{
    int i = 0;
    if (!List.FindVar(Name, i))
        return false;
    if (Value.isEmpty() && List.GetVarType(i) == varUnd) {
        List.Delete(i);
        return true;
    }
    if (Value == List.GetVarContent(i)) {
        Changed = false;
        return true;
    }
    List.SetVarContent(i, Value);
    // The value just formatted may have been followed by a LastError line; i is unchanged
    // because lines are only appended meanwhile.
    Announced = List.GetVarContent(i);
    return true;
}

void ShowTrappedError(const QString& Text)
{
    if (!WorkForm || !WorkForm->ShowTrappedErrors || ReportingScriptError)
        return;
    const LanguageElementArray& texts = WorkForm->LanguageElements;
    const QString title = texts[5].isEmpty() ? ApplicationTitle : texts[5];
    const QString ok = texts[0].isEmpty() ? LoadNumberedText(202) : texts[0];
    QueryDialogEx(title, Text, ok, WorkForm->AlertBoxImageFileName, false);
}

int DecimalDigits(const QString& Format)
{
    bool ok = false;
    const int digits = Format.trimmed().toInt(&ok);
    return ok ? std::clamp(digits, 0, 18) : 2;
}

long double ReadCurrency(const QString& Text)
{
    // Minus sign, digits and separators kept; "." and "," both separate decimals.
    QString kept;
    for (const QChar c : Text) {
        if ((c >= u'0' && c <= u'9') || c == u'-')
            kept += c;
        else if (c == u'.' || c == u',' || c == DecimalSeparator())
            kept += u'.';
    }
    long double value = 0;
    return TryTextToFloatDot(kept, value) ? value : 0;
}

TDateOrder DateOrderOf(const QString& Format)
{
    for (const QChar c : Format) {
        const QChar u = c.toUpper();
        if (u == u'D')
            return TDateOrder::DMY;
        if (u == u'E' || u == u'Y')
            return TDateOrder::YMD;
        if (u == u'M')
            return TDateOrder::MDY;
    }
    return TDateOrder::MDY;
}

TDateOrder LocaleDateOrder()
{
    return DateOrderOf(LocaleShortDateFormat());
}

bool TryParseVarDate(const QString& Text, const QString& Format, QDate& Value)
{
    const QChar separator = LocaleDateSeparator();
    QString text = Text;
    for (const char16_t c : { u'-', u'\\', u'/' })
        if (separator != c)
            text.replace(QChar(c), separator);
    const TDateOrder order = TextEqualsNoCase(Format.trimmed(), QStringLiteral("Default")) || Format.trimmed().isEmpty()
        ? LocaleDateOrder()
        : DateOrderOf(Format);
    return TryParseDateText(text, order, separator, Value);
}

QString FormatVarDate(const QString& Format, const QDate& Value)
{
    const bool locale = Format.trimmed().isEmpty() || TextEqualsNoCase(Format.trimmed(), QStringLiteral("Default"));
    return FormatDateTimeText(locale ? LocaleShortDateFormat() : Format, QDateTime(Value, QTime(0, 0)));
}

} // namespace

QStringList VariableNames(bool Local)
{
    const TStores& s = Stores();
    const TVarStringList* list = Local ? s.Local.get() : &s.Global;
    QStringList names;
    for (int i = 0; list && i < list->Count(); ++i)
        names.append(list->Name(i));
    return names;
}

void InitVariableStores()
{
    Stores();
}

void FinalizeVariableStores()
{
    Stores().Global.Clear();
    Stores().Local.reset();
}

void ResetVariables()
{
    Stores().Global.Clear();
    if (Stores().Local)
        Stores().Local->Clear();
}

// ---- Name rules ----

bool IsValidVariableName(const QString& Text)
{
    if (Text.isEmpty() || Text.trimmed() != Text)
        return false;
    const QChar first = Text[0];
    if (first.isDigit() && first.unicode() < 128)
        return false;
    if (first == u'-' && Text.size() > 1 && Text[1] >= u'0' && Text[1] <= u'9')
        return false;
    for (const char* word : { "true", "false", "null" })
        if (TextEqualsNoCase(Text, QLatin1StringView(word)))
            return false;
    for (const QChar c : Text) {
        if (c.unicode() <= 32)
            return false;
        switch (c.unicode()) {
        case u'"': case u'\'': case u',': case u':': case u';': case u'[': case u']': case u'{': case u'}':
            return false;
        default:
            break;
        }
    }
    return true;
}

QString NormalizeVarName(const QString& Text)
{
    if (Text.isEmpty())
        return Text;
    QString name = Text;
    if (!name.startsWith(u'['))
        name.prepend(u'[');
    if (!name.endsWith(u']'))
        name.append(u']');
    const qsizetype open = name.count(u'[');
    const qsizetype close = name.count(u']');
    if (close < open)
        name.append(u']');
    else if (open < close)
        name.prepend(u'[');
    return name;
}

// ---- Substitution and reading ----

namespace {

QString Substitute(const QString& Text, bool NumericEmpty, bool StripOuter, TSubstitutionTime& Now)
{
    QString out;
    out.reserve(Text.size());
    qsizetype pos = 0;
    while (pos < Text.size()) {
        const QChar c = Text[pos++];
        if (c == u'[')
            ReadReference(Text, pos, NumericEmpty, StripOuter, Now, out);
        else
            out += c;
    }
    return out;
}

// The name a text gives the store: normalised, outer brackets off, inner references read.
QString StoreName(const QString& Name)
{
    const QString name = NormalizeVarName(Name);
    // Most names hold no reference of their own: no clock, no second pass.
    if (name.count(u'[') == 1 && name.count(u']') == 1)
        return name.mid(1, name.size() - 2);
    TSubstitutionTime now;
    return Substitute(name, false, true, now);
}

} // namespace

QString SubstituteVariables(const QString& Text, bool NumericEmpty, bool StripOuter, const QDateTime& Now)
{
    TSubstitutionTime now(&Now);
    return Substitute(Text, NumericEmpty, StripOuter, now);
}

QString SubstituteVariables(const QString& Text, bool NumericEmpty, bool StripOuter)
{
    TSubstitutionTime now;
    return Substitute(Text, NumericEmpty, StripOuter, now);
}

bool HasVariableRef(const QString& Text)
{
    return Text.contains(u'[');
}

QString GetVariable(const QString& Name)
{
    return SubstituteVariables(NormalizeVarName(Name), false, false);
}

// ---- Assignment ----

void SetVariable(const QString& Name, const QString& Value)
{
    const QString name = StoreName(Name);
    if (name.isEmpty())
        return;
    if (!Value.isEmpty() && TextEqualsNoCase(name, LastErrorName()))
        ShowTrappedError(Value);
    TStores& s = Stores();
    bool changed = true;
    QString announced = Value;
    if (!(s.Local && AssignInList(*s.Local, name, Value, changed, announced))
        && !AssignInList(s.Global, name, Value, changed, announced)) {
        int row = 0;
        if (s.Special.FindVar(name, row)) {
            if (s.Special.GetVarContent(row) != u'W') {
                changed = false;
                SetLastErrorVar(LoadNumberedText(229) + QStringLiteral(" [") + name + QStringLiteral("]."));
            } else {
                SetSpecialVarValue(row, Value);
            }
        } else if (!Value.isEmpty()) {
            s.Global.Add(name, Value);
        }
    }
    if (changed)
        Announce(name, announced);
}

// ---- Typed values ----

TVLVariableType VarTypeFromName(const QString& TypeName, bool& Ok)
{
    static const std::array<const char*, 7> names = {
        "Undefined", "String", "Integer", "Currency", "Decimal", "Boolean", "Date",
    };
    const QString word = TypeName.trimmed();
    for (size_t i = 0; i < names.size(); ++i) {
        if (TextEqualsNoCase(word, QLatin1StringView(names[i]))) {
            Ok = true;
            return TVLVariableType(i);
        }
    }
    Ok = false;
    return varUnd;
}

bool ParseBoolWord(const QString& Text, bool& Value)
{
    for (const char* word : { "True", "T", "Yes", "Checked", "OK", "1", "On" })
        if (TextEqualsNoCase(Text, QLatin1StringView(word)))
            return Value = true, true;
    for (const char* word : { "False", "F", "No", "UnChecked", "Cancel", "0", "Off" })
        if (TextEqualsNoCase(Text, QLatin1StringView(word)))
            return Value = false, true;
    return false;
}

QString DefaultVarValue(TVLVariableType Type, const QString& Format)
{
    switch (Type) {
    case varInt: return QStringLiteral("0");
    case varCur: return FloatToTextFixed(0, 2);
    case varDec: return FloatToTextFixed(0, DecimalDigits(Format));
    case varBool: return QString::fromLatin1(BoolText[0]);
    default: return {};
    }
}

bool FormatTypedValue(const QString& Text, TVLVariableType Type, const QString& Format, bool Report,
    QString& Result)
{
    int failText = 0;
    switch (Type) {
    case varInt: {
        if (Text.isEmpty()) {
            Result = QStringLiteral("0");
            return true;
        }
        bool ok = false;
        const qint32 value = Text.trimmed().toInt(&ok);
        if (ok) {
            Result = QString::number(value);
            return true;
        }
        failText = 324;
        break;
    }
    case varCur:
    case varDec: {
        const int digits = Type == varCur ? 2 : DecimalDigits(Format);
        const long double value = Text.isEmpty() ? 0 : ReadCurrency(Text);
        if (std::isfinite(value)) {
            Result = FloatToTextFixed(value, digits);
            return true;
        }
        failText = Type == varCur ? 325 : 326;
        break;
    }
    case varBool: {
        bool value = false;
        if (ParseBoolWord(Text.trimmed(), value)) {
            Result = QString::fromLatin1(BoolText[value]);
            return true;
        }
        failText = 327;
        break;
    }
    case varDate: {
        QDate date;
        if (!Text.isEmpty() && TryParseVarDate(Text, Format, date)) {
            Result = FormatVarDate(Format, date);
            return true;
        }
        failText = 328;
        break;
    }
    default:
        Result = Text;
        return true;
    }
    Result.clear();
    if (Report)
        SetLastErrorVar(Formatted(failText, Text));
    return false;
}

// ---- Definition ----

bool DefineVariable(const QString& Name, const QString& TypeName, const QString& Format, bool Local)
{
    bool typeOk = false;
    const TVLVariableType type = VarTypeFromName(TypeName, typeOk);
    if (!typeOk) {
        SetLastErrorVar(Formatted(330, TypeName.trimmed()));
        return false;
    }
    const QString name = StoreName(Name);
    if (name.isEmpty())
        return false;
    TStores& s = Stores();
    if (Local && !s.Local)
        s.Local = std::make_unique<TVarStringList>();
    TVarStringList& list = Local ? *s.Local : s.Global;
    const auto makeInfo = [&]() -> std::unique_ptr<TGenericVarInfo> {
        if (type == varUnd)
            return {};
        return std::make_unique<TGenericVarInfo>(TGenericVarInfo { type, Format });
    };
    // LastError is refused even when it exists: typed, it would reject every error text.
    int i = 0;
    if (TextEqualsNoCase(name, LastErrorName()) || s.Special.FindVar(name, i)) {
        SetLastErrorVar(Formatted(329, u'[' + name + u']'));
        return false;
    }
    QString value;
    if (list.FindVar(name, i)) {
        const TVLVariableType oldType = list.GetVarType(i);
        const QString oldFormat = list.GetVarFormat(i);
        if (oldType == type && oldFormat == Format)
            return false;
        const QString old = list.GetVarContent(i);
        bool converted = false;
        if (oldType == varDate && type == varDate) {
            QDate date;
            if (TryParseVarDate(old, oldFormat, date)) {
                value = FormatVarDate(Format, date);
                converted = true;
            }
        } else {
            converted = FormatTypedValue(old, type, Format, false, value);
        }
        if (!converted)
            value = DefaultVarValue(type, Format);
        list.SetLine(i, value, makeInfo());
    } else {
        if (!Local && type == varUnd)
            return false;
        value = DefaultVarValue(type, Format);
        list.Add(name, value, makeInfo());
    }
    Announce(name, value);
    return true;
}

TVLVariableType GetVariableType(const QString& Name)
{
    const QString name = StoreName(Name);
    TStores& s = Stores();
    int i = 0;
    if (s.Local && s.Local->FindVar(name, i))
        return s.Local->GetVarType(i);
    if (s.Global.FindVar(name, i))
        return s.Global.GetVarType(i);
    return varUnd;
}

bool GetArrayBoundsAll(const QString& Prefix, qint32& Min, qint32& Max, qint32& Count)
{
    Min = 2147483647;
    Max = -2147483647;
    Count = 0;
    TStores& s = Stores();
    if (s.Local)
        s.Local->GetArrayBounds(Prefix, Min, Count, Max);
    s.Global.GetArrayBounds(Prefix, Min, Count, Max);
    return Count > 0;
}

// ---- LastError ----

void SetLastErrorVar(const QString& Text)
{
    SetVariable(LastErrorName(), Text);
}

void ClearLastErrorVar()
{
    SetVariable(LastErrorName(), QString());
}

void SetLastErrorFmt(const QString& Format, const QStringList& Args)
{
    QString text;
    qsizetype next = 0;
    for (qsizetype i = 0; i < Format.size(); ++i) {
        if (Format[i] == u'%' && i + 1 < Format.size() && (Format[i + 1] == u's' || Format[i + 1] == u'd')) {
            if (next < Args.size())
                text += Args[next++];
            ++i;
        } else {
            text += Format[i];
        }
    }
    SetLastErrorVar(text);
}

// ---- Local store ----

std::unique_ptr<TVarStringList> DetachLocalVariables()
{
    return std::move(Stores().Local);
}

void RestoreLocalVariables(std::unique_ptr<TVarStringList> Saved)
{
    Stores().Local = std::move(Saved);
}

bool HasLocalVariables()
{
    return Stores().Local != nullptr;
}
