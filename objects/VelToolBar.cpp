/*
 * Paints a docked bar with an optional dividing line and builds the picture buttons that sit on
 * it. ParentOutlined decides both whether AdjustClientRect gives up a pixel row and whether
 * DrawShape fills it, so the two must agree on the side. AddToolButton is called once per button,
 * carrying the running position and height from call to call.
 */
#include "objects/VelToolBar.h"

#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/VelButtons.h"
#include "pictures/Cache.h"

#include <QPainter>

TVelloraToolBar::TVelloraToolBar(QWidget* AOwner) : TVelloraObj(AOwner) { }

bool TVelloraToolBar::ParentOutlined() const
{
    // A parent of another kind makes the cast null and counts as not outlined.
    const auto* parent = qobject_cast<const TVelloraObj*>(parentWidget());
    return parent && parent->LineWidth() > 0;
}

QRect TVelloraToolBar::AdjustClientRect(QRect Rect) const
{
    if (ParentOutlined()) {
        if (FDock == 2)
            Rect.setTop(Rect.top() + 1);
        else
            Rect.setBottom(Rect.bottom() - 1);
    }
    return Rect;
}

void TVelloraToolBar::DrawShape(QPainter& Canvas)
{
    TVelloraObj::DrawShape(Canvas);
    if (ParentOutlined()) {
        // The same row that AdjustClientRect leaves out: the top one for dock 2, else the bottom
        // one. OnPaint follows and may draw over it.
        const int y = FDock == 2 ? 0 : height() - 1;
        Canvas.fillRect(QRect(0, y, width(), 1), ObjColor(FLineColor));
    }
    if (OnPaint)
        OnPaint(Canvas);
}

QString ToolBarImageName(const QString& Name)
{
    // A designer test run keeps the tool-bar pictures in its resource folder.
    return RunMode != 0 ? JoinPath(TestFileFolder, Name) : Name;
}

TVelloraPushBtn* AddToolButton(TVelloraToolBar& Bar, int Tag, const std::function<void(int Tag)>& OnClick, bool Hollow,
    int& X, int& MaxHeight, const QString& ImageName)
{
    auto* button = new TVelloraPushBtn(&Bar);
    button->SetStandAlone(true);
    button->SetFillColor(Bar.FillColor());
    button->SetFillPattern(Hollow ? 1 : 0);
    button->SetBevelWidth(0);
    button->SetLineWidth(0);
    button->move(X, 0);
    button->SetEnabledState(false);
    // The handler and tag are captured by value, so the caller's own copies need not outlive this
    // call.
    button->OnClick = [OnClick, Tag](TVelloraButton*) { OnClick(Tag); };
    button->SetImageStyle(vlbsLibrary);
    qint32 w = 0, h = 0;
    bool alpha = false;
    if (GetImageInfo(ImageName, w, h, alpha) && w > 0 && h > 0) {
        button->SetLibImage(ImageName);
        // One of three states is shown at a time: a 72 x 24 picture makes a 24 x 24 button. The
        // division drops a remainder.
        button->resize(w / 3, h);
    } else {
        button->resize(20, 20);
    }
    button->show();
    X += button->width();
    MaxHeight = std::max(MaxHeight, button->height());
    return button;
}

void SetButtonEnabled(TVelloraPushBtn* Button, bool Enabled)
{
    // A null button is accepted, and an unchanged state costs no repaint.
    if (!Button || Button->EnabledState() == Enabled)
        return;
    Button->SetEnabledState(Enabled);
    Button->update();
}
