// Metafiles (EMF and placeable WMF): the holder's import, then the records played into a
// small picture.

#include "pictures/VL_Metafile.h"
#include "tests/fuzz/PictureFuzz.h"

#include <QPainter>

KV_FUZZ_TARGET(metafile)
{
    fuzz::ReadPicture(Data, Size, pftEMF);
    QImage canvas(48, 48, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    PlayEnhMetaFile(painter, fuzz::Bytes(Data, Size), QRectF(0, 0, 48, 48));
}
