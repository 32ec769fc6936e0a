#pragma once
// Checks a classic publication text before it is packed: what the player would skip, misread
// or not find, each with the line it stands on. The player reads such a text without error;
// these are the author's mistakes it would otherwise pass over in silence.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct TPubTextWarning {
    int Line = 0; // from 1
    QString Text;
};

// Text is the publication text; LibraryNames the names of the library's other entries, which
// the file keys of the text are looked up among ("\" and "/" alike, case ignored).
std::vector<TPubTextWarning> CheckPublicationText(const QByteArray& Text, const QStringList& LibraryNames);
