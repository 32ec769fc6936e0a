// The prompt label: its accelerator focuses its focus control, and disabled it draws its
// text engraved.

#include "windows/VelloraLabel.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

TEST(VelloraLabel, TheAcceleratorFocusesItsControl)
{
    QWidget form;
    auto* other = new QLineEdit(&form);
    auto* label = new TVelloraLabel(&form);
    auto* edit = new QLineEdit(&form);
    label->setText(QStringLiteral("&Name:"));
    label->SetFocusControl(edit);
    label->move(0, 30);
    edit->move(0, 60);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(edit->hasFocus());
    // A control that goes leaves the label without one.
    delete edit;
    EXPECT_EQ(label->FocusControl(), nullptr);
}

TEST(VelloraLabel, DisabledTextIsEngraved)
{
    TVelloraLabel label;
    label.setText(QStringLiteral("IIIIIIII"));
    QFont font = label.font();
    font.setPixelSize(20);
    label.setFont(font);
    label.resize(200, 40);
    QPalette pal = label.palette();
    pal.setColor(QPalette::Window, Qt::blue);
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Mid, Qt::red);
    label.setPalette(pal);
    label.setEnabled(false);
    const QImage shot = label.grab().toImage();
    int light = 0, shadow = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            light += p == qRgb(255, 255, 255);
            shadow += p == qRgb(255, 0, 0);
        }
    // The opaque label's colour, the shadow-coloured text and its highlight beside it.
    EXPECT_GT(shadow, 20);
    EXPECT_GT(light, 5);
    EXPECT_EQ(shot.pixel(shot.width() - 1, shot.height() - 1), qRgb(0, 0, 255));
}
