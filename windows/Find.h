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

    // Upper-cased file names of text windows, with the TextWindow line that opens each.
    QStringList LinkedFiles;
    QStringList LinkedLines;
    // Loads the linked files that no open window shows; made on first use.
    TSpecialWPRichText* WPEditor = nullptr;
    QString SearchSource;
    QString SearchList;
    QString SearchText;
    QString SearchFile;
    QPointer<TVelloraObj> SearchObj;
    QPointer<TFloatingWindowForm> SearchWindow;
    qint32 FoundPos = -1;
    qint32 FoundLen = 0;
    quint32 LinkedFileIndex = 0;
    qint32 SearchError = 0;
    qint32 SearchPage = -1;
    qint32 SearchSourceIndex = 1;
    // Step within the current object: 1 its own text, then its scripts.
    quint8 SearchStep = 1;
    // Step within the current page: 1 objects, 2 enter script, 3 exit script, 4 linked files.
    quint8 SearchPageStep = 1;
    TVLSearchModes SearchMode = smCurrent;

    void ResetSearch(bool ClearText);
    void SetSearchStep(quint8 Step);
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
    // Each returns true at a hit, which is then recorded in the search fields.
    bool SearchPageObjects(int PageNum);
    bool SearchObject(TVelloraObj* Obj, bool OtherPage);
    bool SearchOwnText(TVelloraObj* Obj, bool OtherPage);
    bool SearchCustomWindows(int PageNum, bool ShowsMaster);
    bool SearchLinkedFiles();
    void CollectLinkedFiles(const QString& Script);
    void ScanHyperlinks(const TSpecialWPRichText* View);
    QString ResolveLinkedFileName(const QString& Text) const;
    bool LoadLinkedFile(const QString& FileName);
    TFloatingWindowForm* OpenLinkedTextWindow(const QString& Line);
    void NextSearchPage();
    void ShowFoundText();
    // Inverts R of Obj 8 times, 50 ms apart, on its page.
    void FlashRect(QWidget* Obj, const QRect& R);
    void ReportSearchError(const std::exception* E);

    // Objects before SearchObj are passed over until it is met again.
    bool FResuming = false;
    // Objects lent to custom windows are searched there, not on their pages.
    bool FInWindows = false;
};

// Creates the dialog once, gives it the pages to search, and shows it over the main window.
void ShowFindDialog(const QString& PageNames);
// The same, then Text in the search box and Find First.
void FindFirstText(const QString& Text, const QString& PageNames);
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
// footer on every page: at once with the main window's copies when BypassDialog (the
// publication bypasses the print dialog), else after the print dialog with the copies chosen
// there. Failures are reported and put into LastError, which is cleared first.
void PrintTextFile(const QString& Header, const QString& Footer, const QString& FileName, bool BypassDialog);
