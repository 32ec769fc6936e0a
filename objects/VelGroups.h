#pragma once
// Objects that hold objects. TVelloraRepositor passes the runtime messages on to its children
// and its enabled state to its members; TVelloraGroup (type 20) is an invisible holder;
// TVelloraContainer (type 21) is a visible box with margins, its own enter, exit and size
// scripts and the snap area of its corner-snapped children.

#include "objects/VelloraObjects.h"

#include <QPoint>
#include <QString>

struct TPubRecord;

class TVelloraRepositor : public TVelloraObj {
    Q_OBJECT
public:
    using TVelloraObj::TVelloraObj;
    // Re-sorts the tab list of the child objects by their tab orders.
    void FixTabOrder() { LinkTabChain(*this); }
    // While one of its children does.
    bool HearsVarChanges() const override;
    bool FindSearchesMembers() const override { return true; }
    // The frame, then the members within it.
    void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY) override;

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void changeEvent(QEvent* Event) override;
    // Delivers the message to the child controls in order until one answers non-zero.
    void BroadcastToChildren(TRuntimeMessageEvent& Message);
};

class TVelloraGroup : public TVelloraRepositor {
    Q_OBJECT
public:
    explicit TVelloraGroup(QWidget* AOwner);

protected:
    // A group draws nothing, whatever its line and fill say.
    void Paint(QPainter&) override {}
};

class TVelloraContainer : public TVelloraRepositor {
    Q_OBJECT
public:
    using TVelloraRepositor::TVelloraRepositor;

    qint32 VertMargin() const { return FVertMargin; }
    void SetVertMargin(qint32 Value);
    qint32 HorzMargin() const { return FHorzMargin; }
    void SetHorzMargin(qint32 Value);
    void SetLineWidth(qint32 Value) override;

    // The client area inset by the line width and the margins.
    virtual QRect GetChildSnapRect() const { return AdjustClientRect(rect()); }
    QRect AdjustClientRect(QRect Rect) const override;
    // Every child object re-applies its corner snap.
    void ApplyChildSnapPositions();

    QString SizeAction;
    QString EnterAction;
    QString ExitAction;
    QStringList FindScripts() const override { return { SizeAction, EnterAction, ExitAction }; }

protected:
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void resizeEvent(QResizeEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    qint32 FVertMargin = 0;
    qint32 FHorzMargin = 0;
    QSize FLastSize;
};

// The container's keys in the publication text (margins, size, enter and exit scripts), which
// the modern containers take as well; false for any other key.
bool ApplyContainerKey(TVelloraObj& Obj, const TPubRecord& Rec);
