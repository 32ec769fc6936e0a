/*
 * Carries out the script language's string commands, from measuring and cutting text to searching
 * and replacing with regular expressions. Installing enters each handler under its command number;
 * a handler then takes its parameters as a list of texts and stores the result in the variable
 * that one of them names. Scripts count positions from 1 and QString from 0, so handlers convert
 * on the way in and out. A bad pattern, an unreadable subject file or broken Unicode text is
 * reported in LastError, and the result variable keeps its old value.
 */
#include "script/StringCommands.h"

#include "base/VelUnicodeText.h"
#include "platform/NativePath.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/FileHelpers.h"
#include "script/RegexMatch.h"
#include "script/Vars.h"

#include <QFileInfo>

#include <algorithm>

namespace {

bool HasOption(const QString& Options, const char16_t* Word)
{
    // The word may stand anywhere in the text and in any case, so one parameter can hold several
    // options.
    return Options.contains(QString::fromUtf16(Word), Qt::CaseInsensitive);
}

// The Unicode helpers refuse texts with unpaired surrogates; the command then reports
// that in LastError and leaves its variable alone.
template <typename F>
void WithUnicodeCheck(F Body)
{
    // The variable stays untouched because the helper's result is an argument of SetVariable: when
    // the helper throws, the assignment is never reached. Other exceptions pass through.
    try {
        Body();
    } catch (const EVelUnicodeText& e) {
        SetLastErrorVar(QString::fromUtf8(e.what()));
    }
}

void DoStrLen(TActionContext&, const QStringList& Params)
{
    // Counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts as 2.
    SetVariable(Params[1], QString::number(Params[0].size()));
}

void DoSubStr(TActionContext&, const QStringList& Params)
{
    const QString& text = Params[0];
    // A start below 1 counts as 1. From "abcdef", start 3 and count 2 give "cd"; a start past the
    // end or a count of 0 gives an empty text, and a count that runs over the end stops there.
    const qsizetype start = std::max(TextToInt(Params[1], 0), 1);
    const qint32 count = TextToInt(Params[2], 0);
    SetVariable(Params[3], count > 0 && start <= text.size() ? text.mid(start - 1, count) : QString());
}

void DoStrDel(TActionContext&, const QStringList& Params)
{
    QString text = Params[0];
    const qint32 start = TextToInt(Params[1], 0);
    const qint32 count = TextToInt(Params[2], 0);
    // Unlike in SubStr, a start below 1 is not raised to 1: the text is stored unchanged. From
    // "abcdef", start 2 and count 3 leave "aef".
    if (start >= 1 && start <= text.size() && count > 0)
        text.remove(start - 1, count);
    SetVariable(Params[3], text);
}

void DoStrIns(TActionContext&, const QStringList& Params)
{
    QString target = Params[1];
    // Inserting "X" into "abc" at 2 gives "aXbc". Position 0 becomes 1, the front, and 99 becomes
    // 4, which appends.
    const qsizetype position = std::clamp<qsizetype>(TextToInt(Params[2], 0), 1, target.size() + 1);
    target.insert(position - 1, Params[0]);
    SetVariable(Params[3], target);
}

void DoStrUpper(TActionContext&, const QStringList& Params)
{
    WithUnicodeCheck([&] { SetVariable(Params[1], UnicodeUpperCase(Params[0])); });
}

void DoStrLower(TActionContext&, const QStringList& Params)
{
    WithUnicodeCheck([&] { SetVariable(Params[1], UnicodeLowerCase(Params[0])); });
}

void DoStrReplace(TActionContext& Ctx, const QStringList& Params)
{
    // A search text flagged as literal is matched by case even without the option. The option
    // parameter may be absent, so it is read with value(), which then gives an empty text.
    const bool caseSensitive = Ctx.Literal[1] || HasOption(Params.value(4), u"CaseSensitive");
    WithUnicodeCheck([&] {
        SetVariable(Params[3], UnicodeReplaceText(Params[0], Params[1], Params[2], caseSensitive, true));
    });
}

void DoSearchStr(TActionContext&, const QStringList& Params)
{
    const bool caseSensitive = HasOption(Params.value(3), u"CaseSensitive");
    WithUnicodeCheck([&] {
        SetVariable(Params[2], QString::number(UnicodePosFrom(Params[0], Params[1], 1, caseSensitive)));
    });
}

void DoStrParse(TActionContext&, const QStringList& Params)
{
    const QString& text = Params[0];
    const QString& delimiter = Params[1];
    const QString& arrayName = Params[2];
    int count = 0;
    // Elements go into variables named by the array name and a number from 1 up. The stored count
    // tells how many of them belong to this call, as higher numbers are not touched.
    const auto addElement = [&](const QString& Value) { SetVariable(arrayName + QString::number(++count), Value); };
    // An empty delimiter would be found at the same place again and again without moving on, so
    // the whole text becomes the single element, or none if it is empty.
    if (delimiter.isEmpty()) {
        if (!text.isEmpty())
            addElement(text);
    } else {
        qsizetype from = 0;
        for (qsizetype at = text.indexOf(delimiter); at >= 0; at = text.indexOf(delimiter, from)) {
            addElement(text.mid(from, at - from));
            from = at + delimiter.size();
        }
        // A delimiter at the very end adds no empty element, but two in a row do: "a,,b," gives
        // "a", "" and "b", count 3.
        if (from < text.size())
            addElement(text.mid(from));
    }
    SetVariable(Params[3], QString::number(count));
}

// ---- Regular expressions ----

// A subject that has a file extension and names an existing file stands for the file's
// lines joined by CR LF. False (LastError set) when that file cannot be read.
bool ReadSubject(const QString& Param, QString& Subject)
{
    Subject = Param;
    // The name is checked for a dot first, so text without one is never looked up on disk. A file
    // without a dot in its name is therefore taken as plain text.
    if (!NativePath::ExtractFileName(Param).contains(u'.') || !QFileInfo(NativePath::ToNative(Param)).isFile())
        return true;
    try {
        // Each line break counts as two characters whatever the file uses, so match positions
        // refer to this joined text and not to offsets in the file.
        Subject = SplitTextLines(ReadTextFile(Param)).join(QStringLiteral("\r\n"));
        return true;
    } catch (const std::exception& e) {
        SetLastErrorVar(ExceptionText(e));
        return false;
    }
}

// Every match of Pattern in Subject with the default modifiers; false (LastError set) for
// a bad pattern.
bool FindMatches(const QString& Pattern, const QString& Subject, int Limit, std::vector<TRegexMatch>& Matches)
{
    QString error;
    // Callers pass a limit of 1 when the first match is enough and 0 when they need them all.
    if (RegexFindAll(Pattern, RM_Defaults, Subject, Limit, Matches, error))
        return true;
    SetLastErrorVar(error);
    return false;
}

// Subject with every match replaced by what Replacement makes of it.
template <typename F>
QString ReplaceMatches(const QString& Subject, const std::vector<TRegexMatch>& Matches, F Replacement)
{
    QString result;
    qsizetype from = 0;
    for (const TRegexMatch& m : Matches) {
        // Expects matches in ascending order. Replacing the digits in "a1b22" with "-" copies "a",
        // adds "-", copies "b", adds "-" and ends with nothing left: "a-b-". An empty match
        // inserts its replacement and removes nothing.
        result += Subject.mid(from, std::max<qsizetype>(0, m.Pos - from));
        result += Replacement(m);
        from = std::max(from, m.Pos + m.Len);
    }
    return result + Subject.mid(from);
}

void DoStrRegexIsMatch(TActionContext&, const QStringList& Params)
{
    std::vector<TRegexMatch> matches;
    // With a bad pattern the variable keeps its value and does not become "False", so a script has
    // to look at LastError to tell the two apart.
    if (FindMatches(Params[0], Params[1], 1, matches))
        SetVariable(Params[2], matches.empty() ? QStringLiteral("False") : QStringLiteral("True"));
}

void DoStrRegexPos(TActionContext&, const QStringList& Params)
{
    QString subject;
    std::vector<TRegexMatch> matches;
    if (!ReadSubject(Params[1], subject) || !FindMatches(Params[0], subject, 0, matches))
        return;
    QString lines;
    // Digits in "a1b22" give the lines "2|1" and "4|2", position and length. The last line ends
    // with CR LF as well, and no match gives an empty text.
    for (const TRegexMatch& m : matches)
        lines += QStringLiteral("%1|%2\r\n").arg(m.Pos + 1).arg(m.Len);
    SetVariable(Params[2], lines);
}

void DoStrRegexList(TActionContext&, const QStringList& Params)
{
    QString subject;
    std::vector<TRegexMatch> matches;
    if (!ReadSubject(Params[1], subject) || !FindMatches(Params[0], subject, 0, matches))
        return;
    QStringList texts;
    // Group 0 is the whole match; captured groups are not listed.
    for (const TRegexMatch& m : matches)
        texts.append(m.Groups.value(0));
    SetVariable(Params[3], texts.join(Params[2]));
}

// The pieces between the matches joined by the separator.
void DoStrRegexSplit(TActionContext&, const QStringList& Params)
{
    std::vector<TRegexMatch> matches;
    // Splitting "a1b22c" at its digits with ";" gives "a;b;c". A match at the very start leaves
    // the separator in front.
    if (FindMatches(Params[0], Params[1], 0, matches))
        SetVariable(Params[3], ReplaceMatches(Params[1], matches, [&](const TRegexMatch&) { return Params[2]; }));
}

void DoStrRegexReplace(TActionContext&, const QStringList& Params)
{
    std::vector<TRegexMatch> matches;
    if (!FindMatches(Params[0], Params[1], 0, matches))
        return;
    const QString& replacement = Params[2];
    // Only the exact spelling "True" expands group references; with anything else the replacement
    // goes in as it stands.
    const bool substitute = Params[3] == u"True";
    SetVariable(Params[4], ReplaceMatches(Params[1], matches, [&](const TRegexMatch& m) {
        return substitute ? RegexSubstitute(replacement, m) : replacement;
    }));
}

void DoStrRegexSubstitute(TActionContext&, const QStringList& Params)
{
    std::vector<TRegexMatch> matches;
    // Gives just the expanded template for the first match, without the text around it.
    if (FindMatches(Params[0], Params[1], 1, matches))
        SetVariable(Params[3], matches.empty() ? QString() : RegexSubstitute(Params[2], matches.front()));
}

} // namespace

// The handlers are private to this file, so a command works only once it is entered here. This has
// to run before a script uses any of them.
void InstallStringCommands()
{
    SetBuiltinHandler(CMD_StrLen, DoStrLen);
    SetBuiltinHandler(CMD_SubStr, DoSubStr);
    SetBuiltinHandler(CMD_StrDel, DoStrDel);
    SetBuiltinHandler(CMD_StrIns, DoStrIns);
    SetBuiltinHandler(CMD_StrUpper, DoStrUpper);
    SetBuiltinHandler(CMD_StrLower, DoStrLower);
    SetBuiltinHandler(CMD_StrReplace, DoStrReplace);
    SetBuiltinHandler(CMD_SearchStr, DoSearchStr);
    SetBuiltinHandler(CMD_StrParse, DoStrParse);
    SetBuiltinHandler(CMD_StrRegexIsMatch, DoStrRegexIsMatch);
    SetBuiltinHandler(CMD_StrRegexPos, DoStrRegexPos);
    SetBuiltinHandler(CMD_StrRegexList, DoStrRegexList);
    SetBuiltinHandler(CMD_StrRegexSplit, DoStrRegexSplit);
    SetBuiltinHandler(CMD_StrRegexReplace, DoStrRegexReplace);
    SetBuiltinHandler(CMD_StrRegexSubstitute, DoStrRegexSubstitute);
}
