#pragma once
// The list box (type 10) and combo box (type 11): an inner Qt list or combo control that
// draws its items in the object's colours, items taken from the caption (one per line), the
// selection bound to a variable as item texts or 1-based numbers, and the change script for
// the reader's changes only. The list box keeps a snapshot of the items scripts built, so
// that they survive its page being left and shown again. The inner control is made when the
// object is first shown or painted or asked for more than its items: until then the object
// keeps its items itself, so a page not yet shown costs no Qt list or combo box.

#include "objects/VelloraObjects.h"

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

enum TVelloraListBoxVariableTypes : quint8 { vtText, vtIndex };

class TListItemDelegate;

// What the list box and the combo box share: the binding, the scripts, the item services
// the list commands use.
class TVelloraListObj : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraListObj(QWidget* AOwner);
    ~TVelloraListObj() override;

    QString VarName() const { return FVarName; }
    void SetVarName(const QString& Value);
    // The bound selection, and items whose caption holds references.
    bool HearsVarChanges() const override { return !FVarName.isEmpty() || Txt().contains(u'['); }
    TVelloraListBoxVariableTypes VariableType = vtText;
    quint16 HotKey = 0;
    bool UseXPTheme() const { return FUseXPTheme; }
    virtual void SetUseXPTheme(bool Value);
    QString ChangeAction, EnterAction, ExitAction;

    TFindText FindTextKind() const override { return TFindText::Own; }
    bool FindOwnText(const QString& Text, bool HoldsHit, int LastPos, int LastLen, int& Pos, int& Len) override;
    QStringList FindScripts() const override { return { EnterAction, ExitAction }; }

    // The inner control, made now when there is none yet.
    virtual QWidget* InnerControl() const = 0;
    void PaintToEx(QPainter& Canvas, int X, int Y) override;
    virtual int Count() const = 0;
    virtual QString Item(int Index) const = 0;
    QStringList Items() const;
    // Index Count appends.
    virtual void InsertItem(int Index, const QString& Text) = 0;
    virtual void AppendItems(const QStringList& Texts) = 0;
    virtual void DeleteItem(int Index) = 0;
    virtual void ClearItems() = 0;
    virtual void SetItemText(int Index, const QString& Text) = 0;
    virtual void MoveItem(int From, int To) = 0;
    // Sorted once; later additions are appended.
    virtual void SortOnce() = 0;
    // The items replaced by the lines of Text.
    void SetItemsFromText(const QString& Text);
    virtual void SetItems(const QStringList& Texts) = 0;
    virtual bool MultiSelect() const { return false; }

    // The selection into the variable when it differs; true when written.
    bool UpdateVar();
    void SelectFromValue(QString Value);
    // "SetObjectCaption": every "|" a line break, the items set from it.
    void SetCaptionItems(const QString& Text);

protected:
    // The inner control when it is made; nullptr before.
    virtual QWidget* MadeControl() const = 0;
    // What a newly made control takes from the object: its filters, colours, font and state.
    void ControlMade(QWidget* Control);
    void DrawShape(QPainter& Canvas) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    // Hooks the inner control's mouse enter and exit and the object's colours.
    void WatchControl(QWidget* Control);
    void ApplyColours();
    void FillChanged() override { ApplyColours(); }
    void StyleChanged() override;
    void changeEvent(QEvent* Event) override;
    void ReaderChanged();
    // The selection as UpdateVar builds it, joined with Separator.
    QString SelectionText(QChar Separator) const;
    virtual int CurrentIndex() const = 0;
    virtual void SetCurrentIndex(int Index) = 0;
    virtual QList<int> SelectedRows() const { return { }; }
    virtual void SetRowSelected(int, bool) { }
    virtual void ClearSelection() { }
    QString CaptionItemsText() const;
    void UpdateTabStop();
    // The answers both lists give to the init, variable-change and tab-stop messages; true
    // when Message was one of them.
    bool ListRuntimeMessage(TRuntimeMessageEvent& Message);
    // Runs once the caption's items are set again: at init (Init) and when a variable the
    // caption names changed.
    virtual void CaptionItemsSet(bool Init) = 0;

    QString FVarName;
    bool FUseXPTheme = false;
    bool FSelecting = false; // the selection is being set by the object itself
    // Marks what the object does to its control while it lives: the selection signals the
    // control sends meanwhile are no reader's change.
    class TOwnChange {
    public:
        explicit TOwnChange(TVelloraListObj& L) : FFlag(L.FSelecting), FOld(L.FSelecting) { FFlag = true; }
        ~TOwnChange() { FFlag = FOld; }
        TOwnChange(const TOwnChange&) = delete;
        TOwnChange& operator=(const TOwnChange&) = delete;

    private:
        bool& FFlag;
        bool FOld;
    };
    // How the items are drawn; the painter that draws them is made with the inner control.
    friend class TListItemDelegate;
    struct TItemLook {
        int ItemWidth = 0;
        bool Themed = false;
    };
    TItemLook FLook;
    TListItemDelegate* FDelegate = nullptr;
    QStringList FItems; // the items while there is no inner control
};

class TSpecialListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TSpecialListBox(QWidget* Parent);

    // Lays the items out again now when the list shows, else before it is next shown, painted
    // or scrolled: each layout of a hidden list restarts Qt's timers, and a page not yet shown
    // would pay for its lists at every change of their items.
    void RelayOut();
    void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;

signals:
    void RightClick();

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void PayLayoutOwed();

    bool FLayoutOwed = false;
};

class TSpecialComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TSpecialComboBox(TVelloraObj& Obj);

    // Drawn by the style; otherwise the chosen item is drawn in Obj's colours.
    bool Themed = false;
    // Draws the items of the drop-down list. Qt makes that list when it is first asked for,
    // so the painter joins it when it first opens: a combo box never opened, as on a page
    // not yet shown, has no list.
    TListItemDelegate* Delegate = nullptr;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TVelloraObj& FObj;
    bool FListOpened = false;
};

class TVelloraListBox : public TVelloraListObj {
    Q_OBJECT
public:
    explicit TVelloraListBox(QWidget* AOwner);

    TSpecialListBox& ListBox() const;
    QWidget* InnerControl() const override { return &ListBox(); }
    bool MultiSelect() const override { return FMultiSelect; }
    void SetMultiSelect(bool Value);
    QString DblClickAction, RClickAction;

    QRect ShowFindHit(int Pos, int Len) override;

    int Count() const override { return FListBox ? FListBox->count() : int(FItems.size()); }
    QString Item(int Index) const override;
    void InsertItem(int Index, const QString& Text) override;
    void AppendItems(const QStringList& Texts) override;
    void DeleteItem(int Index) override;
    void ClearItems() override;
    void SetItemText(int Index, const QString& Text) override;
    void MoveItem(int From, int To) override;
    void SortOnce() override;
    void SetItems(const QStringList& Texts) override;
    // Kept sorted from now on, or no longer.
    void SetSorted(bool Value);
    void DeleteSelected();

    void EnsureRuntimeItemsAvailable();
    void ContentsChanged();
    void UpdateHorzScrollBar();

protected:
    QWidget* MadeControl() const override { return FListBox; }
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void CaptionItemsSet(bool) override { ContentsChanged(); }
    void resizeEvent(QResizeEvent* Event) override;
    int CurrentIndex() const override;
    void SetCurrentIndex(int Index) override;
    QList<int> SelectedRows() const override;
    void SetRowSelected(int Row, bool Selected) override;
    void ClearSelection() override;
    void StyleChanged() override;

private:
    void SaveRuntimeItems();
    // The items in sorted order, each keeping its selection.
    void SortItems();

    mutable TSpecialListBox* FListBox = nullptr;
    bool FMultiSelect = false;
    bool FSorted = false;
    QStringList FRuntimeItems;
    bool FHasRuntimeItems = false;
};

class TVelloraComboBox : public TVelloraListObj {
    Q_OBJECT
public:
    explicit TVelloraComboBox(QWidget* AOwner);

    TSpecialComboBox& ComboBox() const;
    QRect ShowFindHit(int Pos, int Len) override;
    QWidget* InnerControl() const override { return &ComboBox(); }
    void SetUseXPTheme(bool Value) override;
    void SetSorted(bool Value);

    int Count() const override { return FComboBox ? FComboBox->count() : int(FItems.size()); }
    QString Item(int Index) const override { return FComboBox ? FComboBox->itemText(Index) : FItems.value(Index); }
    void InsertItem(int Index, const QString& Text) override;
    void AppendItems(const QStringList& Texts) override;
    void DeleteItem(int Index) override;
    void ClearItems() override;
    void SetItemText(int Index, const QString& Text) override;
    void MoveItem(int From, int To) override;
    void SortOnce() override;
    void SetItems(const QStringList& Texts) override;
    void AdjustHeight();

protected:
    QWidget* MadeControl() const override { return FComboBox; }
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void CaptionItemsSet(bool Init) override;
    void resizeEvent(QResizeEvent* Event) override;
    // An object without its control has chosen no item: choosing one makes the control.
    int CurrentIndex() const override { return FComboBox ? FComboBox->currentIndex() : -1; }
    void SetCurrentIndex(int Index) override;
    void BorderChanged() override { AdjustHeight(); }
    void StyleChanged() override;

private:
    // The height of the control for the object's font.
    int ControlHeight() const;

    mutable TSpecialComboBox* FComboBox = nullptr;
    bool FSorted = false;
};
