/*
 * Feeds RTF text to ReadRtf, which fills a fresh QTextDocument, and checks the blocks, character
 * formats, tables, frames and pictures found there. WriteRtf is tested through the reader: what it
 * writes is read into a second document and compared with the first. The helpers turn documents
 * into plain values that can be compared: text, words, cell contents, or a full description with
 * formats and pixels. The tests share no documents, so their order does not matter. RTF lengths
 * are in twips, 1440 to the inch, and the expected values are pixels at 96 to the inch, so a
 * length is divided by 15.
 */
#include "objects/VelRtf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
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
    // Properties come out of a QMap sorted by key, so two equal formats give the same string
    // whatever order their properties were set in. Kinds that QVariant::toString would turn into
    // an empty string, such as brushes and width lists, get a branch of their own; without it a
    // change in them would go unnoticed.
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
                // The widths are read through the table format because the stored value is a list
                // of QTextLength, which has no text form. The raw number is written without the
                // kind of length.
                for (const QTextLength& l : F.toTableFormat().columnWidthConstraints())
                    value += QString::number(l.rawValue()) + u' ';
            } else
                value = it.value().toString();
            parts << QString::number(it.key(), 16) + u'=' + value;
        }
        return parts.join(u',');
    };
    // Walking from begin() with next() also passes through the blocks inside tables and frames, in
    // document order, so nested content needs no recursion here.
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        // currentTable is the innermost table around the cursor. The cell's place and the table's
        // size are written before each block of the cell, so a paragraph that moves to another
        // cell changes the description even when its text stays the same.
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
                // The pixels live in the document's resources under the name held by the image
                // format. That name is also one of the properties written by props, so two
                // documents match only if their pictures carry the same names.
                const QImage image = Doc.resource(QTextDocument::ImageResource, QUrl(f.charFormat().toImageFormat().name()))
                                         .value<QImage>();
                // One common pixel format makes the hash depend on the picture and not on how it
                // was decoded. At four bytes a pixel the lines have no padding, so no undefined
                // bytes enter the hash.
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
    // Expected strings can thus tell a paragraph end, which becomes a newline, from a line break,
    // which stays U+2028. A frame or table edge also gives a newline, so a text box between A and
    // B reads as "A\nBox\nB".
    ReadRtf(Rtf, doc);
    // The raw text keeps line separators and non-breaking spaces; frames stand on lines of their own.
    return doc.toRawText()
        .replace(QChar::ParagraphSeparator, u'\n')
        .replace(QChar(0xFDD0), u'\n')
        .replace(QChar(0xFDD1), u'\n');
}

// A 3 x 2 PNG as hexadecimal digits.
QByteArray PngHex()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(200, 10, 10));
    // One pixel of another colour, off the first row and column, shows that pixels keep their
    // places; with a plain fill a shifted or flipped picture would look the same.
    image.setPixel(1, 1, qRgb(0, 0, 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Picture data in a \pict group is written as hexadecimal digits unless \bin announces raw
    // bytes, so the result can be pasted straight into such a group.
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
        { R"({\rtf1\ansi\uc2 \u-3913\'81\'82y})", u"\u2022y" },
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
    // The quotes in the link pass through two layers of escapes. RTF turns each doubled backslash
    // into one, and the field instruction then reads backslash and quote as a plain quote, which
    // gives Goto "Page".
    ReadRtf(R"({\rtf1\ansi{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset238 Tahoma;}}{\colortbl;\red255\green0\blue0;}
\pard\qc\li300\sb120 \f1\fs28\b\i bold{\ul\cf1 red}\plain\sub s\nosupersub{\v hid}end\par
{\field{\*\fldinst HYPERLINK "Goto \\"Page\\""}{\fldrslt link}}{\*\bkmkstart Intro}{\*\bkmkend Intro}here})",
        doc);
    const QTextBlock first = doc.begin();
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // 300 twips / 15 = 20 pixels, and the 120 twips above the paragraph give 8. Font sizes are in
    // half points, so \fs28 is 14 points.
    EXPECT_DOUBLE_EQ(first.blockFormat().leftMargin(), 20);
    EXPECT_DOUBLE_EQ(first.blockFormat().topMargin(), 8);
    QList<QTextFragment> frags;
    for (auto it = first.begin(); !it.atEnd(); ++it)
        frags << it.fragment();
    // The checks below index the list directly, so the test must stop here when fragments are
    // missing. Each change of format starts a new fragment: bold, red, the subscript, the hidden
    // text, and the end.
    ASSERT_GE(frags.size(), 5);
    EXPECT_EQ(frags[0].text(), QStringLiteral("bold"));
    EXPECT_EQ(frags[0].charFormat().fontFamilies().toStringList(), QStringList { QStringLiteral("Tahoma") });
    // The charset is kept beside the family as a property of its own, since the family name alone
    // does not tell which code page the font was written with.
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

    // The second paragraph is searched by content and not by index. Its bookmark starts and ends
    // at the same spot and so covers no text; its name is carried by the first character after it,
    // which splits "here" into "h" and "ere".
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
    // The cast gives null for a frame that is no table, and the last child frame decides the
    // result. That holds here because the table is the one frame this input makes.
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        table = qobject_cast<QTextTable*>(f);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    QTextCursor cell = table->cellAt(1, 1).firstCursorPosition();
    EXPECT_EQ(cell.block().text(), QStringLiteral("d"));
    // \cellx gives the right edge of a cell, not its width. The second column runs from 1500 to
    // 3000 twips, so it is 1500 / 15 = 100 pixels wide.
    EXPECT_DOUBLE_EQ(table->format().columnWidthConstraints().value(1).rawValue(), 100);
    EXPECT_EQ(doc.begin().text(), QStringLiteral("before"));
    EXPECT_TRUE(doc.lastBlock().text().startsWith(QStringLiteral("after")));

    bool sawPicture = false;
    for (auto it = doc.lastBlock().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (!f.isImageFormat())
            continue;
        // The stored image keeps its own 3 x 2 pixels, while the size at which it is shown comes
        // from the goal size in the format: 90 twips / 15 = 6 pixels wide.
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
    // Each text gathers related features: character formats, paragraph layout, fields with nested
    // quotes, bookmarks with hidden text, and a table with two paragraphs in a cell. Line spacing
    // appears in both its forms: \sl360 with \slmult1 is a proportion, 360 / 240 = 1.5 lines,
    // while the negative \sl-300 is an exact height.
    const QByteArray cases[] = {
        R"({\rtf1\ansi plain text\par second paragraph})",
        R"({\rtf1\ansi{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Courier New;}}{\colortbl;\red1\green2\blue3;\red200\green100\blue0;}
\f0\fs20 small \fs48\b big\b0\i it\i0\ul under\ulnone\strike gone\strike0\super up\nosupersub\cf1 col\cb2 back \f1 x\'e0})",
        R"({\rtf1\ansi\pard\qr\li100\ri200\fi-50\sb10\sa20\sl360\slmult1\tx720\tqr\tx2880 a\tab b\par\pard\qj\sl-300 c})",
        R"({\rtf1\ansi {\field{\*\fldinst HYPERLINK "say \\"hi\\" \\\\ there"}{\fldrslt {\b link}}} and {\field{\*\fldinst MERGEFIELD "[SCORE]"}{\fldrslt 42}}})",
        R"({\rtf1\ansi {\*\bkmkstart Top}{\*\bkmkend Top}Start{\v secret}\line line \u20320\u22909?})",
        R"({\rtf1\ansi x\par\trowd\cellx1000\cellx2500\cellx4000 \intbl 1\cell 2\par two\cell 3\cell\row\pard y})",
    };
    // Two comparisons are made because each catches what the other misses. The descriptions show
    // whether the document survived; the second writing shows whether the output is stable, so
    // that repeated loading and saving does not make it drift.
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
    // Equal descriptions alone would also come from two documents that had both lost the picture,
    // so the image entry must be seen as well.
    EXPECT_TRUE(Describe(again).contains(QStringLiteral("<img 3x2")));
}

TEST(RtfWriter, WritesAPartOfTheDocument)
{
    QTextDocument doc;
    ReadRtf(R"({\rtf1\ansi one\par {\b two} three\par four})", doc);
    // An index into the plain text serves as a document position here because each paragraph end
    // counts as one character in both. "three" starts at 8, inside the second paragraph, after its
    // bold word. characterCount includes the final paragraph separator, so one less, 18, is the
    // end of the text.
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
    // These rows bring no \trowd of their own: the last row definition stays in force until a new
    // one comes. With the first row that makes 1 + 40 = 41 rows in a single table.
    for (int i = 0; i < 40; ++i)
        grows += "\\intbl r" + QByteArray::number(i) + "\\cell s\\cell\\row";
    grows += "}";
    // In the first text the paragraph after \pard ends the table, so the later row starts a second
    // one, giving 2 rows and 1. In the last text the repeated \row words have no cells before them
    // and must add no empty rows.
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
        // The last cell must hold the text read last. If the table were made with too many rows
        // this cell would be empty, even when all the text had arrived.
        EXPECT_EQ(last->cellAt(last->rows() - 1, last->columns() - 1).firstCursorPosition().block().text(), c.LastCell)
            << c.Rtf.left(80).constData();
    }
}

// Bad input ends with the text read so far, quickly and within memory of the input's order.
TEST(RtfReader, HostileInputs)
{
    // One group opens inside another 100000 times. A reader that called itself for each brace
    // would need as many stack frames.
    QByteArray deep = "{\\rtf1 start";
    deep += QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + " end}";
    // The count after \bin is the largest signed 32-bit number, but only 64 bytes and the closing
    // text follow. The count must be held against what is left of the input before it is used for
    // skipping or allocating.
    QByteArray hugeBin = "{\\rtf1 a{\\pict\\pngblip\\bin2147483647 ";
    hugeBin += QByteArray(64, 'x') + "}b}";
    // Both the control words and the picture header promise far more than the data holds. Unpacked
    // at four bytes a pixel, 30000 x 30000 would need 3.6 GB.
    QByteArray lyingPicture = "{\\rtf1 p{\\pict\\pngblip\\picw100000\\pich100000\\picwgoal99999999\\pichgoal99999999 ";
    // A PNG header that claims 30000 x 30000 pixels with no picture data behind it.
    lyingPicture += QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200007530000075300806000000").toHex() + "}q}";
    // Each turn adds a cell edge as well as a cell, and no \row ever comes, so both lists are
    // still growing when the input ends.
    QByteArray bigTable = "{\\rtf1 ";
    for (int i = 0; i < 2000; ++i)
        bigTable += "\\cellx" + QByteArray::number(i) + " \\intbl x\\cell";
    bigTable += "}";
    // The number has twenty digits and does not fit in 64 bits, so parsing it has to cope with
    // overflow as well as with the length of the word.
    QByteArray longWord = "{\\rtf1 \\" + QByteArray(100000, 'a') + "99999999999999999999 z}";
    // Tables in tables deeper than kept, shapes in shapes, styles based on each other, notes
    // in notes, and many of each.
    QByteArray deepTables = "{\\rtf1 ";
    // The nesting level runs from 1 to 40 and then falls back to 1, so tables are opened and
    // closed many times over. The merge words come in contradictory pairs, each cell both starting
    // and continuing a merge.
    for (int i = 0; i < 3000; ++i)
        deepTables += "\\pard\\intbl\\itap" + QByteArray::number(i % 40 + 1) + " c\\nestcell\\clvmgf\\clvmrg\\clmgf\\clmrg\\cellx1";
    deepTables += "\\row}";
    QByteArray shapes = "{\\rtf1 ";
    // Each turn opens three groups and closes one, so the shapes stand inside each other and 4000
    // groups are still open at the end of the loop.
    for (int i = 0; i < 2000; ++i)
        shapes += "{\\shp{\\*\\shpinst\\shpwr2{\\shptxt \\intbl s\\cell\\row\\par}";
    shapes += "}";
    QByteArray styles = "{\\rtf1{\\stylesheet";
    // Style i is based on i + 1 and the last one on style 0, so the chain is a ring with no root.
    // Following it needs a limit or a mark for visited styles. The 20000 uses below would also
    // cost about 100 million steps if each walked the whole ring.
    for (int i = 0; i < 5000; ++i)
        styles += "{\\s" + QByteArray::number(i) + "\\sbasedon" + QByteArray::number((i + 1) % 5000) + "\\b\\fs" + QByteArray::number(i) + " s;}";
    styles += "}";
    for (int i = 0; i < 20000; ++i)
        styles += "\\s" + QByteArray::number(i % 5000) + " t";
    styles += "}";
    QByteArray notes = "{\\rtf1 ";
    // Each note holds another note and a mark of its own. The expected text starts with "1",
    // because the first mark in the body shows the number of the first note.
    for (int i = 0; i < 5000; ++i)
        notes += "\\chftn{\\footnote{\\footnote inner}\\chftn n\\par}";
    notes += "}";
    struct Case {
        QByteArray Rtf;
        QString Starts;
    };
    // Closing braces beyond the first group, groups that never close, and input cut within a word,
    // a byte or a picture must all keep the text before them. Rows with no expected start are
    // checked for time and for the second pass alone.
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
        { deepTables, QString() },
        { shapes, QString() },
        { styles, QStringLiteral("t") },
        { notes, QStringLiteral("1") },
        { "{\\rtf1 a\\nestrow\\nestcell\\row{\\*\\nesttableprops\\trowd\\cellx1\\nestrow}{\\*\\pn{\\pntxtb "
          + QByteArray(1000, 'x') + "}}{\\listtext\\pard\\intbl}b\\shptxt\\result\\sv\\footnote}",
            QStringLiteral("a") },
    };
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        QTextDocument doc;
        ReadRtf(c.Rtf, doc);
        // The limit is in milliseconds and covers reading only, as the clock is read before the
        // document is written again.
        EXPECT_LT(clock.elapsed(), 5000) << c.Rtf.left(60).constData();
        EXPECT_TRUE(doc.toPlainText().startsWith(c.Starts)) << c.Rtf.left(60).constData() << " gave "
                                                           << doc.toPlainText().left(60).toStdString();
        // What was read can be written and read again.
        QTextDocument again;
        // The result is not compared with anything. The step is there to show that writing and
        // reading end normally even for the odd documents these inputs leave behind.
        ReadRtf(WriteRtf(doc), again);
    }
}

// What word processors write: the parts readers without the writer's objects show.
TEST(RtfReader, ReadsWhatWordProcessorsWrite)
{
    struct Case {
        const char* Rtf;
        const char16_t* Text;
    };
    // Footnotes and endnotes are counted apart: \ftnalt makes an endnote, numbered here in small
    // roman numerals, so the marks run i, 1, ii, and at the end the footnote comes before both
    // endnotes. The same letter has a different byte in each code page: \'9a under \mac and \'94
    // under \pc are both ö. Paragraphs of one list count on although each writes \pnstart1, which
    // gives 1 and then 2, while \pnucrm with \pnstart4 gives IV between the brackets its group
    // defines.
    const Case cases[] = {
        // Embedded objects show their result; drawings and shapes their text, once.
        { R"({\rtf1 Before {\object\objemb{\*\objclass Equation.3}{\*\objdata 0105}{\result {\b visible result}}} after.})",
            u"Before visible result after." },
        { R"({\rtf1 Body {\shp{\*\shpinst\shpleft0{\sp{\sn shapeType}{\sv 202}}{\shptxt \pard Text in box\par}}} end.})",
            u"Body \nText in box\n end." },
        { R"({\rtf1 A{\shp{\*\shpinst{\shptxt Box}}{\shprslt{\*\do\dobxcolumn{\dptxbxtext Box}}}}B})", u"A\nBox\nB" },
        { R"({\rtf1 A{\shp{\shprslt{\*\do\dobxcolumn{\dptxbxtext Fallback}}}}B})", u"A\nFallback\nB" },
        { R"({\rtf1 A{\*\do\dobxcolumn\dptxbx{\dptxbxtext\pard Drawn\par}\dpx0}B})", u"ADrawn\nB" },
        // Notes: the mark shows its number, the notes follow the text.
        { R"({\rtf1 Ouch{\super\chftn}{\footnote\pard{\super\chftn} It hurts.}.\par})", u"Ouch1.\n1 It hurts." },
        { R"({\rtf1\aftnnrlc A{\super\chftn{\*\footnote\ftnalt \chftn\pard End one.}} B{\super\chftn{\*\footnote \chftn\pard Foot.}})"
          R"( C{\super\chftn}{\footnote\ftnalt\pard{\super\chftn} End two.}\par})",
            u"Ai B1 Cii\n1Foot.\niEnd one.\nii End two." },
        // Symbol fonts draw their own characters, by byte and by private-use code.
        { R"({\rtf1{\fonttbl{\f0 Arial;}{\f1\fcharset2 Symbol;}{\f2\fcharset2 Wingdings;}{\f3 OpenSymbol;}})"
          R"(\f1\'b7 a\f0  \f2\'a7\'d8\f1\u-3913?\f3\u61623?\f0\u-3913?\u61589?\u61568?})",
            u"\u2022 \u03b1 \u25aa\u27a2\u2022\u2022\u2022\u2022\u20ac" },
        // Breaks, code pages and macro buttons.
        { R"({\rtf1 End of page one.\page Start of page two.\column Column.})",
            u"End of page one.\nStart of page two.\nColumn." },
        { R"({\rtf1\mac Gr\'9a\'a7e caf\'8e})", u"Gr\u00f6\u00dfe caf\u00e9" },
        { R"({\rtf1\pc Gr\'94\'e1e caf\'82})", u"Gr\u00f6\u00dfe caf\u00e9" },
        { R"({\rtf1\pca Gr\'94\'e1e caf\'82 \'d4})", u"Gr\u00f6\u00dfe caf\u00e9 \u00c8" },
        { R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset0\cpg1251 Arial;}}\f0 \'cf\'f0\'e8\'e2\'e5\'f2})",
            u"\u041f\u0440\u0438\u0432\u0435\u0442" },
        { R"({\rtf1 Name: {\field{\*\fldinst MACROBUTTON NoMacro [Type your name]}{\fldrslt}}.})",
            u"Name: [Type your name]." },
        { R"({\rtf1 {\field{\*\fldinst MACROBUTTON NoMacro [Shown]}{\fldrslt result}}})", u"result" },
        // Numbering that only the list's definition holds is made; written numbers stay.
        { R"({\rtf1{\listtext\pard\fi-431\li720  	}\pard\plain{\fi-431\li720{\*\pn\pnql\pnstart1\pnlvlbody\pndec{\pntxtb }{\pntxta .}}\ls1\ilvl0 Number one\par})"
          R"({\listtext\pard\fi-431\li720  	}\pard\plain{\fi-431\li720{\*\pn\pnstart1\pnlvlbody\pndec{\pntxta .}}\ls1\ilvl0 Number two\par})"
          R"({\listtext\pard\bullet	}\pard{\*\pn\pnlvlblt{\pntxtb\bullet}}\ls2 Bullet\par)"
          R"({\*\pn\pnlvlbody\pnucrm\pnstart4{\pntxtb (}{\pntxta )}}\ls3 Roman\par)"
          R"({\pntext\f0 9.\tab}{\*\pn\pnlvlbody\pndec}\ls4 Written\par})",
            u"1.\tNumber one\n2.\tNumber two\n\u2022\tBullet\n(IV)\tRoman\n9.\tWritten\n" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Plain(c.Rtf).toStdU16String(), std::u16string(c.Text)) << c.Rtf;
}

namespace {

// Gives the tables in document order, each before the tables in its cells. Children are put at the
// front of the waiting list, so a frame's whole content is visited before its next sibling; the
// nested test relies on this to find the outer table at index 0.
QList<QTextTable*> Tables(const QTextDocument& Doc)
{
    QList<QTextTable*> tables;
    QList<QTextFrame*> frames { Doc.rootFrame() };
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeFirst();
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables << table;
        frames = frame->childFrames() + frames;
    }
    return tables;
}

// Selects from the first to the last position in the cell, so a cell with several paragraphs gives
// all of them. A selection marks paragraph ends with U+2029, which becomes a newline here.
QString CellText(QTextTable* Table, int Row, int Column)
{
    QTextCursor c = Table->cellAt(Row, Column).firstCursorPosition();
    c.setPosition(Table->cellAt(Row, Column).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

} // namespace

TEST(RtfReader, KeepsTablesAsWritten)
{
    // A list number's own paragraph inside a cell does not end the table.
    QTextDocument list;
    // The \pard in the \listtext group resets the paragraph only until that group closes; the
    // \intbl set before it then holds again, and the item text belongs to the same cell as its
    // number.
    ReadRtf(R"({\rtf1\trowd\cellx3000\cellx6000\pard\intbl A\cell \pard\intbl{\listtext\pard\plain 1.\tab}Item in cell\cell\row\pard After.\par})",
        list);
    ASSERT_EQ(Tables(list).size(), 1);
    EXPECT_EQ(Tables(list)[0]->columns(), 2);
    EXPECT_EQ(CellText(Tables(list)[0], 0, 1), QStringLiteral("1.\tItem in cell"));
    EXPECT_TRUE(list.toPlainText().endsWith(QStringLiteral("After.\n")));

    // A table in a cell, as Word writes it: its row's definition comes after its cells, and
    // the text for readers without nested tables is left out.
    QTextDocument nested;
    // \itap gives the nesting level: 1 for the outer table, 2 for the one in its second cell.
    // Inner cells end with \nestcell and inner rows with \nestrow, so \cell and \row keep their
    // meaning for the outer level. The \par in \nonesttables must not leave empty paragraphs
    // behind.
    ReadRtf(R"({\rtf1\trowd\cellx2000\cellx6000\pard\intbl\itap1 Outer\cell)"
            R"(\pard\intbl\itap2 InnerA\nestcell InnerB\nestcell)"
            R"(\pard\intbl\itap2{\*\nesttableprops\trowd\cellx3000\cellx5000\nestrow}{\nonesttables\par})"
            R"(\pard\intbl\itap2 InnerC\nestcell InnerD\nestcell)"
            R"(\pard\intbl\itap2{\*\nesttableprops\trowd\cellx3000\cellx5000\nestrow}{\nonesttables\par})"
            R"(\pard\intbl\itap1 \cell\pard\intbl{\trowd\cellx2000\cellx6000\row}\pard After})",
        nested);
    const QList<QTextTable*> tables = Tables(nested);
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables[0]->rows(), 1);
    EXPECT_EQ(tables[0]->columns(), 2);
    EXPECT_EQ(CellText(tables[0], 0, 0), QStringLiteral("Outer"));
    QTextTable* inner = tables[1];
    // A table nested in a cell has the outer table itself as its parent frame; which cell holds it
    // is found by looking up its first position, as the next line does.
    EXPECT_EQ(inner->parentFrame(), tables[0]);
    EXPECT_EQ(tables[0]->cellAt(inner->firstPosition()).column(), 1);
    EXPECT_EQ(inner->rows(), 2);
    EXPECT_EQ(inner->columns(), 2);
    EXPECT_EQ(CellText(inner, 0, 1), QStringLiteral("InnerB"));
    EXPECT_EQ(CellText(inner, 1, 0), QStringLiteral("InnerC"));
    // The second inner column runs from 3000 to 5000 twips. 2000 / 15 is not a whole number, so
    // the expected value is divided as a double; an integer division would give 133 and fail.
    EXPECT_DOUBLE_EQ(inner->format().columnWidthConstraints().value(1).rawValue(), 2000 / 15.0);
    EXPECT_EQ(nested.lastBlock().text(), QStringLiteral("After"));
}

TEST(RtfReader, DrawsBordersAndMergesCells)
{
    QTextDocument doc;
    // \clmgf and \clvmgf start a merge across or down, and \clmrg and \clvmrg continue it. Merged
    // cells still have their own \cell in the text, which is why "Wide" is followed by two of
    // them; the empty ones must not push the later texts into wrong columns.
    ReadRtf(R"({\rtf1{\colortbl;\red255\green0\blue0;})"
            R"(\trowd\trbrdrt\brdrs\brdrw30\trbrdrb\brdrs\trbrdrl\brdrs\trbrdrr\brdrs)"
            R"(\clbrdrt\brdrs\brdrw45\brdrcf1\clbrdrl\brdrdb\clmgf\cellx1000\clmrg\cellx2000\clvmgf\cellx3000)"
            R"(\pard\intbl Wide\cell\cell Tall\cell\row)"
            R"(\trowd\trbrdrt\brdrs\brdrw30\trbrdrb\brdrs\trbrdrl\brdrs\trbrdrr\brdrs\cellx1000\clbrdrr\brdrnone\cellx2000\clvmrg\cellx3000)"
            R"(\pard\intbl a\cell b\cell\cell\row\pard x})",
        doc);
    ASSERT_EQ(Tables(doc).size(), 1);
    QTextTable* t = Tables(doc)[0];
    ASSERT_EQ(t->rows(), 2);
    EXPECT_EQ(t->cellAt(0, 0).columnSpan(), 2);
    EXPECT_EQ(t->cellAt(0, 2).rowSpan(), 2);
    EXPECT_EQ(CellText(t, 0, 0), QStringLiteral("Wide"));
    EXPECT_EQ(CellText(t, 1, 1), QStringLiteral("b"));

    const QTextTableCellFormat first = t->cellAt(0, 0).format().toTableCellFormat();
    // The cell's own border wins over the row's: 45 / 15 = 3 pixels and red, where \trbrdrt alone
    // would give 30 / 15 = 2.
    EXPECT_DOUBLE_EQ(first.topBorder(), 3);
    EXPECT_EQ(first.topBorderBrush().color(), QColor(255, 0, 0));
    EXPECT_EQ(first.leftBorderStyle(), QTextFrameFormat::BorderStyle_Double);
    // Where the cell says nothing, the row's borders hold; a hairline is a pixel.
    EXPECT_DOUBLE_EQ(first.bottomBorder(), 1);
    // The right border is turned off by \brdrnone on the cell itself, although the row names one;
    // the bottom border comes from the row's \trbrdrb.
    const QTextTableCellFormat second = t->cellAt(1, 1).format().toTableCellFormat();
    EXPECT_DOUBLE_EQ(second.rightBorder(), 0);
    EXPECT_DOUBLE_EQ(second.topBorder(), 0); // no border between the rows was defined
    EXPECT_DOUBLE_EQ(second.bottomBorder(), 1);
}

TEST(RtfReader, AppliesTheStyleSheet)
{
    QTextDocument doc;
    // The entry without a number is style 0, on which heading 1 is based, and heading 2 is based
    // on heading 1 in turn. \s1 in the text must bring the formats of the whole chain. The table
    // style with \fs99 is there to show that its size does not reach the text.
    ReadRtf(R"({\rtf1\deff0{\fonttbl{\f0 Arial;}{\f1 Courier New;}})"
            R"({\stylesheet{\fs20 Normal;}{\s1\sbasedon0\qc\sb240\b\fs32 heading 1;}{\s2\sbasedon1\i heading 2;})"
            R"({\*\cs10\additive\f1\cf0 Code;}{\*\ts11\tsrowd\fs99 Table Normal;}})"
            R"(\pard\plain\s1 Title\par\pard\plain\s2\fs24 Sub\par\pard\plain Body {\cs10 code} text\par})",
        doc);
    const QTextBlock title = doc.begin();
    EXPECT_EQ(title.text(), QStringLiteral("Title"));
    EXPECT_EQ(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(title.blockFormat().topMargin(), 16);
    const QTextCharFormat titleChars = title.begin().fragment().charFormat();
    EXPECT_EQ(titleChars.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(titleChars.fontPointSize(), 16);

    // Based on the heading; what the text writes after the style wins.
    const QTextBlock sub = title.next();
    const QTextCharFormat subChars = sub.begin().fragment().charFormat();
    EXPECT_TRUE(subChars.fontItalic());
    EXPECT_EQ(subChars.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(subChars.fontPointSize(), 12);
    EXPECT_EQ(sub.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // A paragraph without a style is left as written; a character style gives its font.
    const QTextBlock body = sub.next();
    // \pard\plain without \s leaves the alignment unset, which differs from setting it to left:
    // the property must be missing, not merely have the default value.
    EXPECT_FALSE(body.blockFormat().hasProperty(QTextFormat::BlockAlignment));
    QStringList fonts;
    for (auto it = body.begin(); !it.atEnd(); ++it)
        fonts << it.fragment().text() + u'=' + it.fragment().charFormat().fontFamilies().toStringList().join(u'/');
    // The character style changes the font inside its group only. The text before and after it
    // falls back to font 0, the document default named by \deff0.
    EXPECT_EQ(fonts, (QStringList { QStringLiteral("Body =Arial"), QStringLiteral("code=Courier New"),
                         QStringLiteral(" text=Arial") }));
}

// The tab after a list number reaches the hanging indent; tab stops are measured from the
// text's left edge whatever the paragraph's indents.
TEST(RtfReader, TabsStopWhereTheyAreWritten)
{
    // In the first two rows the line starts at (720 - 360) / 15 = 24 pixels, and the tab stops at
    // the hanging indent, 720 / 15 = 48, even when a written stop lies further on. In the last two
    // the stop is at 1440 / 15 = 96 pixels; measured from the indent of the third row it would
    // wrongly be 48 + 96 = 144.
    const struct {
        const char* Rtf;
        double TextX; // where the text after the tab starts, pixels from the left edge
    } cases[] = {
        { R"({\rtf1\pard\fi-360\li720 1.\tab Item\par})", 48 },
        { R"({\rtf1\pard\fi-360\li720\tx1440 1.\tab Item\par})", 48 },
        { R"({\rtf1\pard\li720\tx1440 a\tab Item\par})", 96 },
        { R"({\rtf1\pard\fi360\tx1440 a\tab Item\par})", 96 },
    };
    for (const auto& c : cases) {
        QTextDocument doc;
        // With no document margin, the expected positions count from the text's left edge without
        // an offset to add. It is set before the layout is made.
        doc.setDocumentMargin(0);
        ReadRtf(c.Rtf, doc);
        doc.setTextWidth(600);
        doc.size(); // lays the document out
        const QTextBlock block = doc.begin();
        const int at = block.text().indexOf(u'I');
        ASSERT_GE(at, 0) << c.Rtf;
        const QTextLine line = block.layout()->lineForTextPosition(at);
        EXPECT_NEAR(line.cursorToX(at), c.TextX, 0.5) << c.Rtf;
    }
}

// A shape's picture and text stand at its anchor; wrapped around, the shape floats.
TEST(RtfReader, ShowsShapesWhereTheyStand)
{
    const QByteArray picture = "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip\\picw3\\pich2 " + PngHex() + "}}}";
    const QByteArray fill = "{\\sp{\\sn fillBlip}{\\sv {\\pict\\pngblip\\picw3\\pich2 " + PngHex() + "}}}";
    // A shape without a wrapping mode stays in the flow. With \shpwr2 it floats, and the side
    // depends on more than its place: from 7000 to 9000 twips it floats right when text may run on
    // both sides, \shpwrk0, but left when text runs on its right only, \shpwrk2. The first row has
    // both a picture and a fill picture and expects one, so the fill must not be shown as content.
    const struct {
        QByteArray Rtf;
        QTextFrameFormat::Position Position;
        int Pictures;
    } cases[] = {
        { "{\\rtf1 A{\\shp{\\*\\shpinst\\shpleft0\\shpright1500" + picture + fill + "{\\shptxt Caption}}}B}",
            QTextFrameFormat::InFlow, 1 },
        { "{\\rtf1 A{\\shp{\\*\\shpinst\\shpleft7000\\shpright9000\\shpwr2\\shpwrk0" + picture + "}}B}",
            QTextFrameFormat::FloatRight, 1 },
        { "{\\rtf1 A{\\shp{\\*\\shpinst\\shpleft7000\\shpright9000\\shpwr2\\shpwrk2{\\shptxt Left}}}B}",
            QTextFrameFormat::FloatLeft, 0 },
        // The fallback Word writes beside the shape is not shown a second time.
        { "{\\rtf1 A{\\shp{\\*\\shpinst" + picture + "}{\\shprslt{\\pict\\pngblip " + PngHex() + "}}}B}",
            QTextFrameFormat::InFlow, 1 },
    };
    for (const auto& c : cases) {
        QTextDocument doc;
        ReadRtf(c.Rtf, doc);
        const QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
        ASSERT_EQ(frames.size(), 1) << c.Rtf.left(90).constData();
        EXPECT_EQ(frames[0]->frameFormat().position(), c.Position) << c.Rtf.left(90).constData();
        int pictures = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat()) {
                    // A picture counts only if it stands inside the shape's frame. Left in the
                    // surrounding paragraph it would still be in the document, but would not move
                    // or float with the shape.
                    EXPECT_GE(it.fragment().position(), frames[0]->firstPosition());
                    EXPECT_LE(it.fragment().position(), frames[0]->lastPosition());
                    ++pictures;
                }
        EXPECT_EQ(pictures, c.Pictures) << c.Rtf.left(90).constData();
        // The A before the shape and the B after it must stay at the two ends, so the shape's
        // content is placed between them, at its anchor.
        EXPECT_TRUE(doc.toPlainText().startsWith(u'A'));
        EXPECT_TRUE(doc.toPlainText().endsWith(u'B'));
    }
}

namespace {

// Cuts text into words so that line breaks and spacing do not count in a comparison. Object
// characters, the frame edges U+FDD0 and U+FDD1 and the byte order mark are not spaces, so they
// are replaced too; otherwise they would cling to the words beside them and make equal words
// differ.
QStringList Words(const QString& Text)
{
    QString text = Text;
    for (QChar& c : text)
        if (c.isSpace() || c == QChar::ObjectReplacementCharacter || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1
            || c.unicode() == 0xFEFF)
            c = u' ';
    return text.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// RTF files as LibreOffice and AbiWord write them (tools/make_rtf_replay.sh): every word
// LibreOffice reads from a file the reader reads too, in the same order; the reader may show
// more (the texts of frames and notes, which LibreOffice's text export leaves out).
TEST(RtfReader, ReadsTheReplaySet)
{
    const QDir dir(QStringLiteral(KAVORIN_SOURCE_DIR "/tests/objects/rtf-replay"));
    const QStringList files = dir.entryList({ QStringLiteral("*.rtf") }, QDir::Files, QDir::Name);
    // An empty or misplaced folder would give an empty list, and the loop below would then pass
    // without testing anything.
    ASSERT_GE(files.size(), 14);
    for (const QString& name : files) {
        QFile rtf(dir.filePath(name));
        // Three letters are cut off and the dot stays, so each .rtf file is paired with the .txt
        // file of the same name.
        QFile expected(dir.filePath(name.chopped(3) + QStringLiteral("txt")));
        ASSERT_TRUE(rtf.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly)) << name.toStdString();
        QTextDocument doc;
        ReadRtf(rtf.readAll(), doc);
        const QStringList read = Words(doc.toRawText());
        QStringList wanted = Words(QString::fromUtf8(expected.readAll()));
        // What LibreOffice shows and the reader rightly leaves out: AbiWord's frame properties,
        // which LibreOffice reads as text, and what it computes for fields written without a
        // result (a page number, the day of the conversion).
        static const QRegularExpression abiFrameProperty(QStringLiteral("^[a-z-]+:\\S*(;|in)$"));
        // A word goes when lower-case letters and hyphens run up to a colon and the word ends in a
        // semicolon or "in". "width:2in" is dropped, while "Note:" and "note:" stay.
        wanted.removeIf([](const QString& W) { return abiFrameProperty.match(W).hasMatch(); });
        static const struct {
            const char16_t* File;
            const char16_t* Computed;
            const char16_t* Read;
        } computed[] = {
            { u"bus-classic_f.lo.rtf", u"#consist2#0.", u"#consist2#." },
            { u"Modern_business_letter_sans_serif.abi.rtf", u"Friday,", nullptr },
            { u"Modern_business_letter_sans_serif.abi.rtf", u"December", nullptr },
            { u"Modern_business_letter_sans_serif.abi.rtf", u"18,", nullptr },
            { u"Modern_business_letter_sans_serif.abi.rtf", u"2026", nullptr },
        };
        for (const auto& c : computed) {
            // Each row corrects the first match in its own file: a word with a replacement is
            // exchanged, one with a null is removed. If the word is not there the index is -1 and
            // nothing happens, so a row may outlive the word it was made for.
            const qsizetype at = name == QStringView(c.File) ? wanted.indexOf(QString::fromUtf16(c.Computed)) : -1;
            if (at >= 0 && c.Read)
                wanted[at] = QString::fromUtf16(c.Read);
            else if (at >= 0)
                wanted.removeAt(at);
        }
        QStringList missing;
        qsizetype at = 0;
        // Looks for the wanted words as a sequence within the words read, each after the one found
        // before, so extra words are allowed but a changed order is not. A missing word leaves the
        // position where it was: with "a x b" read and "a c b" wanted, c is reported and b is
        // still found. Taking the earliest match leaves the most words for those that follow.
        for (const QString& word : wanted) {
            const qsizetype found = read.indexOf(word, at);
            if (found < 0)
                missing << word;
            else
                at = found + 1;
        }
        // Does not stop the loop, so one run reports the missing words of every file that differs,
        // with the words read as context.
        EXPECT_TRUE(missing.isEmpty()) << name.toStdString() << " misses " << missing.join(u' ').toStdString()
                                       << "\nread: " << read.join(u' ').toStdString();
    }
}
