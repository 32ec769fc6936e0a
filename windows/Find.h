#pragma once
// The Find dialog: searches the publication page by page for a text in what its objects show
// (captions, texts and articles, edit fields, list items) and in the text files that their
// scripts open with TextWindow, shows each hit in place (on its page, or in a text window for
// a file) and resumes after the last hit with Find Next. One dialog exists at a time.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QLabel;
class TSpecialWPRichText;
class TFloatingWindowForm;
class TVelloraObj;
class TWorkForm;

enum TVLSearchModes : quint8 { smCurrent, smAll, smList };

class TFindForm : public QWidget {
    Q_OBJECT
public:
    TFindForm();

    QLabel* Prompt = nullptr;
    QLineEdit* SearchEdit = nullptr;
    QPushButton* FindBtn = nullptr;
    QPushButton* NextBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    TWorkForm* WF = nullptr;
    // Upper-cased file names of text windows, with the TextWindow line that opens each.
    QStringList LinkedFiles;
    QStringList LinkedLines;
    QString SearchSource;
    QString SearchList;
    QString SearchText;
    QString SearchFile;
    QPointer<TVelloraObj> SearchObj;
    QPointer<TFloatingWindowForm> SearchWindow;
    qint32 FoundPos = -1;
    qint32 FoundLen = 0;
    qint32 SearchError = 0;
    qint32 SearchPage = -1;
    qint32 SearchSourceIndex = 1;
    TVLSearchModes SearchMode = smCurrent;

    void ResetSearch(bool ClearText);
    void ClearFoundMark();
    void DoFind();
    void Search();
    void FindBtnClick();
    void NextBtnClick();
    // Updates the two buttons from the edit and the search state.
    void SearchEditChange();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    struct THit {
        QPointer<TVelloraObj> Obj;
        int Step = 1;      // 1 its own text; files have 0
        int Pos = -1;      // -1: the whole object
        int Len = 0;
        QString File;      // upper-cased linked file; empty for objects
    };
    // Every hit of the page in search order; linked files met on the page are added to the
    // search's list.
    QList<THit> PageHits(int PageNum);
    void ObjectHits(TVelloraObj* Obj, bool OtherPage, QList<THit>& Hits);
    void CollectLinkedFiles(const QString& Script);
    void FileHits(int Index, QList<THit>& Hits);
    // -1 when the search is over.
    int NextSearchPage();
    void ShowFoundText(const THit& Hit);
    void FlashRect(QWidget* Obj);
    void ReportSearchError(const std::exception* E);

    int FLinkedOnPage = 0; // linked files known before the page's own were collected
    int FHitIndex = -1;    // index of the last hit in its page's list
};

// Creates the dialog once, gives it the main window and the pages to search, and shows it.
void ShowFindDialog(TWorkForm* Form, const QString& Pages);
// The same, then Text in the search box and Find First.
void FindFirstText(TWorkForm* Form, const QString& Text, const QString& Pages);
// Find Next of the open dialog; nothing without one.
void FindNextText();
void CloseFindDialog();
// The dialog while it exists.
TFindForm* FindDialog();

class QDateTime;
// Header and footer codes: &p the page, &n the page count, &t the time, &d the date, &f the
// printed file's name without its folder.
QString ExpandHeaderFooterCodes(const QString& Text, int Page, int PageCount, const QString& FileName,
    const QDateTime& Now);
// Prints the text or rich-text file (library entry first, then disk) with the header and
// footer on every page: at once with the main window's copies when PrintAtOnce, else after
// the print dialog. BypassDialog does not change that. Failures are reported and put into
// LastError, which is cleared first.
void PrintTextFile(const QString& Header, const QString& Footer, const QString& FileName, bool BypassDialog,
    bool PrintAtOnce);
