#pragma once
// The picture object (type 4): one picture file at its natural size or zoomed, stretched,
// stretched keeping its aspect, tiled, or chosen by size; optionally centred, with a
// transparent colour, an opacity and resampling, with scroll bars or panned with the mouse.
// The file name may name variables, so the picture follows them. Pictures come from the
// picture cache and are held only for one draw.

#include "objects/VelloraObjects.h"

#include <QPointer>
#include <QScrollArea>
#include <QString>

class QRegion;
class TVLImageView;
class TVelloraPicture;

enum TPicturePaintModes : quint8 { pNormal, pStretch, pStretchAspect, pTile, pTileHorz, pTileVert, pAuto };

// The only child of the scroll box: sized to the zoomed picture, it paints it.
class TVelloraPictureBox : public TVelloraObj {
    Q_OBJECT
public:
    TVelloraPictureBox(QWidget* AOwner, TVelloraPicture* Picture);
    // W x H is the picture's size; the box covers at least the viewport.
    void SetSize(int X, int Y, int W, int H);
    QSize PictureSize() const { return { FImageWidth, FImageHeight }; }

protected:
    void Paint(QPainter& Canvas) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    TVelloraPicture* FPicture;
    int MoveX = 0, MoveY = 0;
    int FImageWidth = 0, FImageHeight = 0;
    bool FMouseDown = false;
};

class TVelloraScrollBox : public QScrollArea {
    Q_OBJECT
public:
    TVelloraScrollBox(TVelloraPicture* Picture);
    TVelloraPictureBox* PictBox() const { return FPictBox; }

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    TVelloraPictureBox* FPictBox;
};

class TVelloraPicture : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraPicture(QWidget* AOwner);

    bool Showing() const { return FShowing; }
    bool FileExists() const { return FFileExists; }
    bool HasAlphaMask() const { return FHasAlphaMask; }
    bool IsMetaFile() const { return FIsMetaFile; }
    QString ImageFile() const { return FImageFile; }
    void SetImageFile(const QString& Value);
    QString PopulatedFile() const { return FPopulatedFile; }
    // The picture's size, read first while unknown.
    qint32 ImageWidth();
    qint32 ImageHeight();
    TPicturePaintModes PaintMode() const { return FPaintMode; }
    void SetPaintMode(TPicturePaintModes Value);
    bool ScrollBars() const { return FScrollBars; }
    void SetScrollBars(bool Value);
    TVelloraScrollBox* ScrollBox() const { return FScrollBox; }
    TColor TransColor() const { return FTransColor; }
    void SetTransColor(TColor Value);
    // Kept within 1..255.
    qint32 Opacity() const { return FOpacity; }
    void SetOpacity(qint32 Value);
    bool MouseScrollable() const { return FMouseScroll; }
    void SetMouseScrollable(bool Value);
    // Per cent: the absolute value, at least 10.
    qint32 ZoomFactor() const { return FZoomFactor; }
    void SetZoomFactor(qint32 Value);
    bool Centered() const { return FCentered; }
    void SetCentered(bool Value);
    bool ResampleMode() const { return FResampleMode; }
    void SetResampleMode(bool Value);
    QPoint PanOffset() const { return { FXPos, FYPos }; }

    QString ClickAction, RClickAction, EnterAction, ExitAction;
    QStringList FindScripts() const override { return { ClickAction, EnterAction, ExitAction, RClickAction }; }
    void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY) override;

    // Reads the file's information again when forced or when the name changed.
    void LoadImage(bool ForceReload);
    // Frame and picture into OutputRect; the ratios scale picture pixels to target pixels.
    // Source is the picture box when it paints, else the object.
    void PaintImage(QPainter& ACanvas, const QRect& OutputRect, double XRatio, double YRatio, const QObject* Source,
        TDrawTarget Target);

    void SetFillPattern(quint8 Value) override;
    void SetTransparent(bool Value) override;
    bool GetIsTransparent() const override;
    // A file name made of variables.
    bool HearsVarChanges() const override { return FFileIsVar; }

protected:
    void Paint(QPainter& Canvas) override;
    void DrawShape(QPainter& Canvas) override;
    void FillChanged() override;
    void BorderChanged() override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    friend class TVelloraPictureBox;
    void UpdateScrollBox(bool Reset);
    void FreeScrollBox();
    // A scroll or mouse-pan picture is opaque: no hollow fill, no transparent background.
    void MakeOpaque();
    void MouseEntered(bool Entered, bool FromBox);
    void ClickReleased(QMouseEvent* Event, bool FromBox);
    bool FileNameChanged() const;
    void DrawStretched(QPainter& C, const QRect& Out, double XRatio, double YRatio, TDrawTarget Target);
    void DrawTiled(QPainter& C, const QRect& Out, double XRatio, double YRatio, TDrawTarget Target);
    void DrawNormal(QPainter& C, const QRect& Out, double XRatio, double YRatio, TDrawTarget Target);
    // Draws the picture from the cache (held for the draw) into R, or at R's corner when
    // AtNatural, clipped to the mask region that comes back for Mask at MaskW x MaskH.
    void DrawOne(QPainter& C, TColor Mask, int MaskW, int MaskH, const QRect& R, bool AtNatural, TDrawTarget Target);
    // One draw of a held picture, clipped to Region moved to R's corner.
    void DrawHeld(QPainter& C, TVLImageView& Image, const QRegion& Region, const QRect& R, bool AtNatural,
        TDrawTarget Target) const;
    qint32 DrawOpacity() const;

    QString FImageFile;
    QString FPopulatedFile;
    TPicturePaintModes FPaintMode = pNormal;
    bool FFileExists = false;
    bool FFileChanged = true;
    bool FIsMetaFile = false;
    bool FCentered = false;
    bool FHasAlphaMask = false;
    bool FResampleMode = false;
    bool FFileIsVar = false;
    bool FScrollBars = false;
    bool FMouseScroll = false;
    bool FMouseDown = false;
    bool FShowing = false;
    bool FPaintInterior = false;
    TColor FTransColor = clNone;
    qint32 FXPos = 0, FYPos = 0;
    qint32 MoveX = 0, MoveY = 0;
    qint32 MaxXPos = 0, MaxYPos = 0;
    qint32 FZoomFactor = 100;
    qint32 FImageWidth = 0, FImageHeight = 0;
    qint32 FOpacity = 255;
    QPointer<TVelloraScrollBox> FScrollBox;
};
