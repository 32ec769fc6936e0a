#pragma once
// One hold on a cached picture for the length of a draw, with the mask region that came with
// it. The hold ends when the holder goes, so an early return or an exception while drawing
// never leaves the picture held.

#include "base/Global.h"

#include <QRegion>
#include <QString>

class TVLImageView;

class THeldPicture {
public:
    // MaskColor at Width x Height (-1: the picture's own size), as the cache takes them.
    THeldPicture(const QString& FileName, TColor MaskColor, qint32 Width, qint32 Height);
    ~THeldPicture();
    THeldPicture(const THeldPicture&) = delete;
    THeldPicture& operator=(const THeldPicture&) = delete;

    // nullptr when the picture could not be had.
    TVLImageView* Image() const { return FImage; }
    const QRegion& Mask() const { return FMask; }

private:
    TVLImageView* FImage = nullptr;
    QRegion FMask;
};
