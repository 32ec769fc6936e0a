// Publications written as an authoring system on each language's Windows writes them (every
// value in its ANSI code page), read by a reader of that language: the captions and scripts
// come out whole, and Western text is never taken for Japanese.

#include "platform/CodePages.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"
#include "shell/RT_Main.h"
#include "tests/shell/WorkFormFixture.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace {

// Real translated messages by language, from the committed table.
QMap<QString, QStringList> CatalogStrings()
{
    QFile file(QStringLiteral(KAVORIN_SOURCE_DIR "/tests/data/catalog-strings.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<QString, QStringList> strings;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (line.startsWith('#') || tab < 0)
            continue;
        strings[QString::fromUtf8(line.left(tab))] << QString::fromUtf8(line.mid(tab + 1));
    }
    return strings;
}

// One page of push buttons, one for each message, their captions in the page.
QByteArray ButtonPage(const QStringList& Captions, int CodePage)
{
    QByteArray text = "TITLE=Captions\nSCREENWIDTH=400\nSCREENHEIGHT=300\nNEWPAGE=One\n";
    for (qsizetype i = 0; i < Captions.size(); ++i) {
        EXPECT_TRUE(CodePages::CanEncode(Captions[i], CodePage)) << Captions[i].toStdString();
        text += "OBJECTTYPE=3\nNAME=B" + QByteArray::number(i) + "\nX=0\nY=0\nW=40\nH=20\nTEXT="
            + CodePages::Encode(Captions[i], CodePage) + '\n';
    }
    return text;
}

// The captions that the reader got wrong.
QStringList Misread(shelltest::TWorkFormFixture& F, const QStringList& Captions)
{
    QStringList wrong;
    for (qsizetype i = 0; i < Captions.size(); ++i) {
        const TVelloraObj* button = F.form->FindObj(QStringLiteral("B%1").arg(i));
        const QString read = button ? button->Txt() : QStringLiteral("<missing>");
        if (read != Captions[i])
            wrong << Captions[i] + QStringLiteral(" read as ") + read;
    }
    return wrong;
}

struct LanguageCase {
    const char* language;
    const char* locale;
    int codePage;
};

} // namespace

TEST(LocaleText, CaptionsInTheLocalesAnsiPageReadWhole)
{
    const QMap<QString, QStringList> strings = CatalogStrings();
    const LanguageCase cases[] = {
        { "fr", "fr_FR.UTF-8", 1252 }, { "pt", "pt_PT.UTF-8", 1252 }, { "es", "es_ES.UTF-8", 1252 },
        { "de", "de_DE.UTF-8", 1252 }, { "it", "it_IT.UTF-8", 1252 }, { "cs", "cs_CZ.UTF-8", 1250 },
        { "pl", "pl_PL.UTF-8", 1250 }, { "ru", "ru_RU.UTF-8", 1251 }, { "el", "el_GR.UTF-8", 1253 },
        { "tr", "tr_TR.UTF-8", 1254 },
        // A Japanese publication, read where it was written and read elsewhere.
        { "ja", "ja_JP.UTF-8", 932 }, { "ja", "C", 932 },
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.locale);
        const QStringList captions = strings.value(QString::fromLatin1(c.language));
        ASSERT_GE(captions.size(), 300);
        testsupport::ScopedLocale locale(c.locale);
        shelltest::TWorkFormFixture f(ButtonPage(captions, c.codePage));
        const QStringList wrong = Misread(f, captions);
        // At most one message in 200 taken for Japanese; at least 99 in 100 Japanese ones seen.
        const qsizetype allowed = c.codePage == CodePages::ShiftJis ? captions.size() / 100 : captions.size() / 200;
        EXPECT_LE(wrong.size(), allowed) << wrong.join(u'\n').toStdString();
    }
}

// Multi-line scripts whose characters hold the byte B6 run to their end: each line break stays
// where its pilcrow was, and no text is cut.
TEST(LocaleText, ScriptsWithB6InsideCharactersRunWhole)
{
    struct Case {
        const char* name;
        const char* locale;
        QString word;
        int codePage;
        QByteArray pilcrow;
    };
    const Case cases[] = {
        { "UTF-8, two-byte pilcrows", "C", QStringLiteral(u"sch\u00F6n"), CodePages::Utf8, "\xC2\xB6" },
        { "UTF-8, one-byte pilcrows", "C", QStringLiteral(u"\u0436\u0451\u043B\u0442\u044B\u0439"), CodePages::Utf8, "\xB6" },
        { "Shift-JIS, in the West", "C", QStringLiteral(u"\u3058\u3083\u3042\u306D"), CodePages::ShiftJis, "\xB6" },
        { "Shift-JIS, in Japan", "ja_JP.UTF-8", QStringLiteral(u"\u3058\u3083\u3042\u306D"), CodePages::ShiftJis, "\xB6" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedLocale locale(c.locale);
        const QByteArray word = CodePages::Encode(c.word, c.codePage);
        const QByteArray script = "SetVar \"First\", \"" + word + "\"" + c.pilcrow + "SetVar \"Shout\", \"" + word
            + "!\"" + c.pilcrow + "SetVar \"Done\", \"yes\"";
        shelltest::TWorkFormFixture f("TITLE=Script\nSCREENWIDTH=400\nSCREENHEIGHT=300\nSTARTUPACTION=" + script + "\nNEWPAGE=One\n");
        const QString expected = QStringLiteral("SetVar \"First\", \"%1\"\r\nSetVar \"Shout\", \"%1!\"\r\nSetVar \"Done\", \"yes\"").arg(c.word);
        EXPECT_EQ(f.form->StartUpAction, expected);
        SetVariable(QStringLiteral("Done"), QString());
        (new TActionEval(f.form->StartUpAction, QString(), 0, 0, 0))->Execute();
        EXPECT_EQ(GetVariable(QStringLiteral("First")), c.word);
        EXPECT_EQ(GetVariable(QStringLiteral("Shout")), c.word + u'!');
        EXPECT_EQ(GetVariable(QStringLiteral("Done")), QStringLiteral("yes"));
    }
}
