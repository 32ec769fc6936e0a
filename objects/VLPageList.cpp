#include "objects/VLPageList.h"

#include "base/Global.h"
#include "objects/VelloraObjects.h"
#include "objects/VelloraDesigner.h"

#include <QResizeEvent>

TVLPage::TVLPage(QWidget* AParent)
    : QWidget(AParent)
{
    setFocusPolicy(Qt::NoFocus);
    // The surface paints everything; nothing is erased under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TVLPage::~TVLPage()
{
    if (auto* list = qobject_cast<TVLPageList*>(parentWidget()); list && FNameCounted)
        list->CountName(FCaption, -1);
}

void TVLPage::SetCaption(const QString& Value)
{
    if (auto* list = qobject_cast<TVLPageList*>(parentWidget())) {
        if (FNameCounted)
            list->CountName(FCaption, -1);
        list->CountName(Value, 1);
        FNameCounted = true;
    }
    FCaption = Value;
}

void TVLPage::FreeHandle()
{
    if (testAttribute(Qt::WA_WState_Created) && internalWinId())
        destroy(true, true);
}

void TVLPage::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    if (!FAlignDisabled && FSurface && FSurface->parentWidget() == this)
        FSurface->setGeometry(rect());
}

TVLPageList::TVLPageList(QWidget* AParent)
    : QWidget(AParent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TVLPageList::~TVLPageList()
{
    DeleteAll();
}

TVLPage* TVLPageList::InsertPage(const QString& PageName, int Index)
{
    if (Index < 0 || Index > FPages.size())
        throw EInvalidPageIndex();
    auto* page = new TVLPage(this);
    if (Index == 0)
        page->DisableAlign();
    page->setGeometry(0, 0, width(), height());
    page->SetCaption(PageName);
    page->hide();
    FPages.insert(Index, page);
    // The current page keeps its identity.
    if (FPageIndex >= Index)
        ++FPageIndex;
    VarListenersChanged();
    return page;
}

TVLPage* TVLPageList::GetPage(int Index) const
{
    return IsValid(Index) ? FPages[Index] : nullptr;
}

void TVLPageList::CountName(const QString& Caption, int Delta)
{
    const QString key = UpperCaseLocale(Caption);
    const int count = FNameCounts.value(key) + Delta;
    if (count > 0)
        FNameCounts.insert(key, count);
    else
        FNameCounts.remove(key);
}

int TVLPageList::PageNameToIndex(const QString& Name) const
{
    if (!FNameCounts.contains(UpperCaseLocale(Name)))
        return -1;
    for (int i = 0; i < FPages.size(); ++i)
        if (TextEqualsNoCaseLocale(FPages[i]->Caption(), Name))
            return i;
    return -1;
}

void TVLPageList::ShowPage(int Index)
{
    TVLPage* page = FPages[Index];
    if (page->Surface())
        page->Surface()->EnsureBuilt();
    page->show();
    page->raise();
}

void TVLPageList::DeletePage(int Index)
{
    if (!IsValid(Index))
        return;
    int cur = FPageIndex;
    if (TVLPage* current = GetPage(cur))
        current->hide();
    delete FPages.takeAt(Index);
    if (Index < cur)
        --cur;
    if (IsValid(cur)) {
        if (FPageIndex == cur + 1) {
            FPageIndex = cur;
            ShowPage(cur);
        } else if (FPageIndex == cur) {
            ShowPage(cur);
        } else {
            SetPageIndex(cur);
        }
    } else if (!FPages.isEmpty()) {
        SetPageIndex(0);
    }
    VarListenersChanged();
    update();
}

void TVLPageList::DeleteAll()
{
    while (!FPages.isEmpty()) {
        FPages.first()->hide();
        delete FPages.takeFirst();
    }
    VarListenersChanged();
}

void TVLPageList::MovePage(int CurIndex, int NewIndex)
{
    if (!IsValid(CurIndex))
        return;
    FPages.move(CurIndex, std::clamp(NewIndex, 0, int(FPages.size()) - 1));
    if (IsValid(NewIndex))
        SetPageIndex(NewIndex);
    VarListenersChanged();
    update();
}

void TVLPageList::FreePageResources(int Index)
{
    if (FConserveResources && IsValid(Index))
        FPages[Index]->FreeHandle();
}

void TVLPageList::SetConserveResources(bool Value)
{
    if (Value == FConserveResources)
        return;
    FConserveResources = Value;
    if (Value)
        for (int i = 0; i < FPages.size(); ++i)
            if (i != FPageIndex)
                FreePageResources(i);
}

void TVLPageList::SetPageIndex(int Value)
{
    const int old = FPageIndex;
    if (Value != old) {
        if (!IsValid(Value))
            throw EInvalidPageIndex();
        if (FPageIsChanging)
            return;
        // The objects of the page hear that it is entered.
        if (TVelloraBackground* surface = FPages[Value]->Surface())
            surface->EnsureBuilt();
        FPageIsChanging = true;
        bool changed = false;
        try {
            FNextPageIndex = Value;
            bool allow = true;
            if (old != -1 && OnPageChange)
                OnPageChange(Value, allow);
            if (allow) {
                const bool suppressed = ObjectEventsSuppressed;
                ObjectEventsSuppressed = true;
                try {
                    ShowPage(Value);
                    if (IsValid(old)) {
                        FPages[old]->hide();
                        FreePageResources(old);
                    }
                } catch (...) {
                    ObjectEventsSuppressed = suppressed;
                    throw;
                }
                ObjectEventsSuppressed = suppressed;
                FPageIndex = Value;
                // Another page shown: other objects hear the variables.
                VarListenersChanged();
                update();
                changed = true;
            }
        } catch (...) {
            FPageIsChanging = false;
            FNextPageIndex = FPageIndex;
            throw;
        }
        FPageIsChanging = false;
        if (changed && old != -1 && OnPageChanged)
            OnPageChanged(Value);
    }
    FNextPageIndex = FPageIndex;
    if (!IsValid(FPageIndex))
        throw EInvalidPageIndex();
}

void TVLPageList::BeginUpdate()
{
    setUpdatesEnabled(false);
}

void TVLPageList::EndUpdate()
{
    setUpdatesEnabled(true);
    repaint();
}

void TVLPageList::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    for (TVLPage* page : FPages)
        page->resize(Event->size());
}

void TVLPageList::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (IsValid(FPageIndex))
        ShowPage(FPageIndex);
}
