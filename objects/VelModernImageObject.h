#pragma once
// TVelloraModernImage (object type 26): one picture kept as its encoded bytes (embedded in the
// modern-object model, up to 64 MiB, or read from a file whose name may hold variables),
// drawn with a layout, an opacity and a scale, always transparently over what lies beneath.
// A variable source is read again on page entry and when one of its variables changes. The
// tabs object draws its tab pictures through instances without a page.

#include "objects/VelloraObjects.h"

#include <QByteArray>
#include <QUuid>

#include <memory>

class TVLImageView;

enum TVelModernImageLayout : quint8 { milFit = 0, milFill = 1, milOriginal = 2, milStretch = 3 };

inline constexpr qint64 ModernImageMaxBytes = 67108864; // 64 MiB

// The whole file; raises "Image exceeds the 64 MiB object limit" above 64 MiB, or the reason a
// file cannot be read.
QByteArray ReadImageFileBytes(const QString& FileName);
// The format word trimmed and lower-cased, else the file name's extension; "jpeg" is "jpg".
QString NormalizeImageFormat(const QString& FileName, const QString& Format);

class TVelloraModernImage : public TVelloraObj {
    Q_OBJECT
    Q_PROPERTY(int Opacity READ Opacity WRITE SetOpacity)
    Q_PROPERTY(int ScalePercent READ ScalePercent WRITE SetScalePercent)
public:
    explicit TVelloraModernImage(QWidget* AOwner);
    ~TVelloraModernImage() override;

    void SetImageData(const QString& SourceName, const QString& Format, const QByteArray& Bytes);
    void LoadFromReference(const QString& Reference);
    // Resolves the reference; reloads when forced or when it names another file.
    void RefreshSourceReference(bool Force);
    void LoadFromFile(const QString& FileName);
    // The decoded picture into Bounds; nothing without one.
    void RenderToCanvas(QPainter& Canvas, const QRect& Bounds) const;
    // Where the picture lands in Bounds by layout, scale and centring.
    QRect ComputeImageRect(const QRect& Bounds) const;
    bool HasPicture() const;
    QSize DecodedSize() const;

    QUuid PersistentID() const { return FPersistentID; }
    void SetPersistentID(const QUuid& Value) { FPersistentID = Value; }
    QString SourceFile() const { return FSourceFile; }
    QString SourceName() const { return FSourceName; }
    QString ImageFormat() const { return FImageFormat; }
    const QByteArray& ImageData() const { return FImageData; }
    QString DecodeError() const { return FDecodeError; }

    TVelModernImageLayout Layout() const { return FLayout; }
    void SetLayout(TVelModernImageLayout Value);
    int Opacity() const { return FOpacity; }
    void SetOpacity(int Value);
    int ScalePercent() const { return FScalePercent; }
    void SetScalePercent(int Value);
    bool Centered() const { return FCentered; }
    void SetCentered(bool Value);
    QString ClickAction() const { return FClickAction; }
    void SetClickAction(const QString& Value);
    QString RightClickAction, MouseEnterAction, MouseExitAction;

    bool HearsVarChanges() const override { return FSourceIsVariable; }
    bool GetIsTransparent() const override { return true; }
    void Assign(const TVelloraModernImage& Source);

protected:
    void Paint(QPainter& Canvas) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void FreeDecoded();
    void DecodeImage();
    bool MouseActionsAllowed() const;

    QUuid FPersistentID = QUuid::createUuid();
    QString FSourceFile;
    QString FResolvedSourceFile;
    bool FSourceIsVariable = false;
    QString FSourceName;
    QString FImageFormat;
    QByteArray FImageData;
    std::unique_ptr<TVLImageView> FImage;
    TVelModernImageLayout FLayout = milFit;
    int FOpacity = 255;
    int FScalePercent = 100;
    bool FCentered = true;
    QString FClickAction;
    bool FMouseInside = false;
    QString FDecodeError;
};
