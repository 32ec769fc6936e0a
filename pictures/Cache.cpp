/*
 * Keeps decoded pictures in one shared list so that repeated requests for a name get the same
 * view. A request runs through CacheLoadImage: FindCachedImage looks for a usable entry, AddEntry
 * decodes one on a miss, the entry moves to the head, and UpdateMaskRegion supplies the region
 * before the hold is counted. The lists live in State(): one is searched by name, the other only
 * keeps pictures alive until ReleaseCachedImage ends their last hold. GetImageInfo bypasses these
 * lists, while LoadCartoonImage checks a header first and then enters the same path with a
 * positioned stream.
 */
#include "pictures/Cache.h"

#include "base/Diagnostics.h"
#include "base/Global.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "platform/UserFolders.h"

#include <QBuffer>
#include <QFile>

#include <list>
#include <memory>
#include <new>

namespace {

// Callers keep a raw pointer to Image, so the view sits on the heap and keeps its address while
// its record changes place or list.
struct CacheRec {
    QString FileName;
    std::unique_ptr<TVLImageView> Image;
    // The size MaskRgn was made for; with MaskColor it decides whether the region can be reused.
    qint32 MaskWidth = 0;
    qint32 MaskHeight = 0;
    // 0 switches off the check against the file, as for pictures from a stream or the library.
    quint32 TimeStamp = 0;
    QRegion MaskRgn;
    bool HasMaskRgn = false;
    TColor MaskColor = 0;
    bool HasAlpha = false;
    qint32 LockCount = 0; // holds not yet released
};

using CacheList = std::list<std::unique_ptr<CacheRec>>;

// Lookups see Entries only, so a request for a detached picture's name decodes a new copy while
// the earlier holders keep theirs.
struct CacheState {
    CacheList Entries;  // most recently used first
    CacheList Detached; // held entries that were cleared or found stale
    // A soft limit: when every entry is held, AddEntry finds nothing to evict and the list grows
    // past it.
    qint32 Capacity = 30;
};

CacheState& State()
{
    static CacheState state;
    return state;
}

// "[PubDir]" (exactly these letters) becomes the executable's folder.
QString ExpandCacheName(const QString& FileName)
{
    return ReplaceAllText(FileName, QStringLiteral("[PubDir]"), UserFolders::ExecutableFolder());
}

// Not owned, so the registered source must stay alive until it is replaced or removed.
constinit const TPictureVariables* PictureVariables = nullptr;

QString MimeStreamName(const QString& FileName)
{
    return PictureVariables ? PictureVariables->StreamName(FileName) : QString();
}

// The decoded bytes of the stream's content variable; reports it when it is empty.
bool ReadMimeStream(const QString& Name, QByteArray& Data)
{
    // Relies on a source being registered; callers get here only with a non-empty name from
    // MimeStreamName, which implies one.
    if (PictureVariables->ReadStream(Name, Data))
        return true;
    PictureVariables->ReportError(QStringLiteral("MimeStreamContent of ") + Name + QStringLiteral(" not exits!"));
    return false;
}

quint32 FileStamp(const QString& FileName)
{
    // Stays 0 when no date is filled in. That differs from any recorded stamp, so FindCachedImage
    // then treats the entry as stale.
    quint32 stamp = 0;
    GetFileDate(NativePath::ToNative(FileName), stamp);
    return stamp;
}

// Held entries are parked until their last release; the others are freed at once.
void DropEntry(CacheList::iterator It)
{
    CacheState& state = State();
    // Splicing moves the list node itself, so the view that holders point to is neither copied nor
    // moved.
    if ((*It)->LockCount > 0)
        state.Detached.splice(state.Detached.end(), state.Entries, It);
    else
        state.Entries.erase(It);
}

// A picture decoded smaller than its own size serves only draws it still covers; Drawn is
// empty for a draw at the picture's own size.
bool Serves(const TVLImageView& Image, QSize Drawn)
{
    // A picture reduced to 400 x 300 serves a 200 x 150 draw, but not one of 800 x 600 and not one
    // at the picture's own size, for which Drawn is the invalid default QSize.
    return !Image.Reduced()
        || (Drawn.isValid() && Image.ImageWidth() >= Drawn.width() && Image.ImageHeight() >= Drawn.height());
}

// Of the entries that serve the draw, the smallest: a photo drawn smaller keeps using its
// reduced entry although an entry at its own size was made since.
CacheList::iterator FindCachedImage(const QString& Name, QSize Drawn)
{
    CacheList& entries = State().Entries;
    auto best = entries.end();
    // Multiplied in 64 bits: 50000 x 50000 would overflow 32.
    const auto area = [](const CacheRec& Rec) { return qint64(Rec.Image->ImageWidth()) * Rec.Image->ImageHeight(); };
    for (auto it = entries.begin(); it != entries.end();) {
        if (!TextEqualsNoCase((*it)->FileName, Name) || !Serves(*(*it)->Image, Drawn)) {
            ++it;
            continue;
        }
        if ((*it)->TimeStamp != 0 && FileStamp(Name) != (*it)->TimeStamp) {
            // The file changed or vanished: read it again.
            auto stale = it++;
            // The loop iterator has already moved on. After the drop, the old one is either
            // invalid or belongs to the Detached list.
            DropEntry(stale);
            continue;
        }
        // Without a drawn size only pictures that are not reduced get past Serves, so the most
        // recently used match will do.
        if (!Drawn.isValid())
            return it;
        // For a 200 x 150 draw, an entry of 400 x 300 wins over one of 4000 x 3000. On equal areas
        // the strict comparison keeps the more recently used one.
        if (best == entries.end() || area(**it) < area(**best))
            best = it;
        ++it;
    }
    return best;
}

// Frees the least recently used entry that nobody holds; false means that there is none.
bool EvictCachedImage()
{
    CacheList& entries = State().Entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if ((*it)->LockCount == 0) {
            // A reverse iterator's base() is the element after the one it refers to, so the
            // iterator is advanced once to make base() the entry itself.
            entries.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

// Loads a new entry from the first source that has the picture; false drops it.
bool LoadEntry(CacheRec& Rec, const QString& Name, QIODevice* Stream)
{
    TVLImageView& image = *Rec.Image;
    Rec.TimeStamp = 0;
    if (Stream) {
        image.LoadFromStream(*Stream);
    } else {
        // 0 needs nothing further and 1 moves on to the next source. With 2 the failure picture is
        // already in image and is cached like a real one.
        const int library = LoadLibraryImage(Name, image);
        if (library == 2)
            WriteDiagnosticMessage(QStringLiteral("MissingPicture"),
                QStringLiteral("The picture \"%1\" in the library could not be read.").arg(Name),
                QLatin1StringView(RuntimeVersionText));
        if (library == 1) {
            // A variable-held name does not fall through to the disk: if its variable is empty,
            // the error is reported and the test for an empty bitmap below decides.
            const QString mime = MimeStreamName(Name);
            if (!mime.isEmpty()) {
                QByteArray data;
                if (ReadMimeStream(mime, data)) {
                    QBuffer buffer(&data);
                    buffer.open(QIODevice::ReadOnly);
                    image.LoadFromStream(buffer);
                }
                Rec.TimeStamp = FileStamp(Name);
            } else {
                image.LoadFromFile(Name);
                Rec.TimeStamp = FileStamp(Name);
                // The reader sees the replacement picture; the author learns which name failed.
                if (image.BadImage())
                    WriteDiagnosticMessage(QStringLiteral("MissingPicture"),
                        QStringLiteral("The picture \"%1\" is not in the library and no readable file has that name.")
                            .arg(Name),
                        QLatin1StringView(RuntimeVersionText));
            }
        }
    }
    // On false the record is still outside the list, and AddEntry's unique_ptr frees it.
    if (image.Bitmap().Empty())
        return false;
    Rec.FileName = Name;
    Rec.HasAlpha = image.HasAlphaChannel();
    return true;
}

// A new entry at the head, or the end iterator when the picture could not be had.
CacheList::iterator AddEntry(const QString& Name, QIODevice* Stream, QSize Drawn)
{
    CacheList& entries = State().Entries;
    // Makes room before decoding, so an entry can be evicted even if the new picture then fails to
    // load.
    if (qint32(entries.size()) >= State().Capacity)
        EvictCachedImage();
    // Each further round follows a successful eviction, so the loop ends at the latest when only
    // held entries remain.
    for (;;) {
        auto rec = std::make_unique<CacheRec>();
        try {
            rec->Image = std::make_unique<TVLImageView>();
            // Has to come before LoadEntry, because the drawn size is what allows a picture to be
            // decoded smaller than its own size.
            rec->Image->SetDrawnSize(Drawn);
            if (!LoadEntry(*rec, Name, Stream))
                return entries.end();
        } catch (const std::bad_alloc&) {
            // Short of memory: make room and try again while anything can go.
            if (EvictCachedImage())
                continue;
            return entries.end();
        } catch (const std::exception&) {
            // A decoding failure counts as a picture that could not be had, so the exception does
            // not reach the caller.
            return entries.end();
        }
        entries.push_front(std::move(rec));
        return entries.begin();
    }
}

// Leaves MaskRgn untouched when there is no region to give; CacheLoadImage has emptied it
// beforehand.
void UpdateMaskRegion(CacheRec& Rec, TColor MaskColor, qint32 Width, qint32 Height, QRegion& MaskRgn)
{
    TVLImageView& image = *Rec.Image;
    const bool matches = Rec.HasMaskRgn && Rec.MaskColor == MaskColor && Rec.MaskWidth == Width
        && Rec.MaskHeight == Height;
    // A held entry keeps the region it has. If that was made for 100 x 80, a request for 200 x 160
    // gets an empty region instead of replacing it.
    if ((Rec.LockCount > 0 && Rec.HasMaskRgn) || MaskColor == clNone || image.HasAlphaChannel()
        || image.BadImage()) {
        if (matches)
            MaskRgn = Rec.MaskRgn;
        return;
    }
    if (Rec.HasMaskRgn && !matches) {
        Rec.MaskRgn = QRegion();
        Rec.HasMaskRgn = false;
    }
    if (!Rec.HasMaskRgn) {
        const TVLBitmap& bitmap = image.Bitmap();
        // At the bitmap's own size its pixels are scanned directly. Other sizes, and 1-bit bitmaps
        // at any size, are resampled first so that the region fits what is drawn.
        if (Width == bitmap.Width() && Height == bitmap.Height() && bitmap.PixelFormat() != pf1bit) {
            Rec.MaskRgn = BitmapToRegion(bitmap.Image(), MaskColor);
            Rec.HasMaskRgn = true;
        } else {
            std::unique_ptr<TVLBitmap> resampled;
            // If resampling fails, HasMaskRgn stays false: the caller gets an empty region and the
            // next request tries again.
            if (image.ResampleTo(resampled, Width, Height)) {
                Rec.MaskRgn = BitmapToRegion(resampled->Image(), MaskColor);
                Rec.HasMaskRgn = true;
            }
        }
        Rec.MaskWidth = Width;
        Rec.MaskHeight = Height;
    }
    Rec.MaskColor = MaskColor;
    if (Rec.HasMaskRgn)
        MaskRgn = Rec.MaskRgn;
}

} // namespace

void SetPictureVariables(const TPictureVariables* Source)
{
    PictureVariables = Source;
}

bool CacheLoadImage(const QString& FileName, QIODevice* Stream, TVLImageView*& Image, TColor MaskColor,
    qint32 Width, qint32 Height, QRegion& MaskRgn, bool Lock)
{
    // Cleared first, so every false return leaves a null Image and an empty region.
    Image = nullptr;
    MaskRgn = QRegion();
    if (FileName.isEmpty())
        return false;
    const QString name = ExpandCacheName(FileName);
    CacheList& entries = State().Entries;
    // The size the picture is drawn at, when the caller gives one.
    const QSize drawn = Width > 0 && Height > 0 ? QSize(Width, Height) : QSize();
    auto it = FindCachedImage(name, drawn);
    if (it == entries.end()) {
        it = AddEntry(name, Stream, drawn);
        if (it == entries.end())
            return false;
    }
    // Relinks a hit at the head, which keeps the list in order of use for EvictCachedImage; for an
    // entry just added it changes nothing.
    entries.splice(entries.begin(), entries, it);
    CacheRec& rec = *entries.front();
    // -1 can be resolved only now, since the picture's own size is known once it is loaded.
    if (Width == -1)
        Width = rec.Image->ImageWidth();
    if (Height == -1)
        Height = rec.Image->ImageHeight();
    // Must run before the hold is counted. UpdateMaskRegion does not replace a held entry's
    // region, so counting first would make this call block its own new size or colour.
    UpdateMaskRegion(rec, MaskColor, Width, Height, MaskRgn);
    if (Lock)
        ++rec.LockCount;
    Image = rec.Image.get();
    return Image != nullptr;
}

bool GetCachedImage(const QString& FileName, TVLImageView*& Image, TColor MaskColor, qint32 Width,
    qint32 Height, QRegion& MaskRgn)
{
    return CacheLoadImage(FileName, nullptr, Image, MaskColor, Width, Height, MaskRgn, true);
}

bool PeekCachedImage(const QString& FileName, TVLImageView*& Image, TColor MaskColor, qint32 Width,
    qint32 Height, QRegion& MaskRgn)
{
    return CacheLoadImage(FileName, nullptr, Image, MaskColor, Width, Height, MaskRgn, false);
}

bool GetCachedImageFromStream(const QString& FileName, QIODevice& Stream, TVLImageView*& Image,
    TColor MaskColor, qint32 Width, qint32 Height, QRegion& MaskRgn)
{
    return CacheLoadImage(FileName, &Stream, Image, MaskColor, Width, Height, MaskRgn, true);
}

TVLImageView* ReleaseCachedImage(TVLImageView* Image)
{
    if (!Image)
        return Image;
    CacheState& state = State();
    for (auto it = state.Entries.begin(); it != state.Entries.end(); ++it) {
        if ((*it)->Image.get() == Image) {
            // A release without a matching hold is ignored here. An entry whose count reaches 0
            // stays in the list for reuse until it is evicted or dropped.
            if ((*it)->LockCount > 0)
                --(*it)->LockCount;
            return Image;
        }
    }
    for (auto it = state.Detached.begin(); it != state.Detached.end(); ++it) {
        if ((*it)->Image.get() == Image) {
            // The last release frees the view, so the pointer returned below may then only be
            // compared or discarded. With two holds, the first release leaves 1 and the second
            // frees it.
            if (--(*it)->LockCount <= 0)
                state.Detached.erase(it);
            return Image;
        }
    }
    return Image;
}

void ClearImageCache()
{
    CacheList& entries = State().Entries;
    // DropEntry takes the head out of Entries whether it frees or parks it, so the loop ends.
    while (!entries.empty())
        DropEntry(entries.begin());
}

void SetImageCacheSize(qint32 Size)
{
    if (Size == State().Capacity)
        return;
    // Held pictures move to Detached and do not count towards the new capacity.
    ClearImageCache();
    State().Capacity = qBound(1, Size, 100);
}

qint32 ImageCacheCapacity()
{
    return State().Capacity;
}

qint32 ImageCacheCount()
{
    return qint32(State().Entries.size());
}

namespace {

// One view reused by successive GetImageInfo calls, so its parameters carry over from one call to
// the next.
TVLImageView& ProbeView()
{
    static TVLImageView probe;
    return probe;
}

} // namespace

bool GetImageInfo(const QString& FileName, qint32& Width, qint32& Height, bool& HasAlpha)
{
    HasAlpha = false;
    if (FileName.isEmpty())
        return false;
    TVLImageView& probe = ProbeView();
    // Reset because the view is shared: a PNG with alpha probed earlier would otherwise leave its
    // 4 samples behind.
    probe.Params().FileType = pftNone;
    probe.Params().SamplesPerPixel = 3;
    try {
        bool known = false;
        // The library entry already records size and alpha, so nothing is decoded. Its alpha flag
        // is expressed as a PNG with 4 samples to suit the common test at the end.
        if (const LibPtr entry = LibraryOpen() ? FindLibraryFile(FileName) : nullptr) {
            probe.Params().Width = entry->W;
            probe.Params().Height = entry->H;
            if (entry->Alpha) {
                probe.Params().FileType = pftPNG;
                probe.Params().SamplesPerPixel = 4;
            }
            known = true;
        } else if (const QString mime = MimeStreamName(FileName); !mime.isEmpty()) {
            QByteArray data;
            if (!ReadMimeStream(mime, data))
                return false;
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            known = probe.GetInfoFromStream(buffer);
        } else {
            const QString name = ExpandCacheName(FileName);
            known = FileExistsPlain(NativePath::ToNative(name)) && probe.GetInfoFromFile(name);
        }
        if (!known)
            return false;
        const TIOParamsVals& params = probe.Params();
        // Written on success only, whereas HasAlpha has been false since the start.
        Width = params.Width;
        Height = params.Height;
        HasAlpha = params.FileType == pftICO || (params.FileType == pftPNG && params.SamplesPerPixel == 4);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

bool ParseCartoonHeader(const QByteArray& Bytes, CartoonFileHeader& Header)
{
    // Guards the fixed indexes below, the highest of which is 11.
    if (Bytes.size() < CartoonHeaderSize)
        return false;
    // The quint8 casts stop a byte of 0x80 or more from being sign-extended. The bytes 53 4E give
    // 0x53 | 0x4E00 = 0x4E53.
    auto u16 = [&](int at) { return quint16(quint8(Bytes[at]) | (quint8(Bytes[at + 1]) << 8)); };
    Header.Magic = u16(0);
    // An offset with its top bit set turns negative and fails the callers' lower bound.
    Header.DataOffset = qint32(quint32(u16(2)) | (quint32(u16(4)) << 16));
    Header.FrameCount = u16(10);
    return Header.Magic == CartoonMagic;
}

} // namespace

bool LoadCartoonImage(const QString& FileName, TVLImageView*& Image, quint16& FrameCount, QRegion& MaskRgn)
{
    try {
        CartoonFileHeader header;
        if (const LibPtr entry = LibraryOpen() ? FindLibraryFile(FileName) : nullptr) {
            QByteArray bytes(CartoonHeaderSize, '\0');
            const qint64 got = ReadLibraryFileBytes(FileName, 0, bytes.data(), CartoonHeaderSize);
            // Frames are addressed inside the stored bytes, so the entry must be stored as is.
            if (got != CartoonHeaderSize || entry->OrigSize > 0 || !ParseCartoonHeader(bytes, header))
                return false;
            // Keeps the picture inside this entry; a larger offset would run into whatever the
            // library stores next.
            if (header.DataOffset < CartoonHeaderSize || header.DataOffset >= entry->Len)
                return false;
            FrameCount = header.FrameCount;
            QIODevice* stream = LibraryFileStream();
            if (!stream || !stream->seek(qint64(entry->Offset) + header.DataOffset))
                return false;
            // -1 asks for the picture's own size, so a reduced entry is not accepted. On a cache
            // hit the stream is not read, but the header is parsed on every call because the frame
            // count is not cached.
            return GetCachedImageFromStream(FileName, *stream, Image, clDefault, -1, -1, MaskRgn);
        }
        QFile file;
        if (!RegularFile::OpenForReading(file, NativePath::ToNative(ExpandCacheName(FileName)))
            || !ParseCartoonHeader(file.read(CartoonHeaderSize), header))
            return false;
        if (header.DataOffset < CartoonHeaderSize || header.DataOffset >= file.size())
            return false;
        FrameCount = header.FrameCount;
        if (!file.seek(header.DataOffset))
            return false;
        return GetCachedImageFromStream(FileName, file, Image, clDefault, -1, -1, MaskRgn);
    } catch (const std::exception&) {
        return false;
    }
}

int LoadLibraryImage(const QString& Name, TVLImageView& Image)
{
    if (!LibraryOpen() || !FindLibraryFile(Name))
        return 1;
    QByteArray data;
    try {
        // A nonzero result and an exception, including one from decoding, both go on to the
        // failure picture below.
        if (LibraryFileToStream(Name, data) == 0) {
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            Image.LoadFromStream(buffer);
            return 0;
        }
    } catch (const std::exception&) {
    }
    // An entry that cannot be read shows the failure picture, as no picture data does.
    data.clear();
    QBuffer nothing(&data);
    nothing.open(QIODevice::ReadOnly);
    Image.LoadFromStream(nothing);
    return 2;
}
