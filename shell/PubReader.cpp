#include "shell/PubReader.h"

#include "base/Diagnostics.h"
#include "base/Global.h"
#include "base/VelUnicodeText.h"
#include "base/VelloraPalette.h"
#include "library/PackedPubRecords.h"
#include "library/PubV2Format.h"
#include "script/VelModernPluginProjectData.h"
#include "shell/PubV2Objects.h"
#include "library/RT_Lib.h"
#include "library/VL_Zlib.h"
#include "objects/VelButtons.h"
#include "objects/VelGroups.h"
#include "objects/VelModernContainerObject.h"
#include "objects/VelShapes.h"
#include "objects/VelloraObjects.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "shell/RT_Main.h"
#include "shell/RT_SS.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "platform/HeapReserve.h"
#include "windows/RT_Splash.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

TPubLoadTimes* PubLoadTimes = nullptr;

namespace {

// Adds the time of its scope to one phase of PubLoadTimes, when a benchmark asks for them; an
// inner scope's time counts for its own phase only.
class TPhaseTimer {
public:
    explicit TPhaseTimer(qint64 TPubLoadTimes::*Phase)
        : FPhase(PubLoadTimes ? Phase : nullptr)
    {
        if (!FPhase)
            return;
        FOuter = Active;
        if (FOuter)
            FOuter->Pause();
        Active = this;
        FTimer.start();
    }
    ~TPhaseTimer()
    {
        if (!FPhase)
            return;
        Pause();
        Active = FOuter;
        if (FOuter)
            FOuter->FTimer.start();
    }
    TPhaseTimer(const TPhaseTimer&) = delete;
    TPhaseTimer& operator=(const TPhaseTimer&) = delete;

private:
    void Pause() { PubLoadTimes->*FPhase += FTimer.nsecsElapsed(); }

    static inline TPhaseTimer* Active = nullptr;
    qint64 TPubLoadTimes::*FPhase;
    TPhaseTimer* FOuter = nullptr;
    QElapsedTimer FTimer;
};

constexpr qint64 ChunkSize = 2048;
// Groups and containers nest at most this deep; each level is a nested reader call and a
// nested window, so a deeper text would exhaust the stack.
constexpr int MaxNestingDepth = 256;
constexpr quint8 MainMenuTag = 23;
constexpr quint8 TrayMenuTag = 24;

// A byte count as a position of the splash window's bar.
int SplashUnits(qint64 Bytes)
{
    return int(std::min<qint64>(Bytes, std::numeric_limits<int>::max()));
}

// A component name as the platform accepts it: an identifier of ASCII letters, digits and
// underscores that does not start with a digit (empty clears the name).
bool IsValidComponentName(const QString& Name)
{
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const char16_t c = Name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

[[noreturn]] void RaiseInvalidName(const QString& Name)
{
    throw std::runtime_error(("'" + Name + "' is not a valid component name").toStdString());
}

[[noreturn]] void RaiseDuplicateName(const QString& Name)
{
    throw std::runtime_error(("A component named " + Name + " already exists").toStdString());
}

[[noreturn]] void RaiseNestingTooDeep()
{
    throw std::runtime_error(
        "Groups and containers are nested more than " + std::to_string(MaxNestingDepth) + " levels deep.");
}

// The platform's delimited-text split: fields end at the delimiter or at any character up to
// the blank; a field may be enclosed in double quotes, a doubled quote standing for one.
QStringList SplitDelimitedText(const QString& Text, QChar Delimiter)
{
    QStringList result;
    qsizetype i = 0;
    const qsizetype n = Text.size();
    const auto skipBlanks = [&] {
        while (i < n && Text[i] <= u' ')
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString field;
        if (Text[i] == u'"') {
            ++i;
            while (i < n) {
                if (Text[i] == u'"') {
                    if (i + 1 < n && Text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += Text[i++];
            }
        } else {
            while (i < n && Text[i] > u' ' && Text[i] != Delimiter)
                field += Text[i++];
        }
        result << field;
        skipBlanks();
        if (i < n && Text[i] == Delimiter) {
            ++i;
            skipBlanks();
            if (i == n)
                result << QString(); // a delimiter at the end leaves an empty last field
        }
    }
    return result;
}

// The object records of a page not shown yet, checked as they are read the way making the
// objects would check them (names, nesting), so that a bad publication fails at load as
// before; the objects are made from them when first needed. A page whose objects do
// something outside themselves before they are shown is not kept: its kind of object
// (timers, media, web, plug-in controls ...) or a start that only the objects can tell.
// What only the checks need goes once no more records can come (Seal); what the start needs
// is read again from the records.
class TKeptObjects final : public TDeferredObjects {
public:
    // Room for Expected bytes of records: the size of the page kept before, pages being alike.
    TKeptObjects(TWorkForm& Form, TVelloraBackground& Surface, int PageIndex, qsizetype Expected)
        : FForm(Form)
        , FSurface(Surface)
        , FPageIndex(PageIndex)
        , FOrigin(Form.PageRect.topLeft())
        , FPageRect(Surface.PageRect())
        , FChecks(std::make_unique<TChecks>())
    {
        FRecords.Reserve(Expected);
    }

    TVelloraBackground& Surface() const { return FSurface; }
    bool Empty() const { return FRecords.Empty(); }
    qsizetype Bytes() const { return FRecords.Bytes(); }
    // Groups and containers open at the last record.
    int OpenLevels() const { return int(FChecks->Levels.size()) - 1; }
    // The records, no longer kept: the page is made as it is read.
    QList<TPubRecord> TakeRecords()
    {
        QList<TPubRecord> records;
        for (TPackedPubRecords::TReader r(FRecords); r.Next();)
            records.append(r.Record());
        FRecords.Clear();
        return records;
    }

    // Keeps Rec, a record of the current object or one making an object; false (Rec not
    // kept) when it makes the page one that cannot wait. Raises as making the objects would.
    // Not after Seal.
    bool Keep(const TPubRecord& Rec)
    {
        if (Rec.Code == kwOBJECTTYPE) {
            if (!KeepsObjectType(quint32(Rec.IntValue)))
                return false;
            TChecks& c = *FChecks;
            c.Owner = c.Levels.back();
            c.Folded.clear();
            ++c.Current;
        } else if (!CheckObjectRecord(Rec)) {
            return false;
        }
        FRecords.Append(Rec);
        return true;
    }

    // No more records come: the checks' state goes, and the records' unused room.
    void Seal()
    {
        FChecks.reset();
        FRecords.Squeeze();
        FNames.squeeze();
    }

    // Makes the objects now; the last one made, which later records of the text address.
    TVelloraObj* BuildNow();

    void Build() override { BuildNow(); }

    bool MayHold(const QString& Name) const override
    {
        // Names read are ASCII; another name may still equal one without regard to case.
        QByteArray line(Name.size() + 2, '\n');
        for (qsizetype i = 0; i < Name.size(); ++i) {
            const char16_t c = Name[i].unicode();
            if (c > 0x7F)
                return true;
            line[i + 1] = char(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
        }
        return FNames.contains(line);
    }

    bool Start() override
    {
        const std::vector<TStartState> objects = StartStates();
        for (const TStartState& o : objects)
            if (!o.VarName.isEmpty() && ((o.Type == 9 && !PlainEditText(o)) || (o.Type == 13 && o.InitState == vlbsDown)))
                return false;
        // As each object's WM_OBJ_INIT sets its variable, in creation order.
        for (const TStartState& o : objects) {
            if (o.VarName.isEmpty())
                continue;
            const QString name = NormalizeVarName(o.VarName);
            if (o.Type == 9)
                SetVariable(name, PilcrowsToLineBreaks(o.Text));
            else if (o.Type == 12 && o.InitState == vlbsDown)
                SetVariable(name, QStringLiteral("Checked"));
            else if ((o.Type >= 10 && o.Type <= 13) && ReloadingPublication)
                SetVariable(name, QString());
        }
        FStarted = true;
        return true;
    }

private:
    // What an object's start reads of its records.
    struct TStartState {
        quint8 Type = 0;
        QString VarName;
        QString Text;
        bool HasText = false;
        bool EditSettings = false; // keys that make an edit field's text other than its caption
        quint8 InitState = vlbsUp;
    };

    // What checking the names and the nesting needs while records come.
    struct TChecks {
        std::vector<QHash<QString, int>> OwnerNames { 1 }; // [0]: the page's own objects
        std::vector<int> Levels { 0 };                      // the owners of the open levels
        int Owner = 0;   // of the current object, an index into OwnerNames
        int Current = -1;
        QString Folded;  // the current object's name, ASCII upper case
    };

    // Kinds whose objects, until shown, only keep what their records say: buttons, pictures,
    // shapes, texts, edit fields, lists, check boxes, radio buttons, groups and containers.
    static bool KeepsObjectType(quint32 Type)
    {
        switch (Type) {
        case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13:
        case 17: case 20: case 21:
            return true;
        default:
            return false;
        }
    }

    // The edit field's text after its start is its caption: its editor, made when shown, is
    // not there yet to change it.
    static bool PlainEditText(const TStartState& O) { return O.HasText && !O.EditSettings; }

    // The objects in creation order; each record after an object type is that object's.
    std::vector<TStartState> StartStates() const
    {
        std::vector<TStartState> objects;
        for (TPackedPubRecords::TReader r(FRecords); r.Next();) {
            if (r.Code() == kwOBJECTTYPE) {
                objects.emplace_back().Type = quint8(r.Record().IntValue);
                continue;
            }
            if (objects.empty())
                continue;
            TStartState& o = objects.back();
            switch (r.Code()) {
            case kwVARNAME: o.VarName = r.Value(); break;
            case kwTEXT:
                // Only an edit field's start reads its caption.
                if (o.Type == 9)
                    o.Text = r.Value();
                o.HasText = true;
                break;
            case kwINITSTATE:
                if (const auto state = quint8(r.Record().IntValue); state <= vlbsGrayed)
                    o.InitState = state;
                break;
            case kwEDITLEN:
            case kwEDITMASK:
            case kwEDITMULTILINE:
            case kwEDITCASE:
            case kwEDITPASSWORD:
            case kwEDITNUMBER:
            case kwEDITCHARS:
            case kwWORDWRAP:
            case kwSCROLLBAR:
                o.EditSettings = true;
                break;
            default:
                break;
            }
        }
        return objects;
    }

    bool CheckObjectRecord(const TPubRecord& Rec)
    {
        TChecks& c = *FChecks;
        switch (Rec.Code) {
        case kwGROUPBEGIN:
        case kwCONTAINERBEGIN:
            if (OpenLevels() == MaxNestingDepth)
                RaiseNestingTooDeep();
            c.Levels.push_back(int(c.OwnerNames.size()));
            c.OwnerNames.emplace_back();
            break;
        case kwGROUPEND:
        case kwCONTAINEREND:
            if (OpenLevels() > 0)
                c.Levels.pop_back();
            break;
        case kwNAME: {
            if (!IsValidComponentName(Rec.Value))
                RaiseInvalidName(Rec.Value);
            QHash<QString, int>& names = c.OwnerNames[size_t(c.Owner)];
            const QString folded = UpperCaseAscii(Rec.Value);
            if (const auto it = names.constFind(folded); it != names.cend() && it.value() != c.Current)
                RaiseDuplicateName(Rec.Value);
            if (!c.Folded.isEmpty())
                names.remove(c.Folded);
            names.insert(folded, c.Current);
            c.Folded = folded;
            if (!MayHold(folded)) {
                FNames += folded.toLatin1();
                FNames += '\n';
            }
            break;
        }
        case kwMODERNPLUGINID:
        case kwMODERNCONTROLTYPE:
        case kwMODERNCONTROLDISPLAY:
        case kwMODERNCONTROLPROPS:
        case kwMODERNCONTROLEVENTS:
            return false;
        default:
            break;
        }
        return true;
    }

    TWorkForm& FForm;
    TVelloraBackground& FSurface;
    int FPageIndex;
    QPoint FOrigin;   // of positions at page level, as when the records were read
    QRect FPageRect;  // the surface's, then
    TPackedPubRecords FRecords;
    QByteArray FNames = QByteArrayLiteral("\n"); // every name given on the page, each followed by a line end
    std::unique_ptr<TChecks> FChecks;
    bool FStarted = false;
};

class TPubLoader {
public:
    TPubLoader(TWorkForm& Form, QIODevice& Stream, qint64 Size, QByteArray AlreadyRead)
        : FForm(Form)
        , FStream(&Stream)
        , FSize(Size)
        , FConsumed(AlreadyRead.size())
        , FBuffer(std::move(AlreadyRead))
    {
        InitPalette();
    }

    // Reads the kept records of Objects' page.
    TPubLoader(TWorkForm& Form, TVelloraBackground& Surface, int PageIndex, QList<TPubRecord> Records, QPoint Origin)
        : FForm(Form)
        , FSize(0)
        , FConsumed(0)
        , FPageIndex(PageIndex)
        , FSurface(&Surface)
        , FQueue(std::move(Records))
        , FReplayOrigin(Origin)
    {
        InitPalette();
    }

    // Objects of pages other than the master page wait until needed (TKeptObjects).
    void DeferPages() { FDeferPages = true; }

    // Makes the kept records' objects; the last one made.
    TVelloraObj* Replay()
    {
        InterpretPublicationRecords(nullptr);
        ApplyPendingFontKeys();
        if (FObject)
            FObject->update();
        return FObject;
    }

    void Run()
    {
        SetSplashProgressMax(SplashUnits(FSize));
        BuildPubKeywords();
        FForm.AutoPalette = true;
        // Each object asks its window's screen for the resolution of its fonts; a window not
        // made yet has no screen and would search all screens at each ask. It goes where the
        // page size places it (ApplyScreenSize), and its placement may move it on.
        if (!FForm.windowHandle())
            FForm.setScreen(QGuiApplication::primaryScreen());
        try {
            InterpretPublicationRecords(nullptr);
        } catch (...) {
            // The objects read before the failure remain, as made ones do.
            FinishKeptPage();
            SetHolder(nullptr);
            throw;
        }
        FinishKeptPage();
        SetHolder(nullptr);
        LogSkippedLines();
        ApplyPendingFontKeys();
        if (FObject)
            FObject->update();
        ApplyScreenSize();
    }

private:
    void InitPalette()
    {
        TLogPalette app;
        if (CreateAppPaletteCopy(app))
            FPalette = app.Entries;
        for (auto& e : FPalette)
            e.Flags = PC_NOCOLLAPSE;
    }

    struct Level {
        TVelloraObj* Container = nullptr;
        QPoint Start, End; // the line keys' points
    };

    bool ReadPublicationLine(QString& Line)
    {
        QByteArray bytes;
        if (!ReadLineBytes(bytes))
            return false;
        TPhaseTimer parsing(&TPubLoadTimes::ParsingNs);
        Line = DecodeLegacyLine(bytes, FCodePage);
        return true;
    }

    // The next line's bytes without its line end, a view into the read buffer that holds until
    // the next line is read; false at the end of the text.
    bool ReadLineBytes(QByteArray& Bytes)
    {
        TPhaseTimer reading(&TPubLoadTimes::ReadingNs);
        qsizetype lf = FBuffer.indexOf('\n', FLineStart);
        while (lf < 0 && FConsumed < FSize) {
            // The consumed lines go, so the buffer stays as long as the longest line and is
            // never allocated again once it is.
            const qsizetype kept = FBuffer.size() - FLineStart;
            if (FLineStart > 0) {
                char* data = FBuffer.data();
                std::memmove(data, data + FLineStart, size_t(kept));
                FLineStart = 0;
            }
            const qint64 want = std::min(ChunkSize, FSize - FConsumed);
            FBuffer.resize(kept + want);
            const qint64 got = FStream->read(FBuffer.data() + kept, want);
            if (got <= 0)
                throw std::runtime_error("Stream read error");
            FBuffer.resize(kept + got);
            FConsumed += got;
            SetSplashProgress(SplashUnits(FConsumed));
            lf = FBuffer.indexOf('\n', kept);
        }
        const qsizetype start = FLineStart;
        if (start == FBuffer.size())
            return false;
        ++FLineNumber;
        qsizetype end = lf >= 0 ? lf : FBuffer.size();
        FLineStart = lf >= 0 ? lf + 1 : FBuffer.size();
        if (end > start && FBuffer.at(end - 1) == '\r')
            --end;
        Bytes = QByteArray::fromRawData(FBuffer.constData() + start, end - start);
        return true;
    }

    bool ReadPublicationRecord(TPubRecord& Rec)
    {
        // Records taken back from a page that was kept go first.
        if (FQueued < FQueue.size()) {
            Rec = std::move(FQueue[FQueued++]);
            if (FQueued == FQueue.size()) {
                FQueue.clear();
                FQueued = 0;
            }
            return true;
        }
        QString line;
        if (!ReadPublicationLine(line))
            return false;
        TPhaseTimer parsing(&TPubLoadTimes::ParsingNs);
        const qsizetype equals = line.indexOf(u'=');
        // A blank between the key and its "=" is not part of the key. The key is made in a
        // kept buffer and the value in the line's own: most lines then need no allocation.
        FKey.resize(0);
        if (equals < 0) {
            FKey.append(QStringView(line).trimmed());
        } else {
            FKey.append(QStringView(line).left(equals).trimmed());
            FKey.append(u'=');
            line.remove(0, equals + 1);
        }
        Rec = TPubRecord {};
        Rec.Value = DecodeKRU8Value(line);
        if (Rec.Value.isEmpty())
            return true;
        if (const TPubKeywordRec* kw = FindPubKeyword(FKey)) {
            Rec.Code = kw->Id;
            if (kw->Kind == pkInteger)
                Rec.IntValue = PubKeywordToInt(Rec.Value);
            else if (kw->Kind == pkBoolean)
                Rec.BoolValue = PubKeywordToBool(Rec.Value);
        } else {
            NoteSkippedLine();
        }
        return true;
    }

    // A line whose key the player does not know is skipped; the author finds it in the log.
    void NoteSkippedLine()
    {
        if (FSkipped++ < MaxSkippedNamed)
            FSkippedLines << QStringLiteral("%1 (%2)").arg(FLineNumber).arg(FKey.left(40));
    }

    void LogSkippedLines() const
    {
        if (FSkipped == 0)
            return;
        QString text = QStringLiteral("The publication text has %1 line(s) with keys the player does not know, "
                                      "skipped: line ").arg(FSkipped)
            + FSkippedLines.join(QStringLiteral(", "));
        if (FSkipped > MaxSkippedNamed)
            text += QStringLiteral(", ...");
        WriteDiagnosticMessage(QStringLiteral("SkippedRecord"), text, QLatin1StringView(RuntimeVersionText));
    }

    void InterpretPublicationRecords(TVelloraObj* Container)
    {
        Level level;
        level.Container = Container;
        TPubRecord rec;
        while (ReadPublicationRecord(rec)) {
            TPhaseTimer building(&TPubLoadTimes::BuildingNs);
            if (rec.Code != kwFONT && rec.Code != kwFONTSIZE && rec.Code != kwFONTSTYLE)
                ApplyPendingFontKeys();
            if (rec.Code == kwNone)
                continue;
            const bool topLevel = !level.Container;
            // A page left inside a group goes on in that group: it is made as read.
            if (FPending && topLevel && (rec.Code == kwNEWPAGE || rec.Code == kwMASTERPAGE) && FPending->OpenLevels() > 0) {
                ReadKeptPageNow(rec);
                continue;
            }
            if (ApplyPublicationKey(rec, topLevel) || !FSurface)
                continue;
            // Objects of a kept page, and records after them, are kept.
            const bool keeping = topLevel && (FPending || FHolder);
            if ((rec.Code != kwOBJECTTYPE || !keeping) && ApplyPageKey(rec, level))
                continue;
            if (keeping && KeepObjectRecord(rec))
                continue;
            if (rec.Code == kwOBJECTTYPE) {
                ApplyPageKey(rec, level);
                continue;
            }
            if (!FObject)
                continue;
            if (rec.Code == kwGROUPEND || rec.Code == kwCONTAINEREND) {
                // A stray end marker at page level would drop the rest of the publication.
                if (!level.Container)
                    continue;
                if (auto* group = qobject_cast<TVelloraGroup*>(level.Container); group && rec.Code == kwGROUPEND)
                    group->FixTabOrder();
                if (auto* container = qobject_cast<TVelloraContainer*>(level.Container);
                    container && rec.Code == kwCONTAINEREND) {
                    container->FixTabOrder();
                    if (auto* modern = qobject_cast<TVelloraModernContainer*>(container))
                        modern->RefreshScrollBars();
                }
                return;
            }
            if (rec.Code == kwGROUPBEGIN || rec.Code == kwCONTAINERBEGIN) {
                if (FDepth == MaxNestingDepth)
                    RaiseNestingTooDeep();
                ++FDepth;
                InterpretPublicationRecords(FObject);
                --FDepth;
                continue;
            }
            if (!ApplyCommonKey(*FObject, rec, level))
                ApplyPubClassKeys(*FObject, rec);
        }
    }

    // ---- Publication keys ----

    bool ApplyPublicationKey(const TPubRecord& Rec, bool TopLevel)
    {
        TWorkForm& f = FForm;
        const QString& v = Rec.Value;
        const qint32 i = Rec.IntValue;
        const bool b = Rec.BoolValue;
        if (Rec.Code >= kwLanguageFirst && Rec.Code <= kwLanguageLast) {
            f.LanguageElements[size_t(Rec.Code - kwLanguageFirst)] = v;
            return true;
        }
        switch (Rec.Code) {
        case kwTITLE:
            f.PubTitle = v;
            ApplicationTitle = v;
            f.setWindowTitle(v);
            break;
        case kwAUTHOR: f.PubAuthor = v; break;
        case kwPUBVERSION: f.PubVersion = v; break;
        case kwSCREENWIDTH: FWidth = i; break;
        case kwSCREENHEIGHT: FHeight = i; break;
        case kwSCREENCOLORS:
            if (i == 2 || i == 16 || i == 256 || i == 32768 || i == 65536 || i == 16777216)
                f.ColorCount = i;
            break;
        case kwNEWPAGE: NewPage(v, TopLevel); break;
        case kwMASTERPAGE:
            FinishKeptPage();
            FPageIndex = 0;
            FSurface = f.PageList->GetPage(0)->Surface();
            break;
        case kwALLOWESC: f.AllowESCToExit = b; break;
        case kwALLOWPAGEUPDN: f.AllowPageUpDown = b; break;
        case kwAUTORETURN: f.DoIdleEvent = b; break;
        case kwRETURNTIME: f.IdleEventInterval = i; break;
        case kwRETURNACTION: f.IdleAction = PilcrowsToLineBreaks(v); break;
        case kwSTARTUPACTION: f.StartUpAction = PilcrowsToLineBreaks(v); break;
        case kwSHUTDOWNACTION: f.ShutDownAction = PilcrowsToLineBreaks(v); break;
        case kwACTIVATEACTION: f.ActivateAction = PilcrowsToLineBreaks(v); break;
        case kwDEACTIVATEACTION: f.DeactivateAction = PilcrowsToLineBreaks(v); break;
        case kwPAGECHANGEACTION: f.PageChangeAction = PilcrowsToLineBreaks(v); break;
        case kwSUBROUTINEACTION: f.SubroutineAction = PilcrowsToLineBreaks(v); break;
        case kwRESIZEDACTION: f.ResizedAction = PilcrowsToLineBreaks(v); break;
        case kwEXITPASSWORD: f.ExitPassword = v; break;
        case kwSTARTPASSWORD: f.StartPassword = v; break;
        case kwWINDOWSTYLE:
            f.PubWindowStyle = ScreenSaverMode == 3 ? W_FullScreen
                : (ScreenSaverMode == 1 || ScreenSaverMode == 2) ? W_Standard
                                                                  : TVelloraWindowStyles(quint8(i));
            break;
        case kwWINDOWORDER:
            f.PubWindowOrder = ScreenSaverMode == 3 ? WO_OnTop : TVelloraWindowOrders(quint8(i));
            break;
        case kwWINDOWPROPS:
            f.PubWindowProperties = (ScreenSaverMode == 1 || ScreenSaverMode == 2)
                ? TVelloraWindowProperties { WP_Title, WP_Moveable, WP_SysMenu }
                : TVelloraWindowProperties::FromByte(quint8(i));
            break;
        case kwWINDOWPOS: f.PubWindowStartPos = TVelloraWindowPositions(quint8(i)); break;
        case kwWINDOWREGKEY: f.PubWindowPosRegKey = v; break;
        case kwMINPUBWIDTH: f.MinWindowSize.setX(i); break;
        case kwMINPUBHEIGHT: f.MinWindowSize.setY(i); break;
        case kwBKNDCOLOR: f.FullScreenBkndColor = i; break;
        case kwSHAPEFILE: f.CustomShapeFileName = v; break;
        case kwSHAPETRANSCOLOR: f.CustomShapeTransColor = i; break;
        case kwSCREENAUTOSIZE: f.ScreenAutoSize = b; break;
        case kwBIDIMODE: {
            // Left to right, or one of the three right-to-left modes; others are not modes.
            const quint8 mode = quint8(i);
            if (mode <= 3) {
                const Qt::LayoutDirection dir = mode == 0 ? Qt::LeftToRight : Qt::RightToLeft;
                QGuiApplication::setLayoutDirection(dir);
                f.setLayoutDirection(dir);
            }
            break;
        }
        case kwMOUSEEXIT: f.TouchExit.Active = b && ScreenSaverMode == 3; break;
        case kwNOCTRLALTDEL: f.NoCtrlAltDel = b || ScreenSaverMode == 3; break;
        case kwNOPRINTSCRN: f.NoPrintScreen = b; break;
        case kwSHOWERRORS: f.ShowTrappedErrors = b; break;
        case kwSHOWMARQUEE: ShowMarquee = b; break;
        case kwBYPASSPRINTDLG: f.BypassPrinterDialog = b; break;
        case kwUSEUPDATETIMER: f.UseUpdateTimer = b; break;
        case kwHELPFILE: f.PubHelpFile = v; break;
        case kwAPPCURSOR: f.AppCursorFileName = v; break;
        case kwHOTSPOTCURSOR: f.HotspotCursorFileName = v; break;
        case kwDRAGCURSOR: f.DragCursorFileName = v; break;
        case kwBUSYCURSOR: f.BusyCursorFileName = v; break;
        case kwALERTBOXIMAGE: f.AlertBoxImageFileName = v; break;
        case kwMSGBOXIMAGE: f.MessageBoxImageFileName = v; break;
        case kwEXITBOXIMAGE: f.ExitBoxImageFileName = v; break;
        case kwCUSTOMFONTNAME: CustomFontName = v; break;
        case kwCUSTOMFONTSIZE: CustomFontSize = i; break;
        case kwCUSTOMFONTSTYLE: CustomFontStyle = IntToFontStyles(i & 0xF); break;
        case kwCUSTOMCHARSET: CustomCharSet = quint8(i); break;
        case kwLINKCOLOR: LinkColor = i; break;
        case kwCACHESIZE: f.ImageCacheSize = std::max(1, i); break;
        case kwEXTRACTOP: f.ExtractedFileOp = quint8(i); break;
        case kwEXTRACTDIR: f.ExtractedFileDir = v; break;
        case kwEMBEDDEDFILES:
            if (RunMode != 0)
                TestRunFileMap = SplitDelimitedText(v, QChar(0x00B6));
            break;
        case kwMENUBEGIN:
            PubMainMenu = TPubMenu { true, {} };
            ReadMenuRecords(PubMainMenu, nullptr, MainMenuTag);
            break;
        case kwTRAYMENUBEGIN:
            if (PubKind != 2)
                return false;
            PubTrayMenu = TPubMenu { true, {} };
            ReadMenuRecords(PubTrayMenu, nullptr, TrayMenuTag);
            break;
        default:
            return false;
        }
        return true;
    }

    void NewPage(const QString& Value, bool TopLevel)
    {
        FinishKeptPage();
        TVLPageList& pages = *FForm.PageList;
        if (FPageIndex != pages.PageIndex() && pages.IsValid(FPageIndex))
            pages.FreePageResources(FPageIndex);
        const int index = pages.GetPageCount();
        pages.InsertPage(FForm.Page_GetUniqueName(Value), index);
        FForm.Page_Init(index);
        FPageIndex = index;
        FSurface = pages.GetPage(index)->Surface();
        if (FDeferPages && TopLevel)
            FPending = std::make_unique<TKeptObjects>(FForm, *FSurface, index, FKeptBytes + FKeptBytes / 8);
    }

    // ---- Kept pages ----

    // Rec, an object record of the page being kept: true when kept or, addressing no
    // object, dropped; false when it is to be applied now (to the object made last).
    bool KeepObjectRecord(const TPubRecord& Rec)
    {
        if (Rec.Code == kwOBJECTTYPE && (quint32(Rec.IntValue) < 2 || quint32(Rec.IntValue) > 32))
            return true; // makes nothing and leaves the current object
        TKeptObjects* holder = Rec.Code == kwOBJECTTYPE ? FPending.get() : FHolder;
        if (!holder)
            return false;
        // A group opened on the last object of a page read before holds what follows: that
        // page is made now, and the group read as it is.
        const bool opensLevel = Rec.Code == kwGROUPBEGIN || Rec.Code == kwCONTAINERBEGIN;
        if ((holder == FPending.get() || !opensLevel) && holder->Keep(Rec)) {
            SetHolder(holder);
            if (holder == FPending.get())
                FObject = nullptr;
            return true;
        }
        if (holder == FPending.get()) {
            ReadKeptPageNow(Rec);
            return true;
        }
        // A record after the objects of a kept page read before this one.
        std::unique_ptr<TDeferredObjects> kept = holder->Surface().TakeDeferredObjects();
        FHolder = nullptr;
        FObject = holder->BuildNow();
        return false;
    }

    // The page being kept is made as read after all: its records, then Next, are read again.
    void ReadKeptPageNow(const TPubRecord& Next)
    {
        QList<TPubRecord> records = FPending->TakeRecords();
        records.append(Next);
        records.append(FQueue.mid(FQueued));
        FQueue = std::move(records);
        FQueued = 0;
        if (FHolder == FPending.get())
            FHolder = nullptr;
        FPending.reset();
    }

    // The page read last is left to its surface to make.
    void FinishKeptPage()
    {
        if (!FPending)
            return;
        if (FPending->Empty()) {
            FPending.reset();
            return;
        }
        TKeptObjects* kept = FPending.get();
        FKeptBytes = kept->Bytes();
        kept->Surface().SetDeferredObjects(std::move(FPending));
        if (kept != FHolder)
            kept->Seal();
    }

    // The kept page that later object records go to; one that none can reach any more is sealed.
    void SetHolder(TKeptObjects* Holder)
    {
        TKeptObjects* old = std::exchange(FHolder, Holder);
        if (old && old != Holder && old != FPending.get())
            old->Seal();
    }

    // ---- Menus ----

    // Reads items until MENUEND; Parent is nullptr for the menu's top level.
    void ReadMenuRecords(TPubMenu& Menu, TPubMenuItem* Parent, quint8 Tag)
    {
        if (!Parent)
            FMenuNames.clear();
        QList<TPubMenuItem>& items = Parent ? Parent->Items : Menu.Items;
        TPubMenuItem* item = nullptr;
        TPubRecord rec;
        while (ReadPublicationRecord(rec)) {
            switch (rec.Code) {
            case kwMENUBEGIN:
                if (item)
                    ReadMenuRecords(Menu, item, Tag);
                break;
            case kwMENUEND:
                return;
            case kwMENUNAME: {
                // A separator ("-") carries no component name, so any number of them may exist.
                const bool separator = rec.Value == u"-";
                TPubMenuItem next;
                if (!separator) {
                    if (!IsValidComponentName(rec.Value))
                        RaiseInvalidName(rec.Value);
                    const QString folded = UpperCaseAscii(rec.Value);
                    if (FMenuNames.contains(folded))
                        RaiseDuplicateName(rec.Value);
                    FMenuNames.insert(folded);
                    next.Name = rec.Value;
                }
                next.Caption = rec.Value;
                next.Tag = Tag;
                next.HasClickHandler = !separator;
                items.append(next);
                item = &items.last();
                break;
            }
            default:
                if (item)
                    ApplyMenuKey(*item, rec);
                break;
            }
        }
    }

    static void ApplyMenuKey(TPubMenuItem& Item, const TPubRecord& Rec)
    {
        switch (Rec.Code) {
        case kwMENUTEXT:
            Item.CaptionIsVar = HasVariableRef(Rec.Value);
            if (Item.CaptionIsVar) {
                Item.RawCaption = Rec.Value;
                Item.Caption = SubstituteVariables(Rec.Value);
            } else {
                Item.Caption = Rec.Value;
            }
            break;
        case kwMENUACTION: Item.Action = PilcrowsToLineBreaks(Rec.Value); break;
        case kwMENUSTATE:
            Item.Visible = Rec.IntValue & 1;
            Item.Enabled = Rec.IntValue & 2;
            Item.AutoCheck = Rec.IntValue & 8;
            if (Item.AutoCheck)
                Item.Checked = Rec.IntValue & 4;
            break;
        case kwMENUKEY: Item.ShortCut = quint16(Rec.IntValue); break;
        case kwMENUVAR: Item.VarName = Rec.Value; break;
        case kwMENUIMAGE: Item.ImageFile = Rec.Value; break;
        case kwMENUIMTRANSCLR: Item.ImageTransColor = Rec.IntValue; break;
        default: break;
        }
    }

    // ---- Page keys ----

    bool ApplyPageKey(const TPubRecord& Rec, Level& L)
    {
        TVelloraBackground& s = *FSurface;
        const qint32 i = Rec.IntValue;
        switch (Rec.Code) {
        case kwOBJECTTYPE: CreateObject(Rec, L); break;
        case kwPAGECOLOR: s.Color = i; break;
        case kwPAGESTYLE: s.BackgroundStyle = TBkndStyles(quint8(i)); break;
        case kwPAGEGRADIENT1: s.GradientColor1 = i; break;
        case kwPAGEGRADIENT2: s.GradientColor2 = i; break;
        case kwPAGEGRADIENTDIR: s.GradientAngle = TGradientAngles(quint8(i)); break;
        case kwPAGEWALLPAPER: s.WallpaperFile = Rec.Value; break;
        case kwWALLPAPERSTYLE: s.WallpaperStyle = TWallPaperStyles(quint8(i)); break;
        case kwSHOWMASTERPAGE: s.SetShowMasterPage(Rec.BoolValue); break;
        case kwPAGEEFFECT: s.Effect = Rec.Value; break;
        case kwEFFECTSPEED: s.EffectOptions = Rec.Value; break;
        case kwPGENTERACTION: s.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
        case kwPGEXITACTION: s.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
        case kwPAGEPALETTE:
            ReadPagePalette(Rec.Value);
            s.Palette = FPalette;
            FForm.AutoPalette = false;
            break;
        default:
            return false;
        }
        return true;
    }

    // Up to 256 numbers, each followed by one blank; a last number without its blank is not read.
    void ReadPagePalette(QString Text)
    {
        for (auto& e : FPalette) {
            const qsizetype blank = Text.indexOf(u' ');
            qint32 colour = 0;
            if (blank >= 0) {
                bool ok = false;
                colour = Text.left(blank).toInt(&ok);
                if (!ok)
                    colour = 0;
                Text.remove(0, blank + 1);
            }
            e.Red = quint8(colour);
            e.Green = quint8(colour >> 8);
            e.Blue = quint8(colour >> 16);
        }
    }

    void CreateObject(const TPubRecord& Rec, const Level& L)
    {
        const quint32 type = quint32(Rec.IntValue);
        if (type < 2 || type > 32)
            return;
        if (FObject)
            FObject->update();
        QWidget* parent = L.Container ? static_cast<QWidget*>(L.Container) : FSurface;
        SetHolder(nullptr);
        TPhaseTimer widgets(&TPubLoadTimes::WidgetsNs);
        FObject = PubObjectFactory ? PubObjectFactory(quint8(type), parent) : FForm.Obj_Add(quint8(type), parent);
    }

    // ---- Object keys ----

    // Qt keeps a widget's right and bottom edges in an int: a position this far out still
    // leaves room for the largest widget size.
    static int ObjectPosition(qint32 Value, int Origin)
    {
        constexpr qint64 limit = INT32_MAX - QWIDGETSIZE_MAX;
        return int(std::clamp<qint64>(qint64(Value) + Origin, -limit, limit));
    }

    bool ApplyCommonKey(TVelloraObj& Obj, const TPubRecord& Rec, Level& L)
    {
        const qint32 i = Rec.IntValue;
        // At page level, positions are relative to the page rectangle.
        const QPoint origin = L.Container ? QPoint() : FReplayOrigin.value_or(FForm.PageRect.topLeft());
        switch (Rec.Code) {
        case kwNAME: SetObjectName(Obj, Rec.Value); break;
        case kwX: Obj.move(ObjectPosition(i, origin.x()), Obj.y()); break;
        case kwY: Obj.move(Obj.x(), ObjectPosition(i, origin.y())); break;
        case kwW: Obj.resize(i, Obj.height()); break;
        case kwH: Obj.resize(Obj.width(), i); break;
        case kwVISIBLE: Obj.SetVisibleState(Rec.BoolValue); break;
        case kwENABLED: Obj.SetEnabledState(Rec.BoolValue); break;
        case kwLINECOLOR: Obj.SetLineColor(TColor(i)); break;
        case kwLINEWIDTH: Obj.SetLineWidth(i); break;
        case kwLINESTYLE:
            // A style the objects do not know is ignored.
            if (quint8(i) <= vlpsClear)
                Obj.SetLineStyle(TVelloraPenStyle(quint8(i)));
            break;
        case kwFILLCOLOR: Obj.SetFillColor(TColor(i)); break;
        case kwFILLPATTERN: Obj.SetFillPattern(quint8(i)); break;
        case kwFILLMODE: Obj.SetTransparent(Rec.BoolValue); break;
        case kwCORNERRADIUS: Obj.SetCornerRadiusIfRounded(i); break;
        case kwSNAPPOSITION:
            if (quint32(i) <= nspLowerRight)
                Obj.SetSnapPosition(TVelloraSnapPosition(i));
            break;
        case kwTABORDER: Obj.SetTabOrder(qint16(quint16(i))); break;
        case kwANCHOR: Obj.SetAlign(quint8(i)); break;
        // The modern rectangle's caption font: the classic font keys under other names; no
        // other class has them.
        case kwMODERNFONT:
        case kwMODERNFONTSIZE:
        case kwMODERNFONTSTYLE:
        case kwMODERNFONTCHARSET:
        case kwMODERNTEXTCOLOR:
            if (auto* rect = qobject_cast<TVelloraRect*>(&Obj)) {
                static const QHash<qint32, qint32> classic { { kwMODERNFONT, kwFONT }, { kwMODERNFONTSIZE, kwFONTSIZE },
                    { kwMODERNFONTSTYLE, kwFONTSTYLE }, { kwMODERNFONTCHARSET, kwFONTCHARSET },
                    { kwMODERNTEXTCOLOR, kwTEXTCOLOR } };
                TPubRecord font = Rec;
                font.Code = classic.value(Rec.Code);
                ApplyFontKey(*rect, font);
                if (Rec.Code == kwMODERNTEXTCOLOR)
                    rect->SetHasTextColor(true);
            }
            break;
        default:
            return ApplyLineKey(Obj, Rec, L, origin);
        }
        return true;
    }

    // A line's points are kept by the level; "Y2=" places the line, so it comes last.
    static bool ApplyLineKey(TVelloraObj& Obj, const TPubRecord& Rec, Level& L, QPoint Origin)
    {
        auto* line = qobject_cast<TVelloraLine*>(&Obj);
        if (!line)
            return false;
        const qint32 i = Rec.IntValue;
        switch (Rec.Code) {
        case kwX1: L.Start.setX(i + Origin.x()); break;
        case kwY1: L.Start.setY(i + Origin.y()); break;
        case kwX2: L.End.setX(i + Origin.x()); break;
        case kwY2:
            L.End.setY(i + Origin.y());
            line->SetEnds(L.Start, L.End);
            break;
        case kwENDCAPS:
            if (i & 1)
                line->SetStartCap(lc_Arrow);
            if (i & 512)
                line->SetEndCap(lc_Arrow);
            break;
        default:
            return false;
        }
        return true;
    }

    static void SetObjectName(TVelloraObj& Obj, const QString& Name)
    {
        if (!IsValidComponentName(Name))
            RaiseInvalidName(Name);
        // A valid name is ASCII: only a name of its length can equal it without regard to case.
        if (const auto* owner = dynamic_cast<const TObjectOwner*>(Obj.parentWidget()))
            for (const TVelloraObj* other : owner->Components())
                if (other != &Obj && other->Name().size() == Name.size() && TextEqualsNoCase(other->Name(), Name))
                    RaiseDuplicateName(Name);
        Obj.SetName(Name);
    }

    // Until the window placement of the main window lands: the page size, the caption, centred.
    void ApplyScreenSize()
    {
        FForm.PageRect = QRect(0, 0, FWidth, FHeight);
        FForm.resize(FWidth, FHeight);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            FForm.move(screen->availableGeometry().center() - FForm.rect().center());
        FForm.setWindowTitle(FForm.PubTitle);
    }

    TWorkForm& FForm;
    QIODevice* FStream = nullptr;
    qint64 FSize;
    qint64 FConsumed;
    QByteArray FBuffer;
    qsizetype FLineStart = 0; // the first byte of the buffer not yet read as a line
    int FLineNumber = 0;      // of the line read last, from 1
    static constexpr int MaxSkippedNamed = 20;
    int FSkipped = 0;          // lines with unknown keys
    QStringList FSkippedLines; // the first of them, "line (key)"
    int FDepth = 0;          // open group and container levels
    int32_t FCodePage = 0;
    int FPageIndex = -1;
    TVelloraBackground* FSurface = nullptr;
    TVelloraObj* FObject = nullptr;
    qint32 FWidth = 640;
    qint32 FHeight = 480;
    TPaletteEntries FPalette {};
    QSet<QString> FMenuNames; // of the menu being read
    QString FKey;             // the key of the record being read
    QList<TPubRecord> FQueue; // records to read before the text's next
    qsizetype FQueued = 0;    // ... from this one
    std::optional<QPoint> FReplayOrigin; // of a kept page's positions
    bool FDeferPages = false;
    std::unique_ptr<TKeptObjects> FPending; // the page being read, kept
    TKeptObjects* FHolder = nullptr;        // the kept page of the object made last
    qsizetype FKeptBytes = 0;               // the records of the page kept last
};

TVelloraObj* TKeptObjects::BuildNow()
{
    const bool suppressed = ObjectEventsSuppressed;
    ObjectEventsSuppressed = true;
    const auto restore = qScopeGuard([suppressed] { ObjectEventsSuppressed = suppressed; });
    // The variables the objects show, which may have changed since the start: the objects
    // were not there to hear it.
    QStringList bound;
    if (FStarted)
        for (const TStartState& o : StartStates())
            if (!o.VarName.isEmpty())
                if (const QString name = UpperCaseLocale(NormalizeVarName(o.VarName)); !bound.contains(name))
                    bound << name;
    TVelloraObj* last = TPubLoader(FForm, FSurface, FPageIndex, TakeRecords(), FOrigin).Replay();
    // What the load did to the objects made with it, and what their start did inside them.
    FSurface.FixTabOrder();
    if (FSurface.PageRect() != FPageRect)
        FSurface.FollowPageRect();
    if (FStarted) {
        VariableWritesHeld = true;
        const auto release = qScopeGuard([] { VariableWritesHeld = false; });
        FSurface.BroadcastIntMessage(WM_OBJ_INIT, 0, 0, false);
        for (const QString& name : bound)
            FSurface.BroadcastStrMessage(WM_OBJ_VARCHANGED, name, GetVariable(name), false);
    }
    return last;
}

// Reads up to Count bytes from the start of Stream.
QByteArray ReadPrefix(QIODevice& Stream, qint64 Count)
{
    QByteArray bytes(Count, Qt::Uninitialized);
    qint64 done = 0;
    while (done < Count) {
        const qint64 got = Stream.read(bytes.data() + done, Count - done);
        if (got <= 0)
            throw std::runtime_error("Stream read error");
        done += got;
    }
    return bytes;
}

} // namespace

void ReadPublicationText(TWorkForm& Form, QIODevice& Stream, qint64 Size)
{
    QByteArray head = ReadPrefix(Stream, std::min<qint64>(8, Size));
    const auto textBytes = std::size_t(std::max<qint64>(Size, 0));
    if (!IsPubV2Data(head)) {
        // With the objects of pages other than the master page waiting to be shown, the load
        // takes little more than its text on the heap (a page made as read grows it further).
        const THeapReserve room(textBytes * 2);
        TPubLoader loader(Form, Stream, Size, std::move(head));
        // Kept records count on the kinds that make an object; a replaced factory may not.
        if (!PubObjectFactory)
            loader.DeferPages();
        loader.Run();
        return;
    }
    // Pages and objects made as read take about ten times their text.
    const THeapReserve room(textBytes * 10);
    const QByteArray whole = head + ReadPrefix(Stream, Size - head.size());
    QBuffer legacy;
    legacy.setData(ExtractLegacySection(whole));
    legacy.open(QIODevice::ReadOnly);
    TPubLoader(Form, legacy, legacy.size(), {}).Run();
    LoadModernObjects(whole, *Form.PageList, Form.PageRect.topLeft(), &PubProjectData(), nullptr);
}

bool LoadPublication(TWorkForm& Form, const QString& EntryName, QString& Error)
{
    Error.clear();
    PubProjectData().Clear();
    HidePublicationEntry = false;
    const LibPtr entry = FindLibraryFile(EntryName);
    HidePublicationEntry = true;
    if (!entry) {
        Error = QStringLiteral("This file's library holds no publication (it has no %1).").arg(EntryName);
        return false;
    }
    Form.PageList->BeginUpdate();
    try {
        // A stream of its own: objects read library entries while they are set up.
        const auto* library = qobject_cast<const QFile*>(LibraryFileStream());
        if (!library)
            throw ELibraryError("The library is not open.");
        QFile file(library->fileName());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(entry->Offset))
            throw ELibraryError(("Cannot read the library file. " + file.errorString()).toStdString());
        if (entry->OrigSize > 0) {
            TZDecompressionStream inflater(&file);
            ReadPublicationText(Form, inflater, entry->OrigSize);
        } else {
            ReadPublicationText(Form, file, entry->Len);
        }
    } catch (const std::exception& e) {
        Form.PageList->EndUpdate();
        Error = QString::fromUtf8(e.what());
        ReportException(&e);
        return false;
    }
    Form.PageList->EndUpdate();
    return true;
}
