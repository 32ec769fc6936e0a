/*
 * Links the running publication to a debugger library. StartDebugger loads the library, CallStart
 * collects its exports into Entries and starts it, and DebugLink is set to Entries only once the
 * library has accepted. From then on the notification functions forward events through Entries,
 * while the library calls back to read and set variables or run scripts. StopDebugger ends the
 * session, and Unload resets the shared state.
 */
#include "script/RT_Debug.h"

#include "base/VelWin.h"
#include "platform/CodePages.h"
#include "platform/NativePath.h"
#include "platform/UserFolders.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/KRDebugApi.h"
#include "script/LegacyPlugIns.h"
#include "script/Vars.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

// One pointer for each notification export; it stays null when the library lacks that export, so
// callers test the entry as well as DebugLink.
struct TDebugEntries {
    KRDebugAddActionFn AddAction = nullptr;
    KRDebugActionStartFn ActionStart = nullptr;
    KRDebugActionCompleteFn ActionComplete = nullptr;
    KRDebugSetVarFn SetVar = nullptr;
    KRDebugMessageFn Message = nullptr;
    KRDebugErrorReportFn ErrorReport = nullptr;
};

const TDebugEntries* DebugLink = nullptr;

namespace {

// Scripts a debugger library runs through its callback.
constexpr quint8 SRC_DebuggerScript = 61;

// Set from dlopen until Unload, thus already during the start, when DebugLink is still null.
void* Module = nullptr;
TDebugEntries Entries;

// Null when the library has no such symbol. The cast is unchecked, so F must match the signature
// the library was built with.
template <class F>
F Export(void* Handle, const char* Name)
{
    return reinterpret_cast<F>(dlsym(Handle, Name));
}

// Texts the library frees with free().
char* MallocCopy(const QByteArray& Bytes)
{
    // The extra byte takes the terminating zero that QByteArray keeps behind its data.
    auto* copy = static_cast<char*>(std::malloc(size_t(Bytes.size()) + 1));
    if (copy)
        std::memcpy(copy, Bytes.constData(), size_t(Bytes.size()) + 1);
    return copy;
}

KRDebugChar* MallocCopy(const QString& Text)
{
    // Counted in bytes with room for the terminator: "abc" takes (3 + 1) times the size of one
    // character.
    const size_t bytes = (size_t(Text.size()) + 1) * sizeof(KRDebugChar);
    auto* copy = static_cast<KRDebugChar*>(std::malloc(bytes));
    if (copy)
        std::memcpy(copy, Text.utf16(), bytes);
    return copy;
}

QString FromWide(const KRDebugChar* Text)
{
    return Text ? QString::fromUtf16(reinterpret_cast<const char16_t*>(Text)) : QString();
}

QString FromAnsi(const char* Text)
{
    return Text ? CodePages::DecodeAnsi(QByteArray(Text)) : QString();
}

// Points into Text's own buffer, so the string must outlive the pointer and stay unchanged
// meanwhile. The notifications below keep a named local for this.
const KRDebugChar* Wide(const QString& Text)
{
    return reinterpret_cast<const KRDebugChar*>(Text.utf16());
}

// What the library may read of a variable.
QString ShownValue(const QString& Name)
{
    return MaskedVariableValue(Name, GetVariable(Name));
}

// ---- Callbacks ----

void GetVarA(const char* Name, char** Value)
{
    // The name is decoded from ANSI, the value masked if need be and encoded back. The library
    // owns the copy.
    if (Value)
        *Value = MallocCopy(CodePages::EncodeAnsi(ShownValue(FromAnsi(Name))));
}

void SetVarA(const char* Name, const char* Value)
{
    SetVariable(FromAnsi(Name), FromAnsi(Value));
}

void PlayAction(const char* Script)
{
    (new TActionEval(FromAnsi(Script), QString(), OT_OutsideText, SRC_DebuggerScript, 0))->Execute();
}

void KeywordList(KRDebugChar** List)
{
    if (!List)
        return;
    // Every word ends with a line break, the last one too: two words give two breaks, no words an
    // empty text.
    QStringList words;
    RegisterBlockKeywords(words);
    *List = MallocCopy(words.isEmpty() ? QString() : words.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void GetVarW(const KRDebugChar* Name, KRDebugChar** Value)
{
    if (!Value)
        return;
    *Value = MallocCopy(ShownValue(FromWide(Name)));
}

void SetVarW(const KRDebugChar* Name, const KRDebugChar* Value)
{
    SetVariable(FromWide(Name), FromWide(Value));
}

// Starts the loaded library; false without a start entry or when it declines.
bool CallStart(void* Handle, quintptr AppWindow, quintptr MainWindow, quint8 RunMode)
{
    // Debug_StartV2 is preferred when both exist; it also receives the two wide-character variable
    // callbacks.
    const auto startV2 = Export<KRDebugStartV2Fn>(Handle, "Debug_StartV2");
    const auto start = Export<KRDebugStartFn>(Handle, "Debug_Start");
    if (!startV2 && !start)
        return false;
    // Looked up before the start call, but notifications raised during that call go nowhere
    // because DebugLink is not set yet.
    Entries.AddAction = Export<KRDebugAddActionFn>(Handle, "Debug_AddAction");
    Entries.ActionComplete = Export<KRDebugActionCompleteFn>(Handle, "Debug_ActionComplete");
    Entries.ActionStart = Export<KRDebugActionStartFn>(Handle, "Debug_ActionStart");
    Entries.SetVar = Export<KRDebugSetVarFn>(Handle, "Debug_SetVar");
    Entries.Message = Export<KRDebugMessageFn>(Handle, "Debug_Message");
    Entries.ErrorReport = Export<KRDebugErrorReportFn>(Handle, "Debug_ErrorReport");
    if (startV2)
        return startV2(AppWindow, MainWindow, RunMode, GetVarA, SetVarA, PlayAction, PlugInInterfaceAccess, KeywordList,
                   GetVarW, SetVarW)
            != 0;
    return start(AppWindow, MainWindow, RunMode, GetVarA, SetVarA, PlayAction, PlugInInterfaceAccess, KeywordList) != 0;
}

void Unload()
{
    // The link and the entries are cleared before dlclose, so no pointer into the unloaded library
    // remains in use.
    DebugLink = nullptr;
    Entries = TDebugEntries();
    if (Module)
        dlclose(Module);
    Module = nullptr;
}

} // namespace

QString DebuggerLibraryPath(const QString& Folder)
{
    // Never a bare name: dlopen would search the system's library path for it.
    const QString folder = Folder.isEmpty() ? QFileInfo(UserFolders::ExecutablePath()).absolutePath() : Folder;
    const QFileInfo file(NativePath::ToNative(JoinPath(folder, QStringLiteral("KRDebug.so"))));
    return file.isFile() ? file.absoluteFilePath() : QString();
}

bool StartDebugger(quintptr AppWindow, quintptr MainWindow, quint8 RunMode, const QString& Folder)
{
    // Only one library is loaded at a time; a running one is stopped first, even if the new one is
    // then not found.
    StopDebugger();
    const QString path = DebuggerLibraryPath(Folder);
    if (path.isEmpty())
        return false;
    bool started = false;
    try {
        const QString saved = QDir::currentPath();
        // Puts the current directory back on every way out of the block, exceptions included.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(saved); });
        // Set before dlopen, as the library's initializers already run while it loads.
        QDir::setCurrent(QFileInfo(path).absolutePath());
        // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call;
        // RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
        Module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        started = Module && CallStart(Module, AppWindow, MainWindow, RunMode);
    } catch (...) {
        started = false;
    }
    // Notifications flow once the library is ready.
    if (started)
        DebugLink = &Entries;
    else
        Unload();
    return started;
}

void StopDebugger()
{
    if (!Module)
        return;
    // Debug_Stop is optional and must run before Unload, while its code is still mapped.
    if (const auto stop = Export<KRDebugStopFn>(Module, "Debug_Stop"))
        stop();
    Unload();
}

void DebugAddAction(int ScriptNum, const QString& Text, int Code)
{
    if (!DebugLink || !Entries.AddAction)
        return;
    // The copy shares the text's data and keeps it alive if the library changes the original
    // during the call.
    const QString text = Text;
    // The library gets the address of a pointer; for a new chain that pointer is null.
    const KRDebugChar* p = Code == KRDEBUG_CHAIN_START ? nullptr : Wide(text);
    Entries.AddAction(ScriptNum, &p, Code);
}

void DebugLastError(const QString& Text)
{
    DebugAddAction(LiveScriptCount(), Text, KRDEBUG_LAST_ERROR);
}

void DebugActionStart(int ScriptNum, const QString& SourceObj, quint8 ObjType, quint8 SourceScriptID)
{
    if (!DebugLink || !Entries.ActionStart)
        return;
    const QString source = SourceObj;
    const KRDebugChar* p = Wide(source);
    Entries.ActionStart(ScriptNum, &p, ObjType, SourceScriptID);
}

void DebugActionComplete(const TActionEval& Script)
{
    if (DebugLink && Entries.ActionComplete)
        Entries.ActionComplete(&Script);
}

void DebugSetVar(TDebugVarCode Code, const QString& Name, const QString& Value, char TypeLetter, bool IsLocal)
{
    if (!DebugLink || !Entries.SetVar)
        return;
    // Copies: what the library does in the call may change the store the texts came from.
    const QString name = Name;
    const QString value = MaskedVariableValue(Name, Value);
    // A clear sends neither name nor value, a deletion only the name, an addition or change both.
    const KRDebugChar* n = Code == DV_Cleared ? nullptr : Wide(name);
    const KRDebugChar* v = Code == DV_Cleared || Code == DV_Deleted ? nullptr : Wide(value);
    // The type letter travels as its character code, so 'S' arrives as 83.
    Entries.SetVar(Code, &n, &v, uint16_t(TypeLetter), IsLocal ? 1 : 0);
}

void DebuggerMessage(int MsgCode, qint32 Value)
{
    if (DebugLink && Entries.Message)
        Entries.Message(MsgCode, Value);
}

int DebugErrorReport(const QString& Script, const QString& ErrorText, const QString& SourceObj,
    quint8 SourceScriptID, int Line, quint8 Kind)
{
    // Without a debugger or this export the answer is 0, the same as a library answering 0.
    if (!DebugLink || !Entries.ErrorReport)
        return 0;
    const QString script = Script, error = ErrorText, source = SourceObj;
    const KRDebugChar* s = Wide(script);
    const KRDebugChar* e = Wide(error);
    const KRDebugChar* o = Wide(source);
    return Entries.ErrorReport(&s, &e, &o, SourceScriptID, Line, Kind);
}
