#pragma once
// TVelAnimationManager: animates the position, size, opacity and scale of page objects over
// time with a duration, a start delay and an easing curve. One manager serves the process; a
// 16 ms GUI timer advances every animation from the millisecond tick count and runs only while
// animations exist. An animation of the same kind on the same object replaces the running one.
// Completions are reported after every animation was advanced, so a report's handler may start,
// stop or replace animations.

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

enum class TVelAnimationKind : quint8 { nakMove = 0, nakSize = 1, nakOpacity = 2, nakScale = 3 };

// The easing of progress P (clamped to 0..1) by the trimmed, lower-cased name; unknown names,
// and the empty one, are linear.
double AnimationEasing(const QString& Name, double P);

// (animation id, object name, callback subroutine, status)
using TVelAnimationCompleteEvent =
    std::function<void(const QString&, const QString&, const QString&, const QString&)>;

class TVelAnimationManager final : public QObject {
    Q_OBJECT
public:
    TVelAnimationManager();
    ~TVelAnimationManager() override;

    void Animate(QWidget* AObject, TVelAnimationKind AKind, double ATargetA, double ATargetB, quint32 ADuration,
        quint32 ADelay, const QString& AEasing, const QString& AAnimationID, const QString& ACallback);
    // The object jumps to the source position and moves back to where it was.
    void AnimateMoveFrom(QWidget* AObject, double ASourceLeft, double ASourceTop, quint32 ADuration, quint32 ADelay,
        const QString& AEasing, const QString& AAnimationID, const QString& ACallback);
    // An empty id matches every animation, any other is compared without regard to case.
    void Stop(const QString& AAnimationID, bool AJumpToEnd);
    void Pause(const QString& AAnimationID);
    void Resume(const QString& AAnimationID);
    void CancelAll();
    bool IsRunning(const QString& AAnimationID) const;
    // Advances every animation to ANowTick (ms) and reports the completed ones.
    void ProcessAt(quint64 ANowTick);

    int Count() const { return int(FItems.size()); }
    bool TimerActive() const { return FTimer.isActive(); }

    TVelAnimationCompleteEvent FOnComplete;
    // The tick count in ms; tests put in their own clock.
    std::function<quint64()> FClock;

private:
    struct TItem;
    void ObjectDestroyed(QObject* Obj);
    void Apply(TItem& Item, double P);
    void RemoveObjectKind(QWidget* Obj, TVelAnimationKind Kind);
    void UpdateTimer();

    std::vector<std::unique_ptr<TItem>> FItems;
    QTimer FTimer;
};

// The single manager, created on first use.
TVelAnimationManager& AnimationManager();
// Cancels every animation when the manager exists (a change of the current page).
void CancelAllAnimations();
void FreeAnimationManager();
