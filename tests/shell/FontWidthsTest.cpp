// Text in the Windows fonts that publications name, measured on the page against a line in
// Courier New: Arial and Times New Roman as wide as their own metrics give, the interface
// faces no wider than Arial, Verdana as wide as itself.

#include "shell/RT_Main.h"

#include "objects/VelloraObjects.h"
#include "tests/shell/WorkFormFixture.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

const QByteArray Line = "The quick brown fox jumps over the lazy dog 0123456789";

// Widths of Line as a share of Courier New's (every character of which is 0.6 em wide): from
// the advance widths of Arial and Times New Roman, and of DejaVu Sans, which sets a line as
// wide as Verdana.
constexpr double ArialShare = 0.7909;
constexpr double TimesShare = 0.7260;
constexpr double VerdanaShare = 0.9003;

// The columns of the object's rectangle that hold ink: the text's drawn width.
int InkWidth(const QImage& Page, const QRect& Box)
{
    int left = Box.right(), right = Box.left() - 1;
    for (int y = Box.top(); y <= Box.bottom(); ++y)
        for (int x = Box.left(); x <= Box.right(); ++x)
            if (qGray(Page.pixel(x, y)) < 128) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    return right - left + 1;
}

QByteArray TextObject(const char* Name, const char* Font, int Row)
{
    return "OBJECTTYPE=8\nNAME=" + QByteArray(Name) + "\nX=10\nY=" + QByteArray::number(10 + Row * 40)
        + "\nW=1000\nH=36\nLINEWIDTH=0\nFONT=" + Font + "\nFONTSIZE=18\nTEXT=" + Line + "\n";
}

} // namespace

TEST(FontWidths, WindowsFacesSetTheirLinesAsWideAsOnWindows)
{
    struct Case {
        const char* Name;
        const char* Font;
        double Low, High; // the line's width as a share of the Courier New line's
    };
    const Case cases[] = {
        { "Arial", "Arial", ArialShare * 0.96, ArialShare * 1.04 },
        { "Times", "Times New Roman", TimesShare * 0.96, TimesShare * 1.04 },
        { "Tahoma", "Tahoma", 0, ArialShare * 1.04 },
        { "SansSerif", "MS Sans Serif", 0, ArialShare * 1.04 },
        { "MsSans", "Microsoft Sans Serif", 0, ArialShare * 1.04 },
        { "Segoe", "Segoe UI", 0, ArialShare * 1.04 },
        { "Verdana", "Verdana", VerdanaShare * 0.96, VerdanaShare * 1.04 },
    };
    QByteArray text = "TITLE=Fonts\nSCREENWIDTH=1040\nSCREENHEIGHT=400\nNEWPAGE=One\nPAGECOLOR=16777215\n"
        + TextObject("Ruler", "Courier New", 0);
    int row = 1;
    for (const Case& c : cases)
        text += TextObject(c.Name, c.Font, row++);
    TWorkFormFixture f(text);
    f.form->show();
    f.form->Page_Goto(1, true);
    const QImage page = f.form->PageList->grab().toImage();
    const auto box = [&](const char* Name) {
        TVelloraObj* o = f.form->FindObj(QString::fromLatin1(Name));
        return o ? QRect(o->mapTo(f.form->PageList, QPoint()), o->size()) : QRect();
    };
    const int ruler = InkWidth(page, box("Ruler"));
    ASSERT_GT(ruler, 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Font);
        const double share = double(InkWidth(page, box(c.Name))) / ruler;
        EXPECT_GE(share, c.Low);
        EXPECT_LE(share, c.High);
    }
}

// Buttons, fields and lists take the same faces as text objects.
TEST(FontWidths, ControlsTakeTheSameFaces)
{
    TWorkFormFixture f("TITLE=Fonts\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                       "OBJECTTYPE=3\nNAME=Btn\nX=10\nY=10\nW=150\nH=30\nTEXT=Go\nFONT=Tahoma\nFONTSIZE=10\n"
                       "OBJECTTYPE=9\nNAME=Field\nX=10\nY=50\nW=150\nH=24\nFONT=Arial\nFONTSIZE=10\n"
                       "OBJECTTYPE=10\nNAME=List\nX=10\nY=90\nW=150\nH=80\nTEXT=Red\xC2\xB6Green\nFONT=Times New Roman\nFONTSIZE=10\n");
    f.form->show();
    f.form->Page_Goto(1, true);
    QFont courier(QStringLiteral("Courier New"));
    courier.setPointSize(10);
    const double ruler = QFontMetricsF(courier).horizontalAdvance(QString::fromLatin1(Line));
    const struct {
        const char* Name;
        double Low, High;
    } cases[] = {
        { "Btn", 0, ArialShare * 1.04 },
        { "Field", ArialShare * 0.96, ArialShare * 1.04 },
        { "List", TimesShare * 0.96, TimesShare * 1.04 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TVelloraObj* o = f.form->FindObj(QString::fromLatin1(c.Name));
        ASSERT_NE(o, nullptr);
        QWidget* shown = o->findChild<QWidget*>();
        const QFont font = shown ? shown->font() : o->font();
        const double share = QFontMetricsF(font).horizontalAdvance(QString::fromLatin1(Line)) / ruler;
        EXPECT_GE(share, c.Low) << QFontInfo(font).family().toStdString();
        EXPECT_LE(share, c.High) << QFontInfo(font).family().toStdString();
    }
}
