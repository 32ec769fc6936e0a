#pragma once
// Print tests print into PDF files and read them back with poppler's tools: the page count
// and page size from pdfinfo, a page as a picture from pdftoppm, the pictures in it from
// pdfimages, the text from pdftotext.

#include "tests/support/TestSupport.h"
#include "windows/VelPrint.h"

#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace printtest {

inline bool PopplerAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

// The application's printer writes Pdf, A4 portrait, from now on; the file is removed first.
inline void PrintTo(const QString& Pdf)
{
    QFile::remove(Pdf);
    Printer().setOutputFormat(QPrinter::PdfFormat);
    Printer().setOutputFileName(Pdf);
    Printer().setPageSize(QPageSize(QPageSize::A4));
    Printer().setPageOrientation(QPageLayout::Portrait);
    Printer().setCopyCount(1);
    // The printable page is the paper, so positions on it can be measured from its corner.
    Printer().setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

inline QString Run(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    p.waitForFinished(testsupport::HangBoundMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct PdfInfo {
    int Pages = 0;
    double Width = 0, Height = 0; // points
};

inline PdfInfo Info(const QString& Pdf)
{
    PdfInfo info;
    const QString text = Run(QStringLiteral("pdfinfo"), { Pdf });
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(text);
    if (pages.hasMatch())
        info.Pages = pages.captured(1).toInt();
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(text);
    if (size.hasMatch()) {
        info.Width = size.captured(1).toDouble();
        info.Height = size.captured(2).toDouble();
    }
    return info;
}

// Page Page (from 1) at Dpi.
inline QImage Render(const QString& Pdf, int Page, int Dpi = 36)
{
    const QString out = Pdf + QStringLiteral(".page");
    Run(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QString::number(Dpi), QStringLiteral("-f"),
        QString::number(Page), QStringLiteral("-l"), QString::number(Page), QStringLiteral("-png"),
        QStringLiteral("-singlefile"), Pdf, out });
    return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The pictures the file holds, in their own pixels.
inline QList<QImage> Images(const QString& Pdf)
{
    const QString prefix = Pdf + QStringLiteral(".img");
    Run(QStringLiteral("pdfimages"), { QStringLiteral("-png"), Pdf, prefix });
    QList<QImage> images;
    for (int i = 0;; ++i) {
        const QString file = prefix + QStringLiteral("-%1.png").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::exists(file))
            return images;
        images << QImage(file).convertToFormat(QImage::Format_RGB32);
    }
}

inline QString Text(const QString& Pdf)
{
    return Run(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), Pdf, QStringLiteral("-") });
}

} // namespace printtest
