// Regular expressions: the first byte holds the modifiers, then the pattern, the subject and a
// substitution template, one a line (the subject may span lines: everything up to the last).

#include "script/RegexMatch.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstdlib>

KV_FUZZ_TARGET(regex)
{
    if (Size < 1)
        return;
    const QString text = QString::fromUtf8(fuzz::Bytes(Data + 1, Size - 1));
    const qsizetype first = text.indexOf(u'\n'), last = text.lastIndexOf(u'\n');
    const QString pattern = text.left(first);
    const QString subject = first < 0 ? QString() : text.mid(first + 1, last - first - 1);
    const QString templ = last > first ? text.mid(last + 1) : QString();
    std::vector<TRegexMatch> matches;
    QString error;
    RegexFindAll(pattern, Data[0] & 15, subject, 1000, matches, error);
    for (const TRegexMatch& m : matches) {
        if (m.Pos < 0 || m.Len < 0 || m.Pos + m.Len > subject.size())
            std::abort();
        RegexSubstitute(templ, m);
    }
}
