#pragma once
// Regular expressions of the action language over PCRE2, on UTF-16 text: every position
// and length is given in UTF-16 code units of the subject, taken from the match itself.
// The last compiled pattern is kept for the next call; GUI thread only.

#include <QString>
#include <QStringList>

#include <vector>

// Modifier switches (TRegExpr's letters i, m, s, x).
enum TRegexModifier : quint32 {
    RM_IgnoreCase = 1,
    RM_Multiline = 2,
    RM_DotAll = 4,
    RM_Extended = 8,
};
// What a pattern gets when nobody asks for more: "." also matches line breaks.
inline constexpr quint32 RM_Defaults = RM_DotAll;

struct TRegexMatch {
    qsizetype Pos = 0;   // 0-based offset of the match in the subject
    qsizetype Len = 0;
    QStringList Groups;  // group 0 (the whole match) and every capture group; unset ones empty
};

// Every match of Pattern in Subject from left to right, at most Limit of them (0: all).
// After an empty match the search goes on one character further. False on a bad pattern
// or a failed match (Error says why); Matches then holds what was found before.
bool RegexFindAll(const QString& Pattern, quint32 Modifiers, const QString& Subject, int Limit,
    std::vector<TRegexMatch>& Matches, QString& Error);

// Template with "$0" or "$&" (the whole match), "$n" and "${n}" (group n) filled from
// Match; a backslash takes the next character as it is ("\$", "\\"). Groups the match does
// not have give nothing.
QString RegexSubstitute(const QString& Template, const TRegexMatch& Match);
