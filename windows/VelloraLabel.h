#pragma once
// The opaque text label of the dialogs' prompts: the accelerator character of its caption (the
// one after "&") focuses its focus control, and a disabled label draws its text engraved, a
// highlight one pixel right and down under the shadow-coloured text.

#include <QLabel>
#include <QPointer>

class TVelloraLabel : public QLabel {
    Q_OBJECT
public:
    explicit TVelloraLabel(QWidget* Parent = nullptr);

    // The control that the accelerator focuses; nullptr none. Cleared when it goes.
    void SetFocusControl(QWidget* Control);
    QWidget* FocusControl() const { return FFocusControl; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QPointer<QWidget> FFocusControl;
};
