#pragma once
// Articles (type 2) show one text file, rich or plain text of any encoding, in a scrollable
// read-only view with live variable fields, hyperlinks that run scripts or jump to bookmarks,
// and an optional copy menu. Linked articles (type 24) are the boxes of a chain through which
// one text file flows across pages: the head loads the file and fills its box, and each box
// hands what does not fit to the next; text beyond the last box is not shown. The views exist
// only while their page is shown; a box without a view keeps its part of the text (rich text)
// in its caption.

#include "objects/VelloraObjects.h"

#include <QByteArray>
#include <QPointer>

class QAction;
class QMenu;
class TSpecialWPRichText;
class TVLPageList;

class TBaseArticle : public TVelloraObj {
    Q_OBJECT
public:
    explicit TBaseArticle(QWidget* AOwner);
    ~TBaseArticle() override;

    TSpecialWPRichText* Article() const;
    QString TextFile() const { return FTextFile; }
    virtual void SetTextFile(const QString& Value) = 0;
    virtual void RefreshTextFile(bool ReloadOrRedraw) = 0;
    virtual void DisplayBookmark(const QString& BookmarkName) = 0;
    QString PopulatedFile() const { return FPopulatedFile; }
    QString EnterAction, ExitAction;

    TFindText FindTextKind() const override { return TFindText::Article; }
    bool FindHasText() const override { return !TextFile().isEmpty(); }
    TSpecialWPRichText* FindView() const override { return Article(); }
    QStringList FindScripts() const override { return { EnterAction, ExitAction }; }
    void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY) override;
    bool AllowCopy() const { return FAllowCopy; }
    void SetAllowCopy(bool Value);
    bool OverrideFont = false;
    // The copy item of the pop-up menu; nullptr without one.
    QAction* CopyItem() const { return FCopyItem; }

    void UpdateCursor();
    // Any loaded text may hold live fields, so every article hears variable changes.
    bool HearsVarChanges() const override { return true; }

protected:
    void changeEvent(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void BorderChanged() override;
    // The view with the settings both kinds share.
    void MakeView(bool WordWrap, bool ScrollBars);
    void FreeView();
    void CreateCopyMenu();
    void HyperLinkClick(const QString& Text, const QString& Stamp);
    // The file name after expansion; empty when it names nothing the library or disk holds.
    QString FindTextFile();
    void PlaceView();

    QPointer<TSpecialWPRichText> FArticle;
    QString FTextFile;
    QString FPopulatedFile;
    bool FFileIsVar = false;
    bool FAllowCopy = false;

private:
    QPointer<QMenu> FMenu;
    QPointer<QAction> FCopyItem;
};

class TVelloraArticle : public TBaseArticle {
    Q_OBJECT
public:
    explicit TVelloraArticle(QWidget* AOwner, bool CreateWPObj = false);

    bool ScrollBars() const { return FScrollBars; }
    void SetScrollBars(bool Value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    qint32 SavedPos() const { return FSavedPos; }

    void CreateWP();
    void SetTextFile(const QString& Value) override;
    void RefreshTextFile(bool ReloadOrRedraw) override;
    void DisplayBookmark(const QString& BookmarkName) override;
    void UpdateTabStop();

protected:
    void Paint(QPainter& Canvas) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;

private:
    bool FScrollBars = true;
    bool FWordWrap = true;
    qint32 FSavedPos = 0;
};

enum TArticleVarStatus : quint8 { avsTrue, avsFalse, avsUnknown };

class TVelloraLinkedArticle : public TBaseArticle {
    Q_OBJECT
public:
    explicit TVelloraLinkedArticle(QWidget* AOwner, bool CreateWPObj = false);
    ~TVelloraLinkedArticle() override;

    TVelloraLinkedArticle* LinkPrev() const { return FLinkPrev; }
    TVelloraLinkedArticle* LinkNext() const { return FLinkNext; }
    void SetLinkPrev(TVelloraLinkedArticle* Value) { FLinkPrev = Value; }
    void SetLinkNext(TVelloraLinkedArticle* Value) { FLinkNext = Value; }
    TVelloraLinkedArticle* FindFirstLink();
    TVelloraLinkedArticle* FindLastLink();
    TArticleVarStatus HasVars() const { return FHasVars; }

    void CreateWP();
    void DestroyWP();
    // Stores the name only; the chain is filled by RefreshTextFile.
    void SetTextFile(const QString& Value) override;
    // Reflows the chain from its head.
    void RefreshTextFile(bool ReloadOrRedraw) override;
    void DisplayBookmark(const QString& BookmarkName) override;
    // Every box of the chain takes the name; with Reformat the chain flows from a fresh load.
    void NewLinkedFile(const QString& FileName, bool Reformat);
    // On a head: every box takes the head's font and the override flag, then the chain flows.
    void EnableFontOverride(bool State);
    // Asks the head for a reflow from the message loop; a burst of requests gives one.
    void ReformatNeeded();

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void BorderChanged() override;

private:
    void Reflow(bool Reload);

    TSpecialWPRichText* FTempWP = nullptr;
    QPointer<TVelloraLinkedArticle> FLinkPrev, FLinkNext;
    qint32 FormatFlag = 0;
    bool TextFlowOK = false;
    // A reflow was asked for while the chain flowed.
    bool FFlowAgain = false;
    TArticleVarStatus FHasVars = avsUnknown;
    QByteArray FOverflow;
};

// Builds the chains of linked articles after loading (master page, then pages 1 onwards,
// in creation order, into groups and containers) and fills every chain whose head has no
// stored text.
void ReconcileAllLinkedArticles(TVLPageList& Pages);
