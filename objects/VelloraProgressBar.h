#pragma once
// A plain horizontal progress bar: a white box in a grey frame filled with a green gradient,
// or the style's progress bar when themes are on. Min <= Position <= Max always holds.

#include <QWidget>

class TVelloraProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TVelloraProgressBar(QWidget* AOwner = nullptr);

    int Max() const { return FMaximum; }
    int Min() const { return FMinimum; }
    int Position() const { return FPosition; }
    void SetMax(int Value);
    void SetMin(int Value);
    void SetPosition(int Value);
    // Draws with the style instead of the gradient.
    bool UseTheme = false;
    // The rectangle the bar part fills.
    QRect FillRect() const;

signals:
    void PositionChanged(int Value);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int FMaximum = 100;
    int FMinimum = 0;
    int FPosition = 0;
};
