#pragma once
// Transition effects: the thirty named effects that draw a new picture over an area, step
// by step, or a plug-in's effect for any other name. Every step is composed in the target's
// off-screen frame and presented at once; the run blocks until the new picture stands.

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class TVLImageView;

// The effect names; the index is the effect number.
inline constexpr std::array<const char*, 30> ImageEffectNames = {
    "None", "Dissolve", "Slide Left", "Slide Right", "Slide Up", "Slide Down", "Explode",
    "Implode", "Weave Horizontal", "Weave Vertical", "Split Horizontal", "Split Vertical",
    "Wipe Left", "Wipe Right", "Wipe Up", "Wipe Down", "Circle", "Grow", "Blocks",
    "Checkerboard", "Block Dissolve", "Fade", "Transparent", "Page Turn", "Modern Fade",
    "Modern Slide Left", "Modern Slide Right", "Modern Slide Up", "Modern Slide Down",
    "Modern Zoom",
};

// The effect number of a name (case ignored), -1 for a name that is none of the thirty.
int ImageEffectIndex(const QString& EffectName);
// EffectOptions read as the speed: an integer (5 when it is not one) clamped to 0..10.
int EffectSpeed(const QString& EffectOptions);

// Where an effect draws: a frame in the target's own coordinates (32-bit, what the target
// shows) and a way to show a changed part of it now.
class TEffectTarget {
public:
    explicit TEffectTarget(QImage Shows);
    virtual ~TEffectTarget();
    TEffectTarget(const TEffectTarget&) = delete;
    TEffectTarget& operator=(const TEffectTarget&) = delete;

    QImage& Frame() { return FFrame; }
    // Called after each step with the part of the frame that changed since the last call.
    virtual void Present(const QRect& Changed);

private:
    QImage FFrame;
};

// Shows the frame on screen: a child of Window over Area that paints the frame's part under
// it, repainted synchronously at each step. Shows is what Area shows now (a null picture:
// Area of Window is rendered); outside Area the frame is not shown.
class TEffectPresenter : public QWidget, public TEffectTarget {
public:
    TEffectPresenter(QWidget* Window, const QRect& Area, const QImage& Shows);
    ~TEffectPresenter() override;
    void Present(const QRect& Changed) override;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QRect FArea;
};

// The effects' clock and sleeps; tests and the benchmark put their own in.
class TEffectClock {
public:
    virtual ~TEffectClock();
    // Milliseconds from any fixed start, never going back.
    virtual qint64 TickCount() = 0;
    virtual void Sleep(qint32 Ms) = 0;
};
// Installs Clock (nullptr: the system's clock) and returns the one installed before.
TEffectClock* SetEffectClock(TEffectClock* Clock);

// A plug-in's effect as its renderer receives it. NewPicture is the new page, else the
// picture's bitmap.
struct TPluginEffectCall {
    QString EffectName;
    QString EffectOptions;
    qint32 Direction = 0;
    QRect DestRect;
    const QImage* CurrentPage = nullptr;
    const QImage* NewPicture = nullptr;
    TEffectTarget* DestDC = nullptr;
};
// Looks the name up among the plug-ins' effects and renders it; False when no plug-in has
// the name, its group has no renderer, or the renderer answered 0.
using TPluginEffectRenderer = std::function<bool(const TPluginEffectCall& Call)>;
// Installs the plug-in lookup (empty: no plug-in effects) and returns the one before.
TPluginEffectRenderer SetPluginEffectRenderer(TPluginEffectRenderer Renderer);

// Plays EffectName over DestRect of DestDC, from what DestDC shows (or CurrentPage) to
// NewPage (or, without it, Image). Without both nothing happens. MaskRgn limits
// "Transparent"; Direction (new page number minus old) turns "Page Turn" backwards when
// negative.
void RunTransitionEffect(TEffectTarget& DestDC, const QRect& DestRect, TVLImageView* Image,
    const QImage* NewPage, const QImage* CurrentPage, const QRegion* MaskRgn,
    const QString& EffectName, const QString& EffectOptions, qint32 Direction);

// The on-screen form for pages and objects: presents the effect over Area of Surface (in
// its coordinates), from Before (null: what Surface shows) to After.
void RunTransitionOnWidget(QWidget* Surface, const QRect& Area, const QImage& Before,
    const QImage& After, const QString& EffectName, const QString& EffectOptions,
    qint32 Direction);
