#pragma once
// The plain bar of the classic browser's navigation and status bars: an object that holds
// child controls and, under an outlined parent, draws a one-pixel line towards the parent's
// content. Also the buttons such bars carry: library pictures with three states side by side.

#include "objects/VelloraObjects.h"

#include <functional>

class TVelloraPushBtn;

class TVelloraToolBar : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraToolBar(QWidget* AOwner);

    // Called after the bar's own drawing (the status bar draws its text here).
    std::function<void(QPainter& Canvas)> OnPaint;
    // 1 top, 2 bottom: the side the bar is docked to.
    void SetDock(quint8 Value) { FDock = Value; }
    quint8 Dock() const { return FDock; }

    QRect AdjustClientRect(QRect Rect) const override;

protected:
    void DrawShape(QPainter& Canvas) override;

private:
    // The parent object's outline is on: the bar gives one pixel row to a dividing line.
    bool ParentOutlined() const;

    quint8 FDock = 1;
};

// The library picture of a bar button.
QString ToolBarImageName(const QString& Name);
// A stand-alone, disabled picture button at X on Bar: the picture's height and a third of its
// width (20 x 20 when the library lacks it). X moves past it; MaxHeight grows to it.
TVelloraPushBtn* AddToolButton(TVelloraToolBar& Bar, int Tag, const std::function<void(int Tag)>& OnClick, bool Hollow,
    int& X, int& MaxHeight, const QString& ImageName);
// Enables or disables a bar button; a disabled one goes back to its up state.
void SetButtonEnabled(TVelloraPushBtn* Button, bool Enabled);
