// Picture and text-file printing into PDF files, read back with poppler's tools.

#include "windows/Find.h"
#include "windows/VelPrint.h"

#include "script/Vars.h"
#include "tests/support/TestSupport.h"
#include "tests/windows/PdfCheck.h"

#include <QDateTime>
#include <QImage>
#include <QPrinterInfo>

#include <gtest/gtest.h>

namespace {

class Printing : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!printtest::PopplerAvailable())
            GTEST_SKIP() << "poppler-utils is not installed";
        pdf = dir.file(QStringLiteral("out.pdf"));
        printtest::PrintTo(pdf);
        ClearLastErrorVar();
    }
    void TearDown() override { ShowPrintDialog = savedDialog; }
    QString Picture(int W, int H, QColor Color)
    {
        QImage image(W, H, QImage::Format_RGB32);
        image.fill(Color);
        const QString file = dir.file(QStringLiteral("pic%1x%2.png").arg(W).arg(H));
        image.save(file);
        return file;
    }
    testsupport::TempDir dir;
    QString pdf;
    decltype(ShowPrintDialog) savedDialog = ShowPrintDialog;
};

bool Reddish(QRgb P)
{
    return qRed(P) > 200 && qGreen(P) < 60 && qBlue(P) < 60;
}

bool White(QRgb P)
{
    return qRed(P) > 240 && qGreen(P) > 240 && qBlue(P) > 240;
}

} // namespace

TEST(PlacePicture, SizesAndCentres)
{
    struct Case {
        int W, H, Percent;
        double Wi, Hi;
        int PageW, PageH, Dpi;
        QRect Expected;
    } cases[] = {
        // Half size, centred.
        { 600, 400, 50, 0, 0, 4800, 6600, 600, { 2250, 3200, 300, 200 } },
        // Two inches wide at 600 dpi; the height follows the aspect.
        { 600, 400, 0, 2, 0, 4800, 6600, 600, { 1800, 2900, 1200, 800 } },
        // Only the height in inches.
        { 600, 400, 0, 0, 1, 4800, 6600, 600, { 1950, 3000, 900, 600 } },
        // Negative inches count as none: the percentage rules.
        { 600, 400, 200, -1, -1, 4800, 6600, 600, { 1800, 2900, 1200, 800 } },
        // Neither: fitted into the page keeping the aspect.
        { 2000, 1000, 0, 0, 0, 1000, 1000, 96, { 0, 250, 1000, 500 } },
        // Larger than the page at a percentage: it starts left of and above the page.
        { 600, 400, 300, 0, 0, 1000, 1000, 96, { -400, -100, 1800, 1200 } },
    };
    for (const Case& c : cases) {
        qint32 x = 0, y = 0, w = c.W, h = c.H;
        PlacePictureOnPage(x, y, w, h, c.Percent, c.Wi, c.Hi, c.PageW, c.PageH, c.Dpi, c.Dpi);
        EXPECT_EQ(QRect(x, y, w, h), c.Expected) << c.W << "x" << c.H << " " << c.Percent << "% " << c.Wi;
    }
}

TEST_F(Printing, PictureIsFittedOrPrintedAtASizeInInches)
{
    const QString file = Picture(60, 40, Qt::red);
    PrintPictureFile(file, 0, 0, 0);
    printtest::PdfInfo info = printtest::Info(pdf);
    EXPECT_EQ(info.Pages, 1);
    EXPECT_NEAR(info.Width, 595.3, 1);
    EXPECT_NEAR(info.Height, 841.9, 1);
    QImage page = printtest::Render(pdf, 1);
    ASSERT_FALSE(page.isNull());
    // Fitted across the page's width, centred vertically.
    EXPECT_TRUE(Reddish(page.pixel(page.width() / 2, page.height() / 2)));
    EXPECT_TRUE(Reddish(page.pixel(page.width() / 8, page.height() / 2)));
    EXPECT_TRUE(White(page.pixel(page.width() / 2, page.height() / 8)));

    // Two inches wide: 144 pixels at 72 dpi, the height following the aspect.
    printtest::PrintTo(pdf);
    PrintPictureFile(file, 0, 2, 0);
    page = printtest::Render(pdf, 1, 72);
    const int cy = page.height() / 2;
    int left = page.width(), right = 0;
    for (int x = 0; x < page.width(); ++x)
        if (Reddish(page.pixel(x, cy))) {
            left = qMin(left, x);
            right = qMax(right, x);
        }
    EXPECT_NEAR(right - left + 1, 144, 3);
    EXPECT_NEAR((left + right) / 2.0, page.width() / 2.0, 3);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
}

TEST_F(Printing, LandscapePaperTurnsThePage)
{
    Printer().setPageOrientation(QPageLayout::Landscape);
    PrintPictureFile(Picture(40, 40, Qt::red), 50, 0, 0);
    const printtest::PdfInfo info = printtest::Info(pdf);
    EXPECT_NEAR(info.Width, 841.9, 1);
    EXPECT_NEAR(info.Height, 595.3, 1);
}

// A picture print leaves LastError alone: a missing picture prints nothing, a missing printer
// is reported.
TEST_F(Printing, UnreadablePictureOrMissingPrinterPrintsNothing)
{
    SetLastErrorVar(QStringLiteral("earlier"));
    PrintPictureFile(dir.file(QStringLiteral("missing.png")), 0, 0, 0);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("earlier"));
    EXPECT_FALSE(QFile::exists(pdf));

    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        return;
    Printer().setOutputFileName(QString());
    Printer().setOutputFormat(QPrinter::NativeFormat);
    PrintPictureFile(Picture(10, 10, Qt::red), 0, 0, 0);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QStringLiteral("earlier"));
}

// The dialog's copy count is not applied to a picture: one copy, and the count stays for
// the prints that use it.
TEST_F(Printing, APictureIsPrintedOnceWhateverTheCopyCount)
{
    Printer().setCopyCount(3);
    PrintPictureFile(Picture(20, 20, Qt::red), 100, 0, 0);
    EXPECT_EQ(printtest::Info(pdf).Pages, 1);
    EXPECT_EQ(Printer().copyCount(), 3);
    Printer().setCopyCount(1);
}

TEST_F(Printing, TextFileGetsHeaderAndFooterCodesOnEveryPage)
{
    QByteArray text;
    for (int i = 1; i <= 150; ++i)
        text += "Line number " + QByteArray::number(i) + "\r\n";
    text += "Value [Shown]\r\n";
    const QString file = dir.write(QStringLiteral("long.txt"), text);
    SetVariable(QStringLiteral("Shown"), QStringLiteral("forty-two"));
    PrintTextFile(QStringLiteral("&f - &p/&n"), QStringLiteral("Bottom &p"), file, true);
    const printtest::PdfInfo info = printtest::Info(pdf);
    ASSERT_GE(info.Pages, 2) << GetVariable(QStringLiteral("LastError")).toStdString();
    const QString printed = printtest::Text(pdf);
    const QString n = QString::number(info.Pages);
    EXPECT_TRUE(printed.contains(QStringLiteral("long.txt - 1/") + n)) << printed.left(300).toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("long.txt - 2/") + n));
    EXPECT_TRUE(printed.contains(QStringLiteral("Bottom 2")));
    EXPECT_TRUE(printed.contains(QStringLiteral("Line number 150")));
    // Variables print with their values at the time of printing.
    EXPECT_TRUE(printed.contains(QStringLiteral("Value forty-two")));

    // Through the dialog: its copies are printed, each one whole.
    printtest::PrintTo(pdf);
    int calls = 0;
    ShowPrintDialog = [&](QWidget*, int& Copies) {
        ++calls;
        Copies = 2;
        return true;
    };
    PrintTextFile(QStringLiteral("&f - &p/&n"), QStringLiteral("Bottom &p"), file, false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(printtest::Info(pdf).Pages, 2 * info.Pages);
    // Cancelled: nothing printed, nothing reported.
    printtest::PrintTo(pdf);
    ShowPrintDialog = [](QWidget*, int&) { return false; };
    PrintTextFile(QString(), QString(), file, false);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
}

TEST_F(Printing, MissingTextFileIsReported)
{
    SetLastErrorVar(QStringLiteral("old"));
    PrintTextFile(QString(), QString(), dir.file(QStringLiteral("none.txt")), true);
    EXPECT_EQ(GetVariable(QStringLiteral("LastError")),
        u'"' + dir.file(QStringLiteral("none.txt")) + QStringLiteral("\"||This file does not exist!"));
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST(HeaderFooterCodes, BecomeTheirValues)
{
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6));
    EXPECT_EQ(ExpandHeaderFooterCodes(QStringLiteral("&f-&p/&n"), 2, 5, QStringLiteral("a.txt"), now),
        QStringLiteral("a.txt-2/5"));
    // Other letters, a trailing "&" and capitals stay as written.
    EXPECT_EQ(ExpandHeaderFooterCodes(QStringLiteral("&x &P &"), 1, 1, QString(), now), QStringLiteral("&x &P &"));
    EXPECT_EQ(ExpandHeaderFooterCodes(QStringLiteral("&d"), 1, 1, QString(), now),
        QLocale().toString(now.date(), QLocale::ShortFormat));
}
