#pragma once
// What the benchmarks that run the player executable share: a publication written behind the
// player, and a program timed from its start to its end in per-user folders of its own.

#include "library/PublicationWriter.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

namespace bench {

// Writes the player with Text as RUNTIME.PUB and Files behind it as Folder/Name; its path, or
// an empty text (after a message) when it cannot be written.
QString WritePlayerPublication(const QString& Folder, const QString& Name, const QByteArray& Text,
    const std::vector<LibraryFile>& Files = {});

// The system environment, offscreen, with the XDG folders under Home (made private).
QProcessEnvironment IsolatedEnvironment(const QString& Home);

// Seconds Program took, offscreen and with its XDG folders under Home; a negative value when it
// did not start, crashed, ran past ten minutes or ended with another exit code than 0.
double TimedRun(const QString& Program, const QStringList& Args, const QString& Home);

// Seconds from the start of Program to the first line of its standard output that begins
// with Marker (the program is then ended), with the runtime's trace lines on; offscreen, or on
// the X display of the environment with OnX11. Negative when the line did not come within 30 s.
double SecondsToLine(const QString& Program, const QStringList& Args, const QByteArray& Marker, const QString& Home,
    bool OnX11);

// Timings of one kind, printed as their minimum, median and maximum.
struct TFigures {
    std::vector<double> Values;
    void Print(const char* Name) const;
    double Median() const;
};

} // namespace bench
