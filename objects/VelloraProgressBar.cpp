#include "objects/VelloraProgressBar.h"

#include <QPainter>
#include <QStyleOptionProgressBar>

#include <algorithm>

TVelloraProgressBar::TVelloraProgressBar(QWidget* AOwner) : QWidget(AOwner)
{
    resize(150, 16);
}

void TVelloraProgressBar::SetMax(int Value)
{
    if (Value == FMaximum)
        return;
    FMaximum = std::max(Value, FMinimum);
    FPosition = std::min(FPosition, FMaximum);
    update();
}

void TVelloraProgressBar::SetMin(int Value)
{
    if (Value == FMinimum)
        return;
    FMinimum = std::min(Value, FMaximum);
    FPosition = std::max(FPosition, FMinimum);
    update();
}

void TVelloraProgressBar::SetPosition(int Value)
{
    Value = std::clamp(Value, FMinimum, FMaximum);
    if (Value == FPosition)
        return;
    FPosition = Value;
    update();
    emit PositionChanged(Value);
}

QRect TVelloraProgressBar::FillRect() const
{
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    // An empty range fills nothing.
    const qint64 range = qint64(FMaximum) - FMinimum;
    const qint64 width = range <= 0 ? 0 : (qint64(FPosition) - FMinimum) * inner.width() / range;
    return QRect(inner.left(), inner.top(), int(width), inner.height());
}

void TVelloraProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (UseTheme) {
        QStyleOptionProgressBar option;
        option.initFrom(this);
        option.minimum = FMinimum;
        option.maximum = FMaximum;
        option.progress = FPosition;
        option.textVisible = false;
        style()->drawControl(QStyle::CE_ProgressBar, &option, &p, this);
        return;
    }
    p.setPen(QColor(160, 160, 164));
    p.setBrush(Qt::white);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (FPosition < 1)
        return;
    const QRect fill = FillRect();
    const int H = fill.height();
    for (int r = 0; r < H; ++r) {
        const int green = H < 2 ? 255 : 128 + (H - 1 - r) * 127 / (H - 1);
        p.fillRect(fill.left(), fill.top() + r, fill.width(), 1, QColor(0, green, 0));
    }
}
