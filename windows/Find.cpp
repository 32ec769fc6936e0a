/*
 * Searches the publication's pages for a text and marks the hit, with a small dialog to type the
 * text and go on. FindBtnClick resets the position and NextBtnClick keeps it; both go through
 * DoFind to Search. Search takes a page through four steps: its objects, its enter script, its
 * exit script, and the text files that scripts and links open. The position lives in the form's
 * fields between calls, so the next search returns to the object or file with the last hit and
 * goes on from there. When the pages run out, ResetSearch puts it back to the beginning.
 */
#include "windows/Find.h"

#include "windows/VelloraLabel.h"

#include "base/Global.h"
#include "base/RuntimeMessages.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/VelRichText.h"
#include "objects/VelloraObjects.h"
#include "pictures/ImageEffects.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "windows/UserDialog.h"
#include "windows/WindowHost.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

namespace {

QPointer<TFindForm> TheDialog;

enum TLang { L_OK = 0, L_CLOSE = 4, L_FINDTITLE = 6, L_FINDPROMPT = 7, L_FINDFIRST = 8, L_FINDNEXT = 9, L_FINDERROR = 10 };

QString Lang(int Index, const char* Default)
{
    const QString text = ScriptHost().LanguageText(Index);
    return text.isEmpty() ? QString::fromLatin1(Default) : text;
}

// The pages searched; nullptr without them.
TVLPageList* Pages()
{
    return WindowHost().PageList();
}

// A negative Pos counts as 0. With Len 0 the selection is empty, which is how ClearFoundMark
// removes a mark.
void SelectInView(TSpecialWPRichText* View, int Pos, int Len, bool Scroll)
{
    if (!View)
        return;
    QTextCursor cursor(View->document());
    cursor.setPosition(qMax(0, Pos));
    cursor.setPosition(qMax(0, Pos) + Len, QTextCursor::KeepAnchor);
    View->setTextCursor(cursor);
    if (Scroll)
        View->ensureCursorVisible();
    View->viewport()->update();
}

// The hit's rectangle on the screen: from its start to its end, the end's line included.
QRect HitRect(TSpecialWPRichText* View, int Pos, int Len)
{
    QTextCursor cursor(View->document());
    cursor.setPosition(Pos);
    const QRect start = View->cursorRect(cursor);
    cursor.setPosition(Pos + Len);
    const QRect r = start.united(View->cursorRect(cursor));
    return QRect(View->viewport()->mapToGlobal(r.topLeft()), r.size());
}

TSpecialWPRichText* WindowView(const TFloatingWindowForm* Window)
{
    // A text window shows its file in an article.
    return Window && Window->FObj ? Window->FObj->FindView() : nullptr;
}

// The dialog's rectangle leaves R free.
void MoveFindDialogAway(QWidget* Dialog, const QRect& R)
{
    if (!Dialog->frameGeometry().intersects(R))
        return;
    const QScreen* screen = Dialog->screen();
    const int bottom = screen ? screen->virtualGeometry().bottom() : 768;
    // Below the hit first, and above it when the screen ends: with R from 600 to 699, a dialog 150
    // high and the screen's bottom at 767, 700 + 150 is too low and the dialog goes to 450.
    int top = R.bottom() + 1;
    if (top + Dialog->frameGeometry().height() > bottom)
        top = qMax(0, R.top() - Dialog->frameGeometry().height());
    Dialog->move(Dialog->x(), top);
    QCoreApplication::processEvents();
}

} // namespace

TFindForm::TFindForm() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setFont(InterfaceFont());
    auto* prompt = new TVelloraLabel(this);
    Prompt = prompt;
    SearchEdit = new QLineEdit(this);
    prompt->SetFocusControl(SearchEdit);
    SearchEdit->setMaxLength(45);
    FindBtn = new QPushButton(this);
    FindBtn->setDefault(true);
    NextBtn = new QPushButton(this);
    CloseBtn = new QPushButton(this);
    connect(SearchEdit, &QLineEdit::textChanged, this, [this] { SearchEditChange(); });
    connect(SearchEdit, &QLineEdit::returnPressed, this, [this] { FindBtnClick(); });
    connect(FindBtn, &QPushButton::clicked, this, [this] { FindBtnClick(); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { NextBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });

    setWindowTitle(Lang(L_FINDTITLE, "Find"));
    Prompt->setText(Lang(L_FINDPROMPT, "Find:"));
    FindBtn->setText(Lang(L_FINDFIRST, "Find First"));
    NextBtn->setText(Lang(L_FINDNEXT, "Find Next"));
    CloseBtn->setText(Lang(L_CLOSE, "Close"));
    const QFontMetrics fm(font());
    int bw = 0;
    for (QPushButton* b : { FindBtn, NextBtn, CloseBtn })
        bw = qMax(bw, fm.horizontalAdvance(b->text()) + 16);
    const int bh = qMax(25, fm.height() + 4);
    Prompt->adjustSize();
    const int editW = 297, editTop = 12, editH = 23;
    const int row = Prompt->width() + editW + 4;
    const int cw = qMax(3 * bw + 32, row + 16);
    setFixedSize(cw, editTop + editH + bh + 33);
    Prompt->move(cw / 2 - row / 2, 16);
    SearchEdit->setGeometry(Prompt->x() + Prompt->width() + 4, editTop, editW, editH);
    const int top = editTop + editH + 21;
    FindBtn->setGeometry(cw / 2 - (3 * bw + 16) / 2, top, bw, bh);
    NextBtn->setGeometry(FindBtn->x() + bw + 8, top, bw, bh);
    CloseBtn->setGeometry(NextBtn->x() + bw + 8, top, bw, bh);
    ResetSearch(true);
}

void TFindForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    raise();
}

void TFindForm::SearchEditChange()
{
    const bool text = !SearchEdit->text().isEmpty();
    FindBtn->setEnabled(text);
    NextBtn->setEnabled(text && SearchPage >= 0);
}

// SearchPage -1 makes the next Search read SearchList again and start from its first page. The
// list of linked files is emptied too, so they are collected and searched again.
void TFindForm::ResetSearch(bool ClearText)
{
    SearchObj = nullptr;
    SearchFile.clear();
    SearchPage = -1;
    SearchWindow = nullptr;
    SearchStep = 1;
    FoundPos = -1;
    FoundLen = 0;
    SearchMode = smCurrent;
    SearchSource.clear();
    SearchSourceIndex = 1;
    LinkedFileIndex = 0;
    LinkedFiles.clear();
    LinkedLines.clear();
    if (ClearText)
        SearchText.clear();
}

// Leaving a step forgets its hit: with FoundPos at -1 a text search begins at FoundPos + 1, which
// is 0.
void TFindForm::SetSearchStep(quint8 Step)
{
    SearchStep = Step;
    FoundPos = -1;
}

// The mark is in a text window, in an object's view or shown by the object itself. FoundPos is
// left alone, because Search calls this before it goes on from there.
void TFindForm::ClearFoundMark()
{
    if (TSpecialWPRichText* view = WindowView(SearchWindow))
        SelectInView(view, 0, 0, false);
    if (SearchObj) {
        if (TSpecialWPRichText* view = SearchObj->FindView())
            SelectInView(view, 0, 0, false);
        else
            SearchObj->ClearFindHit();
    }
}

void TFindForm::FindBtnClick()
{
    // The mark goes first, since ResetSearch forgets the object and window that show it.
    ClearFoundMark();
    ResetSearch(false);
    DoFind();
}

void TFindForm::NextBtnClick()
{
    DoFind();
}

void TFindForm::DoFind()
{
    SearchText = UpperCaseLocale(SearchEdit->text());
    Search();
    NextBtn->setEnabled(SearchPage >= 0 && !SearchEdit->text().isEmpty());
    if (SearchPage == -1) {
        SearchEdit->setFocus();
        SearchEdit->selectAll();
    } else {
        NextBtn->setFocus();
    }
    WindowHost().ResetIdleCount();
}

void TFindForm::ReportSearchError(const std::exception* E)
{
    SearchError = 2;
    ReportException(E);
}

QString TFindForm::ResolveLinkedFileName(const QString& Text) const
{
    QString file = Text;
    // Noted before the expansion: a name that came from brackets is not looked up in the library,
    // even if the result has none left. The same holds for a name with a literal mark or a colon.
    const bool bracketed = file.contains(u'[');
    if (bracketed)
        file = ExpandFileParam(file);
    const bool literal = StripLiteralMark(file);
    if (!bracketed && !literal && !file.isEmpty() && !file.contains(u':'))
        file = ResolveLibraryFileName(file);
    return file;
}

// LinkedFiles and LinkedLines run side by side: entry n of one is the file, entry n of the other
// the script line that opens it, so they must grow together.
void TFindForm::CollectLinkedFiles(const QString& Script)
{
    if (SearchError != 0 || Script.isEmpty())
        return;
    try {
        static const QRegularExpression lineBreaks(QStringLiteral("\r\n|\n|\r"));
        for (const QString& line : Script.split(lineBreaks)) {
            const QString word = GetCommandWord(line);
            if (word.isEmpty() || word.startsWith(u'.') || word.startsWith(u':')
                || !TextEqualsNoCase(word, QStringLiteral("TextWindow")))
                continue;
            TActionParamStrArray params;
            quint8 count = 0;
            SplitQuotedParams(line, params, count);
            const QString key = UpperCaseLocale(ResolveLinkedFileName(params[5]));
            // The key is in upper case, so notes.txt and NOTES.TXT are one entry. The test also
            // keeps files that link to each other from being searched in a circle.
            if (key.isEmpty() || LinkedFiles.contains(key))
                continue;
            LinkedFiles << key;
            LinkedLines << line;
        }
    } catch (const std::exception& e) {
        ReportSearchError(&e);
    }
}

void TFindForm::ScanHyperlinks(const TSpecialWPRichText* View)
{
    if (!View)
        return;
    // A link's stamp is its script; ":" stamps are bookmark jumps.
    for (QTextBlock block = View->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            const QString stamp = f.isAnchor() ? f.anchorHref() : QString();
            // A script in a link has pilcrows for its line breaks, and CollectLinkedFiles works
            // line by line.
            if (!stamp.isEmpty() && !stamp.startsWith(u':'))
                CollectLinkedFiles(PilcrowsToLineBreaks(stamp));
        }
}

namespace {

// skNone holds a place in the list for text that is not there, so the numbers of the later steps
// do not shift.
enum TStepKind : quint8 { skNone, skText, skLinks, skScript };

struct TSearchStep {
    TStepKind Kind;
    QString Script;
};

// What the search does in each step of Obj, in order; empty for kinds it passes over.
QList<TSearchStep> ObjectSteps(TVelloraObj* Obj)
{
    // An article with text and two scripts gives four steps: 1 its text, 2 its links, 3 and 4 the
    // scripts. SearchStep counts from 1 in this list, which is built anew in each search, so the
    // order has to stay the same between searches.
    QList<TSearchStep> steps;
    const TVelloraObj::TFindText kind = Obj->FindTextKind();
    if (kind == TVelloraObj::TFindText::Label || kind == TVelloraObj::TFindText::Article) {
        const bool hasText = Obj->FindHasText();
        steps << TSearchStep { hasText ? skText : skNone, {} } << TSearchStep { hasText ? skLinks : skNone, {} };
    } else if (kind == TVelloraObj::TFindText::Own) {
        steps << TSearchStep { skText, {} };
    }
    for (const QString& script : Obj->FindScripts())
        steps << TSearchStep { skScript, script };
    return steps;
}

} // namespace

bool TFindForm::SearchOwnText(TVelloraObj* Obj, bool OtherPage)
{
    const bool holdsHit = Obj == SearchObj;
    const auto hit = [&](int Pos, int Len) {
        SearchObj = Obj;
        FoundPos = Pos;
        FoundLen = Len;
        SearchFile.clear();
        SearchWindow = nullptr;
        return true;
    };
    int pos = 0, len = 0;
    if (Obj->FindTextKind() == TVelloraObj::TFindText::Own)
        return Obj->FindOwnText(SearchText, holdsHit, FoundPos, FoundLen, pos, len) && hit(pos, len);
    // Objects of a page not shown hold their text only while entered.
    if (OtherPage)
        SendRuntimeMessage(Obj, WM_OBJ_PAGEENTER);
    const TSpecialWPRichText* view = Obj->FindView();
    // Goes on one character after the last hit: from 10 to 11, so the same place is not found
    // again but an overlapping one is.
    if (view && view->FindText(SearchText, holdsHit ? FoundPos + 1 : 0, pos, len))
        return hit(pos, len);
    // Undoes the enter message above after a miss. After a hit the object stays entered, because
    // Search goes to its page next.
    if (OtherPage)
        SendRuntimeMessage(Obj, WM_OBJ_PAGELEAVE);
    return false;
}

bool TFindForm::SearchObject(TVelloraObj* Obj, bool OtherPage)
{
    // Objects inside floating windows are taken only while FInWindows is set, and the others only
    // while it is not, so the page's pass and the windows' pass do not overlap.
    if (!Obj || !Obj->VisibleState() || IsFloatingWindowChild(Obj) != FInWindows
        || (qobject_cast<TVelloraBackground*>(Obj->parentWidget()) && !Obj->IsVisible()))
        return false;
    // A group is searched through its members. If FResuming is still set after them, the search is
    // on its way to the last hit, and the group's scripts are left alone.
    if (Obj->FindSearchesMembers()) {
        for (TVelloraObj* child : Obj->Components())
            if (SearchObject(child, OtherPage))
                return true;
        if (!FResuming)
            for (const QString& script : Obj->FindScripts())
                CollectLinkedFiles(script);
        return false;
    }
    const QList<TSearchStep> steps = ObjectSteps(Obj);
    // Objects before the last hit are passed over. At the hit's own object SearchStep and FoundPos
    // still hold the place, so the loop below starts there and not at step 1.
    if (FResuming) {
        if (Obj != SearchObj)
            return false;
        FResuming = false;
        // A hit that covered the whole object goes on with its scripts.
        if (FoundPos == -1)
            SetSearchStep(SearchStep + 1);
    }
    for (; SearchStep <= steps.size() && SearchError == 0; SetSearchStep(SearchStep + 1)) {
        const TSearchStep& step = steps.at(SearchStep - 1);
        if (step.Kind == skText && SearchOwnText(Obj, OtherPage))
            return true;
        if (step.Kind == skLinks)
            ScanHyperlinks(Obj->FindView());
        else if (step.Kind == skScript)
            CollectLinkedFiles(step.Script);
    }
    SetSearchStep(1);
    return false;
}

bool TFindForm::SearchCustomWindows(int PageNum, bool ShowsMaster)
{
    // The guard clears the flag on every way out, a hit or an exception included; left set, it
    // would make SearchObject pass over the page's own objects.
    FInWindows = true;
    const auto back = qScopeGuard([this] { FInWindows = false; });
    for (const QPointer<TFloatingWindowForm>& w : FloatingWindows())
        if (w && w->DataType == wdCustom && !w->IsClosing && w->isVisible() && w->FObj
            && (w->PgNum == PageNum || (ShowsMaster && w->PgNum == 0))
            && SearchObject(w->FObj, false))
            return true;
    return false;
}

// The caller has checked that the page exists. Master objects come first, then the page's own,
// then its windows; a resumed search relies on this order to pass over what it has done.
bool TFindForm::SearchPageObjects(int PageNum)
{
    TVLPageList& pages = *Pages();
    TVelloraBackground* surface = pages.GetPage(PageNum)->Surface();
    if (!surface)
        return false;
    const int current = pages.PageIndex();
    // The master's objects are already entered when the shown page uses the master too, even if
    // another page is searched; they then get no enter message.
    const bool currentShowsMaster = pages.IsValid(current) && pages.GetPage(current)->Surface()
        && pages.GetPage(current)->Surface()->ShowMasterPage();
    TVelloraBackground* master = WindowHost().MasterSurface();
    const bool showsMaster = surface->ShowMasterPage() && master;
    if (showsMaster)
        for (TVelloraObj* obj : master->Components())
            if (SearchObject(obj, !currentShowsMaster))
                return true;
    for (TVelloraObj* obj : surface->Components())
        if (SearchObject(obj, PageNum != current))
            return true;
    return SearchCustomWindows(PageNum, showsMaster);
}

bool TFindForm::LoadLinkedFile(const QString& FileName)
{
    if (!WPEditor) {
        WPEditor = new TSpecialWPRichText(this);
        WPEditor->hide();
    }
    if (!WPEditor->LoadTextFile(FileName)) {
        const EInOutError error(2, FileName);
        ReportSearchError(&error);
        return false;
    }
    WPEditor->ReplaceVariables();
    WPEditor->MergeText();
    WPEditor->moveCursor(QTextCursor::Start);
    return true;
}

TFloatingWindowForm* TFindForm::OpenLinkedTextWindow(const QString& Line)
{
    TActionParamStrArray p;
    quint8 count = 0;
    SplitQuotedParams(Line, p, count);
    const QPoint origin = WindowHost().PageOrigin();
    qint32 x = TextToInt(p[1], 0), y = TextToInt(p[2], 0);
    // A -1 is passed on as it is, and other values are moved by the page's origin: with the origin
    // at 100, 50 the pair 20, -1 becomes 120, -1.
    if (x != -1)
        x += origin.x();
    if (y != -1)
        y += origin.y();
    const qint32 options = TextEqualsNoCase(p[6].trimmed(), QStringLiteral("WORDWRAP")) ? FWO_WordWrap : 0;
    return OpenFloatingWindow(p[0], ResolveLinkedFileName(p[5]), x, y, TextToInt(p[3], 0), TextToInt(p[4], 0),
        options, fbsNone, wdText);
}

bool TFindForm::SearchLinkedFiles()
{
    // The list can grow inside the loop, as ScanHyperlinks adds the files that a searched file
    // links to. The index stays at a file with a hit, so the next search returns to it. It is also
    // kept from page to page, so a file linked from two pages is searched once.
    for (; LinkedFileIndex < quint32(LinkedFiles.size()) && SearchError == 0; ++LinkedFileIndex) {
        const QString file = LinkedFiles.at(LinkedFileIndex);
        TSpecialWPRichText* view = WindowView(FindFloatingWindow(file));
        const bool loaded = !view;
        if (loaded) {
            if (!LoadLinkedFile(file))
                return false;
            view = WPEditor;
        }
        int pos = 0, len = 0;
        const bool found = view->FindText(SearchText, file == SearchFile ? FoundPos + 1 : 0, pos, len);
        // Links are read when the file has no further hit, and before Clear empties the editor
        // that may hold them.
        if (!found) {
            SearchFile.clear();
            ScanHyperlinks(view);
        }
        if (loaded)
            WPEditor->Clear();
        if (found) {
            SearchObj = nullptr;
            SearchFile = file;
            FoundPos = pos;
            FoundLen = len;
            SearchWindow = OpenLinkedTextWindow(LinkedLines.at(LinkedFileIndex));
            return true;
        }
    }
    return false;
}

void TFindForm::NextSearchPage()
{
    if (SearchMode == smAll) {
        // Index 0 is passed over: with 4 pages the search takes 1, 2 and 3, and 4 ends it with -1.
        SearchPage = qMax(SearchPage + 1, 1);
        if (!Pages() || SearchPage >= Pages()->GetPageCount())
            SearchPage = -1;
        return;
    }
    QString name;
    if (!GetListItem(SearchSource, SearchSourceIndex++, name) || name.isEmpty()) {
        SearchPage = -1;
        return;
    }
    SearchPage = Pages() ? Pages()->PageNameToIndex(name) : -1;
    if (SearchPage < 0) {
        SearchError = 1;
        SetLastErrorVar(u'"' + name + QStringLiteral("\"||") + LoadNumberedText(246));
    }
}

void TFindForm::Search()
{
    SearchError = 0;
    // Set while the last hit's object is still to be reached. A hit in a linked file leaves
    // SearchObj null, and the search goes straight back to step 4 instead.
    FResuming = SearchObj != nullptr;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    ClearFoundMark();
    try {
        // SearchList is read only when a search starts, so pages named while one is under way wait
        // for the next start.
        bool moveOn = SearchPage == -1;
        if (moveOn) {
            const QString list = SearchList.trimmed();
            if (list.isEmpty() || TextEqualsNoCase(list, QStringLiteral("CURRENT"))) {
                SearchMode = smCurrent;
                TVLPage* page = Pages() ? Pages()->GetPage(Pages()->PageIndex()) : nullptr;
                SearchSource = page ? page->Caption() : QString();
            } else if (TextEqualsNoCase(list, QStringLiteral("ALL"))) {
                SearchMode = smAll;
                SearchPage = 0;
            } else {
                SearchMode = smList;
                SearchSource = list;
            }
            SearchSourceIndex = 1;
        }
        bool found = false;
        while (!found && SearchError == 0) {
            if (moveOn) {
                NextSearchPage();
                SearchPageStep = 1;
            }
            if (SearchPage < 0 || SearchError != 0 || !Pages() || !Pages()->GetPage(SearchPage))
                break;
            TVelloraBackground* surface = Pages()->GetPage(SearchPage)->Surface();
            // Steps 2 and 3 only fill the list of files that step 4 searches, so they have to come
            // first. At a hit SearchPageStep stays, and the next search enters the same step.
            switch (SearchPageStep) {
            case 1:
                found = SearchPageObjects(SearchPage);
                // A hit that is gone (its object hidden or freed) does not hold up the search.
                FResuming = false;
                break;
            case 2: CollectLinkedFiles(surface ? surface->EnterAction : QString()); break;
            case 3: CollectLinkedFiles(surface ? surface->ExitAction : QString()); break;
            default: found = SearchLinkedFiles(); break;
            }
            moveOn = !found && SearchPageStep >= 4;
            if (!found && SearchPageStep < 4)
                ++SearchPageStep;
        }
        if (found) {
            if (SearchPage != Pages()->PageIndex())
                WindowHost().GotoPage(SearchPage, true);
            if (SearchPage == Pages()->PageIndex())
                ShowFoundText();
            return;
        }
        // The reset makes the next press start over. The message is for a search that ran out; an
        // error has its own report.
        const bool error = SearchError != 0;
        ResetSearch(false);
        if (!error)
            QueryDialog(Lang(L_FINDTITLE, "Find"), Lang(L_FINDERROR, "No further matches were found."),
                Lang(L_OK, "OK"), ScriptHost().AlertBoxImage());
    } catch (const std::exception& e) {
        ReportSearchError(&e);
    }
}

void TFindForm::FlashRect(QWidget* Obj, const QRect& R)
{
    QWidget* page = Obj;
    while (page->parentWidget() && !qobject_cast<TVelloraBackground*>(page))
        page = page->parentWidget();
    const QRect area = QRect(Obj->mapTo(page, R.topLeft()), R.size()) & page->rect();
    if (area.isEmpty())
        return;
    TEffectPresenter presenter(page, area, QImage());
    QImage& frame = presenter.Frame();
    // Eight inversions of 50 ms take 400 ms. The number has to be even, because two inversions
    // restore a pixel: 0xFF102030 turns to 0xFFEFDFCF and back, its alpha untouched.
    for (int i = 0; i < 8; ++i) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
            for (int x = area.left(); x <= area.right(); ++x)
                line[x] ^= 0x00FFFFFF;
        }
        presenter.Present(area);
        QThread::msleep(50);
    }
}

// Selects the hit in the view of a text window or an object, or lets an object without a view show
// it itself and flash. Text windows and articles are scrolled to the hit, other views are not.
void TFindForm::ShowFoundText()
{
    const bool inFile = !SearchFile.isEmpty();
    TSpecialWPRichText* view = inFile ? WindowView(SearchWindow) : SearchObj ? SearchObj->FindView() : nullptr;
    if (view) {
        const bool scroll = inFile || SearchObj->FindTextKind() == TVelloraObj::TFindText::Article;
        SelectInView(view, FoundPos, FoundLen, scroll);
        MoveFindDialogAway(this, HitRect(view, FoundPos, FoundLen));
    } else if (TVelloraObj* obj = inFile ? nullptr : SearchObj.data()) {
        MoveFindDialogAway(this, QRect(obj->mapToGlobal(QPoint(0, 0)), obj->size()));
        if (const QRect flash = obj->ShowFindHit(FoundPos, FoundLen); !flash.isEmpty())
            FlashRect(obj, flash);
    }
    if (isVisible())
        raise();
}

// ---- Module services ----

namespace {

// Makes the dialog on first use without showing it, so a script can search with the dialog unseen.
TFindForm* PrepareFindDialog(const QString& PageNames)
{
    if (!TheDialog) {
        if (QWidget* main = ScriptHost().MainWindow(); main && main->isMinimized())
            main->showNormal();
        TheDialog = new TFindForm();
    }
    TFindForm* dialog = TheDialog;
    dialog->SearchList = PageNames;
    dialog->SearchEdit->setText(dialog->SearchText);
    // setText sends no signal when the text stays the same, so the buttons are brought up to date
    // here.
    dialog->SearchEditChange();
    dialog->SearchEdit->setFocus();
    return dialog;
}

} // namespace

void ShowFindDialog(const QString& PageNames)
{
    TFindForm* dialog = PrepareFindDialog(PageNames);
    QWidget* main = ScriptHost().MainWindow();
    if (!dialog->isVisible() && main) {
        // Over the middle of the main window, and the window system keeps it with it.
        QRect r(QPoint(0, 0), dialog->size());
        r.moveCenter(main->frameGeometry().center());
        dialog->move(r.topLeft());
        // winId makes the native window; without it windowHandle could be null and no transient
        // parent would be set.
        dialog->winId();
        if (dialog->windowHandle() && main->windowHandle())
            dialog->windowHandle()->setTransientParent(main->windowHandle());
    }
    dialog->show();
    // The reader types the text to find at once.
    dialog->activateWindow();
    dialog->SearchEdit->setFocus();
}

// Works with the dialog hidden. A text over 45 characters is cut by the field's length limit.
void FindFirstText(const QString& Text, const QString& PageNames)
{
    TFindForm* dialog = PrepareFindDialog(PageNames);
    dialog->SearchEdit->setText(Text);
    dialog->FindBtnClick();
}

void FindNextText()
{
    if (TheDialog)
        TheDialog->NextBtnClick();
}

// The search position goes with the dialog, and the next search makes a new one.
void CloseFindDialog()
{
    delete TheDialog.data();
}

TFindForm* FindDialog()
{
    return TheDialog;
}
