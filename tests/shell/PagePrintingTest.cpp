// Printing pages from scripts into PDF files: another page than the current one, final
// quality (frames and texts at the printer's resolution), the page list with a bad name, the
// print dialog's copies and the paper's turn.

#include "shell/RT_Main.h"

#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/DialogAnswers.h"
#include "tests/windows/PdfCheck.h"

#include <QDialog>
#include <QLineEdit>
#include <QPrinterInfo>

#include <gtest/gtest.h>

using shelltest::TWorkFormFixture;

namespace {

void RunScript(const QString& Script)
{
    (new TActionEval(Script, QString(), 0, 0, 0))->Execute();
}

const QByteArray Pages = "TITLE=Print\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                         "NEWPAGE=One\nPAGECOLOR=255\nPGENTERACTION=SetVar \"Entered\" \"1\"\n"
                         "NEWPAGE=Two\nPAGECOLOR=16711680\nPGENTERACTION=SetVar \"Entered\" \"2\"\n"
                         "PGEXITACTION=SetVar \"Left\" \"2\"\n"
                         "OBJECTTYPE=5\nNAME=Frame\nX=100\nY=75\nW=200\nH=150\nLINEWIDTH=6\nFILLPATTERN=1\n";

QRgb Centre(const QImage& Page)
{
    return Page.pixel(Page.width() / 2, Page.height() / 2);
}

bool Blue(QRgb P)
{
    return qBlue(P) > 200 && qRed(P) < 60 && qGreen(P) < 60;
}

class PagePrinting : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!printtest::PopplerAvailable())
            GTEST_SKIP() << "poppler-utils is not installed";
        pdf = dir.file(QStringLiteral("page.pdf"));
        printtest::PrintTo(pdf);
        ShowPrintDialog = [this](QWidget*, int& Copies) {
            ++dialogs;
            Copies = 3;
            return true;
        };
    }
    void TearDown() override { ShowPrintDialog = saved; }
    testsupport::TempDir dir;
    QString pdf;
    int dialogs = 0;
    decltype(ShowPrintDialog) saved = ShowPrintDialog;
};

} // namespace

TEST_F(PagePrinting, AnotherPagePrintsWithoutItsScriptsAndTheCurrentOneStays)
{
    TWorkFormFixture f(Pages);
    f.form->show();
    f.form->Page_Goto(1, true);
    f.log.clear();
    RunScript(QStringLiteral("PrintPage \"Two\""));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(f.page(), 1);
    // Neither page's scripts ran.
    EXPECT_TRUE(f.log.isEmpty()) << f.log.join(u'\n').toStdString();
    const printtest::PdfInfo info = printtest::Info(pdf);
    EXPECT_EQ(info.Pages, 1);
    const QImage page = printtest::Render(pdf, 1);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(Blue(Centre(page)));
    // The page is wider than high: the paper's width is used, the page centred vertically.
    EXPECT_TRUE(Blue(page.pixel(2, page.height() / 2)));
    EXPECT_EQ(page.pixel(page.width() / 2, 3), qRgb(255, 255, 255));
}

// A draft print is a picture of the page as the screen shows it, its texts with it, also of
// a page that is not the current one.
TEST_F(PagePrinting, ADraftPrintHoldsThePagesTexts)
{
    TWorkFormFixture f(QByteArray("TITLE=Print\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n"
                                  "NEWPAGE=Words\nOBJECTTYPE=8\nNAME=T\nX=0\nY=0\nW=400\nH=300\nLINEWIDTH=0\n"
                                  "FILLPATTERN=1\nTEXT=WWWWWWWWWWWWWWWWWWWWWWWWWW\n"));
    f.form->show();
    for (const char* pages : { "Current", "Words" }) {
        SCOPED_TRACE(pages);
        f.form->Page_Goto(QString::fromLatin1(pages) == QStringLiteral("Current") ? 2 : 1, true);
        RunScript(QStringLiteral("PrintPage \"%1\"").arg(QLatin1String(pages)));
        const QImage page = printtest::Render(pdf, 1, 72);
        ASSERT_FALSE(page.isNull());
        int dark = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                dark += qGray(page.pixel(x, y)) < 128;
        EXPECT_GT(dark, 100);
    }
}

TEST_F(PagePrinting, FinalQualityDrawsTheFrameAtThePrintersResolution)
{
    TWorkFormFixture f(Pages);
    f.form->show();
    f.form->Page_Goto(2, true);
    RunScript(QStringLiteral("PrintPage \"Current\", \"final\""));
    const QImage page = printtest::Render(pdf, 1, 72);
    ASSERT_FALSE(page.isNull());
    // The 400-pixel page spans the printable width; the frame lies at a quarter of it.
    const double ratio = page.width() / 400.0;
    const int frameX = int(100 * ratio + 3 * ratio * 0.5);
    const int y = page.height() / 2;
    EXPECT_TRUE(Blue(Centre(page)));
    int darkest = 255;
    for (int x = frameX - 4; x <= frameX + 4; ++x)
        darkest = qMin(darkest, qGray(page.pixel(x, y)));
    EXPECT_LT(darkest, 40);
}

TEST_F(PagePrinting, FinalQualityPrintsTextsAndArticlesAsTextInTheirPlaces)
{
    testsupport::PublicationBuilder builder;
    builder.publication("TITLE=Print\nSCREENWIDTH=400\nSCREENHEIGHT=300\n"
                        "NEWPAGE=Words\n"
                        "OBJECTTYPE=8\nNAME=T\nX=20\nY=20\nW=200\nH=40\nLINEWIDTH=0\nFILLPATTERN=1\nTEXT=Printed sharp words\n"
                        "OBJECTTYPE=2\nNAME=A\nX=20\nY=160\nW=300\nH=80\nLINEWIDTH=0\nFILLPATTERN=1\nFILENAME=art.rtf\n"
                        "OBJECTTYPE=8\nNAME=S\nX=20\nY=250\nW=200\nH=40\nLINEWIDTH=0\nFILLPATTERN=0\nFILLCOLOR=65535\n"
                        "TEXT=Filled box words\n");
    builder.add(QStringLiteral("art.rtf"), "{\\rtf1 Article body text\\par}");
    TWorkFormFixture f(builder);
    f.form->show();
    f.form->Page_Goto(1, true);
    RunScript(QStringLiteral("PrintPage \"Current\", \"final\""));
    // Drawn as text, not as pictures of it.
    const QString text = printtest::Text(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Printed sharp words"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Article body text"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Filled box words"))) << text.toStdString();
    // The filled text's picture holds its fill only: its words are not printed twice.
    const QList<QImage> images = printtest::Images(pdf);
    ASSERT_EQ(images.size(), 1);
    int dark = 0;
    for (int y = 0; y < images[0].height(); ++y)
        for (int x = 0; x < images[0].width(); ++x)
            dark += qGray(images[0].pixel(x, y)) < 128;
    EXPECT_EQ(dark, 0);
    const QImage page = printtest::Render(pdf, 1, 72);
    ASSERT_FALSE(page.isNull());
    const double ratio = page.width() / 400.0;
    const int top = (page.height() - int(300 * ratio)) / 2;
    // Ink inside each object's place, none in the gap between them.
    const auto inked = [&](int X0, int Y0, int X1, int Y1) {
        for (int y = top + int(Y0 * ratio); y < top + int(Y1 * ratio); ++y)
            for (int x = int(X0 * ratio); x < int(X1 * ratio); ++x)
                if (qGray(page.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(20, 20, 220, 60));
    EXPECT_TRUE(inked(20, 160, 320, 240));
    EXPECT_FALSE(inked(0, 65, 400, 155));
    EXPECT_TRUE(inked(20, 250, 220, 290));
}

TEST_F(PagePrinting, BadPageNameStopsThePrintingAndTheScript)
{
    TWorkFormFixture f(Pages);
    f.form->show();
    f.form->Page_Goto(1, true);
    RunScript(QStringLiteral("PrintPage \"One|Nope|Two\"\nSetVar \"After\" \"yes\""));
    EXPECT_EQ(GetVariable(QStringLiteral("After")), QString());
    // The first page printed before the bad name was met.
    const QImage page = printtest::Render(pdf, 1);
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(qRed(Centre(page)), 200);
    EXPECT_LT(qBlue(Centre(page)), 60);
}

TEST_F(PagePrinting, SetupAsksEvenWhenBypassedAndLandscapeTurnsThePaper)
{
    TWorkFormFixture f(Pages);
    f.form->show();
    f.form->Page_Goto(1, true);
    f.form->BypassPrinterDialog = true;
    RunScript(QStringLiteral("PrintSetup \"Ok\""));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(GetVariable(QStringLiteral("Ok")), QStringLiteral("True"));
    EXPECT_EQ(f.form->PrintCopies, 3);
    RunScript(QStringLiteral("SetPrinterOrientation \"landscape\"\nPrintPage \"\""));
    EXPECT_EQ(dialogs, 1);
    const printtest::PdfInfo info = printtest::Info(pdf);
    EXPECT_GT(info.Width, info.Height);

    ShowPrintDialog = [](QWidget*, int&) { return false; };
    f.form->BypassPrinterDialog = false;
    RunScript(QStringLiteral("PrintSetup \"Ok\""));
    EXPECT_EQ(GetVariable(QStringLiteral("Ok")), QStringLiteral("False"));
}

// A machine without a printer: the dialog says so and prints into the PDF file its user
// names; only a print that bypasses the dialog fails.
TEST_F(PagePrinting, WithoutAPrinterTheDialogPrintsToAPdfFile)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "a printer is installed";
    ShowPrintDialog = saved;
    TWorkFormFixture f(Pages);
    f.form->show();
    f.form->Page_Goto(1, true);
    const auto noPrinter = [] {
        Printer().setOutputFileName(QString());
        Printer().setOutputFormat(QPrinter::NativeFormat);
    };
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = dir.file(QStringLiteral("red.png"));
    red.save(picture);
    const QString text = dir.write(QStringLiteral("words.txt"), "Printed without a printer\r\n");

    struct Case {
        const char* Script;
        const char* Pdf;
        bool (*Check)(const QImage& Page);
    };
    const Case cases[] = {
        { "PrintPage \"Current\"", "page-dialog.pdf", [](const QImage& P) { return qRed(Centre(P)) > 200 && qBlue(Centre(P)) < 60; } },
        { "PrintImageFile \"%1\", \"100\"", "picture-dialog.pdf", [](const QImage& P) { return qRed(Centre(P)) > 200 && qGreen(Centre(P)) < 60; } },
        { "PrintTextFile \"\", \"\", \"%2\"", "text-dialog.pdf", [](const QImage& P) { return P.width() > 0; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        noPrinter();
        const QString out = dir.file(QLatin1String(c.Pdf));
        testsupport::DialogAnswers answers;
        answers.press(QStringLiteral("Print"));
        QString warning;
        answers.onQuestion = [&](const TDialogQuestion& Q) {
            warning = Q.Text;
            // The user types the file's name where the dialog asks for it.
            if (auto* name = Q.Dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
                name->setText(out);
        };
        RunScript(QString::fromLatin1(c.Script).replace(QLatin1String("%1"), picture).replace(QLatin1String("%2"), text));
        EXPECT_EQ(warning, QStringLiteral("No printer is installed."));
        EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
        const QImage page = printtest::Render(out, 1, 30);
        ASSERT_FALSE(page.isNull());
        EXPECT_TRUE(c.Check(page));
    }
    const QString printed = printtest::Text(dir.file(QStringLiteral("text-dialog.pdf")));
    EXPECT_TRUE(printed.contains(QStringLiteral("Printed without a printer"))) << printed.toStdString();

    // Bypassed, nothing can print.
    noPrinter();
    f.form->BypassPrinterDialog = true;
    // A picture print reports the failure without LastError.
    for (const auto& [script, error] : { std::pair { "PrintImageFile \"%1\", \"100\"", "" },
             std::pair { "PrintDataFile \"\", \"\", \"%2\"", "No printer is installed." } }) {
        ClearLastErrorVar();
        RunScript(QString::fromLatin1(script).replace(QLatin1String("%1"), picture).replace(QLatin1String("%2"), text));
        EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QLatin1String(error)) << script;
    }
}

// Text files print through the print dialog, or at once with the window's copies when the
// publication bypasses the dialog; PrintDataFile does the same as PrintTextFile.
TEST_F(PagePrinting, TextFilesAskTheDialogUnlessThePublicationBypassesIt)
{
    ShowPrintDialog = saved;
    testsupport::DialogAnswers startError;
    TWorkFormFixture f(Pages);
    f.form->show();
    const QString text = dir.write(QStringLiteral("words.txt"), "One page of words\r\n");
    f.form->PrintCopies = 2;
    for (const char* command : { "PrintTextFile", "PrintDataFile" })
        for (const bool bypass : { false, true }) {
            SCOPED_TRACE(std::string(command) + (bypass ? " bypassed" : " with the dialog"));
            f.form->BypassPrinterDialog = bypass;
            printtest::PrintTo(pdf);
            // A publication may show its errors: the old one is shown to the window's answerer.
            SetLastErrorVar(QStringLiteral("old"));
            testsupport::DialogAnswers answers;
            answers.close();
            RunScript(QStringLiteral("%1 \"\", \"\", \"%2\"").arg(QLatin1String(command), text));
            EXPECT_EQ(GetVariable(QStringLiteral("LastError")), QString());
            if (bypass) {
                EXPECT_TRUE(answers.seen.empty());
                EXPECT_EQ(printtest::Info(pdf).Pages, 2);
                EXPECT_TRUE(printtest::Text(pdf).contains(QStringLiteral("One page of words")));
            } else {
                ASSERT_EQ(answers.seen.size(), 1u);
                EXPECT_EQ(answers.seen[0].question.Kind, QStringLiteral("print"));
                EXPECT_FALSE(QFile::exists(pdf));
            }
        }
}
