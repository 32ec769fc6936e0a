#pragma once
// The button objects: push button (type 3), check box (12) and radio button (13). The shared
// base owns the state machine driven by mouse and keyboard, the caption, the bound variable,
// the hot key, the focus marquee and the click, mouse-enter and mouse-exit scripts. The push
// button adds state pictures (one library picture with three frames side by side, or one
// picture per state), a bevel, an overlay caption and a right-click script.

#include "objects/VelloraObjects.h"

#include <QKeyCombination>
#include <QRect>
#include <QString>

#include <functional>

enum TVelloraBtnStates : quint8 { vlbsUp, vlbsDown, vlbsGrayed };
enum TVelloraBtnStyles : quint8 { bsStandard, bsStandardBknd, bsToggle, bsRadio };
enum TVelloraButtonImageStyles : quint8 { vlbsNone, vlbsLibrary, vlbsIndividual };

struct TPubRecord;
// The font keys of objects with a text: "TEXTCOLOR=", "FONT=", "FONTSIZE=", "FONTSTYLE=" (1
// bold, 2 italic, 4 underline, 8 strike-out); the character set has no meaning for Qt's fonts
// and is taken without effect. False for other keys. A run of name, size and style keys of one
// object changes its font once: the font is held back until ApplyPendingFontKeys.
bool ApplyFontKey(TVelloraObj& Obj, const TPubRecord& Rec);
// Gives the object the font its last run of font keys made; the reader calls it before any
// other record and at the end of the text.
void ApplyPendingFontKeys();

// Whether the platform's widget style draws themed buttons (on unless a test turns it off).
extern bool VisualStylesEnabled;

class TVelloraButton : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraButton(QWidget* AOwner);

    bool StandAlone() const { return FStandAlone; }
    void SetStandAlone(bool Value) { FStandAlone = Value; }
    // 1 picture or box left of the caption, 2 above it, 4 right of it (others act as 1).
    quint8 Alignment() const { return FAlignment; }
    void SetAlignment(quint8 Value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    TVelloraBtnStates InitialState() const { return FInitialState; }
    void SetInitialState(TVelloraBtnStates Value) { FInitialState = Value; }
    TVelloraBtnStyles ButtonStyle() const { return FStyle; }
    // 0 up, 1 down or checked, 2 hot or the pressed look.
    quint8 State() const { return FState; }
    quint16 HotKey() const { return FHotKey; }
    void SetHotKey(quint16 Value) { FHotKey = Value; }
    QString VarName() const { return FVarName; }
    // Stored in bracketed form.
    void SetVarName(const QString& Value);
    // A caption with references or a bound variable.
    bool HearsVarChanges() const override;
    bool UseXPTheme() const { return FUseXPTheme; }
    virtual void SetUseXPTheme(bool Value);
    // UseXPTheme and the platform's styles are on.
    bool UseTheme() const;

    QString ClickAction, EnterAction, ExitAction;

    TFindText FindTextKind() const override { return TFindText::Own; }
    bool FindOwnText(const QString& Text, bool HoldsHit, int LastPos, int LastLen, int& Pos, int& Len) override;
    QStringList FindScripts() const override { return { ClickAction, EnterAction, ExitAction }; }
    void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY) override;
    // A stand-alone button calls this instead of running its click script.
    std::function<void(TVelloraButton*)> OnClick;

    virtual void ClickEvent();
    // Draws the button into DestRect; Ratio scales every measure, DPI goes to the font.
    virtual void PaintHiRez(QPainter& DestCanvas, const QRect& DestRect, double Ratio, int DPI, TDrawTarget Target) = 0;
    // A press and a release at (0, 0) with Wait milliseconds between them, as a key clicks.
    void ClickByKey(quint32 Wait);
    // The size the caption asks for (auto size).
    QSize AutoSizeExtent() const;

protected:
    void Paint(QPainter&) override {}
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void changeEvent(QEvent* Event) override;

    // Repaints after a state change (a transparent standard button lets the page repaint).
    void RefreshState();
    void UpdateTabStop();
    void ApplyAutoSize();
    // The canvas font for a paint at Ratio and DPI.
    void PrepareFont(QPainter& Canvas, double Ratio, int DPI, TDrawTarget Target) const;
    void DrawFocusMarquee(QPainter& Canvas) const;
    // The check box's and radio button's drawing: the box beside the caption.
    void PaintBoxButton(QPainter& Canvas, const QRect& DestRect, double Ratio, int DPI, TDrawTarget Target, bool Radio);
    void PaintBoxScreen(QPainter& Canvas);
    // The caption contains the changed variable's name: repaint, and re-size when automatic.
    bool CaptionNames(const QString& BracketedName);

    bool FStandAlone = false;
    bool FUseXPTheme = true;
    bool FBusy = false;
    bool FAutoSize = false;
    quint8 FOrigState = 0;
    TVelloraBtnStates FInitialState = vlbsUp;
    quint8 FState = 0;
    TVelloraBtnStyles FStyle = bsStandard;
    quint8 FAlignment = 2;
    QString FVarName;
    quint16 FHotKey = 0;
    QRect FFocusRect;

private:
    void EndPress(bool Inside);
};

class TVelloraPushBtn : public TVelloraButton {
    Q_OBJECT
public:
    explicit TVelloraPushBtn(QWidget* AOwner);

    QString RClickAction;
    QStringList FindScripts() const override { return { ClickAction, EnterAction, ExitAction, RClickAction }; }
    void PrintFinal(const TObjectPrint& Print, const QRect& R, int PenW, int DX, int DY) override;

    QString UpImage() const { return FUpImage; }
    void SetUpImage(const QString& Value);
    QString DownImage() const { return FDownImage; }
    void SetDownImage(const QString& Value);
    QString OverImage() const { return FOverImage; }
    void SetOverImage(const QString& Value);
    QString LibImage() const { return FLibImage; }
    void SetLibImage(const QString& Value);
    void SetUpTransparentColor(TColor Value);
    void SetDownTransparentColor(TColor Value);
    void SetOverTransparentColor(TColor Value);
    TVelloraButtonImageStyles ImageStyle() const { return FImageStyle; }
    void SetImageStyle(TVelloraButtonImageStyles Value);
    bool OverlayText() const { return FOverlayText; }
    void SetOverlayText(bool Value);
    quint8 BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(quint8 Value);
    bool DepressEffect = true;

    bool GetIsTransparent() const override;
    bool SupportsRoundedWindow() const override { return true; }
    void SetUseXPTheme(bool Value) override;
    void PaintHiRez(QPainter& DestCanvas, const QRect& DestRect, double Ratio, int DPI, TDrawTarget Target) override;

protected:
    void Paint(QPainter& Canvas) override;
    void FillChanged() override { UpdateBuffering(); }
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    // Something to show for the hot state: a library or over picture, or the style.
    bool HasHotLook() const;
    void SetHot(bool Hot);
    void UpdateBuffering();
    void SetPicture(QString& Field, const QString& Value);
    // A property that changes only the look.
    template <typename T> void SetLook(T& Field, T Value)
    {
        Field = Value;
        update();
    }
    // The picture of the current state and its transparent colour; empty when none.
    QString StatePicture(TColor& TransColor) const;
    void DrawCaption(QPainter& Canvas, const QRect& Box, const QString& Caption, bool Disabled, bool Clear) const;

    QString FUpImage, FDownImage, FOverImage, FLibImage;
    TColor FUpTransColor = clDefault;
    TColor FDownTransColor = clDefault;
    TColor FOverTransColor = clDefault;
    TVelloraButtonImageStyles FImageStyle = vlbsNone;
    bool FOverlayText = false;
    quint8 FBevelWidth = 2;
};

// Check box and radio button: a 13-pixel box beside the caption.
class TVelloraCheckBox : public TVelloraButton {
    Q_OBJECT
public:
    explicit TVelloraCheckBox(QWidget* AOwner);
    void ClickEvent() override;
    void PaintHiRez(QPainter& DestCanvas, const QRect& DestRect, double Ratio, int DPI, TDrawTarget Target) override;

protected:
    void Paint(QPainter& Canvas) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
};

class TVelloraRadioBtn : public TVelloraButton {
    Q_OBJECT
public:
    explicit TVelloraRadioBtn(QWidget* AOwner);
    void ClickEvent() override;
    void PaintHiRez(QPainter& DestCanvas, const QRect& DestRect, double Ratio, int DPI, TDrawTarget Target) override;

protected:
    void Paint(QPainter& Canvas) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;
};
