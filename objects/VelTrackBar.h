#pragma once
// The track bar object (type 16): a slider the object paints itself, a track and a thumb,
// each a button face or a cached picture, laid out horizontally or vertically. Its value is
// published to a bound variable; dragging runs the changing script at once, a settled value
// posts the change script, and a variable change moves the thumb.

#include "objects/VelloraObjects.h"

#include <QRect>
#include <QString>

#include <functional>

enum TTrackBarOrientation : quint8 { slHoriz, slVertical };

class TVelloraTrackBar : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraTrackBar(QWidget* AOwner);

    qint32 TrackWidth() const { return FTrackWidth; }
    qint32 TrackHeight() const { return FTrackHeight; }
    void SetTrackWidth(qint32 Value);
    qint32 ThumbHeight() const { return FThumbHeight; }
    qint32 ThumbWidth() const { return FThumbWidth; }
    void SetThumbHeight(qint32 Value);
    void SetThumbImageFile(const QString& Value);
    void SetTrackImageFile(const QString& Value);
    void SetThumbTransColor(TColor Value);
    void SetTrackTransColor(TColor Value);
    TTrackBarOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TTrackBarOrientation Value);
    qint32 Minimum() const { return FMin; }
    void SetMinimum(qint32 Value);
    qint32 Maximum() const { return FMax; }
    void SetMaximum(qint32 Value);
    qint32 Value() const { return FValue; }
    void SetValue(qint32 Value);
    // Value within Minimum..Maximum, tested in that order.
    qint32 ClampToRange(qint64 Value) const;
    QString VarName() const { return FVarName; }
    void SetVarName(const QString& Value);
    bool HearsVarChanges() const override { return !FVarName.isEmpty(); }
    qint32 InitialValue = 0;
    QString ChangeAction, ChangingAction, EnterAction, ExitAction;
    QStringList FindScripts() const override { return { ChangeAction, EnterAction, ExitAction, ChangingAction }; }
    // Replaces the change handling when set (the media player's position bar).
    std::function<void(TVelloraTrackBar*)> OnChange;

    // SetValue without a repaint or a change report.
    void InitValue(qint32 V);
    // Thumb and track take the sizes of their pictures where those are known.
    void ReloadImages();
    // The rectangles of the last paint, in client coordinates.
    QRect ThumbRect() const { return FThumb; }
    QRect TrackRect() const { return FTrack; }

    QRect AdjustClientRect(QRect Rect) const override { return Rect; }

protected:
    void Paint(QPainter& Canvas) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    virtual void Changing();
    virtual void Change();

private:
    void Layout();
    void RedrawArea();
    void PublishValue();
    void DrawPart(QPainter& Canvas, const QRect& R, const QString& File, TColor TransColor, bool Sunken);

    QRect FThumb, FTrack;
    bool FBusy = false;
    bool FCapture = false;
    TTrackBarOrientation FOrientation = slHoriz;
    qint32 FTrackHeight = 3, FTrackWidth = 3;
    qint32 FThumbHeight = 10, FThumbWidth = 10;
    qint32 FMin = 0, FMax = 100;
    qint32 FOffs = 0;
    qint32 FStartValue = 0;
    qint32 FValue = 0;
    TColor FThumbTransColor = clDefault, FTrackTransColor = clDefault;
    QString FVarName;
    QString FThumbImageFile, FTrackImageFile;
};
