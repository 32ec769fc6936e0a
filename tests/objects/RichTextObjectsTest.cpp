#include "objects/VelArticles.h"
#include "objects/VelPolygon.h"
#include "objects/VelRichText.h"
#include "objects/VelText.h"
#include "objects/VelRtf.h"
#include "script/Vars.h"
#include "tests/objects/ObjectFixtures.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

using namespace objtest;

namespace {

QString Shown(TSpecialWPRichText& View)
{
    return View.document()->toPlainText();
}

} // namespace

TEST(RichTextView, LoadsTextOfAnyEncodingAsTheSameText)
{
    const QString expected = QStringLiteral("Caf\u00e9 cr\u00e8me\nzwei");
    QByteArray utf16be("\xFE\xFF", 2);
    for (const QChar c : QStringLiteral("Caf\u00e9 cr\u00e8me\r\nzwei")) {
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xFF);
    }
    const QByteArray inputs[] = {
        utf16be,
        QByteArray("Caf\xC3\xA9 cr\xC3\xA8me\nzwei"),
        QByteArray("Caf\xE9 cr\xE8me\r\nzwei"),
        QByteArray("\xEF\xBB\xBF" "Caf\xC3\xA9 cr\xC3\xA8me\rzwei"),
        QByteArray("{\\RTF1 Caf\\'e9 cr\\'e8me\\par zwei}"),
    };
    QWidget parent;
    TSpecialWPRichText view(&parent);
    for (const QByteArray& data : inputs) {
        view.LoadTextData(data);
        EXPECT_EQ(Shown(view), expected) << data.toHex().constData();
    }
}

TEST(RichTextView, FieldsShowVariablesAndLeaveCopiesAlone)
{
    QWidget parent;
    TSpecialWPRichText view(&parent);
    SetVariable(QStringLiteral("x"), QStringLiteral("42"));
    SetVariable(QStringLiteral("b"), QStringLiteral("x"));
    view.LoadTextData(R"({\rtf1 A[x]B [a[b]] {\v [x]} [open})");
    view.ReplaceVariables();
    EXPECT_EQ(view.FieldCount(), 2);
    view.MergeText();
    EXPECT_TRUE(Shown(view).startsWith(QStringLiteral("A42B ")));
    // [a[b]] is one field: the whole reference substituted.
    EXPECT_EQ(view.FieldText(view.FindVar(QStringLiteral("[A[B]]"))), SubstituteVariables(QStringLiteral("[a[b]]")));
    EXPECT_TRUE(Shown(view).endsWith(QStringLiteral("[open")));

    SetVariable(QStringLiteral("x"), QStringLiteral("7"));
    const int tag = view.FindVar(QStringLiteral("[X]"));
    ASSERT_GT(tag, 0);
    view.MergeTextFor(tag);
    EXPECT_TRUE(Shown(view).startsWith(QStringLiteral("A7B ")));

    // A selection across the field copies the text around it only.
    view.SetNoBlockMarking(false);
    QTextCursor c(view.document());
    c.setPosition(0);
    c.setPosition(4, QTextCursor::KeepAnchor);
    view.setTextCursor(c);
    EXPECT_EQ(view.GetSelectedText(false), QStringLiteral("AB "));
    view.CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("AB "));
}

TEST(RichTextView, HandsTheOverflowOnAtTheBoxEnd)
{
    QWidget parent;
    TSpecialWPRichText view(&parent);
    view.SetScrollBars(rsbNone);
    view.setGeometry(0, 0, 200, 40);
    QByteArray text = "{\\rtf1 ";
    for (int i = 1; i <= 30; ++i)
        text += "line" + QByteArray::number(i) + "\\par ";
    text += "end}";
    view.SetAsString(text);
    const QByteArray rest = view.TakeOverflow();
    ASSERT_FALSE(rest.isEmpty());
    EXPECT_LE(view.GetVertTextSize(), 40);
    EXPECT_TRUE(Shown(view).startsWith(QStringLiteral("line1\n")));
    TSpecialWPRichText next(&parent);
    next.SetScrollBars(rsbNone);
    next.setGeometry(0, 0, 200, 4000);
    next.LoadFlowText(rest);
    QTextDocument whole;
    ReadRtf(text, whole);
    EXPECT_EQ(Shown(view) + u'\n' + Shown(next), whole.toPlainText());
    EXPECT_TRUE(next.TakeOverflow().isEmpty());
}

TEST(TextObject, ShowsItsCaptionAndUpdatesLiveFieldsInPlace)
{
    QWidget page;
    page.resize(300, 200);
    TVelloraText text(&page);
    text.setGeometry(10, 10, 200, 60);
    text.SetLineWidth(2);
    text.SetVertMargin(10);
    text.SetHorzMargin(5);
    text.SetTxt(QStringLiteral("Score: [Score]\nnext line"));
    SetVariable(QStringLiteral("Score"), QStringLiteral("12"));
    page.show();
    SendRuntimeMessage(&text, WM_OBJ_PAGEENTER);
    TSpecialWPRichText* label = text.WPLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), QRect(7, 12, 200 - 14, 60 - 24));
    EXPECT_EQ(Shown(*label), QStringLiteral("Score: 12\nnext line"));
    const QImage before = text.grab().toImage();

    SetVariable(QStringLiteral("Score"), QStringLiteral("9876"));
    SendRuntimeMessage(&text, WM_OBJ_VARCHANGED, QStringLiteral("[SCORE]"), QStringLiteral("9876"));
    EXPECT_EQ(Shown(*label), QStringLiteral("Score: 9876\nnext line"));
    EXPECT_EQ(text.WPLabel(), label); // no new label: the text was not loaded again
    EXPECT_NE(text.grab().toImage(), before);

    SendRuntimeMessage(&text, WM_OBJ_PAGELEAVE);
    EXPECT_EQ(text.WPLabel(), nullptr);
}

TEST(TextObject, RoundedWithoutScrollBarAndFontWaitsForThePage)
{
    QWidget page;
    TVelloraText text(&page);
    text.setGeometry(0, 0, 100, 60);
    text.SetCornerRadius(12);
    text.show();
    text.repaint();
    EXPECT_FALSE(text.mask().isEmpty());
    text.SetTextScrollBar(true);
    EXPECT_TRUE(text.mask().isEmpty());
    text.SetTextScrollBar(false);
    EXPECT_FALSE(text.mask().isEmpty());

    text.SetTxt(QStringLiteral("styled"));
    QFont f = text.font();
    f.setBold(true);
    text.setFont(f);
    text.UpdateFont(fuStyle);
    EXPECT_EQ(text.PendingFontChange(), fuStyle);
    SendRuntimeMessage(&text, WM_OBJ_PAGEENTER);
    EXPECT_EQ(text.PendingFontChange(), fuNone);
    EXPECT_TRUE(text.Txt().contains(QStringLiteral("\\b")));
}

TEST(Polygon, PointsShapeAndOpacity)
{
    QWidget page;
    TVelloraPolygon poly(&page);
    poly.StrToPoints(QStringLiteral("3,0,0,50,0,25,40"));
    poly.CreateWindowRgn();
    EXPECT_EQ(poly.size(), QSize(50, 40));
    EXPECT_EQ(poly.PointsToStr(), QStringLiteral("3,0,0,50,0,25,40"));
    EXPECT_TRUE(poly.PtInRgn(QPoint(25, 10)));
    EXPECT_FALSE(poly.PtInRgn(QPoint(2, 35)));
    poly.SetOpacity(0);
    EXPECT_EQ(poly.Opacity(), 1);
    poly.SetOpacity(300);
    EXPECT_EQ(poly.Opacity(), 255);
    // A count larger than the coordinates given allocates no more than they fill.
    poly.StrToPoints(QStringLiteral("2000000000,1,2"));
    EXPECT_EQ(poly.Points().size(), 1);
}
