#pragma once
// Small Flash movies made at test time: the header, a stage, a background colour and frames
// whose actions send FSCommands (ActionGetURL to "FSCommand:name" with the arguments as its
// target), set a variable or stop the timeline, then ShowFrame and End.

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
    int Version = 6;
    // Marks the movie's scripts as ActionScript 3 (FileAttributes).
    bool ActionScript3 = false;
    // Actions of a frame (from 0): the variable Name := Value when Name is set, then a stop.
    struct FrameScript {
        int Frame = 0;
        QString Name, Value;
        bool Stop = false;
    };
    QList<FrameScript> Scripts;

    QByteArray Bytes() const;
};

} // namespace testsupport
