// Reading and laying out a 1 MB rich-text article with our reader, against QTextDocument's own
// HTML reader given the same content in the same run. Prints the best of several runs of each
// and the ratio ours / HTML.

#include "objects/VelRtf.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// Paragraphs of mixed formats, until the rich text reaches Size bytes; the same as HTML.
void MakeArticle(qsizetype Size, QByteArray& Rtf, QString& Html)
{
    Rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset0 Times New Roman;}}"
          "{\\colortbl;\\red200\\green0\\blue0;}\n";
    Html = QStringLiteral("<html><body>");
    for (int n = 0; Rtf.size() < Size; ++n) {
        const QByteArray num = QByteArray::number(n);
        Rtf += "\\pard\\li" + QByteArray::number(n % 4 * 150) + "\\sa60 \\f0\\fs20 Paragraph " + num
            + " of the article tells its story in plain words, {\\b bold words}, {\\i italic words} and "
              "{\\cf1 coloured words}, then {\\f1\\fs24 another font} and caf\\'e9 \\u8364? signs.\\par\n";
        Html += QStringLiteral("<p style=\"margin-left:%1px; margin-bottom:4px; font-family:Arial; font-size:10pt\">"
                               "Paragraph %2 of the article tells its story in plain words, <b>bold words</b>, "
                               "<i>italic words</i> and <span style=\"color:#c80000\">coloured words</span>, then "
                               "<span style=\"font-family:'Times New Roman'; font-size:12pt\">another font</span> "
                               "and caf&eacute; &euro; signs.</p>\n")
                    .arg(n % 4 * 10)
                    .arg(n);
    }
    Rtf += "}";
    Html += QStringLiteral("</body></html>");
}

double BestMs(int Runs, const std::function<void(QTextDocument&)>& Load)
{
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        doc.setTextWidth(600);
        const auto start = std::chrono::steady_clock::now();
        Load(doc);
        doc.documentLayout()->documentSize();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QByteArray rtf;
    QString html;
    MakeArticle(1 << 20, rtf, html);
    const int runs = 5;
    const double ours = BestMs(runs, [&rtf](QTextDocument& D) { ReadRtf(rtf, D); });
    const double qt = BestMs(runs, [&html](QTextDocument& D) { D.setHtml(html); });
    std::printf("rich text: %lld bytes, read and laid out in %.1f ms\n", static_cast<long long>(rtf.size()), ours);
    std::printf("same content as HTML (QTextDocument::setHtml): %.1f ms\n", qt);
    std::printf("ratio ours / HTML: %.2f (goal at most 1.50)\n", qt > 0 ? ours / qt : 0.0);
    return 0;
}
