// Variable substitution in texts: the first line of the input is a list of name=value pairs
// separated by tabs, set first; the rest is a text whose bracketed references are substituted,
// as it stands, as a number and without its outer brackets.

#include "script/Vars.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(substitution)
{
    ResetVariables();
    const QString input = QString::fromUtf8(fuzz::Bytes(Data, Size));
    const qsizetype eol = input.indexOf(u'\n');
    for (const QString& pair : input.left(eol < 0 ? 0 : eol).split(u'\t', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0)
            SetVariable(QStringLiteral("Fz") + pair.left(eq), pair.mid(eq + 1));
    }
    const QString text = input.mid(eol + 1);
    const QDateTime now(QDate(2024, 2, 29), QTime(12, 0));
    SubstituteVariables(text, false, false, now);
    SubstituteVariables(text, true, false, now);
    SubstituteVariables(text, false, true, now);
    ResetVariables();
    fuzz::Settle();
}
