#include "objects/VelRtf.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The document as comparable text: every block with its format and its pieces with theirs,
// tables with their size, pictures with their pixels.
QString Describe(const QTextDocument& Doc)
{
    QString out;
    const auto props = [](const QTextFormat& F) {
        QStringList parts;
        const QMap<int, QVariant> map = F.properties();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QString value;
            if (it.value().canConvert<QBrush>() && it.value().metaType().id() == QMetaType::QBrush)
                value = it.value().value<QBrush>().color().name(QColor::HexArgb);
            else if (it.value().metaType().id() == QMetaType::QStringList)
                value = it.value().toStringList().join(u'/');
            else if (it.key() == QTextFormat::TabPositions)
                value = QString::number(F.toBlockFormat().tabPositions().size());
            else if (it.key() == QTextFormat::TableColumnWidthConstraints) {
                for (const QTextLength& l : F.toTableFormat().columnWidthConstraints())
                    value += QString::number(l.rawValue()) + u' ';
            } else
                value = it.value().toString();
            parts << QString::number(it.key(), 16) + u'=' + value;
        }
        return parts.join(u',');
    };
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        if (QTextTable* t = c.currentTable()) {
            const QTextTableCell cell = t->cellAt(c);
            out += QStringLiteral("[cell %1,%2 of %3x%4 %5]").arg(cell.row()).arg(cell.column()).arg(t->rows())
                       .arg(t->columns()).arg(props(t->format()));
        }
        out += QStringLiteral("\nB(") + props(b.blockFormat()) + u')';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            out += QStringLiteral(" F(") + props(f.charFormat()) + QStringLiteral(")\"") + f.text() + u'"';
            if (f.charFormat().isImageFormat()) {
                const QImage image = Doc.resource(QTextDocument::ImageResource, QUrl(f.charFormat().toImageFormat().name()))
                                         .value<QImage>();
                const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
                const QByteArray bits(reinterpret_cast<const char*>(argb.constBits()), argb.sizeInBytes());
                out += QStringLiteral("<img %1x%2 %3>").arg(image.width()).arg(image.height()).arg(qHash(bits));
            }
        }
    }
    return out;
}

QString Plain(const QByteArray& Rtf)
{
    QTextDocument doc;
    ReadRtf(Rtf, doc);
    // The raw text keeps line separators and non-breaking spaces.
    return doc.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

// A 3 x 2 PNG as hexadecimal digits.
QByteArray PngHex()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(200, 10, 10));
    image.setPixel(1, 1, qRgb(0, 0, 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data().toHex();
}

} // namespace

TEST(RtfReader, ReadsCharactersAndBreaks)
{
    struct Case {
        const char* Rtf;
        const char16_t* Text;
    };
    const Case cases[] = {
        { R"({\rtf1\ansi Hello\par World})", u"Hello\nWorld" },
        { R"({\rtf1\ansi A\line B\tab C})", u"A\u2028B\tC" },
        { R"({\rtf1\ansi caf\'e9})", u"caf\u00e9" },
        { R"({\rtf1\ansi{\fonttbl{\f0\fcharset204 Arial;}}\f0 \'c0\'e1})", u"\u0410\u0431" },
        { R"({\rtf1\ansi{\fonttbl{\f0\fcharset128 MS Gothic;}}\f0 \'82\'a0})", u"\u3042" },
        { R"({\rtf1\ansi\uc1 \u8364?x})", u"\u20acx" },
        { R"({\rtf1\ansi\uc2 \u-3913\'81\'82y})", u"\uf0b7y" },
        { R"({\rtf1\ansi\uc0 \u233 t})", u"\u00e9t" },
        { R"({\rtf1\ansi a{\*\unknown skipped}b{\stylesheet{\s0 Normal;}}c})", u"abc" },
        { R"({\rtf1\ansi x\~y\emdash z})", u"x\u00a0y\u2014z" },
        { R"({\rtf1\ansi \{braces\} \\})", u"{braces} \\" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Plain(c.Rtf), QString::fromUtf16(c.Text)) << c.Rtf;
}

TEST(RtfReader, ReadsFormatsFieldsAndBookmarks)
{
    QTextDocument doc;
    ReadRtf(R"({\rtf1\ansi{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset238 Tahoma;}}{\colortbl;\red255\green0\blue0;}
\pard\qc\li300\sb120 \f1\fs28\b\i bold{\ul\cf1 red}\plain\sub s\nosupersub{\v hid}end\par
{\field{\*\fldinst HYPERLINK "Goto \\"Page\\""}{\fldrslt link}}{\*\bkmkstart Intro}{\*\bkmkend Intro}here})",
        doc);
    const QTextBlock first = doc.begin();
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(first.blockFormat().leftMargin(), 20);
    EXPECT_DOUBLE_EQ(first.blockFormat().topMargin(), 8);
    QList<QTextFragment> frags;
    for (auto it = first.begin(); !it.atEnd(); ++it)
        frags << it.fragment();
    ASSERT_GE(frags.size(), 5);
    EXPECT_EQ(frags[0].text(), QStringLiteral("bold"));
    EXPECT_EQ(frags[0].charFormat().fontFamilies().toStringList(), QStringList { QStringLiteral("Tahoma") });
    EXPECT_EQ(frags[0].charFormat().property(RtfCharSet).toInt(), 238);
    EXPECT_DOUBLE_EQ(frags[0].charFormat().fontPointSize(), 14);
    EXPECT_EQ(frags[0].charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(frags[0].charFormat().fontItalic());
    EXPECT_TRUE(frags[1].charFormat().fontUnderline());
    EXPECT_EQ(frags[1].charFormat().foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(frags[2].charFormat().verticalAlignment(), QTextCharFormat::AlignSubScript);
    // Hidden text is one object character that keeps it.
    EXPECT_EQ(frags[3].charFormat().objectType(), RtfHiddenObject);
    EXPECT_EQ(frags[3].charFormat().property(RtfHiddenText).toString(), QStringLiteral("hid"));
    EXPECT_EQ(frags[4].text(), QStringLiteral("end"));

    const QTextBlock second = first.next();
    bool sawLink = false, sawMark = false;
    for (auto it = second.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (f.isAnchor() && it.fragment().text() == u"link") {
            EXPECT_EQ(f.anchorHref(), QStringLiteral("Goto \"Page\""));
            sawLink = true;
        }
        if (f.anchorNames().contains(QStringLiteral("Intro"))) {
            EXPECT_EQ(it.fragment().text(), QStringLiteral("h"));
            sawMark = true;
        }
    }
    EXPECT_TRUE(sawLink);
    EXPECT_TRUE(sawMark);
}

TEST(RtfReader, ReadsTablesAndPictures)
{
    QTextDocument doc;
    ReadRtf("{\\rtf1\\ansi before\\par\\trowd\\cellx1500\\cellx3000 \\intbl a\\cell b\\cell\\row"
            "\\trowd\\cellx1500\\cellx3000 \\intbl c\\cell d\\cell\\row\\pard after"
            "{\\pict\\pngblip\\picw3\\pich2\\picwgoal90\\pichgoal60 "
            + PngHex() + "}}",
        doc);
    QTextTable* table = nullptr;
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        table = qobject_cast<QTextTable*>(f);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    QTextCursor cell = table->cellAt(1, 1).firstCursorPosition();
    EXPECT_EQ(cell.block().text(), QStringLiteral("d"));
    EXPECT_DOUBLE_EQ(table->format().columnWidthConstraints().value(1).rawValue(), 100);
    EXPECT_EQ(doc.begin().text(), QStringLiteral("before"));
    EXPECT_TRUE(doc.lastBlock().text().startsWith(QStringLiteral("after")));

    bool sawPicture = false;
    for (auto it = doc.lastBlock().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (!f.isImageFormat())
            continue;
        const QImage image = doc.resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name())).value<QImage>();
        EXPECT_EQ(image.size(), QSize(3, 2));
        EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255));
        EXPECT_DOUBLE_EQ(f.toImageFormat().width(), 6);
        sawPicture = true;
    }
    EXPECT_TRUE(sawPicture);
}

// Reading what the writer wrote gives the same document, and writing that again the same text.
TEST(RtfWriter, RoundTrips)
{
    const QByteArray cases[] = {
        R"({\rtf1\ansi plain text\par second paragraph})",
        R"({\rtf1\ansi{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Courier New;}}{\colortbl;\red1\green2\blue3;\red200\green100\blue0;}
\f0\fs20 small \fs48\b big\b0\i it\i0\ul under\ulnone\strike gone\strike0\super up\nosupersub\cf1 col\cb2 back \f1 x\'e0})",
        R"({\rtf1\ansi\pard\qr\li100\ri200\fi-50\sb10\sa20\sl360\slmult1\tx720\tqr\tx2880 a\tab b\par\pard\qj\sl-300 c})",
        R"({\rtf1\ansi {\field{\*\fldinst HYPERLINK "say \\"hi\\" \\\\ there"}{\fldrslt {\b link}}} and {\field{\*\fldinst MERGEFIELD "[SCORE]"}{\fldrslt 42}}})",
        R"({\rtf1\ansi {\*\bkmkstart Top}{\*\bkmkend Top}Start{\v secret}\line line \u20320\u22909?})",
        R"({\rtf1\ansi x\par\trowd\cellx1000\cellx2500\cellx4000 \intbl 1\cell 2\par two\cell 3\cell\row\pard y})",
    };
    for (const QByteArray& rtf : cases) {
        QTextDocument first;
        ReadRtf(rtf, first);
        const QByteArray written = WriteRtf(first);
        QTextDocument second;
        ReadRtf(written, second);
        EXPECT_EQ(Describe(second), Describe(first)) << rtf.constData() << "\n" << written.constData();
        EXPECT_EQ(WriteRtf(second), written) << rtf.constData();
    }

    QTextDocument picture;
    ReadRtf("{\\rtf1 a{\\pict\\pngblip\\picwgoal45\\pichgoal30 " + PngHex() + "}b}", picture);
    QTextDocument again;
    ReadRtf(WriteRtf(picture), again);
    EXPECT_EQ(Describe(again), Describe(picture));
    EXPECT_TRUE(Describe(again).contains(QStringLiteral("<img 3x2")));
}

TEST(RtfWriter, WritesAPartOfTheDocument)
{
    QTextDocument doc;
    ReadRtf(R"({\rtf1\ansi one\par {\b two} three\par four})", doc);
    const int from = doc.toPlainText().indexOf(QStringLiteral("three"));
    QTextDocument part;
    ReadRtf(WriteRtf(doc, from, doc.characterCount() - 1), part);
    EXPECT_EQ(part.toPlainText(), QStringLiteral("three\nfour"));
}

// A table is made with the rows the reader sees coming; where it cannot see them all (binary
// data ends its look), the table grows as the rows arrive.
TEST(RtfReader, TablesHaveTheRowsTheyRead)
{
    QByteArray grows = "{\\rtf1\\trowd\\cellx1000\\cellx2000 \\intbl a\\cell\\row{\\*\\x\\bin2 xy}";
    for (int i = 0; i < 40; ++i)
        grows += "\\intbl r" + QByteArray::number(i) + "\\cell s\\cell\\row";
    grows += "}";
    const struct {
        QByteArray Rtf;
        QList<int> Rows;
        QString LastCell;
    } cases[] = {
        { "{\\rtf1\\trowd\\cellx1000 \\intbl a\\cell\\row\\intbl b\\cell\\row\\pard after\\par"
          "\\trowd\\cellx1000 \\intbl c\\cell\\row}",
            { 2, 1 }, QStringLiteral("c") },
        { grows, { 41 }, QStringLiteral("s") },
        { "{\\rtf1\\trowd\\cellx1000 \\intbl a\\cell\\row\\row\\row}", { 1 }, QStringLiteral("a") },
    };
    for (const auto& c : cases) {
        QTextDocument doc;
        ReadRtf(c.Rtf, doc);
        QList<int> rows;
        QTextTable* last = nullptr;
        for (QTextFrame* f : doc.rootFrame()->childFrames())
            if (auto* table = qobject_cast<QTextTable*>(f)) {
                rows << table->rows();
                last = table;
            }
        EXPECT_EQ(rows, c.Rows) << c.Rtf.left(80).constData();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->cellAt(last->rows() - 1, last->columns() - 1).firstCursorPosition().block().text(), c.LastCell)
            << c.Rtf.left(80).constData();
    }
}

// Bad input ends with the text read so far, quickly and within memory of the input's order.
TEST(RtfReader, HostileInputs)
{
    QByteArray deep = "{\\rtf1 start";
    deep += QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + " end}";
    QByteArray hugeBin = "{\\rtf1 a{\\pict\\pngblip\\bin2147483647 ";
    hugeBin += QByteArray(64, 'x') + "}b}";
    QByteArray lyingPicture = "{\\rtf1 p{\\pict\\pngblip\\picw100000\\pich100000\\picwgoal99999999\\pichgoal99999999 ";
    // A PNG header that claims 30000 x 30000 pixels with no picture data behind it.
    lyingPicture += QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200007530000075300806000000").toHex() + "}q}";
    QByteArray bigTable = "{\\rtf1 ";
    for (int i = 0; i < 2000; ++i)
        bigTable += "\\cellx" + QByteArray::number(i) + " \\intbl x\\cell";
    bigTable += "}";
    QByteArray longWord = "{\\rtf1 \\" + QByteArray(100000, 'a') + "99999999999999999999 z}";
    struct Case {
        QByteArray Rtf;
        QString Starts;
    };
    const Case cases[] = {
        { "{\\rtf1 unbalanced}}}} more", QStringLiteral("unbalanced") },
        { "{\\rtf1 open{{{ text", QStringLiteral("open text") },
        { deep, QStringLiteral("startdeep end") },
        { hugeBin, QStringLiteral("a") },
        { lyingPicture, QStringLiteral("p") },
        { "{\\rtf1 truncated {\\fonttbl{\\f0 Ari", QStringLiteral("truncated ") },
        { "{\\rtf1 cut\\'", QStringLiteral("cut") },
        { "{\\rtf1 hex{\\pict\\pngblip 89504e47", QStringLiteral("hex") },
        { bigTable, QString() },
        { longWord, QString() },
        { "{\\rtf1 \\u99999999999 \\uc999999 \\fs-99999 \\li99999999999 ok}", QString() },
    };
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        QTextDocument doc;
        ReadRtf(c.Rtf, doc);
        EXPECT_LT(clock.elapsed(), 5000) << c.Rtf.left(60).constData();
        EXPECT_TRUE(doc.toPlainText().startsWith(c.Starts)) << c.Rtf.left(60).constData() << " gave "
                                                           << doc.toPlainText().left(60).toStdString();
        // What was read can be written and read again.
        QTextDocument again;
        ReadRtf(WriteRtf(doc), again);
    }
}
