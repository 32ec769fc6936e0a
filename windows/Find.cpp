#include "windows/Find.h"

#include "base/Global.h"
#include "base/RuntimeMessages.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/VelArticles.h"
#include "objects/VelButtons.h"
#include "objects/VelEdit.h"
#include "objects/VelGroups.h"
#include "objects/VelLists.h"
#include "objects/VelPicture.h"
#include "objects/VelPolygon.h"
#include "objects/VelRichText.h"
#include "objects/VelText.h"
#include "objects/VelTimer.h"
#include "objects/VelTrackBar.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "shell/RT_Main.h"
#include "shell/VelloraDesigner.h"
#include "windows/UserDialog.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

namespace {

QPointer<TFindForm> TheDialog;

enum TLang { L_OK = 0, L_CLOSE = 4, L_FINDTITLE = 6, L_FINDPROMPT = 7, L_FINDFIRST = 8, L_FINDNEXT = 9, L_FINDERROR = 10 };

QString Lang(int Index, const char* Default)
{
    const QString text = WorkForm ? WorkForm->LanguageElements[Index] : QString();
    return text.isEmpty() ? QString::fromLatin1(Default) : text;
}

// Every start of Needle in Hay.
QList<int> Occurrences(const QString& Hay, const QString& Needle)
{
    QList<int> found;
    if (Needle.isEmpty())
        return found;
    for (qsizetype at = Hay.indexOf(Needle); at >= 0; at = Hay.indexOf(Needle, at + 1))
        found << int(at);
    return found;
}

// The view's text as positions count it, upper-cased for the comparison.
QString ViewText(const TSpecialWPRichText* View)
{
    return View ? UpperCaseLocale(View->document()->toPlainText()) : QString();
}

// The scripts of an object that the search reads, in step order.
QStringList ObjectScripts(TVelloraObj* Obj)
{
    if (auto* b = qobject_cast<TVelloraPushBtn*>(Obj))
        return { b->ClickAction, b->EnterAction, b->ExitAction, b->RClickAction };
    if (auto* b = qobject_cast<TVelloraButton*>(Obj))
        return { b->ClickAction, b->EnterAction, b->ExitAction };
    if (auto* t = qobject_cast<TVelloraText*>(Obj))
        return { t->EnterAction, t->ExitAction, t->DropAction };
    if (auto* a = qobject_cast<TBaseArticle*>(Obj))
        return { a->EnterAction, a->ExitAction };
    if (auto* e = qobject_cast<TVelloraEditField*>(Obj))
        return { e->EnterAction, e->ExitAction };
    if (auto* l = qobject_cast<TVelloraListObj*>(Obj))
        return { l->EnterAction, l->ExitAction };
    if (auto* p = qobject_cast<TVelloraPicture*>(Obj))
        return { p->ClickAction, p->EnterAction, p->ExitAction, p->RClickAction };
    if (auto* t = qobject_cast<TVelloraTrackBar*>(Obj))
        return { t->ChangeAction, t->EnterAction, t->ExitAction, t->ChangingAction };
    if (auto* t = qobject_cast<TVelloraTimer*>(Obj))
        return { t->TimerAction };
    if (auto* p = qobject_cast<TVelloraPolygon*>(Obj))
        return { p->ClickAction(), p->RClickAction, p->EnterAction, p->ExitAction, p->DropAction };
    if (auto* c = qobject_cast<TVelloraContainer*>(Obj))
        return { c->SizeAction, c->EnterAction, c->ExitAction };
    return {};
}

TSpecialWPRichText* ObjectView(TVelloraObj* Obj)
{
    if (auto* t = qobject_cast<TVelloraText*>(Obj))
        return t->WPLabel();
    if (auto* a = qobject_cast<TBaseArticle*>(Obj))
        return a->Article();
    return nullptr;
}

// The hyperlink scripts of a view (bookmark jumps left out).
QStringList LinkScripts(const TSpecialWPRichText* View)
{
    QStringList scripts;
    if (!View)
        return scripts;
    for (QTextBlock block = View->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            const QString stamp = f.isAnchor() ? f.anchorHref() : QString();
            if (!stamp.isEmpty() && !stamp.startsWith(u':') && !scripts.contains(stamp))
                scripts << PilcrowsToLineBreaks(stamp);
        }
    return scripts;
}

void SelectInView(TSpecialWPRichText* View, int Pos, int Len)
{
    if (!View)
        return;
    QTextCursor cursor(View->document());
    cursor.setPosition(qMax(0, Pos));
    cursor.setPosition(qMax(0, Pos) + Len, QTextCursor::KeepAnchor);
    View->setTextCursor(cursor);
    View->ensureCursorVisible();
    View->viewport()->update();
}

// The dialog's rectangle leaves R free.
void MoveFindDialogAway(QWidget* Dialog, const QRect& R)
{
    if (!Dialog->frameGeometry().intersects(R))
        return;
    const QScreen* screen = Dialog->screen();
    const int bottom = screen ? screen->virtualGeometry().bottom() : 768;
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
    Prompt = new QLabel(this);
    SearchEdit = new QLineEdit(this);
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

void TFindForm::ResetSearch(bool ClearText)
{
    SearchObj = nullptr;
    SearchFile.clear();
    SearchPage = -1;
    SearchWindow = nullptr;
    FoundPos = -1;
    FoundLen = 0;
    SearchMode = smCurrent;
    SearchSource.clear();
    SearchSourceIndex = 1;
    LinkedFiles.clear();
    LinkedLines.clear();
    FLinkedOnPage = 0;
    FHitIndex = -1;
    if (ClearText)
        SearchText.clear();
}

void TFindForm::ClearFoundMark()
{
    if (SearchWindow && SearchWindow->FObj)
        if (auto* a = qobject_cast<TBaseArticle*>(SearchWindow->FObj.data()))
            SelectInView(a->Article(), 0, 0);
    if (SearchObj) {
        if (TSpecialWPRichText* view = ObjectView(SearchObj))
            SelectInView(view, 0, 0);
        else if (auto* e = qobject_cast<TVelloraEditField*>(SearchObj.data()))
            e->Edit().SetCaretToEnd();
    }
}

void TFindForm::FindBtnClick()
{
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
    if (WF)
        WF->ResetIdleCount();
}

void TFindForm::ReportSearchError(const std::exception* E)
{
    SearchError = 2;
    ReportException(E);
}

void TFindForm::CollectLinkedFiles(const QString& Script)
{
    if (SearchError != 0 || Script.isEmpty())
        return;
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|\n|\r"));
    for (const QString& line : Script.split(lineBreaks)) {
        const QString word = GetCommandWord(line);
        if (word.isEmpty() || word.startsWith(u'.') || word.startsWith(u':')
            || !TextEqualsNoCase(word, QStringLiteral("TextWindow")))
            continue;
        TActionParamStrArray params;
        quint8 count = 0;
        SplitQuotedParams(line, params, count);
        if (count < 6)
            continue;
        QString file = params[5];
        const bool plain = !file.contains(u'[') && !file.startsWith(u'!');
        if (file.contains(u'['))
            file = ExpandFileParam(file);
        StripLiteralMark(file);
        if (plain && !file.isEmpty() && !file.contains(u':'))
            file = ResolveLibraryFileName(file);
        const QString key = UpperCaseLocale(file);
        if (key.isEmpty() || LinkedFiles.contains(key))
            continue;
        LinkedFiles << key;
        LinkedLines << line;
    }
}

void TFindForm::ObjectHits(TVelloraObj* Obj, bool OtherPage, QList<THit>& Hits)
{
    if (!Obj || !Obj->VisibleState() || (qobject_cast<TVelloraBackground*>(Obj->parentWidget()) && !Obj->IsVisible()))
        return;
    const auto add = [&](int Pos, int Len) { Hits << THit { Obj, 1, Pos, Len, QString() }; };
    if (qobject_cast<TVelloraRepositor*>(Obj)) {
        for (TVelloraObj* child : Obj->Components())
            ObjectHits(child, OtherPage, Hits);
    } else if (qobject_cast<TVelloraButton*>(Obj)) {
        if (UpperCaseLocale(ExpandCaption(Obj->Txt())).contains(SearchText))
            add(-1, 0);
    } else if (qobject_cast<TVelloraText*>(Obj) || qobject_cast<TBaseArticle*>(Obj)) {
        // Objects of a page not shown hold their text only while entered.
        const bool enter = OtherPage && !ObjectView(Obj);
        if (enter)
            SendRuntimeMessage(Obj, WM_OBJ_PAGEENTER);
        TSpecialWPRichText* view = ObjectView(Obj);
        for (int at : Occurrences(ViewText(view), SearchText))
            add(at, int(SearchText.size()));
        for (const QString& script : LinkScripts(view))
            CollectLinkedFiles(script);
        if (enter)
            SendRuntimeMessage(Obj, WM_OBJ_PAGELEAVE);
    } else if (auto* e = qobject_cast<TVelloraEditField*>(Obj)) {
        for (int at : Occurrences(UpperCaseLocale(e->Edit().Text()), SearchText))
            add(at, int(SearchText.size()));
    } else if (auto* l = qobject_cast<TVelloraListObj*>(Obj)) {
        for (int i = 0; i < l->Count(); ++i)
            if (UpperCaseLocale(l->Item(i)).contains(SearchText))
                add(i, 0);
    }
    for (const QString& script : ObjectScripts(Obj))
        CollectLinkedFiles(script);
}

void TFindForm::FileHits(int Index, QList<THit>& Hits)
{
    const QString file = LinkedFiles.at(Index);
    QString text;
    if (TFloatingWindowForm* w = FindFloatingWindow(file); w && qobject_cast<TBaseArticle*>(w->FObj.data())) {
        text = ViewText(qobject_cast<TBaseArticle*>(w->FObj.data())->Article());
    } else {
        TSpecialWPRichText editor(nullptr);
        if (!editor.LoadTextFile(file)) {
            EInOutError error(2, file);
            ReportSearchError(&error);
            return;
        }
        editor.ReplaceVariables();
        editor.MergeText();
        text = ViewText(&editor);
        for (const QString& script : LinkScripts(&editor))
            CollectLinkedFiles(script);
    }
    for (int at : Occurrences(text, SearchText))
        Hits << THit { nullptr, 0, at, int(SearchText.size()), file };
}

QList<TFindForm::THit> TFindForm::PageHits(int PageNum)
{
    QList<THit> hits;
    if (!WF || !WF->PageList->GetPage(PageNum))
        return hits;
    // The page's own linked files are collected again on every pass over it.
    LinkedFiles = LinkedFiles.mid(0, FLinkedOnPage);
    LinkedLines = LinkedLines.mid(0, FLinkedOnPage);
    TVelloraBackground* surface = WF->PageList->GetPage(PageNum)->Surface();
    if (!surface)
        return hits;
    const bool other = PageNum != WF->PageList->PageIndex();
    if (surface->ShowMasterPage() && WF->MasterParent)
        for (TVelloraObj* obj : WF->MasterParent->Components())
            ObjectHits(obj, false, hits);
    for (TVelloraObj* obj : surface->Components())
        ObjectHits(obj, other, hits);
    // Custom windows showing an object of this page (or of the master page it shows).
    for (const QPointer<TFloatingWindowForm>& w : FloatingWindows())
        if (w && w->DataType == wdCustom && !w->IsClosing && w->isVisible() && w->FObj
            && (w->PgNum == PageNum || (w->PgNum == 0 && surface->ShowMasterPage())))
            ObjectHits(w->FObj, false, hits);
    CollectLinkedFiles(surface->EnterAction);
    CollectLinkedFiles(surface->ExitAction);
    for (int i = FLinkedOnPage; i < LinkedFiles.size() && SearchError == 0; ++i)
        FileHits(i, hits);
    return hits;
}

int TFindForm::NextSearchPage()
{
    FLinkedOnPage = int(LinkedFiles.size());
    if (SearchMode == smAll) {
        ++SearchPage;
        if (SearchPage < 1)
            SearchPage = 1;
        if (!WF || SearchPage >= WF->PageList->GetPageCount())
            SearchPage = -1;
        return SearchPage;
    }
    QString name;
    if (!GetListItem(SearchSource, SearchSourceIndex++, name) || name.isEmpty())
        return SearchPage = -1;
    const int index = WF ? WF->PageList->PageNameToIndex(name) : -1;
    if (index < 0) {
        SearchError = 1;
        SetLastErrorVar(u'"' + name + QStringLiteral("\"||") + LoadNumberedText(246));
        return SearchPage = -1;
    }
    return SearchPage = index;
}

void TFindForm::Search()
{
    SearchError = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    ClearFoundMark();
    try {
        QList<THit> hits;
        int next = FHitIndex + 1;
        if (SearchPage == -1) {
            const QString list = SearchList.trimmed();
            if (list.isEmpty() || TextEqualsNoCase(list, QStringLiteral("CURRENT"))) {
                SearchMode = smCurrent;
                TVLPage* page = WF ? WF->PageList->GetPage(WF->PageList->PageIndex()) : nullptr;
                SearchSource = page ? page->Caption() : QString();
            } else if (TextEqualsNoCase(list, QStringLiteral("ALL"))) {
                SearchMode = smAll;
                SearchPage = 0;
            } else {
                SearchMode = smList;
                SearchSource = list;
            }
            SearchSourceIndex = 1;
            if (SearchMode == smAll)
                SearchPage = 0;
            if (NextSearchPage() >= 0)
                hits = PageHits(SearchPage);
            next = 0;
        } else {
            hits = PageHits(SearchPage);
        }
        while (SearchPage >= 0 && SearchError == 0 && next >= hits.size()) {
            if (NextSearchPage() < 0)
                break;
            hits = PageHits(SearchPage);
            next = 0;
        }
        if (SearchPage >= 0 && SearchError == 0 && next < hits.size()) {
            const THit hit = hits.at(next);
            FHitIndex = next;
            SearchObj = hit.Obj;
            SearchFile = hit.File;
            FoundPos = hit.Pos;
            FoundLen = hit.Len;
            if (WF && hit.File.isEmpty() && SearchPage != WF->PageList->PageIndex()) {
                // A custom window's hit stays in its window; a page's hit needs its page.
                bool inWindow = false;
                for (const QPointer<TFloatingWindowForm>& w : FloatingWindows())
                    inWindow = inWindow || (w && w->isAncestorOf(hit.Obj));
                if (!inWindow)
                    WF->Page_Goto(SearchPage, true);
            }
            if (!WF || !hit.File.isEmpty() || SearchPage == WF->PageList->PageIndex() || !hit.Obj
                || hit.Obj->window() != WF->window())
                ShowFoundText(hit);
            return;
        }
        const bool error = SearchError != 0;
        ResetSearch(false);
        if (!error)
            QueryDialog(Lang(L_FINDTITLE, "Find"), Lang(L_FINDERROR, "No further matches were found."),
                Lang(L_OK, "OK"), WF ? WF->AlertBoxImageFileName : QString());
    } catch (const std::exception& e) {
        ReportSearchError(&e);
    }
}

void TFindForm::FlashRect(QWidget* Obj)
{
    QWidget flash(Obj->parentWidget());
    flash.setGeometry(Obj->geometry());
    flash.setAutoFillBackground(true);
    QPalette palette = flash.palette();
    palette.setColor(QPalette::Window, Qt::black);
    flash.setPalette(palette);
    for (int i = 0; i < 8; ++i) {
        flash.setVisible(i % 2 == 0);
        flash.raise();
        flash.repaint();
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
}

void TFindForm::ShowFoundText(const THit& Hit)
{
    if (!Hit.File.isEmpty()) {
        const int index = int(LinkedFiles.indexOf(Hit.File));
        TActionParamStrArray p;
        quint8 count = 0;
        SplitQuotedParams(LinkedLines.value(index), p, count);
        const QPoint origin = WF ? WF->PageOrigin() : QPoint();
        qint32 x = TextToInt(p[1], 0), y = TextToInt(p[2], 0);
        if (x != -1)
            x += origin.x();
        if (y != -1)
            y += origin.y();
        const qint32 options = TextEqualsNoCase(p[6].trimmed(), QStringLiteral("WORDWRAP")) ? FWO_WordWrap : 0;
        SearchWindow = OpenFloatingWindow(p[0], Hit.File, x, y, TextToInt(p[3], 0), TextToInt(p[4], 0), options,
            fbsNone, wdText);
        if (SearchWindow)
            if (auto* a = qobject_cast<TBaseArticle*>(SearchWindow->FObj.data()))
                SelectInView(a->Article(), Hit.Pos, Hit.Len);
    } else if (TVelloraObj* obj = Hit.Obj) {
        if (TSpecialWPRichText* view = ObjectView(obj)) {
            SelectInView(view, Hit.Pos, Hit.Len);
        } else if (auto* e = qobject_cast<TVelloraEditField*>(obj)) {
            if (auto* line = qobject_cast<QLineEdit*>(e->Edit().Control()))
                line->setSelection(Hit.Pos, Hit.Len);
        } else if (auto* l = qobject_cast<TVelloraListBox*>(obj)) {
            l->ListBox().setCurrentRow(Hit.Pos);
        } else if (auto* c = qobject_cast<TVelloraComboBox*>(obj)) {
            c->ComboBox().setCurrentIndex(Hit.Pos);
        } else {
            MoveFindDialogAway(this, QRect(obj->mapToGlobal(QPoint(0, 0)), obj->size()));
            FlashRect(obj);
        }
    }
    if (isVisible())
        raise();
}

// ---- Module services ----

namespace {

TFindForm* PrepareFindDialog(TWorkForm* Form, const QString& Pages)
{
    if (!TheDialog) {
        if (Form && Form->isMinimized())
            Form->showNormal();
        TheDialog = new TFindForm();
    }
    TFindForm* dialog = TheDialog;
    dialog->WF = Form;
    dialog->SearchList = Pages;
    dialog->SearchEdit->setText(dialog->SearchText);
    dialog->SearchEditChange();
    dialog->SearchEdit->setFocus();
    return dialog;
}

} // namespace

void ShowFindDialog(TWorkForm* Form, const QString& Pages)
{
    PrepareFindDialog(Form, Pages)->show();
}

void FindFirstText(TWorkForm* Form, const QString& Text, const QString& Pages)
{
    TFindForm* dialog = PrepareFindDialog(Form, Pages);
    dialog->SearchEdit->setText(Text);
    dialog->FindBtnClick();
}

void FindNextText()
{
    if (TheDialog)
        TheDialog->NextBtnClick();
}

void CloseFindDialog()
{
    delete TheDialog.data();
}

TFindForm* FindDialog()
{
    return TheDialog;
}
