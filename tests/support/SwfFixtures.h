#pragma once
// Small Flash movies made at test time: the header, a stage, a background colour and frames
// whose actions send FSCommands (ActionGetURL to "FSCommand:name" with the arguments as its
// target), then ShowFrame and End.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

namespace testsupport {

struct SwfMovie {
    QColor Background = Qt::red;
    int Width = 200, Height = 100;
    // One FSCommand per entry, all in the first frame; more frames follow it empty.
    QList<QPair<QString, QString>> Commands;
    int Frames = 1;
    // A zlib movie ("CWS") instead of an uncompressed one ("FWS").
    bool Compressed = false;

    QByteArray Bytes() const;
};

} // namespace testsupport
