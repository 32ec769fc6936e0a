// Text-file printing: a text or rich-text file laid out on the printer's pages, with a
// centred header and footer whose codes give the page number, the page count, the time, the
// date and the file's name.

#include "windows/Find.h"

#include "base/Global.h"
#include "objects/VelRichText.h"
#include "platform/NativePath.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "windows/VelPrint.h"
#include "windows/WindowHost.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

#include <memory>
#include <stdexcept>

namespace {

// 270 twips between the body and its header or footer.
constexpr double BandGapInches = 270.0 / 1440.0;

void TextPrintFailed(const QString& Text)
{
    const std::runtime_error error(Text.toStdString());
    ReportException(&error);
    SetLastErrorVar(Text);
}

} // namespace

QString ExpandHeaderFooterCodes(const QString& Text, int Page, int PageCount, const QString& FileName,
    const QDateTime& Now)
{
    QString out;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        const QChar code = i + 1 < Text.size() ? Text[i + 1] : QChar();
        if (c != u'&' || !QStringView(u"pntdf").contains(code)) {
            out += c;
            continue;
        }
        switch (code.unicode()) {
        case u'p': out += QString::number(Page); break;
        case u'n': out += QString::number(PageCount); break;
        case u't': out += QLocale().toString(Now.time(), QLocale::ShortFormat); break;
        case u'd': out += QLocale().toString(Now.date(), QLocale::ShortFormat); break;
        default: out += FileName; break;
        }
        ++i;
    }
    return out;
}

void PrintTextFile(const QString& Header, const QString& Footer, const QString& FileName, bool BypassDialog)
{
    ClearLastErrorVar();
    try {
        TSpecialWPRichText view(nullptr);
        if (!view.LoadTextFile(FileName)) {
            TextPrintFailed(u'"' + FileName + QStringLiteral("\"||") + LoadNumberedText(232));
            return;
        }
        view.ReplaceVariables();
        view.MergeText();
        QPrinter& printer = Printer();
        int copies = WindowHost().PrintCopies();
        if (!BypassDialog && !ShowPrintDialog(ScriptHost().MainWindow(), copies))
            return;
        // Printing at once needs a printer; the dialog offers a PDF file without one.
        if (!PrinterAvailable()) {
            TextPrintFailed(NoPrinterText());
            return;
        }
        const QString name = NativePath::ExtractFileName(FileName);
        printer.setDocName(name);

        view.FinishLoading();
        std::unique_ptr<QTextDocument> doc(view.document()->clone());
        QPainter painter;
        if (!painter.begin(&printer)) {
            TextPrintFailed(LoadNumberedText(222));
            return;
        }
        const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
        // The document is laid out on the printer itself: its points become printer pixels.
        doc->documentLayout()->setPaintDevice(&printer);
        QFont bandFont = doc->defaultFont();
        bandFont.setPointSizeF(bandFont.pointSizeF() > 0 ? bandFont.pointSizeF() : 10);
        const QFontMetrics metrics(bandFont, &printer);
        const int gap = int(BandGapInches * printer.resolution());
        const int headerH = Header.isEmpty() ? 0 : metrics.height() + gap;
        const int footerH = Footer.isEmpty() ? 0 : metrics.height() + gap;
        const QSizeF body(page.width(), page.height() - headerH - footerH);
        if (body.height() <= 0) {
            painter.end();
            TextPrintFailed(LoadNumberedText(222));
            return;
        }
        doc->setPageSize(body);
        const int pages = qMax(1, doc->pageCount());
        const QDateTime now = QDateTime::currentDateTime();
        // A device without copies of its own (a PDF file) gets every copy drawn.
        const int drawn = printer.supportsMultipleCopies() ? 1 : qMax(1, copies);
        if (printer.supportsMultipleCopies())
            printer.setCopyCount(qMax(1, copies));
        for (int copy = 0; copy < drawn; ++copy)
            for (int p = 1; p <= pages; ++p) {
                if (copy > 0 || p > 1)
                    printer.newPage();
                painter.save();
                painter.translate(0, headerH);
                painter.translate(0, -(p - 1) * body.height());
                QAbstractTextDocumentLayout::PaintContext context;
                context.clip = QRectF(0, (p - 1) * body.height(), body.width(), body.height());
                painter.setClipRect(context.clip);
                doc->documentLayout()->draw(&painter, context);
                painter.restore();
                painter.setFont(bandFont);
                if (!Header.isEmpty())
                    painter.drawText(QRect(0, 0, page.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                        ExpandHeaderFooterCodes(Header, p, pages, name, now));
                if (!Footer.isEmpty())
                    painter.drawText(QRect(0, page.height() - metrics.height(), page.width(), metrics.height()),
                        Qt::AlignHCenter | Qt::AlignBottom, ExpandHeaderFooterCodes(Footer, p, pages, name, now));
            }
        painter.end();
    } catch (const std::exception& e) {
        ReportException(&e);
    }
}
