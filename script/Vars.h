#pragma once
// The variable store: all script state as named texts. Three lists: the special table
// (computed names, SpecialVars), the global store and, while a script run has local
// definitions, the local store. Names are compared without regard to case; a name may be
// given with or without its square brackets. GUI thread only. Nothing here raises: failures
// go into the variable LastError.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

enum TVLVariableType : quint8 {
    varUnd = 0,
    varStr = 1,
    varInt = 2,
    varCur = 3,
    varDec = 4,
    varBool = 5,
    varDate = 6,
};

// The one-letter form of each type, by type number (sent to the debugger link).
inline constexpr const char* VarTypeLetters = "USICPBD";

// The type and format of a typed variable. Format is the digit count of a Decimal and
// the date format of a Date; empty otherwise.
struct TGenericVarInfo {
    TVLVariableType VarType = varUnd;
    QString Format;
};

// One variable of the local or the global store.
struct TVarLine {
    QString Name;
    mutable QString Value;
    std::unique_ptr<TGenericVarInfo> Info;
    bool IsNumber = false;          // the text is the digits of Number
    mutable bool TextStale = false; // ... and Value does not hold them yet
    qint64 Number = 0;

    const QString& Text() const
    {
        if (TextStale)
            WriteNumberText();
        return Value;
    }
    // Writes the digits of Number into Value.
    void WriteNumberText() const;
};

// One line per variable (name, value and, for a typed variable, its info), in order of
// creation, with a case-insensitive name index. Names are stored without brackets.
class TVarStringList {
public:
    int Count() const { return int(FLines.size()); }
    QString Name(int Index) const { return FLines[size_t(Index)].Name; }
    void Clear();
    // The index of the first line with that name.
    bool FindVar(const QString& Name, int& Index) const;
    const QString& GetVarContent(int Index) const { return FLines[size_t(Index)].Text(); }
    // The line itself, for a remembered name (valid while the store layout holds).
    TVarLine& At(int Index) { return FLines[size_t(Index)]; }
    // An untyped line takes Value as it is; a typed line its typed form. When Value does
    // not fit the type, the line keeps its text, FormatError is set and LastError says why.
    void SetVarContent(int Index, QString Value);
    TVLVariableType GetVarType(int Index) const;
    QString GetVarFormat(int Index) const;
    const TGenericVarInfo* GetVarInfo(int Index) const { return FLines[size_t(Index)].Info.get(); }
    // Widens Min and Max and counts Size over every line named Prefix + an integer.
    void GetArrayBounds(const QString& Prefix, qint32& Min, qint32& Size, qint32& Max) const;
    // Appends a line; the list owns Info.
    int Add(const QString& Name, const QString& Value, std::unique_ptr<TGenericVarInfo> Info = {});
    void Delete(int Index);
    // An untyped line's text becomes the digits of Value; false, with nothing done, for a
    // typed line. The digits are written only when the text is read, so a counter that
    // only Math, Loop and If see is never written out. Changed tells whether the text is
    // another than before.
    bool OverwriteWithNumber(int Index, qint64 Value, bool& Changed);
    // Replaces the line's info (nullptr makes it untyped) and its text, unchecked.
    void SetLine(int Index, const QString& Value, std::unique_ptr<TGenericVarInfo> Info);

    bool FormatError = false;

private:
    using Line = TVarLine;
    void RebuildIndex() const;

    std::vector<Line> FLines;
    mutable QHash<QString, int> FIndex; // case-folded name -> first line
    mutable bool FIndexStale = false;
};

// Advanced whenever a line is added or removed anywhere or the local store is swapped:
// places remembered by TVarRef belong to one value of it.
inline quint64 VarStoreLayout = 1;

// A variable name that is used again and again (a constant name on a script line,
// LastError). It remembers where the store held the name; that place stays valid until a
// line is added to or removed from a list or the local store is swapped, so the repeated
// lookups of a loop cost no case folding and no hashing.
class TVarRef {
public:
    TVarRef() = default;
    // StoreName is the name as the store keeps it: no brackets.
    explicit TVarRef(const QString& StoreName);
    const QString& Name() const { return FName; }
    // The line of the local or global variable of this name; nullptr for any other name.
    TVarLine* Line() const
    {
        if (FLayout != VarStoreLayout) [[unlikely]]
            Locate();
        return FLine;
    }

private:
    friend struct TVarRefAccess;
    void Locate() const;

    QString FName;
    bool FValidName = false;  // IsValidVariableName: a reference to it reads its value
    bool FLastError = false;
    mutable QString FAnnounceName; // "[NAME]", made on the first announcement
    mutable quint64 FLayout = 0;   // the store layout the place below belongs to (0: none yet)
    mutable quint8 FWhere = 0;
    mutable int FIndex = 0;
    mutable TVarLine* FLine = nullptr;
};

// A text whose references are read once: substituting it again only looks the values up,
// through remembered places in the store. References inside references are read the
// ordinary way on every substitution.
class TSubstitutionTemplate {
public:
    explicit TSubstitutionTemplate(const QString& Text);
    // The same as SubstituteVariables(Text, NumericEmpty, StripOuter) with the current time.
    QString Substitute(bool NumericEmpty, bool StripOuter) const;
    // True when the text is one reference to a variable that holds the digits of a whole
    // number the store wrote (StoredWholeNumber): substituted, it is those digits.
    bool IsStoredWholeNumber() const;

    struct TPart {
        QString Literal;      // plain text before the reference (or the whole rest)
        bool HasRef = false;
        TVarRef Ref;
    };
    // The pieces, for readers that compile the text further; empty when Nested.
    const std::vector<TPart>& Parts() const { return FParts; }
    bool Nested() const { return FNested; }

private:
    QString FText;
    bool FNested = false;
    std::vector<TPart> FParts;
};

// The names in the local store (of the running script) or in the global store, in order of creation.
QStringList VariableNames(bool Local);
// Every line of the global store as name=value, in order of creation (the variables file).
QStringList GlobalVariableLines();

// ---- Module lifecycle ----

// Creates the special table and the global store (done on first use as well).
void InitVariableStores();
// Clears the global store and drops the local one.
void FinalizeVariableStores();
// Empties the global store and the local store (at start-up, shutdown and CLEARVARS).
void ResetVariables();

// ---- Reading and writing ----

// The value of the variable (a name that no list holds gives an empty text).
QString GetVariable(const QString& Name);
// Assigns Value. An empty value deletes an untyped variable and resets a typed one. Every
// change is announced as message 1226; read-only special names put text 229 into LastError.
void SetVariable(const QString& Name, const QString& Value);
// While set, SetVariable by name writes nothing: objects made after the publication started
// go through their start again without writing what it wrote then.
extern bool VariableWritesHeld;
// The same for a remembered name (GetVariable, SetVariable and GetVariableType of Ref.Name()).
QString GetVariable(const TVarRef& Ref);
void SetVariable(const TVarRef& Ref, const QString& Value);
void SetVariable(const TVarRef& Ref, QString&& Value);
inline TVLVariableType GetVariableType(const TVarRef& Ref)
{
    const TVarLine* line = Ref.Line();
    return line && line->Info ? line->Info->VarType : varUnd;
}
// SetVariable(Ref, WholeNumberText(Value)), but a counter stored alone costs no
// allocation per pass: its digits are written over the old ones.
void SetVariableNumber(const TVarRef& Ref, qint64 Value);
// The text a local or global variable holds, read without a copy; valid until the store
// next changes. nullptr for any other name (GetVariable reads those).
inline const QString* StoredValue(const TVarRef& Ref)
{
    const TVarLine* line = Ref.Line();
    return line ? &line->Text() : nullptr;
}
// True when the local or global variable's text is the digits of a whole number that
// SetVariableNumber wrote (Value); false when the text would have to be read.
inline bool StoredWholeNumber(const TVarRef& Ref, qint64& Value)
{
    const TVarLine* line = Ref.Line();
    if (!line)
        return false;
    Value = line->Number;
    return line->IsNumber;
}
// Replaces every bracketed reference in Text by its value. NumericEmpty writes "0" for
// an empty value; StripOuter removes the outer brackets of top-level references instead
// of reading them (for texts that name a variable). Now is the time every date and time
// variable of this text shows.
// References nest at most this deep; a deeper "[" is read as a plain character, so the
// reference that holds it names no variable and stays as written.
inline constexpr int MaxReferenceDepth = 512;
QString SubstituteVariables(const QString& Text, bool NumericEmpty, bool StripOuter, const QDateTime& Now);
QString SubstituteVariables(const QString& Text, bool NumericEmpty = false, bool StripOuter = false);
// True when Text contains "[" (callers substitute only then).
bool HasVariableRef(const QString& Text);
// Creates a typed or local variable, or changes an existing one's type or format; True
// when something was created or changed. TypeName is one of "Undefined", "String",
// "Integer", "Currency", "Decimal", "Boolean", "Date" (case ignored).
bool DefineVariable(const QString& Name, const QString& TypeName, const QString& Format, bool Local);
// The type of the variable: the local store first, then the global; varUnd when absent.
TVLVariableType GetVariableType(const QString& Name);
// Lowest and highest index and count of the variables named Prefix + an integer, over the
// local and the global store. False when there are none.
bool GetArrayBoundsAll(const QString& Prefix, qint32& Min, qint32& Max, qint32& Count);

// ---- Name rules ----

bool IsValidVariableName(const QString& Text);
// "a" -> "[a]"; unbalanced brackets get one bracket added ("[[a]" -> "[[a]]").
QString NormalizeVarName(const QString& Text);

// ---- Typed values ----

TVLVariableType VarTypeFromName(const QString& TypeName, bool& Ok);
// The typed form of Text; false when it does not fit (with Report, LastError says why).
bool FormatTypedValue(const QString& Text, TVLVariableType Type, const QString& Format, bool Report,
    QString& Result);
QString DefaultVarValue(TVLVariableType Type, const QString& Format);
// "True"/"False" for the words a Boolean variable accepts; false for any other word.
bool ParseBoolWord(const QString& Text, bool& Value);

// ---- Secrets ----

// Marks Name as holding a secret (a password the reader typed); marks go with ResetVariables.
void MarkSecretVariable(const QString& Name);
// Value as it may be shown outside the store: a secret's value (a variable marked, or one
// whose name contains "Password", as the mail and HTTP logins' do) is masked.
QString MaskedVariableValue(const QString& Name, const QString& Value);

// ---- LastError ----

void SetLastErrorVar(const QString& Text);
// Sets LastError to a notice that is no error of the script's: a publication that shows its
// errors does not show it (nor stop there), and it is not logged as a script error.
void SetLastErrorNotice(const QString& Text);
void ClearLastErrorVar();
// LastError takes Text, or is cleared when Text is empty.
void SetOrClearLastError(const QString& Text);
// Format's "%s" (and "%d") markers are replaced by Args in order.
void SetLastErrorFmt(const QString& Format, const QStringList& Args);

// ---- Local store (script runs) ----

// Takes the current local store away (absent afterwards); a run calls it when it starts.
std::unique_ptr<TVarStringList> DetachLocalVariables();
// Puts a saved local store back, dropping the current one; a run calls it when it ends.
void RestoreLocalVariables(std::unique_ptr<TVarStringList> Saved);
bool HasLocalVariables();

// ---- Who hears the changes ----

// Advanced whenever anything may start or stop hearing variable changes (message 1226): an
// object, group or menu item, a floating window, the page or master page shown. The store
// asks the host whether anybody hears only when it has moved, not at every assignment.
inline quint64 VarListenerStamp = 1;
inline void VarListenersChanged()
{
    ++VarListenerStamp;
}

// ---- Hooks ----

// Announces a change (the bracketed upper-cased name and the value): message 1226 through
// the main window's object broadcast (objects, menus and floating windows), or to
// VariableChangedHook when one is set.
void AnnounceVariableChange(const QString& BracketedName, const QString& Value);
// Unset by default; tests set it to watch the announcements instead of a window.
extern std::function<void(const QString& BracketedName, const QString& Value)> VariableChangedHook;
// True while a script error is being handed to the debugger: LastError then shows no box.
extern bool ReportingScriptError;
