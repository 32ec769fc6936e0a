// Edit masks: the input's first line is the mask, the second a text laid into it, the rest
// typed into the field one character at a time.

#include "objects/EditMask.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstdlib>

KV_FUZZ_TARGET(editmask)
{
    const QStringList lines = QString::fromUtf8(fuzz::Bytes(Data, Size)).split(u'\n');
    TEditMask mask(lines.value(0));
    if (!mask.IsMasked())
        return;
    QString edit = mask.EditTextFrom(lines.value(1));
    if (edit.size() != mask.Length())
        std::abort();
    mask.TextFrom(edit);
    int pos = mask.NextInput(0);
    for (const QChar ch : lines.mid(2).join(u'\n')) {
        if (ch == u'\b') {
            mask.Clear(edit, std::max(0, pos - 1), pos);
            pos = std::max(0, mask.PrevInput(pos - 1));
        } else if (!mask.Type(edit, pos, ch)) {
            pos = mask.NextInput(mask.FirstFreeBefore(edit, pos));
        }
        if (edit.size() != mask.Length() || pos < 0 || pos > mask.Length())
            std::abort();
    }
    int first = 0;
    mask.Validate(edit, first);
    mask.TextFrom(edit);
    mask.Cut(mask.Length() / 2);
    mask.EmptyEditText();
}
