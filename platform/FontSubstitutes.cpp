#include "platform/FontSubstitutes.h"

#include <QFont>

#include <QString>

namespace {

struct TFontSubstitute {
    const char16_t* Family; // as a publication names it
    const char16_t* Face;   // the installed face drawn instead
};

// Liberation Sans has Arial's widths and Liberation Serif those of Times New Roman; DejaVu Sans
// sets a line as wide as Verdana. The interface faces of Windows are no wider than Arial, so
// they take its twin rather than DejaVu Sans, which fontconfig would give them and which sets
// a line about an eighth wider. Georgia and Comic Sans MS lie between the two widths, nearer
// Times New Roman and Verdana. Standard Symbols PS draws Symbol's characters at its codes.
constexpr TFontSubstitute Substitutes[] = {
    { u"Tahoma", u"Liberation Sans" },
    { u"MS Sans Serif", u"Liberation Sans" },
    { u"Microsoft Sans Serif", u"Liberation Sans" },
    { u"Segoe UI", u"Liberation Sans" },
    { u"Verdana", u"DejaVu Sans" },
    { u"Comic Sans MS", u"DejaVu Sans" },
    { u"Georgia", u"Liberation Serif" },
    { u"Symbol", u"Standard Symbols PS" },
};

} // namespace

void InstallWindowsFontSubstitutes()
{
    for (const TFontSubstitute& s : Substitutes)
        QFont::insertSubstitution(QString::fromUtf16(s.Family), QString::fromUtf16(s.Face));
}
