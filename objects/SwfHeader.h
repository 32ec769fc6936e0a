#pragma once
// The header of a Flash movie (SWF): its signature, version and length, the stage rectangle,
// frame rate and frame count. The check runs before a movie is handed to the player, so a
// file that is no movie or lacks part of its data is refused with its own error.

#include <QByteArray>
#include <QtGlobal>

// Movies whose data would inflate beyond this are refused.
inline constexpr quint32 MaxSwfLength = quint32(256) << 20;

enum class TSwfCheck : quint8 { Ok, NotFlash, Truncated, TooLarge };

struct TSwfHeader {
    // 'F' uncompressed, 'C' zlib, 'Z' LZMA.
    char Compression = 0;
    quint8 Version = 0;
    // The whole movie's length uncompressed, header included.
    quint32 FileLength = 0;
    // The stage in twips (1/20 pixel); known for uncompressed and zlib movies only.
    qint32 Width = 0, Height = 0;
    // Frames per second in 8.8 fixed point, and the number of frames.
    quint16 FrameRate = 0, FrameCount = 0;
};

// Reads Data's header into Header. A zlib movie is inflated (and dropped) to its declared end
// to tell whether all of it is there; an LZMA movie's compressed length is checked.
TSwfCheck ReadSwfHeader(const QByteArray& Data, TSwfHeader& Header);
