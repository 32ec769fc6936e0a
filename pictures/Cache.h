#pragma once
// The picture cache: every picture a page, object or window shows is decoded once and shared.
// Entries are kept most recently used first under their expanded file name ("[PubDir]"
// replaced by the executable's folder), compared without regard to case, with an optional
// mask region for a transparent colour and size. Pictures come from a given stream, the
// embedded library, a "mimestream:\\\" variable (Base64 in <name>.MimeStreamContent) or disk.
//
// Every GetCachedImage (and every successful LoadCartoonImage) is one hold on the picture;
// each hold is ended by one ReleaseCachedImage. A held picture is never freed: clearing the
// cache or finding its file changed only detaches it, and it goes with its last release.
// GUI thread only.

#include "pictures/VL_ImageLib.h"

#include <QByteArray>
#include <QIODevice>
#include <QRegion>
#include <QString>

// Pictures held in script variables: the picture library knows no interpreter, so the script
// layer registers this source at start-up. Without one, no name is a variable-held picture.
class TPictureVariables {
public:
    virtual ~TPictureVariables() = default;
    // The stream name of a variable-held picture's file name, or an empty text for any other name.
    virtual QString StreamName(const QString& FileName) const = 0;
    // The decoded bytes of stream Name; false when its variable is empty.
    virtual bool ReadStream(const QString& Name, QByteArray& Data) const = 0;
    // Reports a failure the way script commands do (the LastError variable).
    virtual void ReportError(const QString& Text) const = 0;
};
// The source stays the caller's; nullptr removes it.
void SetPictureVariables(const TPictureVariables* Source);

// The picture, held; MaskRgn the mask region for MaskColor at Width x Height (-1: the
// picture's own size), or an empty region. True when Image was returned.
bool GetCachedImage(const QString& FileName, TVLImageView*& Image, TColor MaskColor, qint32 Width,
    qint32 Height, QRegion& MaskRgn);
// The same without holding it: valid until the next cache call.
bool PeekCachedImage(const QString& FileName, TVLImageView*& Image, TColor MaskColor, qint32 Width,
    qint32 Height, QRegion& MaskRgn);
// As GetCachedImage; a miss reads the picture from Stream at its position (FileName is the key).
bool GetCachedImageFromStream(const QString& FileName, QIODevice& Stream, TVLImageView*& Image,
    TColor MaskColor, qint32 Width, qint32 Height, QRegion& MaskRgn);
// The common core; Stream may be nullptr.
bool CacheLoadImage(const QString& FileName, QIODevice* Stream, TVLImageView*& Image, TColor MaskColor,
    qint32 Width, qint32 Height, QRegion& MaskRgn, bool Lock);
// Ends one hold on the picture; returns Image. nullptr is accepted.
TVLImageView* ReleaseCachedImage(TVLImageView* Image);
void ClearImageCache();
// When Size differs from the capacity: clears the cache and sets the capacity to Size in 1..100.
void SetImageCacheSize(qint32 Size);
// The capacity (30 until set) and the number of entries in the list.
qint32 ImageCacheCapacity();
qint32 ImageCacheCount();

// Size and alpha of a picture without caching it.
bool GetImageInfo(const QString& FileName, qint32& Width, qint32& Height, bool& HasAlpha);

// The start of an animated-picture file (little-endian): magic "SN", the offset of the
// picture from the start of the file, 4 unused bytes, the number of frames side by side.
struct CartoonFileHeader {
    quint16 Magic = 0; // 0x4E53
    qint32 DataOffset = 0;
    quint16 FrameCount = 0;
};
constexpr quint16 CartoonMagic = 0x4E53;
constexpr qint32 CartoonHeaderSize = 12;

// Opens an animated-picture file (library entry or disk) and caches its picture, held.
bool LoadCartoonImage(const QString& FileName, TVLImageView*& Image, quint16& FrameCount, QRegion& MaskRgn);

// The embedded library's entry loaded into Image: 0 loaded, 1 no such entry, 2 the entry
// could not be read (Image then holds the failure picture).
int LoadLibraryImage(const QString& Name, TVLImageView& Image);
