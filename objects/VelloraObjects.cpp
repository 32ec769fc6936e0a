#include "objects/VelloraObjects.h"

bool ObjectEventsSuppressed = true;

TObjectOwner::~TObjectOwner()
{
    // The components outlive this list for a moment while the widget tree deletes them.
    for (TVelloraObj* obj : FComponents)
        obj->FOwner = nullptr;
}

TVelloraObj::TVelloraObj(QWidget* AOwner)
    : QWidget(AOwner), FOwner(dynamic_cast<TObjectOwner*>(AOwner))
{
    if (FOwner)
        FOwner->FComponents.append(this);
}

TVelloraObj::~TVelloraObj()
{
    if (FOwner)
        FOwner->FComponents.removeOne(this);
}

bool TVelloraObj::event(QEvent* Event)
{
    if (IsRuntimeMessage(Event)) {
        RuntimeMessage(*static_cast<TRuntimeMessageEvent*>(Event));
        return true;
    }
    return QWidget::event(Event);
}

void TVelloraObj::RuntimeMessage(TRuntimeMessageEvent&)
{
}
