/*
 * Prints one picture per job on a single shared QPrinter, whose settings carry over from one print
 * to the next. A file name is looked up in the picture cache and a QImage is wrapped in an image
 * view; both ways end in PrintImage, which checks for a printer, opens the job, asks
 * PlacePictureOnPage for the rectangle and draws. Failures found before drawing go through
 * PrintFailed, where the caller's choice decides whether LastError is touched.
 */
#include "windows/VelPrint.h"

#include "base/Global.h"
#include "pictures/Cache.h"
#include "pictures/VL_ImageLib.h"
#include "platform/NativePath.h"
#include "script/Vars.h"
#include "objects/DialogAnswerer.h"

#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegion>
#include <QScopeGuard>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
qint32 RoundEven(double Value)
{
    return qint32(std::nearbyint(Value));
}

bool RunPrintDialog(QWidget* Owner, int& Copies)
{
    Printer().setCopyCount(Copies);
    Printer().setCollateCopies(false);
    QPrintDialog dialog(&Printer(), Owner);
    // Without an installed printer the dialog still offers printing to a PDF file, and says
    // why nothing else is offered.
    QString warning;
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        warning = NoPrinterText();
        // The warning can be put on top only if the dialog's layout is a box layout; ExecDialog is
        // given the text in either case.
        if (auto* column = qobject_cast<QBoxLayout*>(dialog.layout()))
            column->insertWidget(0, new QLabel(warning, &dialog));
    }
    if (ExecDialog(dialog, QStringLiteral("print"), warning) != QDialog::Accepted)
        return false;
    Copies = Printer().copyCount();
    return true;
}

// Failures of a print job: reported, and left in LastError for the script unless the
// command leaves LastError alone.
void PrintFailed(const QString& Text, TPrintErrors Errors)
{
    const std::runtime_error error(Text.toStdString());
    ReportException(&error);
    if (Errors == TPrintErrors::ReportAndLastError)
        SetLastErrorVar(Text);
}

} // namespace

std::function<bool(QWidget* Owner, int& Copies)> ShowPrintDialog = RunPrintDialog;

QPrinter& Printer()
{
    // Created on first use and kept to the end of the program. Qt needs the application object to
    // exist by then.
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

bool PrinterAvailable()
{
    return !Printer().outputFileName().isEmpty() || !QPrinterInfo::availablePrinterNames().isEmpty();
}

void FallBackToDefaultPrinter()
{
    QPrinter& printer = Printer();
    const QString name = QPrinterInfo::defaultPrinterName();
    if (printer.outputFileName().isEmpty() && !name.isEmpty())
        printer.setPrinterName(name);
}

QString NoPrinterText()
{
    return QStringLiteral("No printer is installed.");
}

// Inches win over Percent, and Percent wins over fitting to the page. If only one side is given in
// inches, the other follows the picture's proportions: 400 x 200 at 2 inches wide and 600 dpi
// becomes 1200 x 600.
void PlacePictureOnPage(qint32& X, qint32& Y, qint32& Width, qint32& Height, qint32 Percent, double WidthInches,
    double HeightInches, qint32 PageW, qint32 PageH, qint32 DpiX, qint32 DpiY)
{
    // Kept because Width and Height are overwritten before the proportions are worked out.
    const qint32 ownW = Width, ownH = Height;
    WidthInches = qMax(0.0, WidthInches);
    HeightInches = qMax(0.0, HeightInches);
    if (WidthInches != 0 || HeightInches != 0) {
        Width = RoundEven(DpiX * WidthInches);
        Height = RoundEven(DpiY * HeightInches);
        if (Width <= 0 && ownH > 0)
            Width = RoundEven(double(ownW) / ownH * Height);
        else if (Height <= 0 && ownW > 0)
            Height = RoundEven(double(ownH) / ownW * Width);
    } else if (Percent > 0) {
        Width = RoundEven(Percent / 100.0 * ownW);
        Height = RoundEven(Percent / 100.0 * ownH);
    } else {
        FitProportional(PageW, PageH, Width, Height);
    }
    // A picture larger than the page gets a negative offset and overhangs on both sides: a page of
    // 1000 and a width of 1200 give -100.
    X = PageW / 2 - Width / 2;
    Y = PageH / 2 - Height / 2;
}

bool PrintImage(const QString& Title, TVLImageView& Image, qint32 Percent, double WidthInches, double HeightInches,
    TPrintErrors Errors)
{
    // Nothing to print counts as success; no job is started and no error is reported.
    if (Image.IsEmpty())
        return true;
    if (!PrinterAvailable()) {
        PrintFailed(NoPrinterText(), Errors);
        return false;
    }
    QPrinter& printer = Printer();
    printer.setDocName(Title);
    QPainter painter;
    if (!painter.begin(&printer)) {
        PrintFailed(LoadNumberedText(222), Errors);
        return false;
    }
    // The printable area without the margins, in device pixels, so centring is relative to that
    // area and not to the sheet.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    qint32 x = 0, y = 0, w = Image.ImageWidth(), h = Image.ImageHeight();
    PlacePictureOnPage(x, y, w, h, Percent, WidthInches, HeightInches, page.width(), page.height(),
        printer.logicalDpiX(), printer.logicalDpiY());
    Image.StretchDrawTo(painter, nullptr, QRect(x, y, w, h), 256, false);
    // end() finishes the job, and its result is the answer.
    return painter.end();
}

bool PrintBitmap(const QString& Title, const QImage& Bitmap, qint32 Percent, double WidthInches, double HeightInches,
    TPrintErrors Errors)
{
    if (Bitmap.isNull())
        return true;
    TVLBitmap bitmap;
    bitmap.SetImage(Bitmap.convertToFormat(QImage::Format_RGB888));
    TVLImageView image;
    image.Assign(bitmap);
    return PrintImage(Title, image, Percent, WidthInches, HeightInches, Errors);
}

void PrintPictureFile(const QString& FileName, qint32 Percent, double WidthInches, double HeightInches)
{
    TVLImageView* image = nullptr;
    QRegion mask;
    const bool found = GetCachedImage(FileName, image, clNone, -1, -1, mask);
    // Gives the picture back to the cache on every way out, the early returns included. It is
    // declared before the copies guard, so it runs after it.
    const auto release = qScopeGuard([&] { ReleaseCachedImage(image); });
    // The cache has already logged a picture it could not read: the failure picture is not
    // what the reader asked to print.
    if (!found || !image || image->BadImage())
        return;
    // One copy, whatever the dialog's count; the count stays for the other prints.
    QPrinter& printer = Printer();
    const int copies = printer.copyCount();
    printer.setCopyCount(1);
    const auto restoreCopies = qScopeGuard([&printer, copies] { printer.setCopyCount(copies); });
    const QString title = NativePath::ExtractFileName(FileName);
    if (image->Bitmap().PixelFormat() == pf1bit && !image->IsMeta()) {
        // A 1-bit picture prints as a 24-bit copy; the cached one stays as it is.
        QImage copy(image->ImageWidth(), image->ImageHeight(), QImage::Format_RGB888);
        // A new QImage has undefined content, so the copy needs a white ground before the picture
        // is drawn on it.
        copy.fill(Qt::white);
        image->DrawToXY(copy, nullptr, 0, 0, 256);
        PrintBitmap(title, copy, Percent, WidthInches, HeightInches, TPrintErrors::Report);
        return;
    }
    PrintImage(title, *image, Percent, WidthInches, HeightInches, TPrintErrors::Report);
}
