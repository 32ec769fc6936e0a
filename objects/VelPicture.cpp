/*
 * Shows a picture file in a page object, prints it, and runs actions on clicks and on mouse entry
 * or exit. A new file name only marks the picture as changed; LoadImage later reads its size and
 * alpha flag, and the pixels are fetched for each drawing through THeldPicture. PaintImage picks
 * the drawing routine by paint mode for screen and printer alike. With scroll bars on, an inner
 * picture box does the painting and passes its mouse events back to the picture object, which then
 * ignores its own left clicks and entry events. That scroll box exists only between the page-shown
 * and page-leave messages.
 */
#include "objects/VelPicture.h"

#include "base/Diagnostics.h"
#include "objects/ObjectPrint.h"
#include "base/VelloraPalette.h"
#include "library/RT_Lib.h"
#include "objects/ObjectPictures.h"
#include "pictures/Cache.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace {

// Rounds to the nearest whole number; in the default rounding mode a half goes to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
qint32 Rnd(double Value)
{
    return qint32(std::nearbyint(Value));
}

// The extension with its dot, taken after the last separator of either kind.
QString FileExt(const QString& Name)
{
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    const qsizetype sep = std::max(Name.lastIndexOf(QLatin1Char('\\')), Name.lastIndexOf(QLatin1Char('/')));
    // A dot inside a folder name does not count: "dir.x/pic" has its dot at 3 and its separator at
    // 5, so the result is empty. Without dot and separator both are -1 and the result is empty
    // too.
    return dot > sep ? Name.mid(dot) : QString();
}

// Both LoadImage and FileNameChanged go through here, so a loaded name is compared with one
// expanded in the same way.
QString PopulatedName(const QString& ImageFile)
{
    QString name = ExpandFileParam(ImageFile);
    StripLiteralMark(name);
    return name;
}

// The unchecked cast relies on the class test registered with this function below. False tells the
// caller that the key is not one of the picture's.
bool ApplyPictureKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& p = static_cast<TVelloraPicture&>(Obj);
    switch (Rec.Code) {
    case kwFILENAME: p.SetImageFile(Rec.Value); break;
    case kwOBJACTION: p.ClickAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJRACTION: p.RClickAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJENTERACTION: p.EnterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: p.ExitAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwHINT: p.setToolTip(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwSCROLLBAR: p.SetScrollBars(Rec.BoolValue); break;
    case kwPICTSTYLE:
        // A style above pAuto leaves the current mode in place.
        if (quint8(Rec.IntValue) <= pAuto)
            p.SetPaintMode(TPicturePaintModes(quint8(Rec.IntValue)));
        break;
    case kwPICTTRANSCOLOR: p.SetTransColor(TColor(Rec.IntValue)); break;
    case kwPICTMOUSEPAN: p.SetMouseScrollable(Rec.BoolValue); break;
    // The floor is applied before the setter takes the absolute value, so -50 from a record
    // becomes 10, while SetZoomFactor(-50) called directly gives 50.
    case kwPICTZOOMFACTOR: p.SetZoomFactor(std::max(10, Rec.IntValue)); break;
    case kwCENTERED: p.SetCentered(Rec.BoolValue); break;
    case kwOPACITYEX: p.SetOpacity(Rec.IntValue); break;
    case kwRESAMPLE: p.SetResampleMode(Rec.BoolValue); break;
    default: return false;
    }
    return true;
}

// The variable exists for its initialiser, which registers the keys during static initialisation
// without a call from elsewhere.
const bool PictureKeysRegistered = [] {
    RegisterPubClassKeys(
        8, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraPicture*>(&Obj) != nullptr; },
        ApplyPictureKey);
    return true;
}();

} // namespace

// ---- Picture box ----

TVelloraPictureBox::TVelloraPictureBox(QWidget* AOwner, TVelloraPicture* Picture)
    : TVelloraObj(AOwner), FPicture(Picture)
{
    FLineWidth = 0;
    setMouseTracking(false);
}

// Stretches the box to at least the viewport while remembering the picture's own size: a 200 x 100
// picture in a 300 x 80 viewport gives a 300 x 100 box. Paint uses the difference to fill the
// rest. X and Y are the negated scroll positions.
void TVelloraPictureBox::SetSize(int X, int Y, int W, int H)
{
    FImageWidth = W;
    FImageHeight = H;
    const QWidget* viewport = parentWidget();
    setGeometry(X, Y, std::max(W, viewport ? viewport->width() : 0), std::max(H, viewport ? viewport->height() : 0));
}

void TVelloraPictureBox::Paint(QPainter& Canvas)
{
    // A metafile need not cover every pixel of its area, so the fill goes under the whole of it
    // and not just around it.
    if (FPicture->IsMetaFile()) {
        PaintShape(Canvas);
    } else if (FImageWidth < width() || FImageHeight < height()) {
        // The box's own fill around a picture smaller than the box.
        Canvas.save();
        Canvas.setClipRegion(QRegion(rect()).subtracted(QRect(0, 0, FImageWidth, FImageHeight)));
        PaintShape(Canvas);
        Canvas.restore();
    }
    // Passing the box as the source tells PaintImage to draw the picture itself and leave out the
    // outer object's shape.
    FPicture->PaintImage(Canvas, rect(), 1, 1, this, dtScreen);
}

void TVelloraPictureBox::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && FPicture->MouseScrollable()) {
        // The anchor is kept in the box's own coordinates, which move along when the box scrolls.
        FMouseDown = true;
        MoveX = Event->position().toPoint().x();
        MoveY = Event->position().toPoint().y();
    }
}

void TVelloraPictureBox::mouseMoveEvent(QMouseEvent* Event)
{
    TVelloraScrollBox* box = FPicture->ScrollBox();
    if (!FMouseDown || !box)
        return;
    const QPoint p = Event->position().toPoint();
    // The anchor follows the distance actually scrolled.
    QScrollBar* h = box->horizontalScrollBar();
    const int oldH = h->value();
    h->setValue(oldH + MoveX - p.x());
    // Scrolling shifts the box under the pointer, so the anchor is corrected by the real change of
    // the bar. With anchor 100, pointer 90 and bar 20, the bar goes to 30 and the anchor stays
    // 100. If the bar stops at 25, the anchor becomes 95, the picture point now under the pointer.
    MoveX = h->value() + p.x() - oldH;
    QScrollBar* v = box->verticalScrollBar();
    const int oldV = v->value();
    v->setValue(oldV + MoveY - p.y());
    MoveY = v->value() + p.y() - oldV;
}

void TVelloraPictureBox::mouseReleaseEvent(QMouseEvent* Event)
{
    FMouseDown = false;
    // Actions run on release, and ClickReleased drops a release outside the box.
    FPicture->ClickReleased(Event, true);
}

void TVelloraPictureBox::enterEvent(QEnterEvent* Event)
{
    TVelloraObj::enterEvent(Event);
    FPicture->MouseEntered(true, true);
}

void TVelloraPictureBox::leaveEvent(QEvent* Event)
{
    TVelloraObj::leaveEvent(Event);
    FPicture->MouseEntered(false, true);
}

// ---- Scroll box ----

TVelloraScrollBox::TVelloraScrollBox(TVelloraPicture* Picture)
    : QScrollArea(Picture), FPictBox(new TVelloraPictureBox(nullptr, Picture))
{
    setFrameShape(QFrame::NoFrame);
    // The box gets its size from SetSize; a resizable widget would be sized by the scroll area
    // instead.
    setWidgetResizable(false);
    // The scroll area takes ownership and moves the box into its viewport, which is the parent
    // that SetSize measures.
    setWidget(FPictBox);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
}

void TVelloraScrollBox::resizeEvent(QResizeEvent* Event)
{
    // The base class goes first so that the viewport has its new size when SetSize stretches the
    // box to it. The picture size and scroll position are carried over.
    QScrollArea::resizeEvent(Event);
    const QSize picture = FPictBox->PictureSize();
    FPictBox->SetSize(-horizontalScrollBar()->value(), -verticalScrollBar()->value(), picture.width(),
        picture.height());
}

// ---- Picture object ----

TVelloraPicture::TVelloraPicture(QWidget* AOwner) : TVelloraObj(AOwner)
{
}

void TVelloraPicture::SetImageFile(const QString& Value)
{
    if (Value == FImageFile)
        return;
    SetVariableFileName(FImageFile, FFileIsVar, Value);
    FFileChanged = true;
    update(); // read at the next paint
}

qint32 TVelloraPicture::ImageWidth()
{
    // Zero means not read yet or not found. LoadImage returns at once if the file name has not
    // changed, so a missing picture is not looked up again on each call.
    if (FImageWidth == 0)
        LoadImage(false);
    return FImageWidth;
}

qint32 TVelloraPicture::ImageHeight()
{
    if (FImageHeight == 0)
        LoadImage(false);
    return FImageHeight;
}

void TVelloraPicture::SetPaintMode(TPicturePaintModes Value)
{
    if (Value == FPaintMode)
        return;
    FPaintMode = Value;
    update();
}

void TVelloraPicture::SetTransColor(TColor Value)
{
    if (Value == FTransColor)
        return;
    FTransColor = Value;
    update();
}

void TVelloraPicture::SetCentered(bool Value)
{
    if (Value == FCentered)
        return;
    FCentered = Value;
    update();
}

void TVelloraPicture::SetResampleMode(bool Value)
{
    if (Value == FResampleMode)
        return;
    FResampleMode = Value;
    update();
}

void TVelloraPicture::SetOpacity(qint32 Value)
{
    // Zero is raised to 1, so the picture cannot be made fully invisible this way; 255 is opaque.
    Value = std::clamp(Value, 1, 255);
    if (Value == FOpacity)
        return;
    FOpacity = Value;
    update();
}

void TVelloraPicture::SetZoomFactor(qint32 Value)
{
    // The lower limit also keeps zero out of the field, which the scaling of the scroll positions
    // below divides by.
    Value = std::max(10, std::abs(Value));
    if (Value == FZoomFactor)
        return;
    const qint32 old = FZoomFactor;
    if (!FScrollBox) {
        FZoomFactor = Value;
        UpdateScrollBox(false);
        update();
        return;
    }
    // The view keeps its place in the picture.
    QScrollBar* h = FScrollBox->horizontalScrollBar();
    QScrollBar* v = FScrollBox->verticalScrollBar();
    // The positions are taken before the resize, which changes the bars' ranges, and set after it,
    // when the new range can hold them. Going from 100 to 150 percent turns position 60 into 90. A
    // bar that was hidden starts at 0.
    const int hPos = h->isVisible() ? Rnd(double(h->value()) * Value / old) : 0;
    const int vPos = v->isVisible() ? Rnd(double(v->value()) * Value / old) : 0;
    FZoomFactor = Value;
    UpdateScrollBox(false);
    if (h->isVisible())
        h->setValue(hPos);
    if (v->isVisible())
        v->setValue(vPos);
    FScrollBox->PictBox()->update();
}

// Scroll bars and mouse panning both require an opaque object. This clears what is already set,
// and SetFillPattern and SetTransparent below refuse it later, so the rule holds whichever
// property is set first.
void TVelloraPicture::MakeOpaque()
{
    if (FTransparent)
        SetTransparent(false);
    if (FFillPattern == 1)
        SetFillPattern(0);
}

void TVelloraPicture::SetScrollBars(bool Value)
{
    if (Value == FScrollBars)
        return;
    FScrollBars = Value;
    if (Value)
        MakeOpaque();
}

void TVelloraPicture::SetMouseScrollable(bool Value)
{
    if (Value == FMouseScroll)
        return;
    FMouseScroll = Value;
    if (Value)
        MakeOpaque();
    UpdateScrollBox(false);
}

void TVelloraPicture::SetFillPattern(quint8 Value)
{
    // Pattern 1 is the one that leaves the interior unfilled, so it is replaced by 0 while
    // scrolling or panning is on.
    if (Value == 1 && (FScrollBars || FMouseScroll))
        Value = 0;
    TVelloraObj::SetFillPattern(Value);
}

void TVelloraPicture::SetTransparent(bool Value)
{
    if (Value && (FScrollBars || FMouseScroll))
        Value = false;
    TVelloraObj::SetTransparent(Value);
}

bool TVelloraPicture::GetIsTransparent() const
{
    if (FScrollBox || FMouseScroll)
        return false;
    return TVelloraObj::GetIsTransparent();
}

// Passes the fill on to the scroll area's background and to the picture box, which would otherwise
// keep their old colour. Pattern 1 is held back, so the box keeps the pattern it had.
void TVelloraPicture::FillChanged()
{
    if (!FScrollBox)
        return;
    QPalette palette = FScrollBox->palette();
    palette.setColor(QPalette::Window, ObjColor(FFillColor));
    FScrollBox->setPalette(palette);
    TVelloraPictureBox* box = FScrollBox->PictBox();
    box->SetFillColor(FFillColor);
    if (FFillPattern != 1)
        box->SetFillPattern(FFillPattern);
}

void TVelloraPicture::BorderChanged()
{
    // The scroll box lies inside the border, so it has to follow a change of border width as well
    // as of size.
    if (FScrollBox)
        FScrollBox->setGeometry(AdjustClientRect(rect()));
}

void TVelloraPicture::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    BorderChanged();
}

void TVelloraPicture::FreeScrollBox()
{
    // The picture box goes with its scroll area, and deleting null does nothing. Painting, mouse
    // handling and UpdateScrollBox all test this pointer to choose between the two ways of
    // display.
    delete FScrollBox.data();
}

// Makes, resizes or removes the scroll box to match the mode and flags, then sets the cursor.
// Nothing happens until the page is shown, so setters may call it at any time; the page-shown
// message catches up.
void TVelloraPicture::UpdateScrollBox(bool Reset)
{
    if (!FShowing)
        return;
    QWidget* cursorTarget = this;
    if (FPaintMode != pNormal || !FScrollBars) {
        FreeScrollBox();
        // The flag goes with the box: returning to pNormal later does not bring the bars back
        // until they are set again.
        FScrollBars = false;
    } else {
        if (!FScrollBox) {
            FScrollBox = new TVelloraScrollBox(this);
            FScrollBox->setGeometry(AdjustClientRect(rect()));
            // The new box knows nothing of the current fill, so it is handed over before the first
            // paint.
            FillChanged();
            // A child created after its parent became visible stays hidden until it is shown
            // explicitly.
            FScrollBox->show();
        }
        // The scroll range comes from the zoomed size: 640 pixels at 150 percent make a box 960
        // wide.
        const int w = Rnd(double(FImageWidth) * FZoomFactor / 100);
        const int h = Rnd(double(FImageHeight) * FZoomFactor / 100);
        QScrollBar* hBar = FScrollBox->horizontalScrollBar();
        QScrollBar* vBar = FScrollBox->verticalScrollBar();
        // This comes before SetSize, which places the box by the bars' values; a new picture
        // starts at its top left corner.
        if (Reset) {
            hBar->setValue(0);
            vBar->setValue(0);
        }
        FScrollBox->PictBox()->SetSize(-hBar->value(), -vBar->value(), w, h);
        cursorTarget = FScrollBox->PictBox();
    }
    // The pan cursor takes precedence over the hot spot cursor of a clickable picture. It is set
    // on the widget under the mouse, which is the picture box when there is one.
    if (FMouseScroll)
        cursorTarget->setCursor(Qt::SizeAllCursor);
    else
        cursorTarget->setCursor(ScreenCursors().value(ClickAction.isEmpty() ? crAppCursor : crHotSpot,
            QCursor(Qt::ArrowCursor)));
}

// Reads the size and kind of the picture but does not draw it. Without ForceReload it returns
// unless the name was marked as changed, so calling it on each paint costs little.
void TVelloraPicture::LoadImage(bool ForceReload)
{
    if (!ForceReload && !FFileChanged)
        return;
    // Cleared before the lookup, so a failed one is not repeated, and the repaint requested at the
    // end does not load again when this runs inside a paint.
    FFileChanged = false;
    FPopulatedFile = PopulatedName(FImageFile);
    qint32 w = 0, h = 0;
    bool alpha = false;
    FFileExists = GetImageInfo(FPopulatedFile, w, h, alpha);
    // An empty name means no picture and is not reported.
    if (!FFileExists && !FPopulatedFile.isEmpty())
        WriteDiagnosticMessage(QStringLiteral("MissingPicture"),
            QStringLiteral("The picture \"%1\" of \"%2\" is not in the library and no readable file has that name.")
                .arg(FPopulatedFile, objectName()),
            QLatin1StringView(RuntimeVersionText));
    const QString ext = FileExt(FPopulatedFile).toUpper();
    FImageWidth = FFileExists ? w : 0;
    FImageHeight = FFileExists ? h : 0;
    FHasAlphaMask = FFileExists && alpha;
    // The test for an empty extension is needed because every string contains the empty string,
    // which would make a file without extension a metafile.
    FIsMetaFile = FFileExists && !ext.isEmpty() && QStringLiteral(".WMF.EMF").contains(ext);
    // The old pan offset may lie outside the new picture.
    FXPos = FYPos = 0;
    UpdateScrollBox(true);
    if (FScrollBox)
        FScrollBox->PictBox()->update();
    else
        update();
}

bool TVelloraPicture::FileNameChanged() const
{
    // Compares what the name expands to now with what was loaded, so entering a page reloads only
    // if a variable has led to another file.
    return !TextEqualsNoCase(PopulatedName(FImageFile), FPopulatedFile);
}

void TVelloraPicture::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_PAGESHOWN:
        if (Message.WParam.toInt() == 0) {
            FShowing = true;
            // The scroll box needs the picture's size.
            LoadImage(false);
            // Needed even after LoadImage, which returns early for an unchanged file, while the
            // scroll box was removed when the page was last left.
            UpdateScrollBox(true);
        } else if (FScrollBox) {
            RepaintInRect(Message.LParam.toRect());
        }
        break;
    case WM_OBJ_PAGELEAVE:
        // Cleared before the box is removed, so UpdateScrollBox does not make a new one until the
        // page is shown again.
        FShowing = false;
        FreeScrollBox();
        break;
    case WM_OBJ_PAGEENTER:
        if (FFileIsVar && FileNameChanged()) {
            FFileChanged = true;
            LoadImage(false);
        }
        break;
    case WM_OBJ_VARCHANGED:
        // This is a plain substring test, so a change of PICT1 also reloads a name that uses
        // PICT10.
        if (FFileIsVar && FImageFile.toUpper().contains(Message.WParam.toString())) {
            FFileChanged = true;
            LoadImage(false);
        }
        break;
    case WM_OBJ_INIT:
    case WM_OBJ_TABSTOPS:
        if (FScrollBox)
            FScrollBox->setFocusPolicy(IsVisible() && ShowMarquee ? Qt::StrongFocus : Qt::NoFocus);
        break;
    default:
        break;
    }
}

// ---- Mouse ----

void TVelloraPicture::MouseEntered(bool Entered, bool FromBox)
{
    // With a scroll box only its picture box reports entry and exit. The last test drops repeated
    // reports, so each action runs once per change of state.
    if ((!FromBox && FScrollBox) || !isEnabled() || FMouseInControl == Entered)
        return;
    // The state is kept up to date even while events are suppressed, so the next real change is
    // still recognised.
    FMouseInControl = Entered;
    if (!ObjectEventsSuppressed)
        RunAction(Entered ? EnterAction : ExitAction, Entered ? 3 : 4, 4);
}

void TVelloraPicture::ClickReleased(QMouseEvent* Event, bool FromBox)
{
    // The event position is relative to the widget that received it, so the hit test has to use
    // that widget. If the scroll box is already gone, there is no sender and no action.
    const auto* sender = FromBox ? static_cast<QWidget*>(FScrollBox ? FScrollBox->PictBox() : nullptr) : this;
    if (!sender || !sender->rect().contains(Event->position().toPoint()))
        return;
    // A left click counts from the picture box or, without a scroll box, from the object itself; a
    // right click counts from either but needs an enabled object.
    if (Event->button() == Qt::LeftButton && (FromBox || !FScrollBox))
        RunAction(ClickAction, 1, 0);
    else if (Event->button() == Qt::RightButton && isEnabled())
        RunAction(RClickAction, 2, 0);
}

void TVelloraPicture::enterEvent(QEnterEvent* Event)
{
    TVelloraObj::enterEvent(Event);
    MouseEntered(true, false);
}

void TVelloraPicture::leaveEvent(QEvent* Event)
{
    TVelloraObj::leaveEvent(Event);
    MouseEntered(false, false);
}

void TVelloraPicture::mousePressEvent(QMouseEvent* Event)
{
    // Panning here shifts the drawing offset and is for a picture without scroll box; with one,
    // the picture box moves the bars.
    if (Event->button() != Qt::LeftButton || !FMouseScroll || !FFileExists || FScrollBox)
        return;
    FMouseDown = true;
    MoveX = Event->position().toPoint().x();
    MoveY = Event->position().toPoint().y();
    // The furthest offset is the part that does not fit: a 500 pixel picture with a border of 1 in
    // an object 300 wide gives 500 + 2 - 300 = 202. A picture that fits gives 0 and stays put.
    MaxXPos = std::max(0, Rnd(double(FImageWidth) * FZoomFactor / 100) + 2 * FLineWidth - width());
    MaxYPos = std::max(0, Rnd(double(FImageHeight) * FZoomFactor / 100) + 2 * FLineWidth - height());
}

void TVelloraPicture::mouseMoveEvent(QMouseEvent* Event)
{
    if (!FMouseDown)
        return;
    const QPoint p = Event->position().toPoint();
    // Dragging left shows more of the right side: from offset 50, moving the pointer from 120 to
    // 100 gives 70, held within 0 and the limit set on press.
    FXPos = std::min(MaxXPos, std::max(0, FXPos + MoveX - p.x()));
    FYPos = std::min(MaxYPos, std::max(0, FYPos + MoveY - p.y()));
    // The anchor follows the pointer even at a limit, so turning back pans at once.
    MoveX = p.x();
    MoveY = p.y();
    // Qt's backing store composes the frame off screen, so the pan does not flicker.
    update();
}

void TVelloraPicture::mouseReleaseEvent(QMouseEvent* Event)
{
    FMouseDown = false;
    ClickReleased(Event, false);
}

// ---- Painting ----

void TVelloraPicture::Paint(QPainter& Canvas)
{
    PaintImage(Canvas, AdjustClientRect(rect()), 1, 1, this, dtScreen);
}

void TVelloraPicture::DrawShape(QPainter& Canvas)
{
    // PaintImage sets this flag just before it calls PaintShape, so its value belongs to the paint
    // in progress.
    if (FPaintInterior) {
        TVelloraObj::DrawShape(Canvas);
        return;
    }
    // The outline alone: the picture or the scroll box covers the interior.
    const quint8 pattern = FFillPattern;
    // The field is changed directly and put back afterwards; SetFillPattern would turn 1 into 0
    // while scrolling or panning is on.
    FFillPattern = 1;
    TVelloraObj::DrawShape(Canvas);
    FFillPattern = pattern;
}

qint32 TVelloraPicture::DrawOpacity() const
{
    // Scroll bars and screens with few colours force full opacity, whatever was set.
    return FOpacity > 254 || FScrollBars || !HighColorScreen ? 255 : FOpacity;
}

void TVelloraPicture::DrawHeld(QPainter& C, TVLImageView& Image, const QRegion& Region, const QRect& R,
    bool AtNatural, TDrawTarget Target) const
{
    const qint32 opacity = DrawOpacity();
    // A translucent picture is left out on the printer.
    if (Target == dtPrinter && opacity < 255)
        return;
    C.save();
    // The mask region is relative to the picture and has to be moved to where it is drawn.
    // Intersecting keeps the clip to the output area that PaintImage set; an empty region adds no
    // clip.
    if (!Region.isEmpty())
        C.setClipRegion(Region.translated(R.topLeft()), Qt::IntersectClip);
    if (AtNatural)
        Image.DrawToXY(C, nullptr, R.x(), R.y(), opacity);
    else
        Image.StretchDrawTo(C, nullptr, R, opacity, FResampleMode);
    C.restore();
}

void TVelloraPicture::DrawOne(QPainter& C, TColor Mask, int MaskW, int MaskH, const QRect& R, bool AtNatural,
    TDrawTarget Target)
{
    // A size of -1 stands for the picture's own size. The picture is held until the end of this
    // block, and nothing is drawn if it could not be had.
    const THeldPicture held(FPopulatedFile, Mask, MaskW, MaskH);
    if (held.Image())
        DrawHeld(C, *held.Image(), held.Mask(), R, AtNatural, Target);
}

// The common path for the object, its picture box and the printer. Source tells the first two
// apart: only the object itself paints the shape, and only on screen, since PrintFinal has the
// base class print it.
void TVelloraPicture::PaintImage(QPainter& ACanvas, const QRect& OutputRect, double XRatio, double YRatio,
    const QObject* Source, TDrawTarget Target)
{
    SelectAppPalette(ACanvas);
    LoadImage(false);
    const bool fromBox = Source && Source != this;
    if (fromBox) {
        FPaintInterior = false;
    } else if (Target == dtScreen) {
        // The interior is skipped when the scroll box covers it, or when a picture with a
        // transparent colour has no fill, so that what lies behind shows through. Without a
        // picture it is always painted.
        FPaintInterior = !(FFileExists && (FScrollBox || (FTransColor != clNone && FFillPattern == 1)));
        PaintShape(ACanvas);
    }
    // With a scroll box its picture box draws the picture.
    if (!FFileExists || (Target == dtPrinter && FHasAlphaMask) || (!fromBox && FScrollBox))
        return;
    ACanvas.save();
    ACanvas.setClipRect(OutputRect, Qt::IntersectClip);
    switch (FPaintMode) {
    case pStretch:
    case pStretchAspect:
        DrawStretched(ACanvas, OutputRect, XRatio, YRatio, Target);
        break;
    case pTile:
    case pTileHorz:
    case pTileVert:
        DrawTiled(ACanvas, OutputRect, XRatio, YRatio, Target);
        break;
    case pAuto:
        // The zoomed size decides: 800 pixels at 50 percent are 400, too wide for an area of 300,
        // so the picture is fitted. DrawStretched itself ignores the zoom.
        if (Rnd(FImageWidth * XRatio * FZoomFactor / 100) > OutputRect.width()
            || Rnd(FImageHeight * YRatio * FZoomFactor / 100) > OutputRect.height())
            DrawStretched(ACanvas, OutputRect, XRatio, YRatio, Target);
        else
            DrawNormal(ACanvas, OutputRect, XRatio, YRatio, Target);
        break;
    default:
        DrawNormal(ACanvas, OutputRect, XRatio, YRatio, Target);
        break;
    }
    ACanvas.restore();
}

namespace {

// A picture W x H placed in the middle of Out; never moved left of or above its corner.
QPoint CentredOrigin(const QRect& Out, int W, int H)
{
    // In an area 300 wide a picture of 200 starts at 150 - 100 = 50; one of 400 would give -50 and
    // starts at 0.
    return Out.topLeft() + QPoint(std::max(0, Out.width() / 2 - W / 2), std::max(0, Out.height() / 2 - H / 2));
}

} // namespace

void TVelloraPicture::DrawStretched(QPainter& C, const QRect& Out, double XRatio, double YRatio, TDrawTarget Target)
{
    int w = Out.width(), h = Out.height();
    QPoint origin = Out.topLeft();
    // pAuto draws a picture too large for the area like pStretchAspect.
    if (FPaintMode != pStretch) {
        // The output ratios go in before the fit, so the proportions stay right on a printer whose
        // two resolutions differ.
        w = Rnd(FImageWidth * XRatio);
        h = Rnd(FImageHeight * YRatio);
        FitProportional(Out.width(), Out.height(), w, h);
        if (FCentered)
            origin = CentredOrigin(Out, w, h);
    }
    // With scroll bars on, the transparent colour is ignored and the picture is drawn whole.
    if (!FScrollBars && (FTransColor != clNone || FHasAlphaMask))
        DrawOne(C, FTransColor, w, h, QRect(origin, QSize(w, h)), false, Target);
    else
        DrawOne(C, clNone, w, h, QRect(origin, QSize(w, h)), false, Target); // the size lets a photo decode smaller
}

void TVelloraPicture::DrawTiled(QPainter& C, const QRect& Out, double XRatio, double YRatio, TDrawTarget Target)
{
    // A side left at -1 asks for the picture's own size there, which is the case on screen at 100
    // percent.
    int w = -1, h = -1;
    if (FZoomFactor != 100) {
        w = Rnd(FImageWidth * XRatio * FZoomFactor / 100);
        h = Rnd(FImageHeight * YRatio * FZoomFactor / 100);
    } else if (Target == dtPrinter) {
        w = Rnd(XRatio * FImageWidth);
        h = Rnd(FImageHeight * YRatio);
    }
    // Tiling in one direction stretches the other side to the whole area, so the loops below make
    // a single row or column.
    if (FPaintMode == pTileHorz)
        h = Out.height();
    else if (FPaintMode == pTileVert)
        w = Out.width();
    // Fetched once and used for every tile.
    const THeldPicture held(FPopulatedFile, FTransColor, w, h);
    if (!held.Image())
        return;
    // The loops need real step widths in place of -1.
    if (w == -1)
        w = Rnd(FImageWidth * XRatio);
    if (h == -1)
        h = Rnd(FImageHeight * YRatio);
    const bool natural = FZoomFactor == 100 && Target == dtScreen && FPaintMode == pTile;
    // A side rounded down to zero would keep the loops from advancing. Tiles 40 wide in an area of
    // 100 start at 0, 40 and 80; the clip set in PaintImage cuts the last one.
    if (w > 0 && h > 0)
        for (int y = Out.top(); y <= Out.bottom(); y += h)
            for (int x = Out.left(); x <= Out.right(); x += w)
                DrawHeld(C, *held.Image(), held.Mask(), QRect(x, y, w, h), natural, Target);
}

void TVelloraPicture::DrawNormal(QPainter& C, const QRect& Out, double XRatio, double YRatio, TDrawTarget Target)
{
    const double zoom = FZoomFactor / 100.0;
    // The plain path: no transparency to keep, or scroll bars, which rule it out. Centring is also
    // off with scroll bars, as the box is placed by its scroll position.
    if (FScrollBars || (FTransColor == clNone && !FHasAlphaMask)) {
        const int w = Rnd(FImageWidth * XRatio * zoom), h = Rnd(FImageHeight * YRatio * zoom);
        QPoint origin = FCentered && !FScrollBars ? CentredOrigin(Out, w, h) : Out.topLeft();
        // The pan offset is in screen pixels and is scaled to the printer's resolution here.
        if (FZoomFactor == 100 && Target == dtPrinter)
            origin -= QPoint(Rnd(FXPos * XRatio), Rnd(FYPos * YRatio));
        else
            origin -= QPoint(FXPos, FYPos);
        const bool natural = FZoomFactor == 100 && Target == dtScreen;
        DrawOne(C, clNone, natural ? -1 : w, natural ? -1 : h, QRect(origin, QSize(w, h)), natural, Target);
        return;
    }
    // A transparent colour or an alpha mask: the pan offset does not apply.
    int w = -1, h = -1;
    if (FZoomFactor != 100) {
        w = Rnd(FImageWidth * XRatio * zoom);
        h = Rnd(FImageHeight * YRatio * zoom);
    } else if (Target == dtPrinter) {
        w = Rnd(FImageWidth * XRatio);
        h = Rnd(FImageHeight * YRatio);
    }
    // The request keeps -1 for the natural size, but placing needs real numbers: a picture 200
    // wide at 100 percent on screen has w = -1 and cw = 200; at 150 percent both are 300.
    const int cw = w == -1 ? Rnd(FImageWidth * XRatio) : w, ch = h == -1 ? Rnd(FImageHeight * YRatio) : h;
    const QPoint origin = FCentered ? CentredOrigin(Out, cw, ch) : Out.topLeft();
    DrawOne(C, FTransColor, w, h, QRect(origin, QSize(cw, ch)), FZoomFactor == 100 && Target == dtScreen, Target);
}

// The base class prints the shape first, then the picture goes inside the border: with a pen of 3,
// a 200 x 100 rectangle leaves 194 x 94.
void TVelloraPicture::PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY)
{
    TVelloraObj::PrintFinal(Print, R, PenW, DX, DY);
    PaintImage(Print.Canvas, R.adjusted(PenW, PenW, -PenW, -PenW), Print.XRatio, Print.YRatio, this, dtPrinter);
}
