/*
 * Loads native plug-in modules, lets them register commands and effects through callbacks, and
 * later calls back into them. LoadLegacyPlugIn opens the module and passes it to LoadModule, which
 * picks a naming style, runs the init entry, creates the action group and then hands out the
 * callbacks. Those carry no group argument, so they rely on the shared CurrentGroup, which must be
 * set first. Commands, messages and effects later go through the entry pointers kept in the group.
 * Texts cross the boundary as malloc'd ANSI blocks, so either side can free what the other
 * allocated.
 */
#include "script/LegacyPlugIns.h"

#include "base/CurrentException.h"
#include "base/Global.h"
#include "base/StringTable.h"
#include "base/Trace.h"
#include "library/RT_Lib.h"
#include "pictures/ImageEffects.h"
#include "platform/CodePages.h"
#include "platform/NativePath.h"
#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/FileHelpers.h"
#include "script/KavorinLegacyPluginApi.h"
#include "script/MimeCommands.h"
#include "script/VelLocalizationCatalog.h"
#include "script/Vars.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The entries a plug-in may export, by their plain names and the byte counts the underscore
// style's decorated names carry.
enum TEntry { E_Init, E_Register, E_Script, E_Interface, E_Stream, E_Effect, E_EditAction, E_ExecAction,
    E_Message, E_About, E_Render, E_RenderEx, E_EditEffect };
struct TEntryName {
    const char* Name;
    const char* Decoration;
};
// Indexed by TEntry, so both lists must keep the same order. The decoration is added for the
// decorated style alone, where E_Init becomes "_vlInitPlugIn@16".
constexpr TEntryName EntryNames[] = {
    { "vlInitPlugIn", "@16" }, { "vlRegisterPlugIn", "@16" }, { "vlRegisterScriptProcessor", "@4" },
    { "vlRegisterInterfaceAccess", "@4" }, { "vlRegisterStreamAccess", "@4" }, { "vlRegisterEffect", "@4" },
    { "vlEditAction", "@8" }, { "vlExecAction", "@8" }, { "vlMessage", "@8" }, { "vlAbout", "@0" },
    { "vlRenderEffect", "@32" }, { "vlRenderEffectEx", "@40" }, { "vlEditEffect", "@8" },
};

// Plain modules have their entries stored in the p-prefixed fields of the group, the other two
// styles in the c-prefixed ones; the two kinds are called with different argument lists.
enum class TNaming { Plain, Decorated, Undecorated };

constexpr int SourcePlugInScript = 61;
// Gains one "name|hint" line as soon as a plug-in's init entry has returned, even when that
// plug-in is then refused.
const QString PluginInfoListVar = QStringLiteral("*/*PluginInfoList");

// The group the registration callbacks add to: the one created last.
ActionGroupPtr CurrentGroup = nullptr;

void* LookupEntry(void* Module, TNaming Naming, TEntry Entry)
{
    const TEntryName& e = EntryNames[Entry];
    switch (Naming) {
    case TNaming::Plain:
        return dlsym(Module, e.Name);
    case TNaming::Decorated:
        return dlsym(Module, (QByteArray("_") + e.Name + e.Decoration).constData());
    case TNaming::Undecorated:
        return dlsym(Module, (QByteArray("_") + e.Name).constData());
    }
    return nullptr;
}

// The first of the names the module exports.
void* LookupFirst(void* Module, std::initializer_list<const char*> Names)
{
    for (const char* name : Names)
        if (void* entry = dlsym(Module, name))
            return entry;
    return nullptr;
}

template <typename F>
F As(void* Entry)
{
    return reinterpret_cast<F>(Entry);
}

// ---- Texts across the boundary ----

QByteArray PlugInBytes(const char* P, size_t Max = VL_MAX_TEXT)
{
    // strnlen stops at Max, so a text without a terminator is cut there instead of being read on.
    return P ? QByteArray(P, qsizetype(strnlen(P, Max))) : QByteArray();
}

QString PlugInText(const char* P)
{
    return CodePages::DecodeAnsi(PlugInBytes(P));
}

// Given to the plug-in together with GlobalFree and also used for the host's own texts, so the two
// must stay a matched pair for blocks that change owner.
void* GlobalAlloc(size_t Size)
{
    return std::malloc(Size);
}

void GlobalFree(void* Block)
{
    std::free(Block);
}

// A new block with S in ANSI; nil when it cannot be allocated.
char* AllocAnsiText(const QString& S)
{
    const QByteArray bytes = CodePages::EncodeAnsi(S);
    auto* p = static_cast<char*>(GlobalAlloc(size_t(bytes.size()) + 1));
    if (p)
        std::memcpy(p, bytes.constData(), size_t(bytes.size()) + 1);
    return p;
}

void FreeAnsiText(char*& P)
{
    if (P)
        GlobalFree(P);
    P = nullptr;
}

// A name the plug-in reports: at most VL_MAX_NAME bytes, else refused (empty).
QString PlugInName(const char* P)
{
    // Reading one byte past the limit tells a name of exactly VL_MAX_NAME bytes, which is
    // accepted, from a longer one, which would look the same after the cut.
    const QByteArray bytes = PlugInBytes(P, VL_MAX_NAME + 1);
    return bytes.size() > VL_MAX_NAME ? QString() : CodePages::DecodeAnsi(bytes);
}

// ---- Host callbacks (one convention serves both naming styles) ----

// Runs a host callback for a plug-in: nothing the host raises may unwind into the plug-in's
// frames, which may have no unwind tables at all.
template<typename F>
void Guarded(F&& Callback)
{
    try {
        Callback();
    } catch (...) {
        ReportCurrentException();
    }
}

// ParamTypesHigh is the last index of the code array, not its length: 2 means three codes, so
// NumParams 3 passes and 4 is refused. An ID of 0, or a call while no group is current, is dropped
// without a trace line.
void AddPlugInAction(int32_t IDNum, const char* Name, const uint8_t* ParamTypes, int32_t ParamTypesHigh,
    uint8_t NumParams)
{
    if (IDNum == 0 || !CurrentGroup)
        return;
    const QString name = PlugInName(Name);
    // The plug-in's own figure: widened before the one is added.
    const qint64 codes = ParamTypes ? qint64(ParamTypesHigh) + 1 : 0;
    // A command the registry could not hold whole, or one whose codes are missing, would run
    // with parameters the plug-in does not expect.
    if (name.isEmpty() || NumParams > MaxActionParams || codes < NumParams) {
        TraceLine(QStringLiteral("legacy plug-in command refused: %1 %2 (%3 parameters, %4 type codes)")
                      .arg(CurrentGroup->Name, name)
                      .arg(NumParams)
                      .arg(codes));
        return;
    }
    AddCommand(CurrentGroup, IDNum, name, std::span<const quint8>(ParamTypes, NumParams), NumParams, NumParams);
}

void PlugInAddAction(int32_t IDNum, const char* Name, void*, const uint8_t* ParamTypes, int32_t ParamTypesHigh,
    uint8_t NumParams)
{
    Guarded([&] { AddPlugInAction(IDNum, Name, ParamTypes, ParamTypesHigh, NumParams); });
}

void PlugInSecondCallback(void*, uint8_t) { }

void PlugInGetVar(const char* Name, char** Value)
{
    if (!Value)
        return;
    *Value = nullptr;
    Guarded([&] { *Value = AllocAnsiText(GetVariable(PlugInText(Name))); });
}

void PlugInSetVar(const char* Name, const char* Value)
{
    Guarded([&] { SetVariable(PlugInText(Name), PlugInText(Value)); });
}

void PlugInPlayAction(const char* Script)
{
    Guarded([&] { (new TActionEval(PlugInText(Script), QString(), OT_OutsideText, SourcePlugInScript, 0))->Execute(); });
}

// What an off-screen page rendering answers with; kept until the next request.
struct TPageRendering {
    QImage Image;
    TVLPBitmap Record {};
} PageRendering;

// The record borrows the pixels and does not keep them alive, so Image has to outlive it and must
// not be reallocated while a plug-in uses the record.
TVLPBitmap BitmapRecord(const QImage& Image)
{
    TVLPBitmap r {};
    r.Width = Image.width();
    r.Height = Image.height();
    r.Stride = int32_t(Image.bytesPerLine());
    // Read-only for the plug-in: constBits keeps a shared picture from being copied.
    r.Pixels = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(Image.constBits()));
    return r;
}

// An unknown code gives an empty answer, which PlugInInterfaceAccess turns into a failure. Lists
// come back as one text with CR LF after each item, the last included.
QString InterfaceAnswer(int32_t Code, const QString& Argument)
{
    TScriptHost& host = ScriptHost();
    QString answer;
    switch (Code) {
    case 3:
        for (int i = 1; i < host.PageListCount(); ++i)
            answer += host.PageCaption(i) + QStringLiteral("\r\n");
        break;
    case 5: {
        QStringList names = host.SubroutineNames();
        names.sort(Qt::CaseInsensitive);
        for (const QString& name : names)
            answer += name + QStringLiteral("\r\n");
        break;
    }
    case 6:
        answer = QStringLiteral("588.0");
        break;
    case 7:
        answer = QString::number(host.ObjectWindowHandle(Argument));
        break;
    case 9:
        // The alert is shown, yet the plug-in gets result 0, since the answer stays empty.
        ShowPubAlert(Argument);
        break;
    case 11:
        // The image is stored before its record is made, because the record points into the stored
        // pixels. The answer is the record's address as a decimal number.
        PageRendering.Image = host.RenderPageOffScreen(Argument).convertToFormat(QImage::Format_RGB32);
        if (!PageRendering.Image.isNull()) {
            PageRendering.Record = BitmapRecord(PageRendering.Image);
            answer = QString::number(reinterpret_cast<quintptr>(&PageRendering.Record));
        }
        break;
    case 17:
        answer = LocalizationLanguage();
        break;
    default:
        break;
    }
    return answer;
}

} // namespace

VLBool PlugInInterfaceAccess(int32_t Code, char** Text)
{
    if (!Text)
        return 0;
    try {
        // Decoded before its block is freed. From then on *Text is null, so a failing request
        // leaves the plug-in no dangling pointer to free again.
        const QString argument = PlugInText(*Text);
        FreeAnsiText(*Text);
        const QString answer = InterfaceAnswer(Code, argument);
        // An empty answer counts as failure, except for the language request 17, where an empty
        // text is itself a reply.
        if (answer.isEmpty() && Code != 17)
            return 0;
        *Text = AllocAnsiText(answer);
        return *Text != nullptr;
    } catch (...) {
        return 0;
    }
}

namespace {

// Ties the record a plug-in sees to the bytes behind it. HostContext points back to the holder, so
// ReleaseStream frees both, and the record is gone after that call.
struct TStreamHolder {
    TVLPStream Stream {};
    QByteArray Data;
};

void ReleaseStream(TVLPStream* Stream)
{
    if (Stream)
        delete static_cast<TStreamHolder*>(Stream->HostContext);
}

VLBool PlugInStreamAccess(const char* FileName, TVLPStream** Stream)
{
    if (!Stream)
        return 0;
    *Stream = nullptr;
    try {
        const QString name = PlugInText(FileName);
        QByteArray data;
        // While RunMode is not 0, a name in the embedded folder is looked up among the embedded
        // files alone; a miss fails without trying the library.
        if (RunMode != 0 && TextEqualsNoCase(NativePath::ExtractFilePath(name), EmbeddedFolder())) {
            const std::optional<QByteArray> bytes = EmbeddedFileBytes(name);
            if (!bytes)
                return 0;
            data = *bytes;
        } else if (LibraryFileToStream(name, data) != 0) {
            return 0;
        }
        auto* holder = new TStreamHolder;
        // Data is filled first because the record takes its pointer from the holder's own array,
        // which lives until the plug-in calls the release function.
        holder->Data = data;
        holder->Stream = { reinterpret_cast<const uint8_t*>(holder->Data.constData()), quint64(holder->Data.size()),
            ReleaseStream, holder };
        *Stream = &holder->Stream;
        return 1;
    } catch (...) {
        return 0;
    }
}

void PlugInAddEffect(int32_t IDNum, const char* Name)
{
    Guarded([&] {
        const QString name = PlugInName(Name);
        if (CurrentGroup && !name.isEmpty())
            AddEffect(CurrentGroup, IDNum, name);
    });
}

// ---- Effects for the transition runner ----

// The part of Whole that a plug-in's rectangle (right and bottom exclusive) covers. Its edges
// are the plug-in's: they are brought into the frame before any arithmetic on them.
QRect ChangedPart(const TVLPRect& Changed, const QRect& Whole)
{
    // Each far edge is clamped from the near one upwards, so width and height cannot be negative.
    // In a 640 by 480 frame, left -5, top 10, right 700, bottom 4 become 0, 10, 640 and 10: an
    // empty area.
    const int left = std::clamp(Changed.Left, 0, Whole.width());
    const int top = std::clamp(Changed.Top, 0, Whole.height());
    const int right = std::clamp(Changed.Right, left, Whole.width());
    const int bottom = std::clamp(Changed.Bottom, top, Whole.height());
    return QRect(left, top, right - left, bottom - top);
}

// Lets the plug-in show what it has drawn so far. HostContext is the effect target that
// RenderPlugInEffect put there; a null Changed presents the whole frame.
void PresentDest(TVLPBitmap* Dest, const TVLPRect* Changed)
{
    if (!Dest || !Dest->HostContext)
        return;
    auto* target = static_cast<TEffectTarget*>(Dest->HostContext);
    const QRect whole = target->Frame().rect();
    target->Present(Changed ? ChangedPart(*Changed, whole) : whole);
}

// Returns false when the effect cannot be run or the plug-in itself reports 0. The records and
// pictures are locals, so they are valid for the plug-in just during the call.
bool RenderPlugInEffect(const TPluginEffectCall& Call)
{
    ActionGroupPtr group = nullptr;
    EffectPtr effect = nullptr;
    if (!FindEffect(Call.EffectName, group, effect) || group->Format != AGF_External || !Call.DestDC
        || !Call.NewPicture)
        return false;
    const QImage current = Call.CurrentPage ? Call.CurrentPage->convertToFormat(QImage::Format_RGB32) : QImage();
    const QImage next = Call.NewPicture->convertToFormat(QImage::Format_RGB32);
    QImage& frame = Call.DestDC->Frame();
    // The plug-in writes through a uint32_t pointer, so the frame must have one of these 32-bit
    // layouts.
    if (frame.format() != QImage::Format_RGB32 && frame.format() != QImage::Format_ARGB32_Premultiplied
        && frame.format() != QImage::Format_ARGB32)
        return false;
    const TVLPBitmap currentRec = BitmapRecord(current);
    const TVLPBitmap nextRec = BitmapRecord(next);
    TVLPBitmap dest = BitmapRecord(frame);
    // bits() may detach a shared frame and move its pixels, so the writable address has to come
    // from it and not from the read-only pointer that BitmapRecord stored.
    dest.Pixels = reinterpret_cast<uint32_t*>(frame.bits());
    dest.Present = PresentDest;
    dest.HostContext = Call.DestDC;
    // QRect's right() is the last column inside, while TVLPRect excludes its edge: an area 640
    // wide from x 0 has right() 639 and passes 640.
    const TVLPRect rect { Call.DestRect.left(), Call.DestRect.top(), Call.DestRect.right() + 1,
        Call.DestRect.bottom() + 1 };
    const TVLPBitmap* currentArg = current.isNull() ? nullptr : &currentRec;
    char* options = AllocAnsiText(Call.EffectOptions);
    VLBool done = 0;
    try {
        // The extended entries come before the simple ones, since they alone receive the current
        // page (null if there is none) and the direction. The p forms take the rectangle by
        // address, the c forms by value. With no entry at all, done stays 0.
        if (group->pRenderEffectEx)
            done = As<TPlugInRenderProcEx>(group->pRenderEffectEx)(
                effect->IDNum, currentArg, &nextRec, &dest, &rect, Call.Direction, options);
        else if (group->pRenderEffect)
            done = As<TPlugInRenderProc>(group->pRenderEffect)(effect->IDNum, &nextRec, &dest, &rect, options);
        else if (group->cRenderEffectEx)
            done = As<CPlugInRenderProcEx>(group->cRenderEffectEx)(
                effect->IDNum, currentArg, &nextRec, &dest, rect, Call.Direction, options);
        else if (group->cRenderEffect)
            done = As<CPlugInRenderProc>(group->cRenderEffect)(effect->IDNum, &nextRec, &dest, rect, options);
    } catch (...) {
        ReportCurrentException();
        done = 0;
    }
    FreeAnsiText(options);
    return done != 0;
}

// Clearing CurrentGroup keeps a late registration callback from adding to a group that is going
// away. ModuleID 0 then marks the group as unloaded: CallPlugInAction refuses it, and a second
// call here skips dlclose.
void UnloadLegacyModule(ActionGroupPtr Group)
{
    if (CurrentGroup == Group)
        CurrentGroup = nullptr;
    if (Group->ModuleID && dlclose(reinterpret_cast<void*>(Group->ModuleID)) != 0)
        TraceLine(QStringLiteral("legacy plug-in unload failed: ") + Group->DLLFileName);
    Group->ModuleID = 0;
}

void InstallHostHooks()
{
    UnloadLegacyPlugInHook = UnloadLegacyModule;
    SetPluginEffectRenderer(RenderPlugInEffect);
}

// Sets the current folder for the time of a load, restored also on failure.
class TFolderForLoad {
public:
    explicit TFolderForLoad(const QString& Folder)
        : FSaved(QDir::currentPath())
    {
        // Remembers whether the switch worked, so the destructor leaves the current folder alone
        // when it was not changed.
        FChanged = !Folder.isEmpty() && QDir::setCurrent(Folder);
    }
    ~TFolderForLoad()
    {
        if (FChanged)
            QDir::setCurrent(FSaved);
    }

private:
    QString FSaved;
    bool FChanged = false;
};

// The texts vlInitPlugIn returns, freed when the load ends whatever its result.
struct TInitTexts {
    // These start as null, so a text the plug-in leaves unset reads as empty and is skipped when
    // freeing.
    char* Name = nullptr;
    char* Hint = nullptr;
    char* Third = nullptr;
    ~TInitTexts()
    {
        FreeAnsiText(Name);
        FreeAnsiText(Hint);
        FreeAnsiText(Third);
    }
};

// Group is set as soon as the group exists, even if a later step throws; LoadLegacyPlugIn depends
// on that to free a half-registered group.
int LoadModule(void* Module, quintptr MainWindow, const QString& Path, ActionGroupPtr& Group)
{
    // The form of the initialisation entry chooses the style; the plain one wins.
    TNaming naming;
    if (dlsym(Module, "vlInitPlugIn"))
        naming = TNaming::Plain;
    else if (dlsym(Module, "_vlInitPlugIn@16"))
        naming = TNaming::Decorated;
    else if (dlsym(Module, "_vlInitPlugIn"))
        naming = TNaming::Undecorated;
    else
        return LPL_NotAPlugIn;
    const bool plain = naming == TNaming::Plain;
    auto entry = [&](TEntry E) { return LookupEntry(Module, naming, E); };

    // Comes before init, because init returns texts that the host frees with GlobalFree, so the
    // plug-in must already allocate from the matching function.
    if (void* memory = LookupFirst(Module, { "vlSetGlobalMemory", "_vlSetGlobalMemory@8", "_vlSetGlobalMemory" }))
        As<TVLPSetGlobalMemoryProc>(memory)(GlobalAlloc, GlobalFree);
    // The UTF-8 array is a temporary that ends with this statement, so a plug-in that keeps the
    // locale has to copy it.
    if (void* locale = LookupFirst(Module, { "vlSetLocaleUtf8", "_vlSetLocaleUtf8@4", "_vlSetLocaleUtf8" }))
        As<TVLPSetLocaleUtf8Proc>(locale)(LocalizationLanguage().toUtf8().constData());

    void* registerPlugIn = entry(E_Register);
    void* registerScript = entry(E_Script);
    void* registerInterface = entry(E_Interface);
    void* registerStream = entry(E_Stream);
    void* registerEffect = entry(E_Effect);

    TInitTexts texts;
    As<TVLPInitPlugInProc>(entry(E_Init))(MainWindow, &texts.Name, &texts.Hint, &texts.Third);
    const QString name = PlugInName(texts.Name);
    const QString hint = PlugInText(texts.Hint);
    SetVariable(PluginInfoListVar,
        GetVariable(PluginInfoListVar) + name + u'|' + hint + QStringLiteral("\r\n"));
    // A plug-in without a name of its own cannot be told from another one.
    if (name.isEmpty())
        return LPL_NotAPlugIn;
    ActionGroupPtr existing = nullptr;
    if (FindGroupByName(name, existing))
        return LPL_NameConflict;

    Group = NewActionGroup(name, Path, reinterpret_cast<quintptr>(Module), AGF_External);
    // Stays set after the load, so a plug-in that registers something later adds it to the group
    // created last.
    CurrentGroup = Group;
    (plain ? Group->pPlugInEditAction : Group->cPlugInEditAction) = entry(E_EditAction);
    (plain ? Group->pPlugInExecAction : Group->cPlugInExecAction) = entry(E_ExecAction);
    (plain ? Group->pPlugInMessage : Group->cPlugInMessage) = entry(E_Message);
    (plain ? Group->pAboutBox : Group->cAboutBox) = entry(E_About);
    if (registerScript)
        As<TVLPRegisterScriptProcessorProc>(registerScript)(PlugInPlayAction);
    if (registerInterface)
        As<TVLPRegisterInterfaceAccessProc>(registerInterface)(PlugInInterfaceAccess);
    if (registerStream)
        As<TVLPRegisterStreamAccessProc>(registerStream)(PlugInStreamAccess);
    if (registerEffect) {
        As<TVLPRegisterEffectProc>(registerEffect)(PlugInAddEffect);
        // The simple render entry is looked up when the extended one is absent, so at most one of
        // the two is stored.
        void* renderEx = entry(E_RenderEx);
        void* render = renderEx ? nullptr : entry(E_Render);
        (plain ? Group->pRenderEffectEx : Group->cRenderEffectEx) = renderEx;
        (plain ? Group->pRenderEffect : Group->cRenderEffect) = render;
        (plain ? Group->pEditEffect : Group->cEditEffect) = entry(E_EditEffect);
    }
    if (registerPlugIn)
        As<TVLPRegisterPlugInProc>(registerPlugIn)(PlugInAddAction, PlugInSecondCallback, PlugInGetVar, PlugInSetVar);
    return LPL_Loaded;
}

} // namespace

int LoadLegacyPlugIn(quintptr MainWindow, const QString& FileName, ActionGroupPtr& Group)
{
    Group = nullptr;
    const QFileInfo file(FileName);
    // Made absolute before the current folder changes, after which a relative FileName would
    // resolve differently. The same path is the key for the duplicate check below.
    const QString path = file.absoluteFilePath();
    if (FileName.isEmpty() || !file.isFile())
        return LPL_NoFile;
    ActionGroupPtr existing = nullptr;
    if (FindGroupByFile(path, existing))
        return LPL_AlreadyInstalled;
    InstallHostHooks();

    // Lives to the end of the function, so relative paths the module uses while loading,
    // initialising and registering resolve in its own folder.
    TFolderForLoad folder(file.absolutePath());
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps
    // the entry names, which plug-ins share, from being resolved across modules loaded later.
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        const std::runtime_error error(reason ? reason : "The module could not be loaded.");
        ReportException(&error);
        return LPL_LoadFailed;
    }
    int result = LPL_LoadFailed;
    try {
        result = LoadModule(module, MainWindow, path, Group);
    } catch (...) {
        ReportCurrentException();
        result = LPL_LoadFailed;
    }
    if (result != LPL_Loaded) {
        // ModuleID is cleared so that UnloadLegacyModule would not close the module; the dlclose
        // below releases it once, also when no group was made.
        if (Group) {
            Group->ModuleID = 0;
            FreeActionGroup(Group);
            Group = nullptr;
        }
        dlclose(module);
    }
    return result;
}

QString PlugInLoadErrorText(const QString& FileName, int Code)
{
    QString text;
    switch (Code) {
    case LPL_NoFile: text = LoadNumberedText(232); break;
    case LPL_NotAPlugIn: text = LoadNumberedText(231); break;
    case LPL_AlreadyInstalled: text = LoadNumberedText(230); break;
    case LPL_NameConflict: text = LoadNumberedText(234); break;
    case LPL_DigestMismatch: text = LoadNumberedText(257); break;
    case LPL_ModernLoadFailed:
        text = LocalizeText(QStringLiteral("modernplugin.error.load"), QStringLiteral("The modern plug-in could not be loaded."));
        break;
    case LPL_ModernDuplicate:
        text = LocalizeText(QStringLiteral("modernplugin.error.duplicate"),
            QStringLiteral("A modern plug-in with this ID is already loaded."));
        break;
    default: text = LoadNumberedText(233); break;
    }
    return FileName + u'\r' + text;
}

void ReportPlugInLoadError(const QString& FileName, int Code)
{
    ShowPubAlert(PlugInLoadErrorText(FileName, Code));
}

// NotAvailable means there is no loaded module to call. A plug-in without an exec entry counts as
// Done, and so does one whose call throws, after the error is reported.
TPlugInCall CallPlugInAction(ActionGroupPtr Group, ActionPtr Action, const QStringList& Params)
{
    if (!Group || !Action || Group->ModuleID == 0)
        return TPlugInCall::NotAvailable;
    if (!Group->pPlugInExecAction && !Group->cPlugInExecAction)
        return TPlugInCall::Done;
    const int count = std::min<int>(Action->MaxParams, MaxActionParams);
    // Starts as nulls, so slots beyond the command's own parameters reach the plug-in as null
    // pointers.
    std::array<char*, VL_EXEC_PARAMS> params {};
    for (int i = 0; i < count; ++i) {
        QString text = Params.value(i);
        const quint8 type = Action->Params[size_t(i)];
        if ((type == PT_File || type == PT_DataFile) && FindLibraryFile(text)) {
            // A file found in the library is replaced by a path for the plug-in to open; with
            // other results the text stays as it was.
            const LibraryFileUse use = GetLibraryFileForUse(text, false);
            if (use.Result == 1 || use.Result == 2)
                text = use.Path;
        }
        params[size_t(i)] = AllocAnsiText(text);
    }
    try {
        // The p form also gets the highest index of the array, the c form just its address; the
        // array has VL_EXEC_PARAMS slots whatever the command uses.
        if (Group->pPlugInExecAction)
            As<TPlugInExportFunc>(Group->pPlugInExecAction)(Action->IDNum, params.data(), VL_EXEC_PARAMS - 1);
        else
            As<CPlugInExportFunc>(Group->cPlugInExecAction)(Action->IDNum, params.data());
    } catch (...) {
        ReportCurrentException();
    }
    for (int i = 0; i < count; ++i)
        FreeAnsiText(params[size_t(i)]);
    return TPlugInCall::Done;
}

void SendPlugInMessage(qint32 MsgCode, qint32 Reserved)
{
    ActionGroupPtr group = nullptr;
    while (NextGroup(group)) {
        if (group->Format != AGF_External)
            continue;
        // The try block sits inside the loop, so a plug-in that throws does not keep the event
        // from those after it.
        try {
            if (group->pPlugInMessage)
                As<TPlugInNotifyProc>(group->pPlugInMessage)(MsgCode, Reserved);
            else if (group->cPlugInMessage)
                As<CPlugInNotifyProc>(group->cPlugInMessage)(MsgCode, Reserved);
        } catch (...) {
            ReportCurrentException();
        }
    }
}
