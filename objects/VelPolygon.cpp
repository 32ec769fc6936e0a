/*
 * Draws an object whose outline is either a polygon or the visible pixels of a picture, and cuts
 * the widget to that outline with a window mask. CreateWindowRgn builds the full shape and sizes
 * the object; ApplyShape then derives the mask and, for polygons, FSeenPath, the part DrawShape
 * paints. Moving or resizing a polygon repeats only ApplyShape, while entering a page rebuilds
 * everything. Pictures are taken from the cache for each build or draw and are not kept in
 * between.
 */
#include "objects/VelPolygon.h"

#include "objects/ObjectPictures.h"
#include "pictures/Cache.h"
#include "pictures/VL_ImageLib.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"

#include <QPainter>
#include <QPolygon>

namespace {

constexpr quint8 SRC_MouseEnter = 3;
constexpr quint8 SRC_MouseExit = 4;
constexpr TColor PictureOwnColour = 0x20000000;
constexpr TColor NoColour = 0x1FFFFFFF;

// The cast is unchecked: it relies on the type test registered with this function below. Returning
// false tells the caller that the key was not handled here.
bool ApplyPolygonKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& p = static_cast<TVelloraPolygon&>(Obj);
    switch (Rec.Code) {
    case kwFILENAME: p.SetImageFile(Rec.Value); break;
    case kwOBJACTION: p.SetClickAction(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwOBJRACTION: p.RClickAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJENTERACTION: p.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: p.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwHINT: p.setToolTip(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwDROPACTION: p.DropAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwDRAGMODE: p.SetDragMode(quint8(Rec.IntValue)); break;
    case kwDROPTARGET: p.DropTargets = Rec.Value; break;
    case kwPICTSTYLE: p.SetUseImageRgn(Rec.IntValue == 1); break;
    case kwPICTTRANSCOLOR: p.SetTransColor(TColor(Rec.IntValue)); break;
    case kwOPACITYEX: p.SetOpacity(Rec.IntValue); break;
    case kwPOINTS: p.StrToPoints(Rec.Value); break;
    default: return false;
    }
    return true;
}

// The variable exists so that its initialiser registers the keys during static initialisation.
const bool PolygonKeysRegistered = [] {
    RegisterPubClassKeys(
        23, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraPolygon*>(&Obj) != nullptr; },
        ApplyPolygonKey);
    return true;
}();

// The comma-separated fields of the point text; double quotes keep commas.
QStringList PointFields(const QString& Text)
{
    // Quotes are dropped and protect commas: 3,"1,5",2 gives the fields 3 / 1,5 / 2. Empty text
    // still gives one empty field.
    QStringList fields;
    QString field;
    bool quoted = false;
    for (const QChar c : Text) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u',' && !quoted)
            fields << std::exchange(field, QString());
        else
            field += c;
    }
    fields << field;
    return fields;
}

// The pixels whose alpha is not 0, row by row as runs.
QRegion OpaqueRegion(const QImage& Alpha)
{
    const QImage a = Alpha.convertToFormat(QImage::Format_Grayscale8);
    QList<QRect> runs;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* row = a.constScanLine(y);
        for (int x = 0; x < a.width();) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < a.width() && row[x] != 0)
                ++x;
            runs << QRect(start, y, x - start, 1);
        }
    }
    // setRects needs rectangles that do not overlap, ordered by row and then from left to right,
    // which the scan above produces. A row with alpha 0 0 9 9 0 gives one run at x 2, width 2.
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

} // namespace

TVelloraPolygon::TVelloraPolygon(QWidget* AOwner, const QList<QPoint>& APoints)
    : TVelloraDragObj(AOwner), FPoints(APoints)
{
    // Without points no shape is built yet; a later CreateWindowRgn makes a rectangle from the
    // size the object has by then.
    FIsTransparent = true;
    FLockTransparent = true;
    if (!FPoints.isEmpty())
        CreateWindowRgn();
}

// The count comes first, then x and y of each point: a triangle reads 3,0,0,10,0,10,10.
// StrToPoints takes the same form.
QString TVelloraPolygon::PointsToStr() const
{
    QString text = QString::number(FPoints.size());
    for (const QPoint& p : FPoints)
        text += QStringLiteral(",%1,%2").arg(p.x()).arg(p.y());
    return text;
}

// Replaces the points only; path, mask and size follow at the next CreateWindowRgn. A count of
// zero or less leaves the list empty.
void TVelloraPolygon::StrToPoints(const QString& PointStr)
{
    FPoints.clear();
    const QStringList fields = PointFields(PointStr);
    const qint64 count = TextToInt(fields.value(0).trimmed(), 0);
    if (count <= 0)
        return;
    // No more points than the text gives coordinates for.
    const qint64 given = (fields.size() - 1 + 1) / 2;
    // An odd number of coordinates rounds up: 5,1,2,3 has three coordinates, so two points are
    // kept, (1,2) and (3,0), the missing y staying 0.
    FPoints.resize(qsizetype(std::min(count, given)));
    for (qsizetype i = 1; i < fields.size() && (i - 1) / 2 < FPoints.size(); ++i) {
        const int value = std::clamp(TextToInt(fields[i].trimmed(), 0), -MaxCoordinate, MaxCoordinate);
        QPoint& p = FPoints[(i - 1) / 2];
        if ((i - 1) % 2 == 0)
            p.setX(value);
        else
            p.setY(value);
    }
}

void TVelloraPolygon::LoadImage(bool ForceReload)
{
    if (!ForceReload && !FFileChanged)
        return;
    // Cleared before reading, so a file that cannot be read is not tried again at each paint, and
    // the update() below, when called from DrawShape, causes one more paint rather than an endless
    // series.
    FFileChanged = false;
    FPopulatedFile = ExpandFileParam(FImageFile);
    StripLiteralMark(FPopulatedFile);
    qint32 w = 0, h = 0;
    bool alpha = false;
    FFileExists = !FPopulatedFile.isEmpty() && GetImageInfo(FPopulatedFile, w, h, alpha);
    update();
}

void TVelloraPolygon::CreateWindowRgn()
{
    FImageRgnOK = false;
    FPath = QPainterPath();
    FRegion = QRegion();
    if (FUseImageRgn) {
        LoadImage(false);
        const TColor mask = FTransColor == NoColour ? PictureOwnColour : FTransColor;
        if (FFileExists) {
            THeldPicture held(FPopulatedFile, mask, -1, -1);
            if (TVLImageView* image = held.Image()) {
                QRegion shape = held.Mask();
                // An alpha channel takes precedence over the colour mask. If the resulting shape
                // is empty, the polygon branch below is used instead.
                if (image->HasAlphaChannel())
                    shape = OpaqueRegion(image->AlphaChannel()->Image());
                if (!shape.isEmpty()) {
                    // FPath is empty and FImageRgnOK still false here, so a resizeEvent from this
                    // call does not apply a half-built shape.
                    resize(image->ImageWidth(), image->ImageHeight());
                    FPoints.clear();
                    FRegion = shape;
                    FImageRgnOK = true;
                }
            }
        }
    }
    if (!FImageRgnOK) {
        if (FPoints.isEmpty())
            FPoints = { QPoint(0, 0), QPoint(width(), 0), QPoint(width(), height()), QPoint(0, height()) };
        FPath.setFillRule(Qt::OddEvenFill);
        FPath.addPolygon(QPolygonF(QPolygon(FPoints)));
        FPath.closeSubpath();
        // Within the coordinates' limits, so the size is a number an object can take.
        const QRectF bounds = FPath.boundingRect();
        resize(int(std::min<qreal>(bounds.width(), QWIDGETSIZE_MAX)),
            int(std::min<qreal>(bounds.height(), QWIDGETSIZE_MAX)));
    }
    // Needed even after resize(), since an unchanged size brings no resizeEvent.
    ApplyShape();
}

// In the object's own coordinates. At x -30 with width 300 in a parent 200 wide, the visible part
// starts at 30 with width 200; a line width of 3 gives a margin of 8, so the result starts at 22
// with width 216.
QRectF TVelloraPolygon::SeenArea() const
{
    QRect area = rect();
    if (const QWidget* parent = parentWidget())
        area &= parent->rect().translated(-pos());
    // The outline's width beyond, so that no cut edge shows an outline of its own.
    const int margin = std::max(0, FLineWidth) * 2 + 2;
    return QRectF(area.adjusted(-margin, -margin, margin, margin));
}

void TVelloraPolygon::ApplyShape()
{
    FSeenPath = QPainterPath();
    if (FImageRgnOK) {
        setMask(FRegion);
        return;
    }
    if (FPath.isEmpty()) {
        clearMask();
        return;
    }
    QPainterPath seen;
    seen.addRect(SeenArea());
    // The path is cut only when it reaches beyond the seen area; otherwise it is used as it is.
    FSeenPath = SeenArea().contains(FPath.boundingRect()) ? FPath : FPath.intersected(seen);
    QRegion shape;
    // Exclusive-or keeps the odd-even rule across polygons: an area covered twice drops out and
    // stays a hole.
    for (const QPolygonF& polygon : FSeenPath.toFillPolygons())
        shape ^= QRegion(polygon.toPolygon(), Qt::OddEvenFill);
    // An empty mask would show the whole object: one pixel outside it stands for none.
    setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
}

// The part inside the parent depends on the position, so a cut polygon must be cut afresh. A
// picture's region does not depend on it.
void TVelloraPolygon::moveEvent(QMoveEvent* Event)
{
    TVelloraDragObj::moveEvent(Event);
    if (!FImageRgnOK && !FPath.isEmpty())
        ApplyShape();
}

void TVelloraPolygon::resizeEvent(QResizeEvent* Event)
{
    TVelloraDragObj::resizeEvent(Event);
    if (!FImageRgnOK && !FPath.isEmpty())
        ApplyShape();
}

// Tests the full path, not the cut FSeenPath. With neither path nor region, as after leaving a
// page, the whole rectangle counts.
bool TVelloraPolygon::PtInRgn(QPoint Pt) const
{
    if (!FPath.isEmpty())
        return FPath.contains(Pt);
    if (!FRegion.isEmpty())
        return FRegion.contains(Pt);
    return rect().contains(Pt);
}

void TVelloraPolygon::SetImageFile(const QString& Value)
{
    if (Value == FImageFile)
        return;
    SetVariableFileName(FImageFile, FFileIsVar, Value);
    FFileChanged = true;
    if (FUseImageRgn)
        CreateWindowRgn();
    update();
}

void TVelloraPolygon::SetTransColor(TColor Value)
{
    if (Value == FTransColor)
        return;
    FTransColor = Value;
    if (FUseImageRgn)
        CreateWindowRgn();
    update();
}

// Building from a picture clears the points, so switching back without setting new ones gives a
// rectangle of the current size.
void TVelloraPolygon::SetUseImageRgn(bool Value)
{
    if (Value == FUseImageRgn)
        return;
    FUseImageRgn = Value;
    CreateWindowRgn();
    update();
}

void TVelloraPolygon::SetOpacity(qint32 Value)
{
    Value = std::clamp(Value, 1, 255);
    if (Value == FOpacity)
        return;
    FOpacity = Value;
    update();
}

void TVelloraPolygon::DrawShape(QPainter& Canvas)
{
    LoadImage(false);
    // The image pointer below comes from this holder, which therefore has to live until the last
    // drawing call.
    std::unique_ptr<THeldPicture> held;
    if (!FPopulatedFile.isEmpty() && FFileExists)
        held = std::make_unique<THeldPicture>(FPopulatedFile, FTransColor, -1, -1);
    TVLImageView* image = held ? held->Image() : nullptr;
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing);
    if (FImageRgnOK) {
        if (image) {
            Canvas.setClipRegion(FRegion, Qt::IntersectClip);
            image->DrawToXY(Canvas, nullptr, 0, 0, FOpacity);
        }
        QPen pen;
        if (ShapePen(pen)) {
            Canvas.setClipping(false);
            QPainterPath outline;
            outline.addRegion(FRegion);
            // The region consists of many small rectangles; simplified() merges them so that the
            // pen follows the outer edges and not every run.
            Canvas.strokePath(outline.simplified(), pen);
        }
    } else if (!FSeenPath.isEmpty()) {
        QBrush brush;
        if (FFillPattern != 1 && ShapeBrush(brush))
            Canvas.fillPath(FSeenPath, brush);
        if (image) {
            Canvas.save();
            Canvas.setClipPath(FSeenPath, Qt::IntersectClip);
            // An empty mask means no colour mask, so the polygon alone clips the picture; clipping
            // to it would hide everything.
            if (!held->Mask().isEmpty())
                Canvas.setClipRegion(held->Mask(), Qt::IntersectClip);
            image->DrawToXY(Canvas, nullptr, 0, 0, FOpacity);
            Canvas.restore();
        }
        QPen pen;
        if (ShapePen(pen) && FLineStyle < vlpsRaised) {
            // The outline lies inside the shape.
            Canvas.setClipPath(FSeenPath, Qt::IntersectClip);
            // The pen is centred on the edge and the clip removes its outer half: a line width of
            // 3 is drawn 6 wide and shows 3.
            pen.setWidth(FLineWidth * 2);
            Canvas.strokePath(FSeenPath, pen);
        }
    }
    Canvas.restore();
}

void TVelloraPolygon::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_PAGEENTER: CreateWindowRgn(); break;
    case WM_OBJ_PAGELEAVE:
        FPath = QPainterPath();
        FSeenPath = QPainterPath();
        FRegion = QRegion();
        break;
    case WM_OBJ_VARCHANGED:
        // Only the file name is upper-cased, so the message has to carry the variable's name in
        // upper case. A partial match merely costs a reload.
        if (FFileIsVar && FImageFile.toUpper().contains(Message.WParam.toString())) {
            FFileChanged = true;
            LoadImage(false);
            if (FUseImageRgn)
                CreateWindowRgn();
        }
        break;
    default: break;
    }
}

void TVelloraPolygon::enterEvent(QEnterEvent* Event)
{
    TVelloraDragObj::enterEvent(Event);
    if (FMouseInControl || !EnabledState())
        return;
    // Set even when actions are suppressed, so that enter and leave stay paired and repeated enter
    // events run the action once.
    FMouseInControl = true;
    if (!ObjectEventsSuppressed)
        RunAction(EnterAction, SRC_MouseEnter, AEO_Suspending);
}

void TVelloraPolygon::leaveEvent(QEvent* Event)
{
    TVelloraDragObj::leaveEvent(Event);
    // Leaving during a drag keeps the flag set and runs no exit action.
    if (!FMouseInControl || !EnabledState() || IsDragging())
        return;
    FMouseInControl = false;
    if (!ObjectEventsSuppressed)
        RunAction(ExitAction, SRC_MouseExit, AEO_Suspending);
}
