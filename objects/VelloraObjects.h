#pragma once
// The base of every page object: a named, typed, non-native widget owned by a page surface,
// a group or a container, that answers the runtime messages. The object classes build on it.

#include "shell/RuntimeMessages.h"

#include <QList>
#include <QString>
#include <QWidget>

class TVelloraObj;

// Something that owns page objects as its components, in creation order (page surfaces,
// groups and containers). The order is kept apart from the widget stacking order, which
// raising and lowering change.
class TObjectOwner {
public:
    virtual ~TObjectOwner();
    const QList<TVelloraObj*>& Components() const { return FComponents; }

private:
    friend class TVelloraObj;
    QList<TVelloraObj*> FComponents;
};

class TVelloraObj : public QWidget, public TObjectOwner {
    Q_OBJECT
public:
    // AOwner is a page surface, group or container; it becomes the parent too.
    explicit TVelloraObj(QWidget* AOwner);
    ~TVelloraObj() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& Value) { setObjectName(Value); }

    quint8 FObjType = 0;

protected:
    bool event(QEvent* Event) override;
    // A runtime message delivered to the object; a non-zero Result stops a broadcast.
    virtual void RuntimeMessage(TRuntimeMessageEvent& Message);

private:
    friend class TObjectOwner;
    TObjectOwner* FOwner = nullptr;
};

// Objects ignore mouse-enter, mouse-exit and change notifications while this is set: from the
// main window's creation to its first paint, around a page swap, and while the window closes.
extern bool ObjectEventsSuppressed;
