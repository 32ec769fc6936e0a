/*
 * Pairs each cached picture lookup with one release, which also runs when the lookup missed.
 */
#include "objects/ObjectPictures.h"

#include "pictures/Cache.h"

THeldPicture::THeldPicture(const QString& FileName, TColor MaskColor, qint32 Width, qint32 Height)
{
    GetCachedImage(FileName, FImage, MaskColor, Width, Height, FMask); // a miss leaves nullptr
}

THeldPicture::~THeldPicture()
{
    ReleaseCachedImage(FImage);
}
