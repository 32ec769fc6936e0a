/*
 * Keeps the script variables in three lists, special, global and local, and reads, assigns, types
 * and announces them. A name is looked up local first, then global, then special. Reading replaces
 * bracketed references in a text by their values. Assigning formats the value for a typed line,
 * informs the debugger if one is linked, and then announces the change to the hook or the host's
 * objects. A TVarRef remembers where its name was found until VarStoreLayout moves, so code that
 * adds, removes or swaps lines must bump that counter. Failures are reported through the LastError
 * variable, which is itself stored here.
 */
#include "script/Vars.h"

#include "base/Diagnostics.h"
#include "base/Global.h"
#include "base/RuntimeMessages.h"
#include "script/DateTimeText.h"
#include "script/FloatFormat.h"
#include "script/RT_Debug.h"
#include "script/SpecialVars.h"
#include "script/ScriptHost.h"
#include "script/WebPageReach.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

std::function<void(const QString& BracketedName, const QString& Value)> VariableChangedHook;
bool ReportingScriptError = false;

// ---- TVarStringList ----

namespace {

QString IndexKey(const QString& Name)
{
    // The index holds folded names, so Total and TOTAL find the same line while the line keeps the
    // spelling it was added with.
    return Name.toCaseFolded();
}

} // namespace

void TVarStringList::Clear()
{
    // Remembered references hold pointers to lines; the new layout number makes them search again
    // instead of using a line that is gone.
    ++VarStoreLayout;
    FLines.clear();
    FIndex.clear();
    FIndexStale = false;
}

void TVarStringList::RebuildIndex() const
{
    FIndex.clear();
    // Runs backwards so that the first of several lines with the same name wins: for duplicates at
    // 0 and 4, the entry for 4 is inserted first and then replaced by 0.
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
    // Index is written only on success; on a miss the caller's value stays as it was.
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
    // A reference that found its name nowhere, or in a list searched later, may now belong to this
    // line, so it has to look again.
    ++VarStoreLayout;
    const int index = int(FLines.size());
    FLines.push_back({ Name, Value, std::move(Info) });
    // A stale index is left alone because the next FindVar rebuilds it from the lines anyway. A
    // current one takes the new name only if it is not there yet, which keeps the first line in
    // charge as RebuildIndex does.
    if (!FIndexStale) {
        const QString key = IndexKey(Name);
        if (!FIndex.contains(key))
            FIndex.insert(key, index);
    }
    return index;
}

void TVarStringList::Delete(int Index)
{
    ++VarStoreLayout;
    FLines.erase(FLines.begin() + Index);
    // The lines after Index have moved down by one, so their index entries are wrong. The rebuild
    // waits for the next lookup, and a run of deletions pays for one rebuild only.
    FIndexStale = true;
}

void TVarStringList::SetLine(int Index, const QString& Value, std::unique_ptr<TGenericVarInfo> Info)
{
    // Replaces value and type together and does no formatting, so the caller passes a text that
    // already suits Info. The line stays in its place, which is why the layout number is not
    // touched.
    Line& line = FLines[size_t(Index)];
    line.Value = Value;
    line.Info = std::move(Info);
    // A number kept from an earlier counter no longer describes this line; with the flags left on,
    // its digits could be written over the new text.
    line.IsNumber = line.TextStale = false;
}

void TVarStringList::SetVarContent(int Index, QString Value)
{
    // Tells the caller afterwards whether the type refused the value. In that case the line keeps
    // its former text.
    FormatError = false;
    Line& line = FLines[size_t(Index)];
    line.IsNumber = line.TextStale = false;
    const TGenericVarInfo* info = line.Info.get();
    if (!info) {
        line.Value = std::move(Value);
        return;
    }
    // A failure report assigns LastError, which may be this very list's line: report
    // only on the outer level so a typed LastError cannot recurse.
    static int depth = 0;
    ++depth;
    QString result;
    const bool ok = FormatTypedValue(Value, info->VarType, info->Format, depth == 1, result);
    --depth;
    // The line is fetched again by index because reporting the failure can append a LastError line
    // to this list and move its storage. FormatError is set after that report for the same reason:
    // the nested call resets it.
    if (ok)
        FLines[size_t(Index)].Value = result;
    else
        FormatError = true;
}

bool TVarStringList::OverwriteWithNumber(int Index, qint64 Value, bool& Changed)
{
    Line& line = FLines[size_t(Index)];
    // A typed line must pass through FormatTypedValue, so it refuses the plain number and the
    // caller stores text instead.
    if (line.Info)
        return false;
    if (line.IsNumber) {
        Changed = line.Number != Value;
        if (Changed) {
            line.Number = Value;
            line.TextStale = true;
        }
        return true;
    }
    // Any other text is compared with the digits once (they are few, no library call).
    char16_t buffer[MaxWholeNumberLength];
    char16_t* first = nullptr;
    const qsizetype length = WriteWholeNumber(Value, buffer, first);
    // The comparison is with the exact digits, so a line holding "007" counts as changed when it
    // is given 7: three characters against one.
    Changed = line.Value.size() != length || !std::equal(first, first + length, line.Value.utf16());
    line.IsNumber = true;
    line.Number = Value;
    // If the digits were already there, the text is still good. Otherwise it stays outdated until
    // somebody reads it.
    line.TextStale = Changed;
    return true;
}

void TVarLine::WriteNumberText() const
{
    char16_t buffer[MaxWholeNumberLength];
    char16_t* first = nullptr;
    const qsizetype length = WriteWholeNumber(Number, buffer, first);
    // Written over the old digits when nobody else holds them and they have room, so a
    // counter read on every pass costs no allocation.
    if (Value.isDetached() && Value.capacity() >= MaxWholeNumberLength) {
        // The length stays within the capacity just checked, so resizing does not allocate. A
        // shared text must not be written to here, since its other holders would see the digits
        // change.
        Value.resize(length);
        std::copy(first, first + length, reinterpret_cast<char16_t*>(Value.data()));
    } else {
        QString text;
        // Reserves the full length even for a short number, so that the next call passes the
        // capacity test above and writes in place.
        text.reserve(MaxWholeNumberLength);
        text.append(reinterpret_cast<const QChar*>(first), length);
        Value = std::move(text);
    }
    TextStale = false;
}

void TVarStringList::GetArrayBounds(const QString& Prefix, qint32& Min, qint32& Size, qint32& Max) const
{
    // Widens the bounds the caller passes in, so they must be preset and can be carried over
    // several lists. With the prefix Item, the names Item1, Item3 and ItemCount give Size 3, Max 3
    // and Min -2147483647, because "Count" is no number. A name equal to the prefix is skipped.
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

// Local is null while no local store exists, which differs from an empty one: HasLocalVariables
// tells the two apart.
struct TStores {
    TVarStringList Special;
    TVarStringList Global;
    std::unique_ptr<TVarStringList> Local;
};

TStores& MakeStores()
{
    static TStores stores = [] {
        TStores s;
        // The rows are added in table order, so a position in this list is also the row number
        // handed to GetSpecialVarValue and SetSpecialVarValue. The stored text is not the
        // variable's value but its access mark, W or R.
        for (const TSpecialVarRow& row : SpecialVarRows)
            s.Special.Add(QString::fromLatin1(row.Name), row.Writable ? QStringLiteral("W") : QStringLiteral("R"));
        return s;
    }();
    return stores;
}

// Every read and write of a variable passes here: after the first call it is one load.
TStores* StoresMade = nullptr;

inline TStores& Stores()
{
    if (!StoresMade)
        StoresMade = &MakeStores();
    return *StoresMade;
}

// The time of one substitution, read from the clock only when a date or time variable
// asks for it.
class TSubstitutionTime {
public:
    // A given time is kept as a pointer, so it has to outlive this object.
    explicit TSubstitutionTime(const QDateTime* Given = nullptr) : FGiven(Given) {}
    const QDateTime& Get()
    {
        if (FGiven)
            return *FGiven;
        // Taken once and then reused, so that several date and time references in one text cannot
        // disagree when the clock ticks between them.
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

// Whether an announcement reaches anyone: without a window or a listener in it there is
// nobody to tell, and the value need not even be copied for it. The host's answer holds
// until the listener stamp moves (setting another host moves it too).
bool ChangesHeard()
{
    // A hook counts as a listener by itself; AnnounceVariableChange then calls it and leaves the
    // host out.
    if (VariableChangedHook)
        return true;
    static quint64 stamp = 0;
    static bool heard = false;
    if (stamp != VarListenerStamp) [[unlikely]] {
        stamp = VarListenerStamp;
        heard = ScriptHost().VarChangesHeard();
    }
    return heard;
}

void Announce(const QString& Name, const QString& Value)
{
    if (ChangesHeard())
        AnnounceVariableChange(u'[' + UpperCaseLocale(Name) + u']', Value);
}

char TypeLetter(TVLVariableType Type)
{
    // Keeps the index inside the letter table: a type beyond varDate gets the letter of an
    // undefined variable.
    return VarTypeLetters[Type <= varDate ? Type : varUnd];
}

// Tells the debugger that line Index of List changed (or was added).
void DebugLine(TDebugVarCode Code, const TVarStringList& List, int Index)
{
    // The last argument marks the line as local, which here means that it lies in a list other
    // than the global one.
    DebugSetVar(Code, List.Name(Index), List.GetVarContent(Index), TypeLetter(List.GetVarType(Index)),
        &List != &Stores().Global);
}

// Every variable of a local store that comes (Added) or goes (Deleted).
void DebugLocalStore(TDebugVarCode Code, const TVarStringList* List)
{
    if (!DebugLink || !List)
        return;
    for (int i = 0; i < List->Count(); ++i)
        DebugSetVar(Code, List->Name(i), List->GetVarContent(i), TypeLetter(List->GetVarType(i)), true);
}

QSet<QString>& SecretNames()
{
    // Holds case-folded names without brackets; MarkSecretVariable and MaskedVariableValue must
    // both fold, or a lookup would miss.
    static QSet<QString> names;
    return names;
}


enum TVarPlace : quint8 { VP_None, VP_Local, VP_Global, VP_Special };

// Where the store holds Name: local, global, special, or nowhere.
TVarPlace FindPlace(const QString& Name, int& Index)
{
    // The order of the searches makes a local variable hide a global one of the same name, and a
    // global one hide a special one.
    TStores& s = Stores();
    if (s.Local && s.Local->FindVar(Name, Index))
        return VP_Local;
    if (s.Global.FindVar(Name, Index))
        return VP_Global;
    if (s.Special.FindVar(Name, Index))
        return VP_Special;
    return VP_None;
}

// The value read at a place; nowhere, a name "#" + number is that character.
QString PlaceValue(TVarPlace Place, int Index, const QString& Name, TSubstitutionTime& Now)
{
    TStores& s = Stores();
    switch (Place) {
    case VP_Local: return s.Local->GetVarContent(Index);
    case VP_Global: return s.Global.GetVarContent(Index);
    case VP_Special: {
        // While a web page's request is being served, a special variable that reaches outside
        // reads as empty instead of being evaluated.
        if (TWebPageReach::Active() && SpecialVarReachesOutside(Index, true))
            return {};
        // Reading the clock costs more than most rows: only the date and time rows ask.
        static const QDateTime noTime;
        return GetSpecialVarValue(Index, SpecialVarReadsClock(Index) ? Now.Get() : noTime);
    }
    case VP_None: break;
    }
    if (!Name.startsWith(u'#'))
        return {};
    // "#65" reads as "A". The code is held to 0 through 255, so "#300" gives character 255, and a
    // "#" without a readable number gives the null character. This is reached only if no variable
    // has that name.
    bool ok = false;
    const int code = QStringView(Name).mid(1).toInt(&ok);
    return QChar(char16_t(ok ? std::clamp(code, 0, 255) : 0));
}

void AppendNumeric(const QString& Value, bool NumericEmpty, QString& Out)
{
    // In arithmetic a missing value would leave a gap in the expression, so "[A]+1" with an empty
    // A becomes "0+1".
    if (NumericEmpty && Value.isEmpty())
        Out += u'0';
    else
        Out += Value;
}

// Appends the value of Name to Out.
void AppendValue(const QString& Name, bool NumericEmpty, TSubstitutionTime& Now, QString& Out)
{
    int i = 0;
    const TVarPlace place = FindPlace(Name, i);
    AppendNumeric(PlaceValue(place, i, Name, Now), NumericEmpty, Out);
}

// Reads one reference after its "[" from Pos; appends its value (or its name, with
// StripOuter) to Out. An unterminated reference is appended as it was written.
void ReadReference(const QString& Text, qsizetype& Pos, bool NumericEmpty, bool StripOuter,
    TSubstitutionTime& Now, QString& Out, int Depth = 1)
{
    QString name;
    while (Pos < Text.size()) {
        const QChar c = Text[Pos++];
        // An inner reference adds its value to the name being read: in "[Item[N]]" with N = 3 the
        // name becomes "Item3", whose value is then looked up. At the depth limit a further "[" is
        // taken as a plain character, which bounds the recursion and makes the name invalid.
        if (c == u'[' && Depth < MaxReferenceDepth) {
            ReadReference(Text, Pos, NumericEmpty, false, Now, name, Depth + 1);
        } else if (c == u']') {
            // StripOuter applies to the outermost brackets only, because the recursive call passes
            // false. A name that cannot be a variable goes back into the text with its brackets,
            // so "[5]" stays "[5]".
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
    // Inner references that were complete have been replaced by now: "[a[N]" with N = 3 comes out
    // as "[a3".
    Out += u'[' + name;
}

// Assignment at a line of one list; false when nothing changed. Announced is left alone
// when the line is deleted and otherwise points at the text the line now holds (a typed
// line may keep another text than Value).
// Value is a QString, moved into the line when it is a temporary and copied only when
// the line changes otherwise.
template <class V>
bool AssignAt(TVarStringList& List, int Index, V&& Value, const QString*& Announced)
{
    // An empty value removes an untyped line, and Index then no longer belongs to this variable. A
    // typed line stays and has the empty text formatted by its type, which gives 0 for an integer.
    if (Value.isEmpty() && List.GetVarType(Index) == varUnd) {
        List.Delete(Index);
        return true;
    }
    // The raw text is compared with the formatted one, so " 5 " given to an integer holding "5"
    // still counts as an assignment and is announced.
    if (Value == List.GetVarContent(Index))
        return false;
    List.SetVarContent(Index, std::forward<V>(Value));
    // The value just formatted may have been followed by a LastError line; Index is
    // unchanged because lines are only appended meanwhile.
    Announced = &List.GetVarContent(Index);
    return true;
}

void ShowTrappedError(const QString& Text)
{
    TScriptHost& host = ScriptHost();
    // Nothing is logged or shown if the host does not want alerts, or while ReportingScriptError
    // is set.
    if (!host.ShowTrappedErrors() || ReportingScriptError)
        return;
    // What the reader is shown, the author can read afterwards, with where the script ran.
    QString where = QStringLiteral(" (page \"") + host.PageCaption(host.NextPageIndex()) + u'"';
    if (const QString object = host.ActiveObjectName(); !object.isEmpty())
        where += QStringLiteral(", object \"") + object + u'"';
    WriteDiagnosticMessage(QStringLiteral("ScriptError"),
        QString(Text).replace(u'\r', u' ') + where + u')', QLatin1StringView(RuntimeVersionText));
    ShowPubAlert(Text);
}

int DecimalDigits(const QString& Format)
{
    bool ok = false;
    const int digits = Format.trimmed().toInt(&ok);
    // An empty or unreadable format means two decimals; "25" is limited to 18 and "-1" to 0.
    return ok ? std::clamp(digits, 0, 18) : 2;
}

long double ReadCurrency(const QString& Text)
{
    // Minus sign, digits and separators kept; "." and "," both separate decimals.
    QString kept;
    // "$ 12,50" is reduced to "12.50" and reads as 12.5. Dropped characters cause no error, and a
    // rest that still does not parse counts as 0.
    for (const QChar c : Text) {
        if ((c >= u'0' && c <= u'9') || c == u'-')
            kept += c;
        else if (c == u'.' || c == u',' || c == DecimalSeparator())
            kept += u'.';
    }
    long double value = 0;
    return TryTextToFloatDot(kept, value) ? value : 0;
}

TDateOrder LocaleDateOrder()
{
    return DateOrderOf(LocaleShortDateFormat());
}

bool TryParseVarDate(const QString& Text, const QString& Format, QDate& Value)
{
    const QChar separator = LocaleDateSeparator();
    QString text = Text;
    // Brings the usual separators to the locale's own, so that with "/" the text "2024-05-01" is
    // parsed as "2024/05/01".
    for (const char16_t c : { u'-', u'\\', u'/' })
        if (separator != c)
            text.replace(QChar(c), separator);
    // An empty format and the word Default both mean the locale's order of day, month and year.
    // FormatVarDate applies the same rule, so a written date can be read back in the same order.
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
    // Without a local store the list is null and the result is empty.
    const TVarStringList* list = Local ? s.Local.get() : &s.Global;
    QStringList names;
    for (int i = 0; list && i < list->Count(); ++i)
        names.append(list->Name(i));
    return names;
}

QStringList GlobalVariableLines()
{
    const TVarStringList& list = Stores().Global;
    QStringList lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.append(list.Name(i) + u'=' + list.GetVarContent(i));
    return lines;
}

void InitVariableStores()
{
    Stores();
}

void FinalizeVariableStores()
{
    Stores().Global.Clear();
    // Bumped for the local list, whose lines are about to be destroyed while references may still
    // point at them.
    ++VarStoreLayout;
    Stores().Local.reset();
}

void ResetVariables()
{
    Stores().Global.Clear();
    // The local store is emptied but kept, so a script that has local variables still has a local
    // store afterwards.
    if (Stores().Local)
        Stores().Local->Clear();
    // The marks go with the variables; a name has to be marked again to be masked, unless it
    // contains "password".
    SecretNames().clear();
    if (DebugLink)
        DebugSetVar(DV_Cleared, QString(), QString(), 'U', false);
}

// ---- Name rules ----

bool IsValidVariableName(const QString& Text)
{
    if (Text.isEmpty() || Text.trimmed() != Text)
        return false;
    const QChar first = Text[0];
    // Only ASCII digits are refused at the start, which keeps bracketed numbers in a text from
    // being read as variables. The next test does the same for "-5", while "-x" remains a possible
    // name.
    if (first.isDigit() && first.unicode() < 128)
        return false;
    if (first == u'-' && Text.size() > 1 && Text[1] >= u'0' && Text[1] <= u'9')
        return false;
    for (const char* word : { "true", "false", "null" })
        if (TextEqualsNoCase(Text, QLatin1StringView(word)))
            return false;
    for (const QChar c : Text) {
        // Refuses spaces, tabs and other control characters inside the name too, not just at its
        // ends.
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
    // The outer pair may have borrowed a bracket from an inner reference: "Item[N]" becomes
    // "[Item[N]" after the first two steps, and the count of 2 against 1 adds the closing bracket
    // to give "[Item[N]]". Only one bracket is added, however large the difference.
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
        // From here ReadReference moves pos past the whole reference. A "]" met outside a
        // reference is copied like any other character.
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
    // "Total" and "[Total]" both give "Total", and "Item[N]" with N = 2 gives "Item2". An empty
    // text stays empty, and assignments and definitions ignore an empty name.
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
    // The name passes through normal substitution, so a name that cannot be a variable comes back
    // as its bracketed text and not as empty.
    return SubstituteVariables(NormalizeVarName(Name), false, false);
}

// ---- Remembered names ----

// The store side of TVarRef: finding its place again only when the layout has moved on.
struct TVarRefAccess {
    static TVarPlace Place(const TVarRef& Ref)
    {
        // Line brings the remembered place up to date, so FWhere and FIndex may be read only after
        // it.
        Ref.Line();
        return TVarPlace(Ref.FWhere);
    }
    // Does not refresh anything itself: call Place or Line first, or the index may belong to an
    // older layout.
    static int Index(const TVarRef& Ref) { return Ref.FIndex; }
    static bool ValidName(const TVarRef& Ref) { return Ref.FValidName; }
    static bool IsLastError(const TVarRef& Ref) { return Ref.FLastError; }
    static const QString& AnnounceName(const TVarRef& Ref)
    {
        // Built at the first announcement and then kept, since the name of a reference does not
        // change.
        if (Ref.FAnnounceName.isEmpty())
            Ref.FAnnounceName = u'[' + UpperCaseLocale(Ref.FName) + u']';
        return Ref.FAnnounceName;
    }
    // What a reference to Ref reads: its value, or the reference itself for a name that
    // cannot be a variable.
    static QString Read(const TVarRef& Ref, bool NumericEmpty, TSubstitutionTime& Now)
    {
        if (!Ref.FValidName)
            return u'[' + Ref.FName + u']';
        const TVarPlace place = Place(Ref);
        QString value = PlaceValue(place, Ref.FIndex, Ref.FName, Now);
        if (NumericEmpty && value.isEmpty())
            return QStringLiteral("0");
        return value;
    }
};

// Expects a name without outer brackets and with its inner references already read. The tests on
// the name are done once here, so repeated reads and writes need not scan it again.
TVarRef::TVarRef(const QString& StoreName)
    : FName(StoreName)
    , FValidName(IsValidVariableName(StoreName))
    , FLastError(TextEqualsNoCase(StoreName, LastErrorName()))
{
}

void TVarRef::Locate() const
{
    FWhere = ::FindPlace(FName, FIndex);
    TStores& s = Stores();
    // Special variables and unknown names get no line pointer. Callers that test it therefore take
    // the slower path, which handles access rules and creation.
    FLine = FWhere == VP_Local ? &s.Local->At(FIndex) : FWhere == VP_Global ? &s.Global.At(FIndex) : nullptr;
    FLayout = VarStoreLayout;
}

TSubstitutionTemplate::TSubstitutionTemplate(const QString& Text) : FText(Text)
{
    // The same reading as Substitute, for texts without nested references.
    QString literal;
    qsizetype pos = 0;
    while (pos < Text.size()) {
        const QChar c = Text[pos++];
        if (c != u'[') {
            literal += c;
            continue;
        }
        const qsizetype start = pos;
        while (pos < Text.size() && Text[pos] != u']' && Text[pos] != u'[')
            ++pos;
        // The name of a nested reference depends on values at the time of reading, so it cannot be
        // prepared. The parts are dropped and Substitute works on the full text each time.
        if (pos < Text.size() && Text[pos] == u'[') {
            FNested = true;
            FParts.clear();
            return;
        }
        if (pos == Text.size()) {
            // Unterminated: stays as written.
            literal += QStringView(Text).mid(start - 1);
            break;
        }
        // Each part is literal text followed by a reference: "a[X]b" gives one part with "a" and
        // X, and a last part with "b" and no reference.
        FParts.push_back({ literal, true, TVarRef(Text.mid(start, pos - start)) });
        literal.clear();
        ++pos;
    }
    if (!literal.isEmpty())
        FParts.push_back({ literal, false, TVarRef() });
}

QString TSubstitutionTemplate::Substitute(bool NumericEmpty, bool StripOuter) const
{
    // One time object serves all parts, so date and time references in the text share one clock
    // reading.
    TSubstitutionTime now;
    if (FNested)
        return ::Substitute(FText, NumericEmpty, StripOuter, now);
    // A text that is one reference is its value, shared rather than copied.
    if (!StripOuter && FParts.size() == 1 && FParts[0].HasRef && FParts[0].Literal.isEmpty())
        return TVarRefAccess::Read(FParts[0].Ref, NumericEmpty, now);
    QString out;
    out.reserve(FText.size());
    for (const TPart& part : FParts) {
        out += part.Literal;
        if (!part.HasRef)
            continue;
        if (StripOuter)
            out += part.Ref.Name();
        else
            out += TVarRefAccess::Read(part.Ref, NumericEmpty, now);
    }
    return out;
}

bool TSubstitutionTemplate::IsStoredWholeNumber() const
{
    qint64 number = 0;
    // True only if the text is a single valid reference with nothing around it, such as "[N]", and
    // the variable holds a whole number. "[N] " is not enough.
    return !FNested && FParts.size() == 1 && FParts[0].HasRef && FParts[0].Literal.isEmpty()
        && TVarRefAccess::ValidName(FParts[0].Ref) && StoredWholeNumber(FParts[0].Ref, number);
}

QString GetVariable(const TVarRef& Ref)
{
    TSubstitutionTime now;
    return TVarRefAccess::Read(Ref, false, now);
}

// ---- Assignment ----

namespace {

// Set while SetLastErrorNotice assigns.
bool LastErrorIsNotice = false;

template <class V>
void AssignVariable(const TVarRef& Ref, V&& Value)
{
    const QString& name = Ref.Name();
    if (name.isEmpty())
        return;
    // The error is shown before the store is looked at, and even if LastError already holds the
    // same text, so a repeated failure is not lost. Notices skip this.
    if (!Value.isEmpty() && TVarRefAccess::IsLastError(Ref) && !LastErrorIsNotice) {
        ShowTrappedError(Value);
        if (DebugLink)
            DebugLastError(Value);
    }
    TStores& s = Stores();
    bool changed = true;
    // The value may move into the store; the announcement then reads it there.
    const QString* announced = &Value;
    // Place must come before Index, because it is what refreshes the remembered position.
    const TVarPlace place = TVarRefAccess::Place(Ref);
    const int row = TVarRefAccess::Index(Ref);
    TVarStringList* list = place == VP_Local ? s.Local.get() : place == VP_Global ? &s.Global : nullptr;
    switch (place) {
    case VP_Local:
    case VP_Global: {
        // Decided before the assignment, since afterwards the line and its type may be gone.
        const bool deletes = DebugLink && Value.isEmpty() && list->GetVarType(row) == varUnd;
        changed = AssignAt(*list, row, std::forward<V>(Value), announced);
        if (changed && DebugLink) {
            if (deletes)
                DebugSetVar(DV_Deleted, name, QString(), 'U', place == VP_Local);
            else
                DebugLine(DV_Changed, *list, row);
        }
        break;
    }
    case VP_Special:
        // Writing to a read-only special variable turns into a LastError text, and no change is
        // announced for the variable itself.
        if (s.Special.GetVarContent(row) != u'W') {
            changed = false;
            SetLastErrorVar(LoadNumberedText(229) + QStringLiteral(" [") + name + QStringLiteral("]."));
        } else if (TWebPageReach::Active() && SpecialVarReachesOutside(row, false)) {
            changed = false;
        } else {
            SetSpecialVarValue(row, Value);
            if (DebugLink)
                DebugSetVar(DV_Changed, name, Value, 'U', false);
        }
        break;
    case VP_None:
        // An assignment to an unknown name creates an untyped global variable; local ones come
        // only from DefineVariable. An empty value creates nothing but still counts as a change,
        // so listeners hear of it.
        if (!Value.isEmpty()) {
            s.Global.Add(name, Value);
            if (DebugLink)
                DebugLine(DV_Added, s.Global, s.Global.Count() - 1);
        }
        break;
    }
    // A copy: what the announcement sets off may change the store under the line read.
    if (changed && ChangesHeard())
        AnnounceVariableChange(TVarRefAccess::AnnounceName(Ref), QString(*announced));
}

// A local or global variable given the text it holds: nothing changes and nobody is told
// (LastError aside, whose every text goes to the error trap).
bool HoldsAlready(const TVarRef& Ref, const QString& Value)
{
    const TVarLine* line = Ref.Line();
    // An empty value is excluded because it has work to do even on an empty line: it deletes an
    // untyped variable. Special variables have no line and so are always passed on to
    // AssignVariable.
    return line && !Value.isEmpty() && !TVarRefAccess::IsLastError(Ref) && Value == line->Text();
}

// SetVariableNumber where the line holds no counter yet, or the debugger is told.
[[gnu::noinline]] void StoreNumberText(const TVarRef& Ref, qint64 Value)
{
    TStores& s = Stores();
    const TVarPlace place = TVarRefAccess::Place(Ref);
    TVarStringList* list = place == VP_Local ? s.Local.get() : place == VP_Global ? &s.Global : nullptr;
    const int row = TVarRefAccess::Index(Ref);
    bool changed = false;
    // Turns an untyped line into a counter. LastError, typed lines, special variables and unknown
    // names fall through to the text assignment below.
    if (list && !TVarRefAccess::IsLastError(Ref) && list->OverwriteWithNumber(row, Value, changed)) {
        if (changed && DebugLink)
            DebugLine(DV_Changed, *list, row);
        if (changed && ChangesHeard())
            AnnounceVariableChange(TVarRefAccess::AnnounceName(Ref), QString(list->GetVarContent(row)));
        return;
    }
    // Stored with room for any whole number, so the next pass can write in place.
    char16_t buffer[MaxWholeNumberLength];
    char16_t* first = nullptr;
    const qsizetype length = WriteWholeNumber(Value, buffer, first);
    QString text;
    text.reserve(MaxWholeNumberLength);
    text.append(reinterpret_cast<const QChar*>(first), length);
    // A new counter thus takes three steps: the first call adds a text line, the second turns it
    // into a number, and from the third on SetVariableNumber writes the number directly, unless
    // the debugger is linked.
    SetVariable(Ref, std::move(text));
}

} // namespace

void SetVariable(const TVarRef& Ref, const QString& Value)
{
    if (!HoldsAlready(Ref, Value))
        AssignVariable(Ref, Value);
}

void SetVariable(const TVarRef& Ref, QString&& Value)
{
    if (!HoldsAlready(Ref, Value))
        AssignVariable(Ref, std::move(Value));
}

void SetVariableNumber(const TVarRef& Ref, qint64 Value)
{
    // A counter takes the number alone; its digits wait for a reader.
    if (TVarLine* line = Ref.Line(); line && line->IsNumber && !DebugLink && !TVarRefAccess::IsLastError(Ref)) {
        // An equal number ends here, with no outdated text and no announcement.
        if (line->Number == Value)
            return;
        line->Number = Value;
        line->TextStale = true;
        // The digits are produced only for a listener; without one they wait until the variable is
        // read.
        if (ChangesHeard())
            AnnounceVariableChange(TVarRefAccess::AnnounceName(Ref), QString(line->Text()));
        return;
    }
    StoreNumberText(Ref, Value);
}

// Holds back assignments by name only. Those made through a TVarRef, LastError among them, are
// still carried out.
bool VariableWritesHeld = false;

namespace {
bool WebPageReachActive = false;
}

TWebPageReach::TWebPageReach(bool FromWebPage) : FSaved(WebPageReachActive)
{
    // The former state is restored by the destructor, so these objects can be nested if they end
    // in reverse order. An inner one created with false lifts the limits for its own lifetime.
    WebPageReachActive = FromWebPage;
}

TWebPageReach::~TWebPageReach()
{
    WebPageReachActive = FSaved;
}

bool TWebPageReach::Active()
{
    return WebPageReachActive;
}

void SetVariable(const QString& Name, const QString& Value)
{
    if (VariableWritesHeld)
        return;
    SetVariable(TVarRef(StoreName(Name)), Value);
}

// ---- Typed values ----

TVLVariableType VarTypeFromName(const QString& TypeName, bool& Ok)
{
    // The position in this table is converted straight into the enum value, so its order must
    // follow TVLVariableType: "Integer" at position 2 becomes varInt.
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
    // The words are compared as they come, so the caller trims first. Value is left untouched if
    // neither list contains the word.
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
        // Surrounding spaces and leading zeros disappear, so " 007 " becomes "7". A fraction such
        // as "3.5" or a number beyond 32 bits such as "2147483648" is refused.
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
        // Currency has two decimals whatever its format says; only a decimal type reads the count
        // from Format.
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
    // Without Report a failure leaves LastError alone, which lets a caller try a conversion and
    // fall back on its own.
    if (Report)
        SetLastErrorVar(Formatted(failText, Text));
    return false;
}

// ---- Definition ----

bool DefineVariable(const QString& Name, const QString& TypeName, const QString& Format, bool Local)
{
    bool typeOk = false;
    const TVLVariableType type = VarTypeFromName(TypeName, typeOk);
    // Checked first, so an unknown type name neither creates a store nor changes a variable.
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
    // Only the chosen list is searched, so defining a local variable leaves a global one of the
    // same name as it is and hides it.
    if (list.FindVar(name, i)) {
        const TVLVariableType oldType = list.GetVarType(i);
        const QString oldFormat = list.GetVarFormat(i);
        if (oldType == type && oldFormat == Format)
            return false;
        const QString old = list.GetVarContent(i);
        bool converted = false;
        // A date is read by its old format and written by the new one. Reading "05/06/2024" by the
        // new format could swap day and month.
        if (oldType == varDate && type == varDate) {
            QDate date;
            if (TryParseVarDate(old, oldFormat, date)) {
                value = FormatVarDate(Format, date);
                converted = true;
            }
        } else {
            // Text that does not fit the new type is replaced by the type's default without an
            // error: a string "3.7" redefined as Integer becomes "0".
            converted = FormatTypedValue(old, type, Format, false, value);
        }
        if (!converted)
            value = DefaultVarValue(type, Format);
        list.SetLine(i, value, makeInfo());
        if (DebugLink)
            DebugLine(DV_Changed, list, i);
    } else {
        // An untyped global variable without a value would read like a missing one, so it is not
        // added. An untyped local one is, because its empty line hides a global variable of that
        // name.
        if (!Local && type == varUnd)
            return false;
        value = DefaultVarValue(type, Format);
        list.Add(name, value, makeInfo());
        if (DebugLink)
            DebugLine(DV_Added, list, list.Count() - 1);
    }
    Announce(name, value);
    return true;
}

TVLVariableType GetVariableType(const QString& Name)
{
    return GetVariableType(TVarRef(StoreName(Name)));
}

bool GetArrayBoundsAll(const QString& Prefix, qint32& Min, qint32& Max, qint32& Count)
{
    // The extremes are chosen so that the first element found replaces both. If nothing is found
    // they remain, so Min and Max mean something only when the result is true.
    Min = 2147483647;
    Max = -2147483647;
    Count = 0;
    TStores& s = Stores();
    // Both lists add to the same counts, so an element present in both is counted twice. Note that
    // GetArrayBounds takes the count before the maximum, unlike this function.
    if (s.Local)
        s.Local->GetArrayBounds(Prefix, Min, Count, Max);
    s.Global.GetArrayBounds(Prefix, Min, Count, Max);
    return Count > 0;
}

// ---- LastError ----

namespace {

const TVarRef& LastErrorRef()
{
    static const TVarRef ref(LastErrorName());
    return ref;
}

} // namespace

void AnnounceVariableChange(const QString& BracketedName, const QString& Value)
{
    if (VariableChangedHook)
        VariableChangedHook(BracketedName, Value);
    else
        ScriptHost().BroadcastToObjects(WM_OBJ_VARCHANGED, BracketedName, Value);
}

void SetLastErrorVar(const QString& Text)
{
    SetVariable(LastErrorRef(), Text);
}

void SetLastErrorNotice(const QString& Text)
{
    // While this is set, AssignVariable stores and announces the text but skips the alert and the
    // debugger's error report.
    LastErrorIsNotice = true;
    SetLastErrorVar(Text);
    LastErrorIsNotice = false;
}

void ClearLastErrorVar()
{
    // Clearing a LastError no list holds only announces (Math clears it on every pass).
    const TVarRef& ref = LastErrorRef();
    if (TVarRefAccess::Place(ref) == VP_None && !ChangesHeard())
        return;
    SetVariable(ref, QString());
}

void SetOrClearLastError(const QString& Text)
{
    if (Text.isEmpty())
        ClearLastErrorVar();
    else
        SetLastErrorVar(Text);
}

void SetLastErrorFmt(const QString& Format, const QStringList& Args)
{
    QString text;
    qsizetype next = 0;
    for (qsizetype i = 0; i < Format.size(); ++i) {
        // Both placeholders take the next argument as text: "%s of %d" with "3" and "5" gives "3
        // of 5". A placeholder without an argument disappears, and placeholders inside an argument
        // are not expanded.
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
    ++VarStoreLayout;
    // The debugger is told while the list is still in the store, since its names and values are
    // needed for that.
    DebugLocalStore(DV_Deleted, Stores().Local.get());
    // The caller now owns the variables and can hand them to RestoreLocalVariables; until then no
    // local store exists.
    return std::move(Stores().Local);
}

void RestoreLocalVariables(std::unique_ptr<TVarStringList> Saved)
{
    ++VarStoreLayout;
    DebugLocalStore(DV_Deleted, Stores().Local.get());
    // The current local variables are destroyed here. Saved may be null, which leaves the script
    // without a local store.
    Stores().Local = std::move(Saved);
    DebugLocalStore(DV_Added, Stores().Local.get());
}

bool HasLocalVariables()
{
    return Stores().Local != nullptr;
}

// ---- Secrets ----

void MarkSecretVariable(const QString& Name)
{
    // The variable need not exist yet. Inner references are read now, so "Item[N]" marks the one
    // element N points to at this moment.
    SecretNames().insert(StoreName(Name).toCaseFolded());
}

QString MaskedVariableValue(const QString& Name, const QString& Value)
{
    // An empty value stays visible as empty. Other secret values get the same eight asterisks, so
    // their length does not show.
    if (Value.isEmpty())
        return Value;
    const QString name = StoreName(Name);
    if (name.contains(QStringLiteral("password"), Qt::CaseInsensitive) || SecretNames().contains(name.toCaseFolded()))
        return QStringLiteral("********");
    return Value;
}
