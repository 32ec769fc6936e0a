/*
 * Turns a value between two ends into a painted thumb position, and mouse movement back into a
 * value. Layout computes the rectangles from the value, for painting and for hit tests;
 * mouseMoveEvent does the reverse. FCapture marks a drag: while it is set, SetValue stores
 * silently and variable changes are ignored. A drag reports through Changing at each new value and
 * through Change on release, whereas a step or a script's SetValue goes straight to Change.
 */
#include "objects/VelTrackBar.h"

#include "objects/DisabledVeil.h"
#include "objects/ObjectPictures.h"
#include "pictures/Cache.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"
#include "library/RT_Lib.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <optional>

namespace {

qint32 Rnd(double Value)
{
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
    return qint32(std::nearbyint(Value));
}

// A drag step may lie far outside the range of a narrow bar: it is rounded in 64 bits and
// clamped afterwards.
qint64 Rnd64(double Value)
{
    return qint64(std::nearbyint(Value));
}

// A button face: raised, or sunken for the track, filled with Brush inside its edges.
void DrawFace(QPainter& Canvas, const QRect& R, bool Sunken, const QBrush& Brush)
{
    const QColor light(255, 255, 255), mid(160, 160, 160), dark(64, 64, 64);
    const QColor topLeft = Sunken ? dark : light, bottomRight = Sunken ? light : dark;
    // Too small for separate edges, so the brush alone fills it.
    if (R.width() < 2 || R.height() < 2) {
        Canvas.fillRect(R, Brush);
        return;
    }
    Canvas.fillRect(QRect(R.left(), R.top(), R.width(), 1), topLeft);
    Canvas.fillRect(QRect(R.left(), R.top(), 1, R.height()), topLeft);
    Canvas.fillRect(QRect(R.left(), R.bottom(), R.width(), 1), bottomRight);
    Canvas.fillRect(QRect(R.right(), R.top(), 1, R.height()), bottomRight);
    QRect inner = R.adjusted(1, 1, -1, -1);
    if (inner.width() >= 2 && inner.height() >= 2) {
        Canvas.fillRect(QRect(inner.left(), inner.bottom(), inner.width(), 1), mid);
        Canvas.fillRect(QRect(inner.right(), inner.top(), 1, inner.height()), mid);
        // Leaves out the row and column just drawn in the middle shade, or the brush would cover
        // them.
        inner.adjust(0, 0, -1, -1);
    }
    Canvas.fillRect(inner, Brush);
}

bool ApplyTrackBarKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& t = static_cast<TVelloraTrackBar&>(Obj);
    const qint32 i = Rec.IntValue;
    switch (Rec.Code) {
    case kwALIGN: t.SetOrientation(i == 1 ? slVertical : slHoriz); break;
    // Only stored here; WM_OBJ_INIT clamps it to the range in force by then, so the order of the
    // keys does not matter.
    case kwINITSTATE: t.InitialValue = i; break;
    case kwMIN:
        t.SetMinimum(i);
        // Keeps the range the right way round by moving the other end. With 0..100, a minimum of
        // 200 first clamps the value to 100; the maximum then becomes 201 and the value 200.
        if (t.Maximum() < t.Minimum())
            t.SetMaximum(t.Minimum() + 1);
        break;
    case kwMAX:
        t.SetMaximum(i);
        if (t.Maximum() < t.Minimum())
            t.SetMinimum(t.Maximum() - 1);
        break;
    case kwTHUMBSIZE: t.SetThumbHeight(i); break;
    case kwTRACKSIZE: t.SetTrackWidth(i); break;
    case kwTHUMBIMAGE: t.SetThumbImageFile(Rec.Value); break;
    case kwTRACKIMAGE: t.SetTrackImageFile(Rec.Value); break;
    case kwTHUMBTRANSCOLOR: t.SetThumbTransColor(TColor(i)); break;
    case kwTRACKTRANSCOLOR: t.SetTrackTransColor(TColor(i)); break;
    case kwVARNAME: t.SetVarName(Rec.Value); break;
    case kwOBJACTION: t.ChangeAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwCHANGINGACTION: t.ChangingAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJENTERACTION: t.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: t.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwHINT: t.setToolTip(PilcrowsToLineBreaks(Rec.Value)); break;
    default: return false;
    }
    return true;
}

const bool TrackBarKeysRegistered = [] {
    RegisterPubClassKeys(
        16, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraTrackBar*>(&Obj) != nullptr; },
        ApplyTrackBarKey);
    return true;
}();

} // namespace

TVelloraTrackBar::TVelloraTrackBar(QWidget* AOwner) : TVelloraObj(AOwner)
{
    // Always painted through the page.
    FIsTransparent = true;
    FLockTransparent = true;
    setCursor(ScreenCursors().value(crHotSpot, QCursor(Qt::ArrowCursor)));
}

void TVelloraTrackBar::SetTrackWidth(qint32 Value)
{
    // Both sizes are compared, since a picture may have made them differ. Setting a number makes
    // the part square again until ReloadImages runs.
    if (Value == FTrackWidth && Value == FTrackHeight)
        return;
    FTrackWidth = FTrackHeight = Value;
    RedrawArea();
}

void TVelloraTrackBar::SetThumbHeight(qint32 Value)
{
    if (Value == FThumbHeight && Value == FThumbWidth)
        return;
    FThumbHeight = FThumbWidth = Value;
    RedrawArea();
}

void TVelloraTrackBar::SetThumbImageFile(const QString& Value)
{
    if (Value == FThumbImageFile)
        return;
    FThumbImageFile = Value;
    ReloadImages();
}

void TVelloraTrackBar::SetTrackImageFile(const QString& Value)
{
    if (Value == FTrackImageFile)
        return;
    FTrackImageFile = Value;
    ReloadImages();
}

void TVelloraTrackBar::SetThumbTransColor(TColor Value)
{
    FThumbTransColor = Value;
    update();
}

void TVelloraTrackBar::SetTrackTransColor(TColor Value)
{
    FTrackTransColor = Value;
    update();
}

void TVelloraTrackBar::SetOrientation(TTrackBarOrientation Value)
{
    if (Value == FOrientation)
        return;
    FOrientation = Value;
    RedrawArea();
}

void TVelloraTrackBar::SetMinimum(qint32 Value)
{
    if (Value == FMin)
        return;
    // Stored before SetValue, which clamps against the new end. A value that has to move is
    // reported as a change.
    FMin = Value;
    SetValue(std::max(FValue, Value));
    RedrawArea();
}

void TVelloraTrackBar::SetMaximum(qint32 Value)
{
    if (Value == FMax)
        return;
    FMax = Value;
    SetValue(std::min(FValue, Value));
    RedrawArea();
}

// Takes 64 bits so that a drag result beyond the int range is compared before it is narrowed.
qint32 TVelloraTrackBar::ClampToRange(qint64 Value) const
{
    // The minimum first: a range the wrong way round gives the minimum, never the maximum.
    if (Value < FMin)
        return FMin;
    return Value > FMax ? FMax : qint32(Value);
}

void TVelloraTrackBar::SetValue(qint32 Value)
{
    Value = ClampToRange(Value);
    if (Value == FValue)
        return;
    FValue = Value;
    // While FCapture is set the value is kept without repaint or report; InitValue borrows the
    // flag for just that.
    if (FCapture)
        return;
    update();
    Change();
}

void TVelloraTrackBar::InitValue(qint32 V)
{
    FCapture = true;
    SetValue(V);
    FCapture = false;
}

void TVelloraTrackBar::SetVarName(const QString& Value)
{
    SetBoundVariable(FVarName, Value);
}

void TVelloraTrackBar::ReloadImages()
{
    qint32 w = 0, h = 0;
    bool alpha = false;
    // A picture that is not found leaves the former size in place. Size and picture keys overwrite
    // each other, so the later one wins.
    if (!FThumbImageFile.isEmpty() && GetImageInfo(FThumbImageFile, w, h, alpha)) {
        FThumbHeight = h;
        FThumbWidth = w;
    }
    if (!FTrackImageFile.isEmpty() && GetImageInfo(FTrackImageFile, w, h, alpha)) {
        FTrackHeight = h;
        FTrackWidth = w;
    }
    RedrawArea();
}

void TVelloraTrackBar::RedrawArea()
{
    // The bar is painted through the page, so the parent has to redraw the area beneath it too.
    if (QWidget* parent = parentWidget())
        parent->update(geometry());
    update();
}

void TVelloraTrackBar::Layout()
{
    // In 64 bits: the range of two extreme ends does not fit an int.
    const qint64 span = qint64(FMax) - FMin;
    // Equal ends would divide by zero; with 1 the share is 0 and the thumb rests at the minimum.
    const qint64 range = span == 0 ? 1 : span;
    const qint32 w = width(), h = height();
    const double share = double(qint64(FValue) - FMin) / double(range);
    if (FOrientation == slVertical) {
        const qint32 left = (w - FTrackWidth) / 2;
        FTrack = QRect(QPoint(left, 0), QPoint(left + FTrackWidth - 1, h - 1));
        // The minimum lies at the bottom, so the offset counts upwards. Height 110, thumb 10 and
        // value 25 of 0..100 give c = 25 and a thumb from y 75 to 84.
        const qint32 c = Rnd(share * (h - FThumbHeight));
        FThumb = QRect(QPoint(0, h - c - FThumbHeight), QPoint(w - 1, h - c - 1));
    } else {
        const qint32 top = (h - FTrackHeight) / 2;
        FTrack = QRect(QPoint(0, top), QPoint(w - 1, top + FTrackHeight - 1));
        // The thumb travels the width less its own size: at width 210, thumb 10 and value 25 of
        // 0..100, c is 50 and the thumb covers x 50 to 59.
        const qint32 c = Rnd(share * (w - FThumbWidth));
        FThumb = QRect(QPoint(c, 0), QPoint(c + FThumbWidth - 1, h - 1));
    }
}

void TVelloraTrackBar::DrawPart(QPainter& Canvas, const QRect& R, const QString& File, TColor TransColor, bool Sunken)
{
    // Declared at function level so that the held picture outlasts the drawing and the veil, which
    // both use its image.
    std::optional<THeldPicture> held;
    if (!File.isEmpty())
        held.emplace(File, TransColor, R.width(), R.height());
    TVLImageView* image = held ? held->Image() : nullptr;
    Canvas.save();
    // The mask starts at 0,0 and is moved to the part's place. The save and restore around it keep
    // this clip from cutting the next part.
    if (image && !held->Mask().isEmpty())
        Canvas.setClipRegion(held->Mask().translated(R.topLeft()), Qt::IntersectClip);
    const QBrush brush(ObjColor(FFillColor));
    if (image && !image->BadImage())
        image->StretchDrawTo(Canvas, nullptr, R, 255, false);
    else
        DrawFace(Canvas, R, Sunken, brush);
    if (!isEnabled())
        DrawDisabledVeil(Canvas, FFillColor, R, 0, false, image);
    Canvas.restore();
}

void TVelloraTrackBar::Paint(QPainter& Canvas)
{
    // Computed afresh at each paint, so setters only have to ask for a redraw. The track goes
    // first because the thumb lies over it.
    Layout();
    DrawPart(Canvas, FTrack, FTrackImageFile, FTrackTransColor, true);
    DrawPart(Canvas, FThumb, FThumbImageFile, FThumbTransColor, false);
}

void TVelloraTrackBar::mousePressEvent(QMouseEvent* Event)
{
    TVelloraObj::mousePressEvent(Event);
    if (Event->button() != Qt::LeftButton)
        return;
    // The value may have changed since the last paint, and the hit test needs the thumb's present
    // place.
    Layout();
    const QPoint p = Event->position().toPoint();
    FStartValue = FValue;
    if (FThumb.contains(p)) {
        FCapture = true;
        // The distance from the thumb's edge to the pointer, subtracted during the drag so that
        // the thumb does not jump when grabbed.
        FOffs = FOrientation == slHoriz ? p.x() - FThumb.left() : p.y() - FThumb.top();
        return;
    }
    // A press beside the thumb moves the value by one towards the pointer. FCapture stays off, so
    // SetValue repaints and reports at once.
    if (FOrientation == slHoriz) {
        if (p.x() < FThumb.left())
            SetValue(FValue - 1);
        else if (p.x() > FThumb.right())
            SetValue(FValue + 1);
    } else {
        // Above the thumb means a larger value, as the maximum is at the top.
        if (p.y() < FThumb.top())
            SetValue(FValue + 1);
        else if (p.y() > FThumb.bottom())
            SetValue(FValue - 1);
    }
}

void TVelloraTrackBar::mouseMoveEvent(QMouseEvent* Event)
{
    TVelloraObj::mouseMoveEvent(Event);
    if (!FCapture)
        return;
    const QPoint p = Event->position().toPoint();
    const double range = double(qint64(FMax) - FMin);
    qint64 value;
    if (FOrientation == slHoriz) {
        // The inverse of Layout: at width 210 and thumb 10 the span is 200, so a thumb edge at 50
        // gives 25 in 0..100. At least 1, for a bar no wider than its thumb.
        const qint32 span = std::max(1, width() - FThumbWidth);
        value = FMin + Rnd64(double(p.x() - FOffs) / span * range);
    } else {
        const qint32 span = std::max(1, height() - FThumbHeight);
        // Counted down from the maximum: at height 110 and thumb 10, a thumb top at 75 gives 100 -
        // 75 = 25.
        value = FMax - Rnd64(double(p.y() - FOffs) / span * range);
    }
    const qint32 clamped = ClampToRange(value);
    if (clamped == FValue)
        return;
    // Assigned directly, since SetValue would neither paint nor report during a drag. The
    // immediate repaint shows the thumb in its new place before the script runs.
    FValue = clamped;
    repaint();
    Changing();
}

void TVelloraTrackBar::mouseReleaseEvent(QMouseEvent* Event)
{
    TVelloraObj::mouseReleaseEvent(Event);
    if (!FCapture)
        return;
    FCapture = false;
    // Dragging back to the starting value runs no change script, though the values passed on the
    // way were published.
    if (FValue != FStartValue)
        Change();
}

void TVelloraTrackBar::PublishValue()
{
    if (!FVarName.isEmpty())
        SetVariable(FVarName, QString::number(FValue));
}

void TVelloraTrackBar::Changing()
{
    // Comes before the test, so the variable follows the drag even when the script is suppressed
    // or still busy.
    PublishValue();
    if (ObjectEventsSuppressed || FBusy || ChangingAction.isEmpty())
        return;
    // Blocks a second changing script if a mouse move is handled while the first one executes. The
    // guard object clears the flag however the function is left.
    FBusy = true;
    struct TBusyReset {
        bool& Busy;
        ~TBusyReset() { Busy = false; }
    } reset { FBusy };
    (new TActionEval(ChangingAction, Name(), FObjType, 22, 1))->Execute();
}

void TVelloraTrackBar::Change()
{
    // A handler replaces everything below: neither the variable nor the change script is touched.
    if (OnChange) {
        OnChange(this);
        return;
    }
    PublishValue();
    if (!ObjectEventsSuppressed)
        RunAction(ChangeAction, 17, 0);
}

void TVelloraTrackBar::enterEvent(QEnterEvent* Event)
{
    TVelloraObj::enterEvent(Event);
    // FMouseInControl keeps a repeated enter event from running the script again before a leave
    // has been handled.
    if (FMouseInControl || !isEnabled() || ObjectEventsSuppressed)
        return;
    FMouseInControl = true;
    RunAction(EnterAction, 3, 4);
}

void TVelloraTrackBar::leaveEvent(QEvent* Event)
{
    TVelloraObj::leaveEvent(Event);
    if (!FMouseInControl || !isEnabled() || ObjectEventsSuppressed)
        return;
    FMouseInControl = false;
    RunAction(ExitAction, 4, 4);
}

void TVelloraTrackBar::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_INIT:
        // InitValue is silent, so the variable has to be published separately; the change script
        // does not run for the initial value.
        InitValue(InitialValue);
        PublishValue();
        break;
    case WM_OBJ_VARCHANGED: {
        // During a drag the pointer decides, and the changes the bar publishes itself come back
        // here as well.
        if (FCapture || FVarName.isEmpty() || !TextEqualsNoCase(FVarName, Message.WParam.toString()))
            break;
        // The value the bar itself published comes back as it stands: on a range the wrong
        // way round clamping it again would give the other end.
        const qint32 given = TextToInt(Message.LParam.toString(), FValue);
        // With the ends 10 and 5, a held value of 10 would be clamped to 5.
        const qint32 value = given == FValue ? FValue : ClampToRange(given);
        if (value != FValue) {
            // Set without SetValue, so the change is neither published again nor answered with the
            // change script.
            FValue = value;
            update();
        }
        break;
    }
    default:
        break;
    }
}
