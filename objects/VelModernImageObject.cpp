/*
 * Keeps a picture as encoded bytes together with a decoded copy, and draws that copy or, without
 * one, a dashed frame with the reason. Loading from a reference, a file or bytes given directly
 * passes through the same decoding step, which leaves a picture, an error text or neither. The
 * resolved file name is remembered so that a refresh can tell whether the source now names another
 * file. Layout, scale and opacity are applied while painting, so changing them costs a repaint and
 * no new decoding.
 */
#include "objects/VelModernImageObject.h"

#include "base/RuntimeMessages.h"
#include "library/RT_Lib.h"
#include "pictures/VL_ImageLib.h"
#include "platform/RegularFile.h"
#include "script/ActionParams.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Rounds to the nearest whole number, halves to the even one by default (2.5 gives 2, 3.5 gives
// 4). The clamp comes before the cast because converting a double beyond the range of int is
// undefined.
int Rnd(double X)
{
    return int(std::clamp(std::nearbyint(X), -1e9, 1e9));
}

} // namespace

QByteArray ReadImageFileBytes(const QString& FileName)
{
    QByteArray bytes;
    QString error;
    switch (RegularFile::ReadAll(FileName, ModernImageMaxBytes, bytes, &error)) {
    case RegularFile::TReadStatus::Ok:
        return bytes;
    case RegularFile::TReadStatus::TooLarge:
        throw std::runtime_error("Image exceeds the 64 MiB object limit");
    case RegularFile::TReadStatus::Failed:
        break;
    }
    throw std::runtime_error(error.toStdString());
}

// An empty format word falls back on the part after the last dot: "Photo.JPEG" gives "jpeg" and
// then "jpg".
QString NormalizeImageFormat(const QString& FileName, const QString& Format)
{
    QString format = Format.trimmed().toLower();
    if (format.isEmpty())
        format = QFileInfo(FileName).suffix().toLower();
    return format == u"jpeg" ? QStringLiteral("jpg") : format;
}

TVelloraModernImage::TVelloraModernImage(QWidget* AOwner) : TVelloraObj(AOwner)
{
    FObjType = 26;
    resize(240, 160);
    FLineWidth = 0;
    SetFillPattern(1);
}

// Defined here because the header merely declares TVLImageView, and the unique_ptr needs the
// complete type to delete it.
TVelloraModernImage::~TVelloraModernImage() = default;

// Picture and error text go together, so that neither outlives the bytes it was made from. The
// encoded bytes stay.
void TVelloraModernImage::FreeDecoded()
{
    FImage.reset();
    FDecodeError.clear();
}

void TVelloraModernImage::DecodeImage()
{
    FreeDecoded();
    if (FImageData.isEmpty())
        return;
    const bool png = NormalizeImageFormat(FSourceName, FImageFormat) == u"png";
    auto image = std::make_unique<TVLImageView>();
    // Wraps the bytes without copying them, so FImageData must not change while the stream reads.
    QByteArray view = QByteArray::fromRawData(FImageData.constData(), FImageData.size());
    QBuffer stream(&view);
    stream.open(QIODevice::ReadOnly);
    image->LoadFromStream(stream);
    if (image->BadImage()) {
        FDecodeError = png ? QStringLiteral("Invalid PNG image") : QStringLiteral("Invalid image data");
        return;
    }
    if (png) {
        // A PNG cut short still yields its first rows, the rest black: the whole file must
        // read, or the reader's reason is shown. The picture passed the size budget above.
        stream.seek(0);
        QImageReader check(&stream, "png");
        if (check.read().isNull()) {
            FDecodeError = QStringLiteral("Invalid PNG image: ") + check.errorString();
            return;
        }
    }
    if (image->ImageWidth() > 0 && image->ImageHeight() > 0)
        FImage = std::move(image);
}

bool TVelloraModernImage::HasPicture() const
{
    return FImage && FImage->ImageWidth() > 0 && FImage->ImageHeight() > 0;
}

// Without a picture this is QSize(), which is -1 by -1, so callers test for <= 0 and not for 0.
QSize TVelloraModernImage::DecodedSize() const
{
    return FImage ? QSize(FImage->ImageWidth(), FImage->ImageHeight()) : QSize();
}

void TVelloraModernImage::SetImageData(const QString& SourceName, const QString& Format, const QByteArray& Bytes)
{
    FSourceName = SourceName;
    FImageFormat = NormalizeImageFormat(SourceName, Format);
    FImageData = Bytes;
    DecodeImage();
    update();
}

// The variable flag is set before VarListenersChanged because HearsVarChanges answers from it.
void TVelloraModernImage::LoadFromReference(const QString& Reference)
{
    FSourceFile = Reference;
    FSourceIsVariable = Reference.contains(u'[');
    VarListenersChanged();
    FResolvedSourceFile.clear();
    RefreshSourceReference(true);
}

void TVelloraModernImage::RefreshSourceReference(bool Force)
{
    QString name = ExpandFileParam(FSourceFile);
    StripLiteralMark(name);
    if (!Force && TextEqualsNoCase(name, FResolvedSourceFile))
        return;
    // Noted before the file is read: if reading throws, an unforced refresh with the same name
    // does not try again.
    FResolvedSourceFile = name;
    FSourceName = QFileInfo(name).fileName();
    FImageFormat = NormalizeImageFormat(name, QString());
    if (!name.isEmpty() && QFileInfo(name).isFile()) {
        SetImageData(FSourceName, FImageFormat, ReadImageFileBytes(name));
        return;
    }
    FImageData.clear();
    FreeDecoded();
    // Set after FreeDecoded, which would wipe it. A missing file is thus reported in the painted
    // frame and not by an exception.
    FDecodeError = name.isEmpty() ? "Image variable is empty: " + FSourceFile : "No se encuentra el archivo: " + name;
    update();
}

// The bytes are read before a field is touched, so a file that cannot be read leaves the object as
// it was.
void TVelloraModernImage::LoadFromFile(const QString& FileName)
{
    const QString path = QFileInfo(FileName).absoluteFilePath();
    const QByteArray bytes = ReadImageFileBytes(path);
    FSourceFile = path;
    FResolvedSourceFile = path;
    FSourceIsVariable = false;
    VarListenersChanged();
    SetImageData(QFileInfo(path).fileName(), QString(), bytes);
}

// A 400 by 200 picture in 240 by 160 bounds: fit takes the smaller ratio, 0.6, and gives 240 by
// 120; fill takes the larger, 0.8, and gives 320 by 160, which overhangs by 40 on both sides when
// centred.
QRect TVelloraModernImage::ComputeImageRect(const QRect& Bounds) const
{
    const QSize picture = DecodedSize();
    if (picture.width() <= 0 || picture.height() <= 0)
        return Bounds;
    const double W = Bounds.width(), H = Bounds.height(), w = picture.width(), h = picture.height();
    int width = 0, height = 0;
    switch (FLayout) {
    case milFit:
    case milFill: {
        const double s = FLayout == milFit ? std::min(W / w, H / h) : std::max(W / w, H / h);
        width = Rnd(w * s);
        height = Rnd(h * s);
        break;
    }
    case milOriginal:
        width = picture.width();
        height = picture.height();
        break;
    case milStretch:
        width = Bounds.width();
        height = Bounds.height();
        break;
    }
    // The scale acts on top of the layout, stretch included: 50 percent turns 240 by 120 into 120
    // by 60. At least one pixel remains in both directions.
    width = std::max(1, Rnd(double(width) * FScalePercent / 100));
    height = std::max(1, Rnd(double(height) * FScalePercent / 100));
    if (!FCentered)
        return QRect(Bounds.left(), Bounds.top(), width, height);
    const int left = Bounds.left() + (Bounds.width() - width) / 2;
    const int top = Bounds.top() + (Bounds.height() - height) / 2;
    const int right = Bounds.left() + (Bounds.width() + width) / 2;
    const int bottom = Bounds.top() + (Bounds.height() + height) / 2;
    // QRect's corner points belong to the rectangle, hence the 1 taken off the right and bottom
    // edges.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TVelloraModernImage::RenderToCanvas(QPainter& Canvas, const QRect& Bounds) const
{
    if (!HasPicture() || FOpacity <= 0)
        return;
    Canvas.save();
    // The picture's rectangle can exceed Bounds with fill, original size or a scale above 100.
    // Intersecting keeps a clip the caller has set.
    Canvas.setClipRect(Bounds, Qt::IntersectClip);
    FImage->StretchDrawTo(Canvas, nullptr, ComputeImageRect(Bounds), std::min(FOpacity, 255), true);
    Canvas.restore();
}

void TVelloraModernImage::Paint(QPainter& Canvas)
{
    if (HasPicture()) {
        RenderToCanvas(Canvas, rect());
    } else {
        Canvas.save();
        Canvas.setPen(QPen(QColor(128, 128, 128), 1, Qt::DashLine));
        Canvas.setBrush(Qt::NoBrush);
        Canvas.drawRect(rect().adjusted(0, 0, -1, -1));
        Canvas.setFont(font());
        Canvas.setPen(palette().color(QPalette::WindowText));
        const QString text = FDecodeError.isEmpty() ? QStringLiteral("ModernImage") : "ModernImage\n" + FDecodeError;
        Canvas.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text);
        Canvas.restore();
    }
    // The border goes over the picture. The fill pattern is replaced just for this call and put
    // back, so that the object's own setting survives.
    if (FLineWidth > 0 && FLineStyle != vlpsClear) {
        const quint8 pattern = FFillPattern;
        FFillPattern = 1;
        DrawShape(Canvas);
        FFillPattern = pattern;
    }
}

void TVelloraModernImage::SetLayout(TVelModernImageLayout Value)
{
    if (FLayout != Value) {
        FLayout = Value;
        update();
    }
}

void TVelloraModernImage::SetOpacity(int Value)
{
    Value = std::clamp(Value, 0, 255);
    if (FOpacity != Value) {
        FOpacity = Value;
        update();
    }
}

void TVelloraModernImage::SetScalePercent(int Value)
{
    Value = std::clamp(Value, 10, 800);
    if (FScalePercent != Value) {
        FScalePercent = Value;
        update();
    }
}

void TVelloraModernImage::SetCentered(bool Value)
{
    if (FCentered != Value) {
        FCentered = Value;
        update();
    }
}

void TVelloraModernImage::SetClickAction(const QString& Value)
{
    FClickAction = Value;
    if (Value.isEmpty())
        unsetCursor();
    else
        setCursor(ScreenCursors().value(crHotSpot, QCursor(Qt::PointingHandCursor)));
}

// The copy gets its own identifier and decodes the copied bytes anew, since a decoded picture has
// a single owner. DecodeImage comes last because it reads the name, format and bytes set above.
void TVelloraModernImage::Assign(const TVelloraModernImage& Source)
{
    TVelloraObj::Assign(&Source);
    FSourceName = Source.FSourceName;
    FSourceFile = Source.FSourceFile;
    FResolvedSourceFile = Source.FResolvedSourceFile;
    FSourceIsVariable = Source.FSourceIsVariable;
    FImageFormat = Source.FImageFormat;
    FImageData = Source.FImageData;
    FLayout = Source.FLayout;
    FOpacity = Source.FOpacity;
    FScalePercent = Source.FScalePercent;
    FCentered = Source.FCentered;
    SetClickAction(Source.FClickAction);
    RightClickAction = Source.RightClickAction;
    MouseEnterAction = Source.MouseEnterAction;
    MouseExitAction = Source.MouseExitAction;
    setToolTip(Source.toolTip());
    FPersistentID = QUuid::createUuid();
    VarListenersChanged();
    DecodeImage();
}

void TVelloraModernImage::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    try {
        if (Message.Msg() == WM_OBJ_PAGEENTER && FSourceIsVariable)
            RefreshSourceReference(true);
        else if (Message.Msg() == WM_OBJ_VARCHANGED && FSourceIsVariable) {
            // An empty name refreshes whatever the reference holds. The reference is upper-cased
            // but the name is not, so a match relies on the name arriving in upper case.
            const QString name = Message.WParam.toString();
            if (name.isEmpty() || FSourceFile.toUpper().contains(name))
                RefreshSourceReference(true);
        }
    } catch (const std::exception&) {
        // A file above the size limit keeps the picture shown before.
    }
}

bool TVelloraModernImage::MouseActionsAllowed() const
{
    return FEnabledState && isEnabled() && !ObjectEventsSuppressed;
}

void TVelloraModernImage::mousePressEvent(QMouseEvent*)
{
    // Taken, so that the release comes here too.
}

// Qt sends the release to the widget that took the press, even outside it; moving off before
// letting go thus cancels the click.
void TVelloraModernImage::mouseReleaseEvent(QMouseEvent* Event)
{
    if (!rect().contains(Event->position().toPoint()) || !MouseActionsAllowed())
        return;
    if (Event->button() == Qt::LeftButton)
        RunAction(FClickAction, 1, 0);
    else if (Event->button() == Qt::RightButton)
        RunAction(RightClickAction, 2, 0);
}

void TVelloraModernImage::enterEvent(QEnterEvent* Event)
{
    TVelloraObj::enterEvent(Event);
    if (FMouseInside)
        return;
    // Recorded even when scripts are not allowed, so a script allowed later waits for the next
    // real entry.
    FMouseInside = true;
    if (MouseActionsAllowed())
        RunAction(MouseEnterAction, 3, 4);
}

void TVelloraModernImage::leaveEvent(QEvent* Event)
{
    TVelloraObj::leaveEvent(Event);
    if (!FMouseInside)
        return;
    FMouseInside = false;
    if (MouseActionsAllowed())
        RunAction(MouseExitAction, 4, 4);
}
