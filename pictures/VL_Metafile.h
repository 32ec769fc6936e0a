#pragma once
// Our metafile player: plays the records of an enhanced metafile (EMF) or a placeable
// Windows metafile (WMF) onto a painter. It knows the records that pictures commonly use
// (mapping and world transforms, objects, lines, arcs, shapes, polygons, paths, text,
// device-independent bitmaps and pattern brushes, clipping);
// other records are skipped. Every size and count is checked against the data before it is
// read: bad data ends the playback, never reads past the data and never loops.

#include <QByteArray>
#include <QRectF>

class QPainter;

// Plays Data so that the picture's frame (EMF) or bounding box (WMF) fills Dest; the drawing
// stays inside Dest. False when the data is not a metafile or bad data ended the playback
// before its end record (what was played until then stays drawn).
bool PlayEnhMetaFile(QPainter& Painter, const QByteArray& Data, const QRectF& Dest);
