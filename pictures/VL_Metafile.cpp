// The metafile player. Record layouts follow the published EMF and WMF formats. Coordinates go
// logical -> reference device (the mapping mode, window and viewport) -> destination; text is
// drawn upright in destination space at the size the mapping gives the font.

#include "pictures/VL_Metafile.h"

#include "pictures/VL_Bmp.h"
#include "platform/CodePages.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <bit>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

namespace {

// A record is shorter than what it says it holds: playback ends.
struct BadRecord {};

// Bounds-checked little-endian access to a block of bytes.
class Bytes {
public:
    // The view borrows Data without copying it, so the block must outlive this object and the
    // views made from it by Sub.
    Bytes(const uchar* Data, qint64 Size) : FData(Data), FSize(Size) {}
    qint64 Size() const { return FSize; }
    const uchar* At(qint64 Offset, qint64 Length) const
    {
        // The length is compared with what is left after Offset, so no sum can overflow. With a
        // size of 100 and Offset 96, a Length of 4 passes and 5 throws; Offset 100 passes with
        // Length 0.
        if (Offset < 0 || Length < 0 || Offset > FSize || Length > FSize - Offset)
            throw BadRecord {};
        return FData + Offset;
    }
    // Count items of ItemSize bytes each, checked in 64 bits before anything is read.
    const uchar* Items(qint64 Offset, quint64 Count, qint64 ItemSize) const
    {
        // An item takes at least one byte, so a count above the block's size cannot be true.
        // Testing it first keeps the cast and the multiplication below inside 64 bits, even for a
        // count of 0xFFFFFFFF.
        if (Count > quint64(FSize))
            throw BadRecord {};
        return At(Offset, qint64(Count) * ItemSize);
    }
    // Offsets in the new view start again at 0 and end at Length. A record handler given such a
    // view cannot read into the record that follows.
    Bytes Sub(qint64 Offset, qint64 Length) const { return Bytes(At(Offset, Length), Length); }
    quint8 U8(qint64 Offset) const { return *At(Offset, 1); }
    quint16 U16(qint64 Offset) const
    {
        const uchar* p = At(Offset, 2);
        return quint16(p[0] | (p[1] << 8));
    }
    qint16 I16(qint64 Offset) const { return qint16(U16(Offset)); }
    quint32 U32(qint64 Offset) const
    {
        const uchar* p = At(Offset, 4);
        // The bytes are widened to unsigned before shifting: p[3] << 24 on a plain int would run
        // into the sign bit for values from 0x80 up. Building the value from bytes also makes host
        // byte order and alignment irrelevant.
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    }
    qint32 I32(qint64 Offset) const { return qint32(U32(Offset)); }
    // The result can be NaN or infinite when the file says so; the world transform record tests
    // for that before using its numbers.
    float F32(qint64 Offset) const { return std::bit_cast<float>(U32(Offset)); }

private:
    const uchar* FData;
    qint64 FSize;
};

// The values run from 1 to 8 and are the numbers a map mode record carries. EmfRecord checks the
// range from MM_TEXT to MM_ANISOTROPIC before it casts, so the order must stay as it is.
enum MapMode { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC };

constexpr int PS_NULL = 5;
constexpr int BS_NULL = 1;
constexpr int BS_HATCHED = 2;
constexpr quint32 TA_UPDATECP = 1;
constexpr quint32 TA_RIGHT = 2;
// This value contains the TA_RIGHT bit, so a plain test for TA_RIGHT would also match centred
// text. Text masks with TA_CENTER and compares the whole result; TA_BASELINE and TA_BOTTOM overlap
// in the same way.
constexpr quint32 TA_CENTER = 6;
constexpr quint32 TA_BOTTOM = 8;
constexpr quint32 TA_BASELINE = 24;
constexpr quint32 ETO_OPAQUE = 2;
constexpr quint32 ETO_CLIPPED = 4;
constexpr quint32 ETO_NO_RECT = 0x100;
constexpr quint32 SRCAND = 0x008800C6;
constexpr quint32 SRCPAINT = 0x00EE0086;
constexpr quint32 SRCINVERT = 0x00660046;
constexpr quint32 PATCOPY = 0x00F00021;
constexpr quint32 BLACKNESS = 0x00000042;
constexpr quint32 WHITENESS = 0x00FF0062;
// Deeper SaveDC nesting than this is ignored, so a file of saves cannot exhaust memory.
constexpr size_t MaxSavedStates = 256;

QColor ColorRef(quint32 Value)
{
    // Red is the lowest byte, then green and blue; the top byte is ignored. 0x000000FF gives pure
    // red, 0x00FF0000 pure blue.
    return QColor(int(Value & 0xFF), int((Value >> 8) & 0xFF), int((Value >> 16) & 0xFF));
}

// One value type serves pens, brushes and fonts, and kind tells which fields count. Objects are
// copied into the drawing state on selection, so deleting or replacing a table entry does not
// disturb the one in use.
struct GdiObject {
    enum Kind { None, Pen, Brush, Font } kind = None;
    int style = 0; // pen or brush style
    bool geometric = false; // a pen whose dashes grow with its width
    qreal width = 0; // pen width in logical units
    int hatch = 0;
    QColor color = Qt::black;
    qreal height = 0; // font height in logical units
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    qreal escapement = 0; // tenths of a degree
    QString face;
    QImage pattern; // a pattern brush's bitmap
};

GdiObject MakePen(int Style, qreal Width, QColor Color)
{
    GdiObject o;
    o.kind = GdiObject::Pen;
    // The low four bits hold the line style; higher bits are flags that would break the style
    // comparisons. 0x10001 becomes 1 here, and the extended pen record reads its 0x10000 flag
    // separately.
    o.style = Style & 0xF;
    o.width = Width;
    o.color = Color;
    return o;
}

GdiObject MakeBrush(int Style, QColor Color, int Hatch)
{
    GdiObject o;
    o.kind = GdiObject::Brush;
    o.style = Style;
    o.color = Color;
    o.hatch = Hatch;
    return o;
}

GdiObject DefaultFont()
{
    // Height 0 and an empty face are left as they are; Text turns them into the default size and
    // Arial when it draws.
    GdiObject o;
    o.kind = GdiObject::Font;
    return o;
}

GdiObject StockObject(quint32 Index)
{
    // An index without a case gives an object of kind None, which Select ignores, so the selection
    // in force stays.
    switch (Index) {
    case 0: case 18: return MakeBrush(0, Qt::white, 0);
    case 1: return MakeBrush(0, QColor(0xC0, 0xC0, 0xC0), 0);
    case 2: return MakeBrush(0, QColor(0x80, 0x80, 0x80), 0);
    case 3: return MakeBrush(0, QColor(0x40, 0x40, 0x40), 0);
    case 4: return MakeBrush(0, Qt::black, 0);
    case 5: return MakeBrush(BS_NULL, Qt::black, 0);
    case 6: return MakePen(0, 0, Qt::white);
    case 7: case 19: return MakePen(0, 0, Qt::black);
    case 8: return MakePen(PS_NULL, 0, Qt::black);
    case 10: case 11: case 12: case 13: case 14: case 16: case 17: return DefaultFont();
    default: return {};
    }
}

// DeviceScale: device pixels a logical unit of the pen's width takes.
QPen ToPen(const GdiObject& Pen, qreal DeviceScale)
{
    if (Pen.kind != GdiObject::Pen || Pen.style == PS_NULL)
        return Qt::NoPen;
    QPen pen(Pen.color);
    pen.setWidthF(std::max<qreal>(Pen.width, 0)); // 0: one device pixel
    // The range 1 to 4 keeps the pattern index below inside its four entries. The recursive call
    // for a wide pen passes style 0, so it goes no deeper than one level. A width of 3 at scale
    // 0.5 covers 1.5 pixels and is drawn solid; a width of 1 covers half a pixel and keeps its
    // dashes.
    if (Pen.style >= 1 && Pen.style <= 4 && !Pen.geometric) {
        // Dashed and dotted pens are drawn one device pixel wide, their dashes counted in
        // pixels; a wider one is drawn solid.
        if (Pen.width * DeviceScale > 1)
            return ToPen(MakePen(0, Pen.width, Pen.color), DeviceScale);
        // Entries alternate dash and gap lengths, for instance 18 pixels on and 6 off. Qt counts
        // them in pen widths, so the pen must be the one-pixel kind that width 0 gives for them to
        // mean pixels.
        static const QList<qreal> patterns[] = { { 18, 6 }, { 3, 3 }, { 9, 6, 3, 6 }, { 9, 3, 3, 3, 3, 3 } };
        pen.setWidth(0);
        pen.setDashPattern(patterns[Pen.style - 1]);
        return pen;
    }
    const bool wide = Pen.width > 1;
    pen.setCapStyle(wide ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(wide ? Qt::RoundJoin : Qt::MiterJoin);
    return pen;
}

// DeviceToLogical keeps a bitmap pattern in device pixels, as the brush's origin is there.
QBrush ToBrush(const GdiObject& Brush, const QTransform& DeviceToLogical = {})
{
    if (Brush.kind != GdiObject::Brush || Brush.style == BS_NULL)
        return Qt::NoBrush;
    // The pattern is looked at before the style. PatternBrush relies on this: it leaves style 0
    // and black underneath, which show only when the bitmap could not be read.
    if (!Brush.pattern.isNull()) {
        QBrush brush(Brush.pattern);
        // The painter applies its own transform to the brush as well. Given the inverse of that
        // transform, the two cancel out and one pattern pixel covers one device pixel at whatever
        // scale the picture plays.
        brush.setTransform(DeviceToLogical);
        return brush;
    }
    if (Brush.style == BS_HATCHED) {
        static const Qt::BrushStyle hatches[] = { Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
            Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern };
        // The range test guards the table of six; a hatch number outside 0 to 5 falls back to a
        // solid fill in the brush colour.
        return QBrush(Brush.color, Brush.hatch >= 0 && Brush.hatch < 6 ? hatches[Brush.hatch] : Qt::SolidPattern);
    }
    return QBrush(Brush.color);
}

// What Save copies and Restore brings back. A new attribute that must follow the saved states
// belongs here. The clip region is not among the fields: the painter keeps it, and its own save
// stack moves in step with ours.
struct DcState {
    int mapMode = MM_TEXT;
    QPointF winOrg, vpOrg;
    QSizeF winExt { 1, 1 }, vpExt { 1, 1 };
    QTransform world; // world space -> logical (page) space
    GdiObject pen = StockObject(7);
    GdiObject brush = StockObject(0);
    GdiObject font = DefaultFont();
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool opaqueBk = true;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    quint32 textAlign = 0;
    QPointF current;
};

// The size of a DIB's header and colour table, or -1 when the header is not one.
qint64 DibInfoSize(const Bytes& Dib)
{
    const quint32 headerSize = Dib.U32(0);
    // The 12-byte header goes with three-byte colour entries and has no field for a colour count,
    // so the depth alone gives the table size. Eight bits make 12 + 3 * 256 = 780 bytes, one bit
    // makes 18, and 24 bits have no table.
    if (headerSize == 12) {
        const int bits = Dib.U16(10);
        return 12 + (bits <= 8 ? 3 * (qint64(1) << bits) : 0);
    }
    if (headerSize < 40 || headerSize > quint32(Dib.Size()))
        return -1;
    const int bits = Dib.U16(14);
    const quint32 compression = Dib.U32(16);
    const quint32 used = Dib.U32(32);
    // A stated colour count wins; otherwise depths up to 8 bits imply a full table and deeper ones
    // none. Four bits with a count of 0 give 16 entries, or 64 bytes.
    const qint64 colors = used ? qint64(used) : bits <= 8 ? qint64(1) << bits : 0;
    if (colors > 256 && bits <= 8)
        return -1;
    // Colour masks stand between header and table only after the 40-byte header; longer headers
    // have them inside. A 16-bit DIB with compression 3 and no colours therefore takes 40 + 12 =
    // 52 bytes.
    const qint64 masks = headerSize == 40 ? (compression == 3 ? 12 : compression == 6 ? 16 : 0) : 0;
    // The sum is not compared with the size of the block. Callers must do that before they split
    // the DIB at this offset.
    return qint64(headerSize) + masks + 4 * colors;
}

// A DIB through our BMP reader; the rows come out top row first.
std::optional<TVLBitmap> DecodeDib(const Bytes& Info, const Bytes& Bits)
{
    // The reader wants a whole BMP file, so one is put together in memory: a 14-byte file header,
    // then the info block, then the pixel bits. With 40 bytes of info and 64 of bits, the size
    // field says 118 and the pixel offset 54.
    QByteArray file;
    auto put32 = [&file](quint32 v) {
        for (int i = 0; i < 4; ++i)
            file.append(char((v >> (8 * i)) & 0xFF));
    };
    file.append("BM", 2);
    put32(quint32(14 + Info.Size() + Bits.Size()));
    put32(0);
    put32(quint32(14 + Info.Size()));
    file.append(reinterpret_cast<const char*>(Info.At(0, Info.Size())), Info.Size());
    file.append(reinterpret_cast<const char*>(Bits.At(0, Bits.Size())), Bits.Size());
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    TVLBitmap bitmap;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TProgressRec progress { nullptr, &aborting };
    // A standard exception from the reader turns into an empty result here, so one bad bitmap does
    // not end the playback of the other records.
    try {
        DecodeBmpFromStream(buffer, bitmap, file.size(), params, progress, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A picture the reader gave up on is dropped even when some of its rows were read.
    if (aborting || bitmap.Empty())
        return std::nullopt;
    return bitmap;
}

// A DIB's height as its header gives it (negative: top-down rows).
qint32 DibHeight(const Bytes& Info)
{
    // The short header stores its height as an unsigned 16-bit number, so it cannot come out
    // negative. The sign matters to Player::Dib, which flips the source area for bottom-up rows
    // only.
    return Info.U32(0) == 12 ? qint32(Info.U16(6)) : Info.I32(8);
}

// Holds the drawing state of the metafile and turns records into painter calls. Records change S
// at once, but pen, brush and transform reach the painter when something is drawn, so the order in
// which a file sets them does not matter. Copying is disabled because the destructor unwinds the
// painter's save stack, which must happen once.
class Player {
public:
    // The painter's transform at entry is folded into FDevice because later calls to setTransform
    // replace it rather than add to it. Without this, a caller's own scaling or offset would be
    // lost with the first shape.
    Player(QPainter& Painter, const QTransform& DeviceToDest, const QRectF& Dest, qreal PxPerMmX, qreal PxPerMmY)
        : FP(Painter), FDevice(DeviceToDest * Painter.transform()), FPxPerMmX(PxPerMmX), FPxPerMmY(PxPerMmY)
    {
        FP.save();
        // Dest is in the caller's coordinates, so the clip must be set before a drawing method
        // changes the transform.
        FP.setClipRect(Dest, Qt::IntersectClip);
    }
    ~Player()
    {
        // A metafile may end with saves it never undid, or stop at a broken record. Each entry in
        // FSaved stands for one painter save, so this and the last restore hand the painter back
        // as it came.
        for (size_t i = 0; i < FSaved.size(); ++i)
            FP.restore();
        FP.restore();
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    DcState S;

    // Qt applies the left factor first: world to logical, logical to reference device, then on to
    // the painter's device. It is computed afresh on each call, so a change of origin or extent
    // takes effect with the next shape.
    QTransform World() const { return S.world * LogicalToDevice() * FDevice; }

    // Brings the painter in line with S just before drawing. The transform is set each time
    // because text, path fills and clips leave others behind, and the composition mode is reset
    // because Blit may have left a raster operation in force.
    void Prepare(bool Fill)
    {
        const QTransform world = World();
        FP.setTransform(world);
        // The root of the determinant is the mean of the two scales, as a pen has one width: 4
        // across and 1 down give 2. Taking the absolute value lets mirrored mappings through.
        FP.setPen(ToPen(S.pen, std::sqrt(std::abs(world.determinant()))));
        FP.setBrush(Fill ? ToBrush(S.brush, world.inverted()) : QBrush(Qt::NoBrush));
        FP.setBackgroundMode(S.opaqueBk ? Qt::OpaqueMode : Qt::TransparentMode);
        FP.setBackground(S.bkColor);
        FP.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    void Select(const GdiObject& Object)
    {
        switch (Object.kind) {
        case GdiObject::Pen: S.pen = Object; break;
        case GdiObject::Brush: S.brush = Object; break;
        case GdiObject::Font: S.font = Object; break;
        case GdiObject::None: break;
        }
    }

    void Save()
    {
        // Beyond the limit neither stack grows. Both have to be skipped together, or a later
        // Restore would pop painter states that do not match ours.
        if (FSaved.size() >= MaxSavedStates)
            return;
        FSaved.push_back(S);
        FP.save();
    }

    // Negative: that many states back; positive: the state saved as number N.
    void Restore(qint64 Which)
    {
        // With three saved states, -1 pops one, 3 pops one and 1 pops all three. 0 would give
        // four, more than there are, and is ignored like other numbers out of range. Working in 64
        // bits lets the lowest 32-bit value be negated.
        qint64 pops = Which < 0 ? -Which : qint64(FSaved.size()) - Which + 1;
        if (pops <= 0 || pops > qint64(FSaved.size()))
            return;
        // The states in between are overwritten on the way, so S ends as the deepest one popped.
        // The painter is restored once for each, which also brings back its clip.
        while (pops-- > 0) {
            S = FSaved.back();
            FSaved.pop_back();
            FP.restore();
        }
    }

    void IntersectClip(const QRectF& R)
    {
        // The rectangle is in logical units, so the painter must hold the current mapping first;
        // the last draw may have left another transform. The clip keeps its place when the mapping
        // changes later.
        FP.setTransform(World());
        FP.setClipRect(R.normalized(), Qt::IntersectClip);
    }

    void MoveTo(const QPointF& P)
    {
        S.current = P;
        // The next line then begins a figure of its own instead of being joined to the last one in
        // the path.
        FFigureOpen = false;
    }

    void LineTo(const QPointF& P)
    {
        QPainterPath line(S.current);
        line.lineTo(P);
        // The position moves before the path test, so a line recorded into a path advances it just
        // like one that is drawn.
        S.current = P;
        if (AddToPath(line, true))
            return;
        Prepare(false);
        FP.drawLine(line.elementAt(0), P);
    }

    // Kind 0 is a rectangle, 1 an ellipse, and other values a rectangle with rounded corners.
    // Corner gives the full width and height of the corner ellipse, so 20 by 10 becomes radii of
    // 10 and 5.
    void Shape(int Kind, const QRectF& R, const QSizeF& Corner = {})
    {
        const QRectF box = R.normalized();
        QPainterPath path;
        if (Kind == 0)
            path.addRect(box);
        else if (Kind == 1)
            path.addEllipse(box);
        else
            path.addRoundedRect(box, std::abs(Corner.width()) / 2, std::abs(Corner.height()) / 2, Qt::AbsoluteSize);
        if (AddToPath(path, false))
            return;
        Prepare(true);
        if (Kind == 0)
            FP.drawRect(box);
        else
            FP.drawPath(path);
    }

    // Arc (0), chord (1), pie (2) or arc from the current position (3): the part of the
    // ellipse in Box from the ray towards Start counter-clockwise to the ray towards End
    // (the whole ellipse when the two rays are one).
    void Arc(int Kind, const QRectF& Box, const QPointF& Start, const QPointF& End)
    {
        const QRectF box = Box.normalized();
        // An empty box has no ellipse, and the angle computation below divides by its width and
        // height.
        if (box.width() <= 0 || box.height() <= 0)
            return;
        const QPointF c = box.center();
        // Dividing by the box size turns the ellipse into a circle, which gives the angle Qt's arc
        // functions expect. In a box 200 wide and 100 high, a point 200 right of and 100 above the
        // centre gives 45 degrees, not the 27 seen on paper. Y is negated because it grows
        // downwards while the angles run counter-clockwise.
        const auto angle = [&](const QPointF& P) {
            return std::atan2(-(P.y() - c.y()) / box.height(), (P.x() - c.x()) / box.width()) * 180 / M_PI;
        };
        const qreal from = angle(Start);
        qreal sweep = angle(End) - from;
        // From 90 degrees to 0 the difference is -90, which becomes a sweep of 270. Equal rays
        // give 0, which becomes the full 360.
        while (sweep <= 0)
            sweep += 360;
        QPainterPath path;
        // The starting point decides the outline. A pie starts at the centre, so arcTo adds the
        // first radius and closing adds the second; Kind 3 starts at the current position, which
        // draws the line leading to the arc.
        if (Kind == 2)
            path.moveTo(c);
        else if (Kind == 3)
            path.moveTo(S.current);
        else
            path.arcMoveTo(box, from);
        path.arcTo(box, from, sweep);
        if (Kind == 1 || Kind == 2)
            path.closeSubpath();
        if (Kind == 3)
            S.current = path.currentPosition();
        if (AddToPath(path, Kind == 3))
            return;
        // Chord and pie are closed and get the brush; the two open arcs are only stroked.
        Prepare(Kind == 1 || Kind == 2);
        FP.drawPath(path);
    }

    void Polygon(const QPolygonF& Points)
    {
        if (Points.isEmpty())
            return;
        QPainterPath path;
        path.addPolygon(Points);
        path.closeSubpath();
        if (AddToPath(path, false))
            return;
        Prepare(true);
        FP.drawPolygon(Points, S.fillRule);
    }

    void Polyline(QPolygonF Points, bool FromCurrent)
    {
        // Points is taken by value because the current position is put in front of it. That point
        // also makes the list non-empty, so a record without points leaves the position where it
        // was.
        if (FromCurrent)
            Points.prepend(S.current);
        if (Points.isEmpty())
            return;
        if (FromCurrent)
            S.current = Points.back();
        QPainterPath path;
        path.addPolygon(Points);
        if (AddToPath(path, FromCurrent))
            return;
        Prepare(false);
        FP.drawPolyline(Points);
    }

    void Bezier(QPolygonF Points, bool FromCurrent)
    {
        if (FromCurrent)
            Points.prepend(S.current);
        // A curve needs its start and three more points. With fewer, nothing is drawn and the
        // current position stays.
        if (Points.size() < 4)
            return;
        QPainterPath path(Points[0]);
        qsizetype i = 1;
        // Points are used in threes, and a remainder is ignored. With six points, one curve ends
        // at index 3, i stops at 4, and the current position becomes Points[3] rather than the
        // last point given.
        for (; i + 2 < Points.size(); i += 3)
            path.cubicTo(Points[i], Points[i + 1], Points[i + 2]);
        if (FromCurrent)
            S.current = Points[i - 1];
        if (AddToPath(path, FromCurrent))
            return;
        Prepare(false);
        FP.drawPath(path);
    }

    void PolyPolygon(const std::vector<QPolygonF>& Polygons, bool Closed)
    {
        // The polygons share one path so that the fill rule works across them: under the even-odd
        // rule, one polygon inside another makes a hole. Filling them one by one would cover it.
        // Open polylines have no inside and are drawn separately.
        QPainterPath path;
        path.setFillRule(S.fillRule);
        for (const QPolygonF& p : Polygons) {
            path.addPolygon(p);
            if (Closed)
                path.closeSubpath();
        }
        if (AddToPath(path, false))
            return;
        Prepare(Closed);
        if (!Closed) {
            for (const QPolygonF& p : Polygons)
                FP.drawPolyline(p);
            return;
        }
        FP.drawPath(path);
    }

    // ---- Paths: the figures drawn between BeginPath and EndPath, kept in device space ----

    void BeginPath()
    {
        FPath = QPainterPath();
        FInPath = true;
        FFigureOpen = false;
    }
    // The figures stay in FPath after the bracket closes. Painting, clipping, aborting or
    // beginning a new path is what drops them.
    void EndPath() { FInPath = false; }
    void AbortPath()
    {
        FPath = QPainterPath();
        FInPath = false;
    }
    void CloseFigure()
    {
        if (FInPath) {
            FPath.closeSubpath();
            FFigureOpen = false;
        }
    }

    // Fills the path with the brush and/or strokes it with the pen, then drops it. Filling
    // closes open figures; so does stroking with the fill.
    void PaintPath(bool Fill, bool Stroke)
    {
        if (FInPath)
            return; // the path is still being made: nothing to paint yet
        // The path is taken out first, so it is used up even when the pen or the mapping means
        // that nothing gets stroked.
        QPainterPath path = FPath;
        FPath = QPainterPath();
        if (path.isEmpty())
            return;
        path.setFillRule(S.fillRule);
        Prepare(false);
        if (Fill) {
            // Path points are already in device space, so the painter's transform must be out of
            // the way for the fill.
            FP.resetTransform();
            FP.fillPath(path, ToBrush(S.brush));
        }
        const QTransform world = World();
        bool invertible = false;
        // The outline is stroked under the world transform so that the pen's width scales with the
        // picture. For that the device-space points are mapped back by the inverse; without an
        // inverse the stroke is left out, while the fill is already done.
        const QTransform toLogical = world.inverted(&invertible);
        if (!Stroke || !invertible)
            return;
        if (Fill) {
            QPainterPath closed;
            // Going through polygons lets each figure be closed separately, where closeSubpath on
            // the whole path would close just the last one. Curves become short line segments on
            // the way.
            for (const QPolygonF& figure : path.toSubpathPolygons()) {
                closed.addPolygon(figure);
                closed.closeSubpath();
            }
            path = closed;
        }
        FP.setTransform(world);
        FP.drawPath(toLogical.map(path));
    }

    void ClipToPath()
    {
        if (FInPath)
            return;
        FPath.setFillRule(S.fillRule);
        // FPath holds device coordinates, so the clip must be set without a transform. Like
        // painting, clipping uses the path up.
        FP.resetTransform();
        FP.setClipPath(FPath, Qt::IntersectClip);
        FPath = QPainterPath();
    }

    // ---- Mapping ----

    // A fixed mode sets the extents its unit needs; the anisotropic mode keeps them.
    void SetMapMode(int Mode)
    {
        S.mapMode = Mode;
        // One millimetre of logical units is set against one millimetre of device pixels. Tenths
        // of a millimetre at 96 pixels per inch give 3.78 / 10, or 0.378 pixels a unit. The
        // negative viewport height makes Y grow upwards in these modes.
        const auto metric = [&](qreal UnitsPerMm) {
            S.winExt = QSizeF(UnitsPerMm, UnitsPerMm);
            S.vpExt = QSizeF(FPxPerMmX, -FPxPerMmY);
        };
        switch (Mode) {
        case MM_TEXT:
            S.winExt = S.vpExt = QSizeF(1, 1);
            break;
        // The isotropic mode starts out like MM_LOMETRIC and keeps those extents until the file
        // sets its own.
        case MM_LOMETRIC: case MM_ISOTROPIC: metric(10); break;
        case MM_HIMETRIC: metric(100); break;
        case MM_LOENGLISH: metric(100 / 25.4); break;
        case MM_HIENGLISH: metric(1000 / 25.4); break;
        case MM_TWIPS: metric(1440 / 25.4); break;
        default: break;
        }
    }

    // The extents can be changed only in the two scalable modes.
    void SetExtent(bool Window, const QSizeF& Ext)
    {
        // A zero extent would become a division by zero in LogicalToDevice, so it is refused here
        // and the old one stays.
        if ((S.mapMode == MM_ISOTROPIC || S.mapMode == MM_ANISOTROPIC) && Ext.width() != 0 && Ext.height() != 0
            && std::isfinite(Ext.width()) && std::isfinite(Ext.height()))
            (Window ? S.winExt : S.vpExt) = Ext;
    }
    void ScaleExtent(bool Window, qint32 XNum, qint32 XDenom, qint32 YNum, qint32 YDenom)
    {
        if (XDenom == 0 || YDenom == 0)
            return;
        const QSizeF ext = Window ? S.winExt : S.vpExt;
        // The products are floating point, so large factors do not overflow. Going through
        // SetExtent applies its checks: a numerator of 0 gives a zero extent and changes nothing.
        // A width of 1000 scaled by 3 / 2 becomes 1500.
        SetExtent(Window, QSizeF(ext.width() * XNum / XDenom, ext.height() * YNum / YDenom));
    }

    // Mode 1 resets the world transform, 2 applies X before it, 3 after it, 4 sets it.
    void ModifyWorld(const QTransform& X, quint32 Mode)
    {
        // The change is made on a copy and stored after the checks below, so a refused transform
        // leaves the old one in force. Unknown modes return without a change.
        QTransform world = S.world;
        switch (Mode) {
        case 1: world.reset(); break;
        case 2: world = X * world; break;
        case 3: world = world * X; break;
        case 4: world = X; break;
        default: return;
        }
        // A transform without an inverse would flatten the picture; Windows refuses it too.
        // Products that overflow are refused likewise.
        const qreal det = world.determinant();
        if (std::isfinite(det) && std::isfinite(world.dx()) && std::isfinite(world.dy()) && world.isInvertible())
            S.world = world;
    }

    void Text(QPointF Ref, const QString& Text, const std::vector<qreal>& Dx, quint32 Options,
        const std::optional<QRectF>& Rect)
    {
        const QTransform world = World();
        // Text changes the transform, the clip, the font and the pen. The save and restore pair
        // keeps these, above all the clip to Rect, from reaching later records.
        FP.save();
        FP.setTransform(world);
        if (Rect) {
            if (Options & ETO_OPAQUE)
                FP.fillRect(Rect->normalized(), S.bkColor);
            if (Options & ETO_CLIPPED)
                FP.setClipRect(Rect->normalized(), Qt::IntersectClip);
        }
        // With this flag the text starts at the current position, and the point given in the
        // record is not used.
        if (S.textAlign & TA_UPDATECP)
            Ref = S.current;
        // These are the lengths of one logical unit along X and Y after mapping. They hold under
        // rotation too: for a quarter turn at double size m11 is 0 and m12 is 2, and the length is
        // still 2.
        const qreal scaleX = std::hypot(world.m11(), world.m12());
        const qreal scaleY = std::hypot(world.m21(), world.m22());
        QFont font(S.font.face.isEmpty() ? QStringLiteral("Arial") : S.font.face);
        // Height 0 asks for the default size, 12 reference-device pixels.
        const qreal pixels = S.font.height == 0 ? 12 * std::hypot(FDevice.m21(), FDevice.m22())
                                                : std::abs(S.font.height) * scaleY;
        // Fonts are sized in whole device pixels. The lower bound matters because Qt refuses a
        // pixel size of zero, which a small scale could otherwise round to.
        font.setPixelSize(qRound(qBound<qreal>(1, pixels, 16384)));
        font.setWeight(QFont::Weight(qBound(1, S.font.weight == 0 ? 400 : S.font.weight, 1000)));
        font.setItalic(S.font.italic);
        font.setUnderline(S.font.underline);
        font.setStrikeOut(S.font.strikeOut);
        const QFontMetricsF metrics(font);
        // Spacing is used only when there is one advance for each character of the decoded text.
        // Where a multi-byte code page turns two bytes into one character the counts differ, and
        // the font's own advances are used.
        const bool spaced = !Dx.empty() && Dx.size() == size_t(Text.size());
        qreal width = 0;
        if (spaced) {
            for (qreal d : Dx)
                width += d * scaleX;
        } else {
            width = metrics.horizontalAdvance(Text);
        }
        // The reference point is mapped while the full transform is known; after that the painter
        // only moves there. The letters are thus not mirrored by a mapping whose Y grows upwards.
        const QPointF origin = world.map(Ref);
        FP.resetTransform();
        FP.translate(origin);
        // The angle is in tenths of a degree counter-clockwise, while rotate turns clockwise for
        // positive values. 900 therefore becomes -90, and the text runs upwards.
        if (S.font.escapement != 0)
            FP.rotate(-S.font.escapement / 10);
        const quint32 horizontal = S.textAlign & TA_CENTER;
        const qreal x0 = horizontal == TA_CENTER ? -width / 2 : horizontal == TA_RIGHT ? -width : 0;
        const quint32 vertical = S.textAlign & TA_BASELINE;
        // The reference point lies at y = 0 and drawText wants the baseline. Top alignment puts
        // the baseline one ascent below the point, bottom alignment one descent above it.
        const qreal baseline = vertical == TA_BASELINE ? 0 : vertical == TA_BOTTOM ? -metrics.descent() : metrics.ascent();
        if (S.opaqueBk)
            FP.fillRect(QRectF(x0, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()), S.bkColor);
        FP.setFont(font);
        FP.setPen(S.textColor);
        if (spaced) {
            qreal x = x0;
            for (qsizetype i = 0; i < Text.size(); ++i) {
                FP.drawText(QPointF(x, baseline), QString(Text[i]));
                x += Dx[size_t(i)] * scaleX;
            }
        } else {
            FP.drawText(QPointF(x0, baseline), Text);
        }
        FP.restore();
        // The width is in device pixels and the current position in logical units, hence the
        // division: 50 pixels at a scale of 0.5 advance it by 100. A zero m11 has no such answer
        // and leaves the position alone.
        if ((S.textAlign & TA_UPDATECP) && world.m11() != 0)
            S.current.rx() += width / world.m11();
    }

    // A bitmap's Source area into the logical rectangle Dest (a negative size mirrors).
    void Blit(const TVLBitmap& Bitmap, const QRectF& Dest, QRectF Source, quint32 Rop)
    {
        // The area is cut to the pixels that exist; if nothing is left, or Dest has no width or
        // height, there is nothing to scale and the blit is skipped.
        Source = Source.normalized() & QRectF(0, 0, Bitmap.Width(), Bitmap.Height());
        if (Source.width() <= 0 || Source.height() <= 0 || Dest.width() == 0 || Dest.height() == 0)
            return;
        Prepare(false);
        // After these two steps one unit is one source pixel, so the image can be drawn at its own
        // size from 0, 0. Fifty pixels into a width of 100 give a scale of 2; a width of -100
        // gives -2 and mirrors the image about Dest's left edge.
        FP.translate(Dest.topLeft());
        FP.scale(Dest.width() / Source.width(), Dest.height() / Source.height());
        // Paint engines without raster operations draw the image as a plain copy, as do codes
        // other than the three handled here.
        if (FP.paintEngine() && FP.paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
            if (Rop == SRCAND)
                FP.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            else if (Rop == SRCPAINT)
                FP.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
            else if (Rop == SRCINVERT)
                FP.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        }
        FP.drawImage(QPointF(0, 0), Bitmap.Image(), Source);
    }

    // A DIB given as its header with colour table and its bits. Source's Y counts from the
    // bottom row of a bottom-up DIB when BottomOrigin is set (StretchDIBits), else from the top.
    void Dib(const Bytes& Info, const Bytes& Bits, const QRectF& Dest, QRectF Source, bool BottomOrigin, quint32 Rop)
    {
        const std::optional<TVLBitmap> bitmap = DecodeDib(Info, Bits);
        if (!bitmap)
            return; // an unreadable bitmap is left out; the rest of the picture still plays
        // In a bitmap 100 rows high, a source of 30 rows from 0 means the lowest 30 when counted
        // from the bottom. The decoded rows run from the top, so the area moves to 100 - 0 - 30 =
        // 70.
        if (BottomOrigin && DibHeight(Info) > 0)
            Source.moveTop(bitmap->Height() - Source.top() - Source.height());
        Blit(*bitmap, Dest, Source, Rop);
    }

    // A blit without a source bitmap: the brush or a fixed colour.
    void PatBlt(const QRectF& Dest, quint32 Rop)
    {
        // Codes other than the three below draw nothing.
        Prepare(false);
        if (Rop == PATCOPY)
            FP.fillRect(Dest.normalized(), ToBrush(S.brush));
        else if (Rop == BLACKNESS)
            FP.fillRect(Dest.normalized(), Qt::black);
        else if (Rop == WHITENESS)
            FP.fillRect(Dest.normalized(), Qt::white);
    }

private:
    // In a path bracket the figure joins the path (Continues: from the current position, as
    // part of the open figure); true then, and nothing is drawn.
    bool AddToPath(const QPainterPath& Logical, bool Continues)
    {
        if (!FInPath)
            return false;
        // Points are mapped as they are added, so a change of mapping halfway through a path
        // leaves the earlier figures where they were.
        const QPainterPath device = World().map(Logical);
        // Joining needs both sides: this piece continues from the current position, and the last
        // one did too. The first line after MoveTo finds the flag cleared and starts a new figure.
        if (Continues && FFigureOpen)
            FPath.connectPath(device);
        else
            FPath.addPath(device);
        FFigureOpen = Continues;
        return true;
    }

    QTransform LogicalToDevice() const
    {
        // The window extents must not be zero. SetExtent refuses such values, and PlayWmf rejects
        // an empty box before it writes them directly.
        qreal sx = S.vpExt.width() / S.winExt.width();
        qreal sy = S.vpExt.height() / S.winExt.height();
        if (S.mapMode == MM_ISOTROPIC) {
            // The smaller scale is used both ways so that circles stay round, and each axis keeps
            // its own direction: 2 and -3 become 2 and -2.
            const qreal m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        // The offsets put the window origin on the viewport origin. With window origin 10,
        // viewport origin 5 and scale 2 the offset is -15, so 10 maps to 20 - 15 = 5.
        return QTransform(sx, 0, 0, sy, S.vpOrg.x() - S.winOrg.x() * sx, S.vpOrg.y() - S.winOrg.y() * sy);
    }

    QPainter& FP;
    QTransform FDevice; // reference device -> painter device
    qreal FPxPerMmX;
    qreal FPxPerMmY;
    std::vector<DcState> FSaved;
    QPainterPath FPath;
    bool FInPath = false;
    bool FFigureOpen = false; // the path's last figure goes on from the current position
};

QPolygonF ReadPoints(const Bytes& R, qint64 Offset, quint64 Count, bool Small)
{
    const qint64 item = Small ? 4 : 8;
    // The whole run is checked before memory is reserved, so a false count throws instead of
    // asking for a huge list.
    R.Items(Offset, Count, item);
    QPolygonF points;
    points.reserve(qsizetype(Count));
    for (quint64 i = 0; i < Count; ++i) {
        const qint64 at = Offset + qint64(i) * item;
        points.append(Small ? QPointF(R.I16(at), R.I16(at + 2)) : QPointF(R.I32(at), R.I32(at + 4)));
    }
    return points;
}

// Counts (CountSize bytes each) at CountsOffset, the points follow at PointsOffset.
std::vector<QPolygonF> ReadPolyPoly(const Bytes& R, qint64 CountsOffset, quint64 Polygons, qint64 CountSize,
    qint64 PointsOffset, bool Small)
{
    R.Items(CountsOffset, Polygons, CountSize);
    std::vector<QPolygonF> result;
    // The point lists lie one behind another with nothing between them, so the start of each
    // depends on the counts before it. ReadPoints checks each list in turn; a count of 0 gives an
    // empty polygon and moves nothing.
    qint64 at = PointsOffset;
    for (quint64 i = 0; i < Polygons; ++i) {
        const qint64 countAt = CountsOffset + qint64(i) * CountSize;
        const quint64 count = CountSize == 2 ? R.U16(countAt) : R.U32(countAt);
        result.push_back(ReadPoints(R, at, count, Small));
        at += qint64(count) * (Small ? 4 : 8);
    }
    return result;
}

QRectF RectL(const Bytes& R, qint64 Offset)
{
    // The edges are widened to 64 bits because right minus left can exceed 32 bits. A right edge
    // below the left one gives a negative width, which is kept for the drawing methods to
    // normalise.
    const qint64 l = R.I32(Offset), t = R.I32(Offset + 4), r = R.I32(Offset + 8), b = R.I32(Offset + 12);
    return QRectF(qreal(l), qreal(t), qreal(r - l), qreal(b - t));
}

QPointF PointL(const Bytes& R, qint64 Offset)
{
    return QPointF(R.I32(Offset), R.I32(Offset + 4));
}

// A brush that repeats a DIB; a solid black one when the bitmap cannot be read.
GdiObject PatternBrush(const Bytes& Info, const Bytes& Bits)
{
    GdiObject brush = MakeBrush(0, Qt::black, 0);
    if (const std::optional<TVLBitmap> bitmap = DecodeDib(Info, Bits))
        brush.pattern = bitmap->Image().convertToFormat(QImage::Format_RGB32);
    return brush;
}

// ---- enhanced metafiles ----

GdiObject EmfFont(const Bytes& R)
{
    GdiObject f = DefaultFont();
    f.height = R.I32(12);
    f.escapement = R.I32(20);
    f.weight = R.I32(28);
    f.italic = R.U8(32) != 0;
    f.underline = R.U8(33) != 0;
    f.strikeOut = R.U8(34) != 0;
    // The name field is 32 two-byte characters and must be there in full, or playback ends. The
    // name stops at the first zero, or after 32 characters when there is none.
    const uchar* face = R.At(40, 64);
    for (int i = 0; i < 32; ++i) {
        const char16_t c = char16_t(face[2 * i] | (face[2 * i + 1] << 8));
        if (c == 0)
            break;
        f.face.append(QChar(c));
    }
    return f;
}

void EmfText(Player& P, const Bytes& R, bool Wide)
{
    const QPointF ref = PointL(R, 36);
    const quint32 chars = R.U32(44);
    const quint32 offString = R.U32(48);
    const quint32 options = R.U32(52);
    std::optional<QRectF> rect;
    qint64 dxField = 72;
    // Without a rectangle its 16 bytes are absent, and the field with the spacing offset moves
    // from 72 to 56.
    if (options & ETO_NO_RECT) {
        dxField = 56;
    } else {
        rect = RectL(R, 56);
    }
    const uchar* s = R.Items(offString, chars, Wide ? 2 : 1);
    QString text;
    if (Wide) {
        text.resize(qsizetype(chars));
        for (quint32 i = 0; i < chars; ++i)
            text[i] = QChar(char16_t(s[2 * i] | (s[2 * i + 1] << 8)));
    } else {
        text = CodePages::DecodeAnsi(QByteArray(reinterpret_cast<const char*>(s), qsizetype(chars)));
    }
    std::vector<qreal> dx;
    const quint32 offDx = R.U32(dxField);
    // An offset of 0 means the record brings no spacing. Otherwise there must be one 32-bit
    // advance for each stored character.
    if (offDx != 0) {
        R.Items(offDx, chars, 4);
        for (quint32 i = 0; i < chars; ++i)
            dx.push_back(R.I32(offDx + qint64(i) * 4));
    }
    P.Text(ref, text, dx, options, rect);
}

// One EMF bitmap record. BmiField: the field offset of offBmiSrc (cbBmi, offBits, cbBits follow).
void EmfBitmap(Player& P, const Bytes& R, qint64 BmiField, const QRectF& Dest, const QRectF& Source,
    bool BottomOrigin, quint32 Rop)
{
    const quint32 offBmi = R.U32(BmiField), cbBmi = R.U32(BmiField + 4);
    const quint32 offBits = R.U32(BmiField + 8), cbBits = R.U32(BmiField + 12);
    // A record without a bitmap header is a plain fill, and its raster code says with what.
    // Otherwise both blocks are cut out by offsets from the record's start, and a block reaching
    // past the record ends playback.
    if (cbBmi == 0) {
        P.PatBlt(Dest, Rop);
        return;
    }
    P.Dib(R.Sub(offBmi, cbBmi), R.Sub(offBits, cbBits), Dest, Source, BottomOrigin, Rop);
}

// Plays one record; false at the end record.
bool EmfRecord(Player& P, QHash<quint32, GdiObject>& Objects, quint32 Type, const Bytes& R)
{
    // R is the whole record including its type and size, so the fields start at offset 8. Reads
    // are checked by Bytes, and a record too short for its fields throws out of this function and
    // ends playback.
    DcState& s = P.S;
    switch (Type) {
    case 14: return false; // EOF
    case 9: case 11: P.SetExtent(Type == 9, QSizeF(R.I32(8), R.I32(12))); break; // SETWINDOWEXTEX, SETVIEWPORTEXTEX
    case 31: case 32: // SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX
        P.ScaleExtent(Type == 32, R.I32(8), R.I32(12), R.I32(16), R.I32(20));
        break;
    case 35: case 36: { // SETWORLDTRANSFORM, MODIFYWORLDTRANSFORM
        const QTransform x(R.F32(8), R.F32(12), R.F32(16), R.F32(20), R.F32(24), R.F32(28));
        // One NaN or infinity among the six makes the sum non-finite, so a single test covers
        // them. The values come from floats and are added as doubles, so large finite ones cannot
        // overflow it.
        const bool finite = std::isfinite(x.m11() + x.m12() + x.m21() + x.m22() + x.dx() + x.dy());
        if (finite)
            P.ModifyWorld(x, Type == 35 ? 4 : R.U32(32));
        break;
    }
    case 10: s.winOrg = PointL(R, 8); break;
    case 12: s.vpOrg = PointL(R, 8); break;
    case 17: {
        const quint32 mode = R.U32(8);
        if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC)
            P.SetMapMode(int(mode));
        break;
    }
    case 18: s.opaqueBk = R.U32(8) == 2; break;
    case 19: s.fillRule = R.U32(8) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
    case 22: s.textAlign = R.U32(8); break;
    case 24: s.textColor = ColorRef(R.U32(8)); break;
    case 25: s.bkColor = ColorRef(R.U32(8)); break;
    case 27: P.MoveTo(PointL(R, 8)); break;
    case 30: P.IntersectClip(RectL(R, 8)); break;
    case 59: P.BeginPath(); break;
    case 60: P.EndPath(); break;
    case 61: P.CloseFigure(); break;
    case 62: P.PaintPath(true, false); break;
    case 63: P.PaintPath(true, true); break;
    case 64: P.PaintPath(false, true); break;
    case 67: P.ClipToPath(); break;
    case 68: P.AbortPath(); break;
    case 45: case 46: case 47: case 55: // ARC, CHORD, PIE, ARCTO
        P.Arc(Type == 45 ? 0 : Type == 46 ? 1 : Type == 47 ? 2 : 3, RectL(R, 8), PointL(R, 24), PointL(R, 32));
        break;
    case 33: P.Save(); break;
    case 34: P.Restore(R.I32(8)); break;
    case 37: {
        const quint32 index = R.U32(8);
        // The top bit marks a built-in object: 0x80000007 selects stock object 7, the black pen.
        // Other numbers are handles from the file, and one that is not in the table leaves the
        // selection as it is.
        if (index & 0x80000000u)
            P.Select(StockObject(index & 0x7FFFFFFFu));
        else if (Objects.contains(index))
            P.Select(Objects.value(index));
        break;
    }
    case 38: Objects.insert(R.U32(8), MakePen(int(R.U32(12)), R.I32(16), ColorRef(R.U32(24)))); break;
    case 95: { // EXTCREATEPEN: a null brush makes a null pen
        const int style = R.U32(36) == quint32(BS_NULL) ? PS_NULL : int(R.U32(28));
        GdiObject pen = MakePen(style, R.U32(32), ColorRef(R.U32(40)));
        // The flag is read from the record again because MakePen has kept only the low four bits
        // of the style.
        pen.geometric = (R.U32(28) & 0x10000) != 0;
        Objects.insert(R.U32(8), pen);
        break;
    }
    case 39: Objects.insert(R.U32(8), MakeBrush(int(R.U32(12)), ColorRef(R.U32(16)), int(R.U32(20)))); break;
    case 93: case 94: // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
        Objects.insert(R.U32(8), PatternBrush(R.Sub(R.U32(16), R.U32(20)), R.Sub(R.U32(24), R.U32(28))));
        break;
    case 82: Objects.insert(R.U32(8), EmfFont(R)); break;
    case 40: Objects.remove(R.U32(8)); break;
    case 42: P.Shape(1, RectL(R, 8)); break;
    case 43: P.Shape(0, RectL(R, 8)); break;
    case 44: P.Shape(2, RectL(R, 8), QSizeF(R.I32(24), R.I32(28))); break;
    case 54: P.LineTo(PointL(R, 8)); break;
    // The point count stands after the bounding rectangle, at 24, and the points follow at 28. The
    // higher record number of each pair stores 16-bit coordinates.
    case 3: case 86: P.Polygon(ReadPoints(R, 28, R.U32(24), Type == 86)); break;
    case 4: case 87: P.Polyline(ReadPoints(R, 28, R.U32(24), Type == 87), false); break;
    case 6: case 89: P.Polyline(ReadPoints(R, 28, R.U32(24), Type == 89), true); break;
    case 2: case 85: P.Bezier(ReadPoints(R, 28, R.U32(24), Type == 85), false); break;
    case 5: case 88: P.Bezier(ReadPoints(R, 28, R.U32(24), Type == 88), true); break;
    case 7: case 8: case 90: case 91: { // POLYPOLYLINE, POLYPOLYGON and their 16-bit forms
        const quint32 polygons = R.U32(24);
        // The counts are checked before the start of the points is worked out from them. With
        // three polygons the points begin at 32 + 12 = 44.
        R.Items(32, polygons, 4);
        const bool small = Type >= 90;
        P.PolyPolygon(ReadPolyPoly(R, 32, polygons, 4, 32 + qint64(polygons) * 4, small), Type == 8 || Type == 91);
        break;
    }
    case 83: case 84: EmfText(P, R, Type == 84); break;
    case 81: { // STRETCHDIBITS
        const QRectF dest(R.I32(24), R.I32(28), R.I32(72), R.I32(76));
        const QRectF source(R.I32(32), R.I32(36), R.I32(40), R.I32(44));
        EmfBitmap(P, R, 48, dest, source, true, R.U32(68));
        break;
    }
    case 76: case 77: { // BITBLT, STRETCHBLT
        const QRectF dest(R.I32(24), R.I32(28), R.I32(32), R.I32(36));
        // The plain blit record has no source size: it copies one to one, so the size of the
        // destination is used.
        const QSizeF size = Type == 77 ? QSizeF(R.I32(100), R.I32(104)) : dest.size();
        EmfBitmap(P, R, 84, dest, QRectF(QPointF(R.I32(44), R.I32(48)), size), false, R.U32(40));
        break;
    }
    default: break; // records we do not draw
    }
    return true;
}

bool PlayEmf(QPainter& Painter, const Bytes& Data, const QRectF& Dest)
{
    // Fields up to offset 87 are read below, so the header must be at least 88 bytes long.
    if (Data.U32(0) != 1 || Data.U32(40) != 0x464D4520u || Data.U32(4) < 88)
        return false;
    const qint32 devW = Data.I32(72), devH = Data.I32(76), mmW = Data.I32(80), mmH = Data.I32(84);
    // The header gives the reference device in pixels and in millimetres: 1920 pixels over 480 mm
    // make 4 per millimetre. Zero or negative sizes fall back to 96 pixels per inch.
    const qreal pxPerMmX = devW > 0 && mmW > 0 ? qreal(devW) / mmW : 96 / 25.4;
    const qreal pxPerMmY = devH > 0 && mmH > 0 ? qreal(devH) / mmH : 96 / 25.4;
    // The frame (hundredths of a millimetre) in reference-device pixels; the bounds if empty.
    const QRectF frame = RectL(Data, 24);
    // A frame 10000 units wide is 100 mm; at 4 pixels per millimetre the box becomes 400 pixels
    // wide.
    QRectF box(frame.x() * pxPerMmX / 100, frame.y() * pxPerMmY / 100, frame.width() * pxPerMmX / 100,
        frame.height() * pxPerMmY / 100);
    if (box.width() <= 0 || box.height() <= 0)
        box = RectL(Data, 8);
    if (box.width() <= 0 || box.height() <= 0)
        return false;
    // The order matters: the box's corner moves to the origin, the box is scaled to the size of
    // Dest, and then it moves to Dest's corner. Scaling first would scale the offset too.
    const QTransform toDest = QTransform::fromTranslate(-box.x(), -box.y())
        * QTransform::fromScale(Dest.width() / box.width(), Dest.height() / box.height())
        * QTransform::fromTranslate(Dest.x(), Dest.y());
    Player player(Painter, toDest, Dest, pxPerMmX, pxPerMmY);
    QHash<quint32, GdiObject> objects;
    // Playback starts at the header, which is itself a record with a type and a size. EmfRecord
    // passes over it, and its size leads to the first real record.
    qint64 pos = 0;
    while (pos <= Data.Size() - 8) {
        const quint32 type = Data.U32(pos);
        const quint32 size = Data.U32(pos + 4);
        // A size below 8 could not hold the record's own header, and a size of 0 would keep the
        // loop on the same spot for ever.
        if (size < 8 || size > Data.Size() - pos)
            return false;
        try {
            if (!EmfRecord(player, objects, type, Data.Sub(pos, size)))
                return true;
        } catch (const BadRecord&) {
            return false;
        }
        pos += size;
    }
    // The data ran out before an end record. What was drawn stays, but the caller is told that the
    // picture is incomplete.
    return false;
}

// ---- Windows metafiles ----

// The object table: a new object takes the lowest free slot.
class WmfObjects {
public:
    void Add(const GdiObject& Object)
    {
        // Records name objects by slot number and creating records do not state one, so this order
        // must match the writer's. With slots 0, 1 and 2 in use and 1 deleted, the next object
        // becomes 1.
        for (auto& slot : FSlots) {
            if (!slot) {
                slot = Object;
                return;
            }
        }
        FSlots.push_back(Object);
    }
    // The pointer is good until the table next changes, so callers copy the object at once. A free
    // or unknown slot gives null.
    const GdiObject* Get(quint16 Index) const
    {
        return Index < FSlots.size() && FSlots[Index] ? &*FSlots[Index] : nullptr;
    }
    void Delete(quint16 Index)
    {
        if (Index < FSlots.size())
            FSlots[Index].reset();
    }

private:
    std::vector<std::optional<GdiObject>> FSlots;
};

GdiObject WmfFont(const Bytes& R)
{
    GdiObject f = DefaultFont();
    f.height = R.I16(6);
    f.escapement = R.I16(10);
    f.weight = R.I16(14);
    f.italic = R.U8(16) != 0;
    f.underline = R.U8(17) != 0;
    f.strikeOut = R.U8(18) != 0;
    // The face name is cut short in some records, so what is there is read, up to 32 bytes. No
    // room at all leaves the name empty, which Text takes as Arial.
    const qint64 room = std::min<qint64>(32, R.Size() - 24);
    if (room > 0) {
        const char* face = reinterpret_cast<const char*>(R.At(24, room));
        f.face = CodePages::DecodeAnsi(QByteArray(face, qsizetype(qstrnlen(face, uint(room)))));
    }
    return f;
}

QString WmfString(const Bytes& R, qint64 Offset, quint16 Length)
{
    return CodePages::DecodeAnsi(QByteArray(reinterpret_cast<const char*>(R.At(Offset, Length)), Length));
}

// Rectangle fields stored bottom, right, top, left.
QRectF WmfBox(const Bytes& R, qint64 Offset)
{
    const qreal b = R.I16(Offset), r = R.I16(Offset + 2), t = R.I16(Offset + 4), l = R.I16(Offset + 6);
    return QRectF(l, t, r - l, b - t);
}

// A WMF bitmap record whose DIB starts at DibOffset.
void WmfDib(Player& P, const Bytes& R, qint64 DibOffset, const QRectF& Dest, const QRectF& Source,
    bool BottomOrigin, quint32 Rop)
{
    // These records give no separate lengths for header and bits, so the DIB is everything up to
    // the record's end and is split where its header says the colour table stops. A header that
    // makes no sense ends playback, while bits that cannot be decoded merely drop the bitmap.
    const Bytes dib = R.Sub(DibOffset, R.Size() - DibOffset);
    const qint64 info = DibInfoSize(dib);
    if (info < 0 || info > dib.Size())
        throw BadRecord {};
    P.Dib(dib.Sub(0, info), dib.Sub(info, dib.Size() - info), Dest, Source, BottomOrigin, Rop);
}

// Plays one record; false at the end record.
bool WmfRecord(Player& P, WmfObjects& Objects, quint16 Function, const Bytes& R)
{
    // Parameters start at offset 6, after a four-byte size and a two-byte function number. They
    // are stored in reverse order, which is why Y is read from 6 and X from 8.
    DcState& s = P.S;
    switch (Function) {
    case 0x0000: return false; // EOF
    case 0x020B: s.winOrg = QPointF(R.I16(8), R.I16(6)); break;
    case 0x020C: P.SetExtent(true, QSizeF(R.I16(8), R.I16(6))); break;
    case 0x020F: s.winOrg += QPointF(R.I16(8), R.I16(6)); break; // OFFSETWINDOWORG
    case 0x0410: P.ScaleExtent(true, R.I16(12), R.I16(10), R.I16(8), R.I16(6)); break; // SCALEWINDOWEXT
    // The viewport and mapping mode stay as playback set them: the window maps onto the picture.
    case 0x0102: s.opaqueBk = R.U16(6) == 2; break;
    case 0x0106: s.fillRule = R.U16(6) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
    case 0x012E: s.textAlign = R.U16(6); break;
    case 0x0201: s.bkColor = ColorRef(R.U32(6)); break;
    case 0x0209: s.textColor = ColorRef(R.U32(6)); break;
    case 0x001E: P.Save(); break;
    case 0x0127: P.Restore(R.I16(6)); break;
    case 0x012D:
        if (const GdiObject* o = Objects.Get(R.U16(6)))
            P.Select(*o);
        break;
    case 0x01F0: Objects.Delete(R.U16(6)); break;
    case 0x02FA: Objects.Add(MakePen(R.U16(6), R.I16(8), ColorRef(R.U32(12)))); break;
    case 0x02FC: Objects.Add(MakeBrush(R.U16(6), ColorRef(R.U32(8)), R.U16(12))); break;
    case 0x02FB: Objects.Add(WmfFont(R)); break;
    case 0x0142: { // DIBCREATEPATTERNBRUSH: the DIB follows the style and colour usage
        const Bytes dib = R.Sub(10, R.Size() - 10);
        const qint64 info = DibInfoSize(dib);
        if (info < 0 || info > dib.Size())
            throw BadRecord {};
        Objects.Add(PatternBrush(dib.Sub(0, info), dib.Sub(info, dib.Size() - info)));
        break;
    }
    // The slot has to be taken all the same. Skipping it would give later objects a number one too
    // low, and select records would pick the wrong ones.
    case 0x00F7: case 0x01F9: case 0x06FF: Objects.Add({}); break; // objects we do not use
    case 0x0817: case 0x0830: case 0x081A: // ARC, CHORD, PIE: the end point, the start point, the box
        P.Arc(Function == 0x0817 ? 0 : Function == 0x0830 ? 1 : 2, WmfBox(R, 14), QPointF(R.I16(12), R.I16(10)),
            QPointF(R.I16(8), R.I16(6)));
        break;
    case 0x0214: P.MoveTo(QPointF(R.I16(8), R.I16(6))); break;
    case 0x0213: P.LineTo(QPointF(R.I16(8), R.I16(6))); break;
    case 0x041B: P.Shape(0, WmfBox(R, 6)); break;
    case 0x0418: P.Shape(1, WmfBox(R, 6)); break;
    case 0x061C: P.Shape(2, WmfBox(R, 10), QSizeF(R.I16(8), R.I16(6))); break;
    case 0x0416: P.IntersectClip(WmfBox(R, 6)); break;
    case 0x0324: P.Polygon(ReadPoints(R, 8, R.U16(6), true)); break;
    case 0x0325: P.Polyline(ReadPoints(R, 8, R.U16(6), true), false); break;
    case 0x0538: {
        const quint16 polygons = R.U16(6);
        // The counts are two bytes each here, so three polygons put the first point at 8 + 6 = 14.
        P.PolyPolygon(ReadPolyPoly(R, 8, polygons, 2, 8 + qint64(polygons) * 2, true), true);
        break;
    }
    case 0x0521: { // TEXTOUT
        const quint16 length = R.U16(6);
        // The string is padded to an even length. Five characters take six bytes, so Y stands at
        // 14 and X at 16.
        const qint64 after = 8 + ((qint64(length) + 1) & ~qint64(1));
        P.Text(QPointF(R.I16(after + 2), R.I16(after)), WmfString(R, 8, length), {}, 0, std::nullopt);
        break;
    }
    case 0x0A32: { // EXTTEXTOUT
        const quint16 length = R.U16(10);
        const quint16 options = R.U16(12);
        qint64 at = 14;
        std::optional<QRectF> rect;
        // The rectangle is stored only when one of these two flags is set; the text then starts at
        // 22 instead of 14.
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
            const qreal l = R.I16(14), t = R.I16(16), r = R.I16(18), b = R.I16(20);
            rect = QRectF(l, t, r - l, b - t);
            at = 22;
        }
        const QString text = WmfString(R, at, length);
        at += (qint64(length) + 1) & ~qint64(1);
        std::vector<qreal> dx;
        // The spacing is optional and nothing announces it: it is present when the record still
        // has two bytes for each character after the padded string.
        if (R.Size() - at >= qint64(length) * 2) {
            for (quint16 i = 0; i < length; ++i)
                dx.push_back(R.I16(at + 2 * i));
        }
        P.Text(QPointF(R.I16(8), R.I16(6)), text, dx, options, rect);
        break;
    }
    case 0x0F43: { // STRETCHDIB
        const QRectF dest(R.I16(26), R.I16(24), R.I16(22), R.I16(20));
        const QRectF source(R.I16(18), R.I16(16), R.I16(14), R.I16(12));
        WmfDib(P, R, 28, dest, source, true, R.U32(6));
        break;
    }
    case 0x0B41: // DIBSTRETCHBLT; the short form has no bitmap
        // The record's length tells the two forms apart. The short one has an extra word before
        // its destination fields, so they sit two bytes later than in the form with a bitmap.
        if (R.Size() <= 28) {
            P.PatBlt(QRectF(R.I16(26), R.I16(24), R.I16(22), R.I16(20)), R.U32(6));
        } else {
            const QRectF dest(R.I16(24), R.I16(22), R.I16(20), R.I16(18));
            WmfDib(P, R, 26, dest, QRectF(R.I16(16), R.I16(14), R.I16(12), R.I16(10)), false, R.U32(6));
        }
        break;
    case 0x0940: // DIBBITBLT; the short form has no bitmap
        // As with the stretching record, the short form is known by its length and its fields lie
        // two bytes further on.
        if (R.Size() <= 24) {
            P.PatBlt(QRectF(R.I16(22), R.I16(20), R.I16(18), R.I16(16)), R.U32(6));
        } else {
            const QRectF dest(R.I16(20), R.I16(18), R.I16(16), R.I16(14));
            WmfDib(P, R, 22, dest, QRectF(QPointF(R.I16(12), R.I16(10)), dest.size()), false, R.U32(6));
        }
        break;
    case 0x061D: P.PatBlt(QRectF(R.I16(16), R.I16(14), R.I16(12), R.I16(10)), R.U32(6)); break;
    default: break; // records we do not draw
    }
    return true;
}

bool PlayWmf(QPainter& Painter, const Bytes& Data, const QRectF& Dest)
{
    // Placeable header: the picture's box in logical units; the metafile header follows.
    // The reference device is the picture at 96 pixels per inch.
    const qreal left = Data.I16(6), top = Data.I16(8), right = Data.I16(10), bottom = Data.I16(12);
    const quint16 inch = Data.U16(14);
    const quint16 kind = Data.U16(22);
    // An inch of 0 would be divided by below, and a box without width or height would give a zero
    // window extent or scale.
    if ((kind != 1 && kind != 2) || Data.U16(24) != 9 || right == left || bottom == top || inch == 0)
        return false;
    // A box 2880 units wide at 1440 units per inch is two inches, or 192 pixels. The size is
    // positive even when the box runs right to left or bottom to top.
    const QSizeF box(std::abs(right - left) * 96 / inch, std::abs(bottom - top) * 96 / inch);
    Player player(Painter, QTransform::fromScale(Dest.width() / box.width(), Dest.height() / box.height())
            * QTransform::fromTranslate(Dest.x(), Dest.y()),
        Dest, 96 / 25.4, 96 / 25.4);
    // The state is written directly because the box, not a record, defines the mapping, and this
    // mode lets later window extent records take effect. The window extent keeps its sign while
    // the viewport's is positive, so a box whose Y grows upwards still comes out upright.
    player.S.mapMode = MM_ANISOTROPIC;
    player.S.winOrg = QPointF(left, top);
    player.S.winExt = QSizeF(right - left, bottom - top);
    player.S.vpExt = box;
    WmfObjects objects;
    // The records start after the 22-byte placeable header and the 18-byte metafile header.
    qint64 pos = 22 + 18;
    while (pos <= Data.Size() - 6) {
        // Sizes are counted in 16-bit words and doubled in 64 bits so that a large value cannot
        // wrap to a small one. The smallest record is three words, its size and function number;
        // anything less would also stall the loop.
        const qint64 size = qint64(Data.U32(pos)) * 2;
        if (size < 6 || size > Data.Size() - pos)
            return false;
        try {
            if (!WmfRecord(player, objects, Data.U16(pos + 4), Data.Sub(pos, size)))
                return true;
        } catch (const BadRecord&) {
            return false;
        }
        pos += size;
    }
    return false;
}

} // namespace

bool PlayEnhMetaFile(QPainter& Painter, const QByteArray& Data, const QRectF& Dest)
{
    // An empty destination would give a scale of zero, and such a mapping has no inverse.
    if (Dest.width() <= 0 || Dest.height() <= 0)
        return false;
    const Bytes data(reinterpret_cast<const uchar*>(Data.constData()), Data.size());
    try {
        // The length is tested before the first bytes are read, and the minimum covers the fixed
        // header fields PlayEmf needs. The other format needs 40 bytes, its two headers together.
        if (data.Size() >= 88 && data.U32(0) == 1)
            return PlayEmf(Painter, data, Dest);
        if (data.Size() >= 40 && data.U32(0) == 0x9AC6CDD7u)
            return PlayWmf(Painter, data, Dest);
    } catch (const BadRecord&) {
    }
    // Reached for data in neither format and for headers that break off. False does not mean that
    // nothing was painted: records played before a broken one stay on the painter.
    return false;
}
