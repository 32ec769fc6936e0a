#pragma once
// Printing of pictures: one picture on one page of the application's printer, centred, at its
// natural size in printer pixels, at a percentage, at a size in inches or fitted to the page.
// Each call is one print job. The application's printer is one QPrinter (tests point it at
// a PDF file); the print dialog goes through ShowPrintDialog.

#include <QString>

#include <functional>

class QImage;
class QPrinter;
class QWidget;
class TVLImageView;

// The application's printer: the system's default printer until a command or a test
// changes it.
QPrinter& Printer();
// A printer to print on: a file output, or an installed printer.
bool PrinterAvailable();
// The application's printer becomes the system's default printer (a print into a file stays).
void FallBackToDefaultPrinter();
// The error text for printing without a printer.
QString NoPrinterText();

// The print dialog over Owner with Copies preset; false when cancelled. On confirm the
// printer takes the dialog's settings and Copies the count chosen. Tests answer it here.
extern std::function<bool(QWidget* Owner, int& Copies)> ShowPrintDialog;

// Width and Height come in as the picture's own size and leave as the printed size; X, Y
// centre it on a page of PageW x PageH device pixels at DpiX x DpiY.
void PlacePictureOnPage(qint32& X, qint32& Y, qint32& Width, qint32& Height, qint32 Percent, double WidthInches,
    double HeightInches, qint32 PageW, qint32 PageH, qint32 DpiX, qint32 DpiY);

// How a print job's failure reaches the script: always reported (ReportException), and put
// into LastError unless the command leaves LastError alone.
enum class TPrintErrors { ReportAndLastError, Report };

// One job titled Title; true when printed.
bool PrintBitmap(const QString& Title, const QImage& Bitmap, qint32 Percent, double WidthInches, double HeightInches,
    TPrintErrors Errors = TPrintErrors::ReportAndLastError);
bool PrintImage(const QString& Title, TVLImageView& Image, qint32 Percent, double WidthInches, double HeightInches,
    TPrintErrors Errors = TPrintErrors::ReportAndLastError);
// The picture from the picture cache, titled with the file-name part, in one copy whatever
// the print dialog's count. A picture that cannot be had prints nothing; a printer failure is
// reported. LastError is left alone.
void PrintPictureFile(const QString& FileName, qint32 Percent, double WidthInches, double HeightInches);
