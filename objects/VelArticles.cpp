/*
 * Shows formatted text files on pages, either in one box or flowing through a chain of boxes that
 * share a file name. The base class builds the rich-text view and handles its copy menu, links and
 * cursor; views are created on page entry and freed on page leave. A single article reloads its
 * file each time and remembers its scroll offset. A linked article keeps its part of the text in
 * its caption, and the first box of the chain holds the loaded file, the field state and the count
 * of pending flows. ReconcileAllLinkedArticles has to build the chains before text can flow from
 * box to box.
 */
#include "objects/VelArticles.h"

#include "objects/ObjectPrint.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/VelButtons.h"
#include "objects/VelRichText.h"
#include "objects/VelText.h"
#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"
#include "objects/ObjectHost.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"

#include <QScopeGuard>
#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <exception>

namespace {

constexpr quint8 SRC_MouseEnter = 3;
constexpr quint8 SRC_MouseExit = 4;
constexpr quint8 SRC_Hyperlink = 12;
// Indexes into the texts of ScriptHost().LanguageText, used as captions of the copy menu.
constexpr qint32 L_COPY = 31;
constexpr qint32 L_SELECTALL = 32;

// Last but one in a chain of handlers: the derived classes pass on the keys they don't know, and
// this one passes the rest to ApplyFontKey, whose result tells whether anybody took the key.
bool ApplyBaseArticleKey(TBaseArticle& A, const TPubRecord& Rec)
{
    switch (Rec.Code) {
    case kwFILENAME: A.SetTextFile(Rec.Value); break;
    case kwOBJENTERACTION: A.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: A.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwALLOWCOPY: A.SetAllowCopy(Rec.BoolValue); break;
    case kwOVERRIDEFONT: A.OverrideFont = Rec.BoolValue; break;
    default: return ApplyFontKey(A, Rec);
    }
    return true;
}

bool ApplyArticleKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& a = static_cast<TVelloraArticle&>(Obj);
    switch (Rec.Code) {
    case kwWORDWRAP: a.SetWordWrap(Rec.BoolValue); break;
    case kwSCROLLBAR: a.SetScrollBars(Rec.BoolValue); break;
    case kwHINT: a.setToolTip(PilcrowsToLineBreaks(Rec.Value)); break;
    default: return ApplyBaseArticleKey(a, Rec);
    }
    return true;
}

bool ApplyLinkedArticleKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& a = static_cast<TVelloraLinkedArticle&>(Obj);
    // The text is this box's stored part of the flow. When the first box of a chain has one,
    // ReconcileAllLinkedArticles doesn't flow that chain again.
    if (Rec.Code == kwTEXT) {
        a.SetTxt(PilcrowsToLineBreaks(Rec.Value));
        return true;
    }
    return ApplyBaseArticleKey(a, Rec);
}

// The two article classes are siblings under TBaseArticle, so an object of one never passes the
// other's predicate, and the casts in the handlers rest on that.
const bool ArticleKeysRegistered = [] {
    RegisterPubClassKeys(
        11, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraLinkedArticle*>(&Obj) != nullptr; },
        ApplyLinkedArticleKey);
    RegisterPubClassKeys(
        12, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraArticle*>(&Obj) != nullptr; },
        ApplyArticleKey);
    return true;
}();

QColor FontColour(const QWidget& W)
{
    return W.palette().color(QPalette::WindowText);
}

// The linked articles of Owner and of the groups and containers in it, in creation order.
void CollectLinked(const TObjectOwner& Owner, QList<TVelloraLinkedArticle*>& Found)
{
    for (TVelloraObj* obj : Owner.Components()) {
        if (auto* linked = qobject_cast<TVelloraLinkedArticle*>(obj))
            Found << linked;
        // Goes into every object, linked or not, because a TVelloraObj is itself an owner. An
        // object comes before those inside it, and this order later becomes the order of the text
        // flow.
        CollectLinked(*obj, Found);
    }
}

} // namespace

// ---- Base ----

TBaseArticle::TBaseArticle(QWidget* AOwner) : TVelloraObj(AOwner)
{
}

TBaseArticle::~TBaseArticle() = default;

TSpecialWPRichText* TBaseArticle::Article() const
{
    return FArticle;
}

// Builds the view from the stored settings. An exception is reported and not passed on, so callers
// have to test FArticle afterwards.
void TBaseArticle::MakeView(bool WordWrap, bool ScrollBars)
{
    try {
        FArticle = new TSpecialWPRichText(this);
        FArticle->setLineWrapMode(WordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        FArticle->SetNoBlockMarking(!FAllowCopy);
        FArticle->SetXOffset(4);
        FArticle->SetScrollBars(ScrollBars ? rsbBoth : rsbNone);
        FArticle->OnHyperlink = [this](const QString& Text, const QString& Stamp) { HyperLinkClick(Text, Stamp); };
        // FMouseInControl pairs the two handlers: a repeated enter without a leave between them
        // runs no second script, and a leave without an enter runs none.
        FArticle->OnMouseEnter = [this] {
            if (FMouseInControl)
                return;
            FMouseInControl = true;
            RunAction(EnterAction, SRC_MouseEnter, AEO_Suspending);
        };
        FArticle->OnMouseLeave = [this] {
            if (!FMouseInControl)
                return;
            FMouseInControl = false;
            RunAction(ExitAction, SRC_MouseExit, AEO_Suspending);
        };
        // Copy is offered just while something is selected.
        FArticle->OnEditState = [this](bool Marked) {
            if (FCopyItem)
                FCopyItem->setEnabled(Marked);
        };
        FArticle->SetTextColor(FontColour(*this));
        PlaceView();
        if (FAllowCopy)
            CreateCopyMenu();
        // A child widget added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        FArticle->show();
        UpdateCursor();
    } catch (const std::exception& e) {
        ReportException(&e);
    }
}

void TBaseArticle::FreeView()
{
    // The menu is a child of the view, so it goes first.
    delete FMenu;
    TSpecialWPRichText* view = FArticle;
    // Cleared before the delete, so whatever runs during the view's destruction finds no view
    // here.
    FArticle = nullptr;
    delete view;
}

void TBaseArticle::PlaceView()
{
    if (FArticle)
        FArticle->setGeometry(AdjustClientRect(rect()));
}

// Replaces any earlier menu. As a child of the view, the menu also disappears with it, and the
// next MakeView builds a new one if copying is allowed.
void TBaseArticle::CreateCopyMenu()
{
    if (!FArticle)
        return;
    delete FMenu;
    FMenu = new QMenu(FArticle);
    const auto caption = [](qint32 Index) { return ScriptHost().LanguageText(Index); };
    FCopyItem = FMenu->addAction(caption(L_COPY), FArticle.data(), &TSpecialWPRichText::CopyToClipboard);
    // OnEditState reports later changes; the state at this moment has to be read from the cursor.
    FCopyItem->setEnabled(FArticle->textCursor().hasSelection());
    FMenu->addAction(caption(L_SELECTALL), FArticle.data(), &QTextEdit::selectAll);
    FArticle->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the context object of the connection, so deleting it also disconnects the
    // handler, and rebuilding the menu doesn't pile up handlers.
    connect(FArticle, &QWidget::customContextMenuRequested, FMenu,
        [this](const QPoint& At) { FMenu->popup(FArticle->viewport()->mapToGlobal(At)); });
}

// Without a view the value is just stored, and MakeView applies it later.
void TBaseArticle::SetAllowCopy(bool Value)
{
    FAllowCopy = Value;
    if (!FArticle)
        return;
    FArticle->SetNoBlockMarking(!Value);
    if (Value) {
        CreateCopyMenu();
    } else {
        delete FMenu;
        FArticle->setContextMenuPolicy(Qt::NoContextMenu);
    }
    UpdateCursor();
}

void TBaseArticle::UpdateCursor()
{
    // An I-beam tells the reader that text can be marked; otherwise the publication's cursor is
    // used, or an arrow if none is registered.
    if (FArticle)
        FArticle->SetViewCursor(
            FAllowCopy ? QCursor(Qt::IBeamCursor) : ScreenCursors().value(crAppCursor, QCursor(Qt::ArrowCursor)));
}

// The clicked text is stored even for a link without a stamp. A stamp of ":intro" goes to the
// bookmark "intro"; any other is run as a script, with its pilcrows turned into line breaks.
void TBaseArticle::HyperLinkClick(const QString& Text, const QString& Stamp)
{
    SetVariable(QStringLiteral("HyperlinkClickedText"), Text);
    if (Stamp.isEmpty())
        return;
    if (Stamp.startsWith(QLatin1Char(':')))
        DisplayBookmark(Stamp.mid(1));
    else
        RunAction(PilcrowsToLineBreaks(Stamp), SRC_Hyperlink, 0);
}

// Returns the expanded name if the library or the disk has such a file, else an empty string,
// which callers take as nothing to load. FPopulatedFile is overwritten in both cases.
QString TBaseArticle::FindTextFile()
{
    FPopulatedFile = ExpandFileParam(FTextFile);
    StripLiteralMark(FPopulatedFile);
    if (FindLibraryFile(FPopulatedFile) || FileExistsPlain(FPopulatedFile))
        return FPopulatedFile;
    return QString();
}

void TBaseArticle::changeEvent(QEvent* Event)
{
    TVelloraObj::changeEvent(Event);
    // FontColour reads the palette, so a new palette has to be carried over to the view, which
    // keeps its own text colour.
    if (FArticle && (Event->type() == QEvent::FontChange || Event->type() == QEvent::PaletteChange))
        FArticle->SetTextColor(FontColour(*this));
}

void TBaseArticle::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    // A new size is handled like a new border, as both change the room left for the view.
    BorderChanged();
}

void TBaseArticle::BorderChanged()
{
    PlaceView();
}

// ---- Article ----

TVelloraArticle::TVelloraArticle(QWidget* AOwner, bool CreateWPObj) : TBaseArticle(AOwner)
{
    if (CreateWPObj)
        CreateWP();
}

void TVelloraArticle::CreateWP()
{
    MakeView(FWordWrap, FScrollBars);
    if (!FArticle)
        return;
    FArticle->ArrowKeysScroll = true;
    // The focus rectangle is painted by this object and not by the view, so it has to be repainted
    // when the view gains or loses focus.
    FArticle->OnFocusChanged = [this](bool) { update(); };
    UpdateTabStop();
}

void TVelloraArticle::SetTextFile(const QString& Value)
{
    if (Value == FTextFile)
        return;
    SetVariableFileName(FTextFile, FFileIsVar, Value);
    // With no view this does nothing, and the file is loaded on page entry. A scroll offset saved
    // earlier is kept.
    RefreshTextFile(false);
}

// Loads the file from scratch. True shows it from the top; false goes back to the offset saved at
// page leave. A file that isn't found leaves the view empty.
void TVelloraArticle::RefreshTextFile(bool ReloadOrRedraw)
{
    if (!FArticle)
        return;
    if (ReloadOrRedraw)
        FSavedPos = 0;
    FArticle->Clear();
    if (!FTextFile.isEmpty()) {
        const QString name = FindTextFile();
        if (!name.isEmpty())
            FArticle->LoadTextFile(name);
        // The override has to follow the load, since it changes the text that is already in the
        // view.
        if (OverrideFont)
            FArticle->ChangeFont(font(), ObjFontCharSet(*this), false);
        FArticle->SetTextColor(FontColour(*this));
        // ReplaceVariables comes before MergeText here, at WM_OBJ_INIT and in Reflow; keep that
        // order.
        FArticle->ReplaceVariables();
        FArticle->MergeText();
    }
    FArticle->ShowFromStart(FSavedPos);
    UpdateCursor();
    FArticle->update();
}

void TVelloraArticle::DisplayBookmark(const QString& BookmarkName)
{
    if (!FArticle)
        return;
    const int pos = FArticle->FindNextBookmark(BookmarkName);
    // Position 0 is a valid hit; a negative one means that the bookmark isn't there, and the view
    // stays where it is.
    if (pos >= 0)
        FArticle->ShowPositionAtTop(pos);
}

void TVelloraArticle::SetScrollBars(bool Value)
{
    FScrollBars = Value;
    if (!FArticle)
        return;
    FArticle->SetScrollBars(Value ? rsbBoth : rsbNone);
    // The text is loaded again and shown from its top, as an offset saved under the old layout
    // needn't fit the new one.
    RefreshTextFile(true);
}

void TVelloraArticle::SetWordWrap(bool Value)
{
    FWordWrap = Value;
    if (!FArticle)
        return;
    FArticle->setLineWrapMode(Value ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    RefreshTextFile(true);
}

// The view takes focus by Tab or click just when there is something to do with it: it is visible,
// has scroll bars and lets text be marked. If one of these is missing, it gets no focus at all.
void TVelloraArticle::UpdateTabStop()
{
    if (FArticle)
        FArticle->setFocusPolicy(
            IsVisible() && FScrollBars && !FArticle->NoBlockMarking() ? Qt::StrongFocus : Qt::NoFocus);
}

void TVelloraArticle::Paint(QPainter& Canvas)
{
    TBaseArticle::Paint(Canvas);
    // The focus rectangle, when the publication shows one.
    if (!FArticle || !FArticle->hasFocus() || !ShowMarquee || FLineWidth <= 0)
        return;
    QRect r = rect();
    // Moves the rectangle to the middle of a thick border: width 5 insets it by 2 on each side,
    // while widths 1 and 2 leave it at the edge.
    if (FLineWidth > 2)
        r.adjust(FLineWidth / 2, FLineWidth / 2, -(FLineWidth / 2), -(FLineWidth / 2));
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = r;
    option.backgroundColor = ObjColor(FFillColor);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &Canvas, this);
}

void TVelloraArticle::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_PAGEENTER:
        if (!FArticle) {
            CreateWP();
            if (!FTextFile.isEmpty())
                RefreshTextFile(false);
        }
        PlaceView();
        break;
    case WM_OBJ_PAGELEAVE:
        if (FArticle) {
            // The offset has to be read before FreeView, and RefreshTextFile(false) brings it back
            // on the next page entry.
            FSavedPos = FArticle->TopOffset();
            FreeView();
        }
        break;
    case WM_OBJ_INIT:
        if (FArticle) {
            FArticle->ReplaceVariables();
            FArticle->MergeText();
            UpdateTabStop();
        }
        break;
    case WM_OBJ_VARCHANGED: {
        const QString name = Message.WParam.toString();
        // When the variable is part of the file name, the whole file is reloaded, which also
        // merges the fields, so the step below is skipped.
        if (FFileIsVar && FTextFile.toUpper().contains(name)) {
            RefreshTextFile(true);
            break;
        }
        if (FArticle && MergeFieldsOf(*FArticle, name) && GetIsTransparent())
            update();
        break;
    }
    case WM_OBJ_TABSTOPS: UpdateTabStop(); break;
    case WM_OBJ_REALIGN: PlaceView(); break;
    default: break;
    }
}

// ---- Linked article ----

TVelloraLinkedArticle::TVelloraLinkedArticle(QWidget* AOwner, bool CreateWPObj) : TBaseArticle(AOwner)
{
    if (CreateWPObj)
        CreateWP();
}

TVelloraLinkedArticle::~TVelloraLinkedArticle() = default;

// State shared by a chain lives in its first box, so methods called on any box start here. A box
// without links is its own first one.
TVelloraLinkedArticle* TVelloraLinkedArticle::FindFirstLink()
{
    TVelloraLinkedArticle* a = this;
    while (a->FLinkPrev)
        a = a->FLinkPrev;
    return a;
}

TVelloraLinkedArticle* TVelloraLinkedArticle::FindLastLink()
{
    TVelloraLinkedArticle* a = this;
    while (a->FLinkNext)
        a = a->FLinkNext;
    return a;
}

void TVelloraLinkedArticle::CreateWP()
{
    // Wrapped and without scroll bars, because text that doesn't fit moves on to the next box.
    MakeView(true, false);
}

void TVelloraLinkedArticle::DestroyWP()
{
    FOverflow.clear();
    if (!FArticle)
        return;
    // The view's content is saved as the caption before the view goes, and page entry rebuilds the
    // view from it. Latin-1 maps each byte to one character, so the conversion loses nothing.
    SetTxt(QString::fromLatin1(FArticle->AsString()));
    FreeView();
}

// Just stores the name; no text moves until RefreshTextFile or Reflow is called.
void TVelloraLinkedArticle::SetTextFile(const QString& Value)
{
    SetVariableFileName(FTextFile, FFileIsVar, Value);
}

void TVelloraLinkedArticle::RefreshTextFile(bool ReloadOrRedraw)
{
    FindFirstLink()->Reflow(ReloadOrRedraw);
}

// Fills the chain from its first box; on any other box it does nothing. The file is loaded into a
// hidden view, its fields are merged, the whole text goes into the first box, and what doesn't fit
// is handed on from box to box. Without Reload, the hidden view's text is used again and just its
// fields are merged anew.
void TVelloraLinkedArticle::Reflow(bool Reload)
{
    if (FLinkPrev)
        return;
    FHasVars = avsUnknown;
    // Remembers that the first box had no view, so that the one made here is turned back into a
    // caption at the end.
    const bool madeView = !FArticle;
    if (madeView)
        CreateWP();
    if (!FArticle)
        return;
    QList<TVelloraLinkedArticle*> chain;
    // Every box is emptied first, because the flow stops when the text runs out and wouldn't reach
    // the boxes behind it.
    for (TVelloraLinkedArticle* a = this; a; a = a->FLinkNext) {
        a->SetTxt(QString());
        if (a->FArticle)
            a->FArticle->Clear();
        chain << a;
    }
    // A long chain takes a while: the please-wait window counts its boxes.
    const bool progress = chain.size() > 1 && ObjectHost().BeginTextFlowProgress(int(chain.size()));
    // A guard, so that the progress window is closed on an exception too.
    const auto endProgress = qScopeGuard([progress] {
        if (progress)
            ObjectHost().EndTextFlowProgress();
    });
    if (!FTextFile.isEmpty()) {
        const QString name = FindTextFile();
        if (!name.isEmpty()) {
            if (!FTempWP) {
                FTempWP = new TSpecialWPRichText(this);
                FTempWP->hide();
                // A new hidden view is empty, so it has to be loaded whatever the caller asked
                // for.
                Reload = true;
            }
            if (Reload) {
                FTempWP->Clear();
                FTempWP->LoadTextFile(name);
                FTempWP->ReplaceVariables();
            }
            FTempWP->MergeText();
            if (OverrideFont)
                FTempWP->ChangeFont(font(), ObjFontCharSet(*this), false);
            // Lets a changed variable be ignored cheaply when the text has no fields.
            FHasVars = FTempWP->FieldCount() > 0 ? avsTrue : avsFalse;
            FArticle->SetAsString(FTempWP->AsString());
        }
    }
    FArticle->SetTextColor(FontColour(*this));
    // True while the flow runs, which is how WM_OBJ_REFLOW knows to put a request off. The guard
    // below resets it on every way out.
    TextFlowOK = true;
    const auto flowEnded = qScopeGuard([this] { TextFlowOK = false; });
    // The text that flows out of a box is kept for the next box, one step of the progress.
    const auto takeOverflow = [](TVelloraLinkedArticle& A) {
        QByteArray overflow = A.FArticle->TakeOverflow();
        // Counts a step when text really moves on: in a chain of three boxes whose text fills two,
        // there is one step.
        if (!overflow.isEmpty() && A.FLinkNext)
            ObjectHost().StepTextFlowProgress();
        return overflow;
    };
    QByteArray overflow = takeOverflow(*this);
    for (qsizetype i = 1; i < chain.size() && !overflow.isEmpty(); ++i) {
        TVelloraLinkedArticle* a = chain[i];
        // Boxes on pages that aren't shown have no view, so they get one for the moment, and
        // DestroyWP keeps its content as the caption.
        const bool temporary = !a->FArticle;
        if (temporary)
            a->CreateWP();
        if (!a->FArticle)
            break;
        a->FArticle->Clear();
        a->FArticle->LoadFlowText(overflow);
        a->FArticle->SetTextColor(FontColour(*a));
        // Has to come before DestroyWP, or the caption would also hold the text that belongs to
        // the next box.
        overflow = takeOverflow(*a);
        if (temporary)
            a->DestroyWP();
    }
    // What does not fit into the last box is not shown.
    UpdateCursor();
    if (madeView)
        DestroyWP();
    if (FFlowAgain) {
        FFlowAgain = false;
        // Posts a new request instead of calling Reflow from inside itself.
        ReformatNeeded();
    }
}

// Gives every box of the chain the new name, so that they still belong together when chains are
// built by file name. Without Reformat the shown boxes are just emptied.
void TVelloraLinkedArticle::NewLinkedFile(const QString& FileName, bool Reformat)
{
    if (FileName == FTextFile)
        return;
    for (TVelloraLinkedArticle* a = FindFirstLink(); a; a = a->FLinkNext) {
        a->SetTextFile(FileName);
        if (a->FArticle)
            a->FArticle->Clear();
    }
    if (Reformat) {
        TVelloraLinkedArticle* head = FindFirstLink();
        // Reflow makes a new hidden view when there is none, which forces a load of the new file.
        delete head->FTempWP;
        head->FTempWP = nullptr;
        RefreshTextFile(true);
    }
}

// Acts on the first box alone and passes its font and character set to the others.
void TVelloraLinkedArticle::EnableFontOverride(bool State)
{
    if (FLinkPrev)
        return;
    for (TVelloraLinkedArticle* a = FLinkNext; a; a = a->FLinkNext) {
        a->setFont(font());
        SetObjFontCharSet(*a, ObjFontCharSet(*this));
        a->OverrideFont = State;
    }
    OverrideFont = State;
    // ChangeFont alters the hidden view's text itself, so the file has to be loaded again to get
    // its own fonts back when the override is switched off.
    Reflow(true);
}

// Folds a burst of requests into one flow. Three calls raise FormatFlag to 3 and post three
// messages; these count it down to 2, 1 and 0, and the chain flows at 0. Each increment therefore
// needs its own message with parameter 1.
void TVelloraLinkedArticle::ReformatNeeded()
{
    TVelloraLinkedArticle* head = FindFirstLink();
    ++head->FormatFlag;
    PostRuntimeMessage(head, WM_OBJ_REFLOW, 1);
}

// Searches the chain from its first box, whichever box was clicked. Boxes without a view are
// searched through one made from their caption.
void TVelloraLinkedArticle::DisplayBookmark(const QString& BookmarkName)
{
    for (TVelloraLinkedArticle* a = FindFirstLink(); a; a = a->FLinkNext) {
        const bool temporary = !a->FArticle;
        if (temporary) {
            a->CreateWP();
            if (!a->FArticle)
                continue;
            a->FArticle->SetAsString(CaptionToRtf(a->Txt()));
        }
        if (a->FArticle->FindNextBookmark(BookmarkName) >= 0) {
            // Posted and not done at once, because the call can come from a link handler of the
            // very view that the page change destroys. A box found through a temporary view keeps
            // it, and page entry uses the view that is there.
            PostRuntimeMessage(this, WM_OBJ_DEFERRED, a->Name());
            return;
        }
        if (temporary)
            a->DestroyWP();
    }
}

void TVelloraLinkedArticle::BorderChanged()
{
    TBaseArticle::BorderChanged();
    // The room for text has changed, so the chain has to flow again. A box without a view asks for
    // nothing here.
    if (FArticle)
        ReformatNeeded();
}

void TVelloraLinkedArticle::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_PAGEENTER:
        // The box shows its stored part of the text, so turning a page needs no new flow.
        if (!FArticle) {
            CreateWP();
            if (FArticle) {
                FArticle->SetAsString(CaptionToRtf(Txt()));
                FArticle->SetTextColor(FontColour(*this));
            }
        }
        break;
    case WM_OBJ_PAGELEAVE: DestroyWP(); break;
    case WM_OBJ_REFLOW:
        // Each message takes back one request, and the chain flows when the last one is taken.
        if (Message.WParam.toInt() == 1 && --FormatFlag == 0) {
            // A request that arrives while the chain flows (the flow lets events in) is run
            // once the flow has ended.
            if (TextFlowOK)
                FFlowAgain = true;
            else
                Reflow(false);
        }
        break;
    case WM_OBJ_DEFERRED:
        ObjectHost().GotoPageContainingObj(Message.WParam.toString());
        break;
    case WM_OBJ_VARCHANGED: {
        const QString name = Message.WParam.toString();
        TVelloraLinkedArticle* head = FindFirstLink();
        // The boxes share the file name, so one change can bring several of them here;
        // ReformatNeeded still folds their requests into one flow.
        if (FFileIsVar && FTextFile.toUpper().contains(name)) {
            // The variable may name another file: the chain flows from a fresh load.
            delete head->FTempWP;
            head->FTempWP = nullptr;
            ReformatNeeded();
            break;
        }
        if (head->FHasVars != avsTrue)
            break;
        // A value of the same length is written into the fields in place; any other length
        // flows the chain again.
        const QString value = GetVariable(name);
        // Used for looking up the field: the box's own view if there is one, else the first box's
        // hidden view with the whole text.
        TSpecialWPRichText* view = FArticle ? FArticle.data() : head->FTempWP;
        if (!view)
            break;
        const int tag = view->FindVar(name.toUpper());
        if (tag <= 0)
            break;
        // Going from "12" to "15" is merged in place; going from "9" to "10" changes the length
        // and may move line ends, so the chain flows.
        if (view->FieldText(tag).size() != value.size()) {
            ReformatNeeded();
            if (FArticle && GetIsTransparent())
                update();
            break;
        }
        if (FArticle) {
            MergeFieldsOf(*FArticle, name);
        } else {
            // A box whose page is not shown keeps its part in its caption: a view made for
            // the moment merges the field there, so the page shows the new value when it
            // comes.
            CreateWP();
            if (FArticle) {
                FArticle->SetAsString(CaptionToRtf(Txt()));
                MergeFieldsOf(*FArticle, name);
                DestroyWP();
            }
        }
        // The hidden view has to follow the change, as boxes without a view compare the next
        // value's length with the field found there.
        if (head->FTempWP && head->FTempWP != FArticle)
            MergeFieldsOf(*head->FTempWP, name);
        if (FArticle && GetIsTransparent())
            update();
        break;
    }
    default: break;
    }
}

// ---- Chains ----

void ReconcileAllLinkedArticles(TVLPageList& Pages)
{
    // The boxes are gathered in page order, and that is the order in which the text flows through
    // them.
    QList<TVelloraLinkedArticle*> all;
    for (int i = 0; i < Pages.GetPageCount(); ++i)
        if (TVelloraBackground* surface = Pages.GetPage(i)->Surface())
            CollectLinked(*surface, all);
    QList<TVelloraLinkedArticle*> lastOfName;
    QList<TVelloraLinkedArticle*> heads;
    for (TVelloraLinkedArticle* a : all) {
        a->SetLinkNext(nullptr);
        if (a->TextFile().isEmpty())
            continue;
        TVelloraLinkedArticle** last = nullptr;
        // Finds the last box so far with the same file name, ignoring case. Boxes naming a.rtf,
        // A.RTF and b.rtf in turn give one chain of two and one of a single box.
        for (TVelloraLinkedArticle*& l : lastOfName)
            if (TextEqualsNoCase(l->TextFile(), a->TextFile()))
                last = &l;
        if (!last) {
            a->SetLinkPrev(nullptr);
            lastOfName << a;
            heads << a;
            continue;
        }
        a->SetLinkPrev(*last);
        (*last)->SetLinkNext(a);
        *last = a;
    }
    for (TVelloraLinkedArticle* head : heads) {
        // Caught for each chain, so that a failure in one doesn't keep the others from being
        // filled.
        try {
            // A first box that already has text came with its part stored, and its chain is left
            // as it is.
            if (head->Txt().isEmpty())
                head->RefreshTextFile(false);
        } catch (const std::exception& e) {
            ReportException(&e);
        }
    }
}

// Prints the base object first and then the text inset from its edges. With both ratios 2, PenW 1,
// R at 100,100 and a view 200 wide, the text starts at 107,103 and is 400 - 2 - 12 = 386 wide. The
// width comes from the view, the height from R. Without a view no text is printed.
void TBaseArticle::PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY)
{
    TVelloraObj::PrintFinal(Print, R, PenW, DX, DY);
    if (!Article())
        return;
    const TSpecialWPRichText& view = *Article();
    Print.PrintRichText(view,
        QRect(R.left() + RoundEven(3 * Print.XRatio) + PenW, R.top() + RoundEven(Print.YRatio) + PenW,
            RoundEven(view.width() * Print.XRatio) - 2 * PenW - RoundEven(6 * Print.XRatio),
            R.height() - 2 * PenW - 2 * RoundEven(Print.YRatio)),
        Print.TextZoom(*this, R));
}
