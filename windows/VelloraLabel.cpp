#include "windows/VelloraLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

TVelloraLabel::TVelloraLabel(QWidget* Parent) : QLabel(Parent)
{
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
}

void TVelloraLabel::SetFocusControl(QWidget* Control)
{
    FFocusControl = Control;
    // The buddy takes the mnemonic: Alt and the accelerator character focus it.
    setBuddy(Control);
}

void TVelloraLabel::paintEvent(QPaintEvent* Event)
{
    if (isEnabled()) {
        QLabel::paintEvent(Event);
        return;
    }
    QPainter p(this);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int flags = int(alignment()) | Qt::TextExpandTabs | (wordWrap() ? Qt::TextWordWrap : 0);
    flags |= FFocusControl ? Qt::TextShowMnemonic : 0;
    const QPalette& pal = palette();
    p.setPen(pal.color(QPalette::Active, QPalette::Light));
    p.drawText(r.translated(1, 1), flags, text());
    p.setPen(pal.color(QPalette::Active, QPalette::Mid));
    p.drawText(r, flags, text());
}
