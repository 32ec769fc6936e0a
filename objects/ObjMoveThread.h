#pragma once
// TVelloraObjMover: moves one page object along a polyline, two pixels per step along the
// dominant axis, from a worker thread of its own. The worker only computes positions; the
// object is moved on the GUI thread through a blocking queued call, so the GUI thread must
// never wait for a mover: stopping only raises a flag and the mover frees itself once its
// thread has ended. The list of movers is read and changed on the GUI thread only.

#include "base/PlayBackModes.h"
#include "objects/VelloraObjects.h"

#include <QPoint>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class TVelloraBackground;

// What MoveObjPath asks of the object mover.
struct TObjMoveRequest {
    QString Path;
    qint32 Speed = 15;
    TPlayBackModes Mode = PB_Normal;
    bool RestoreObjPos = false;
    bool CenterOffset = true;
    QString Subroutine;
    quint8 Options = 0; // option flags the end subroutine runs with
    TVelloraBackground* Bknd = nullptr;
    int PgNum = -1;
};

// The object mover as the main window uses it (tests may put fakes in). Without Start or
// Running, MoveObjPath answers "not available". Running tells whether the named object
// still moves; Stop with an empty name stops every movement.
struct TObjMoverHooks {
    std::function<bool(TVelloraObj* Obj, const TObjMoveRequest& Request)> Start;
    std::function<bool(const QString& ObjName)> Running;
    std::function<void(const QString& ObjName)> Stop;
};
extern TObjMoverHooks ObjMoverHooks;

class TVelloraObjMover final : public QThread {
public:
    // Starts at once and joins the list of movers. Path is "x1,y1,x2,y2,...": each
    // coordinate a number or an expression (0 when unreadable); a trailing X is dropped.
    // With CenterOffset the points place the object's centre, else its top-left corner.
    TVelloraObjMover(TVelloraObj* Obj, const QString& Path, int PgNum, TVelloraBackground* Bknd, qint32 Speed,
        TPlayBackModes Mode, bool RestoreObjPos, bool CenterOffset, const QString& Subroutine, quint8 Options);
    ~TVelloraObjMover() override;

    // Neither ended nor asked to stop.
    bool Running() const;
    // Asks the worker to end after its current step; it still restores the position and
    // posts its subroutine.
    void Terminate();
    // Null once the object is gone.
    TVelloraObj* Obj() const { return FObj; }

protected:
    void run() override;

private:
    // Runs the legs of the path until they end or a stop is asked for.
    void MoveAlongPath();
    // Has the GUI thread put the object's top-left corner at TopLeft, and waits for it.
    void Reposition(QPoint TopLeft);
    // Sleeps FSpeed ms, or until asked to stop.
    void PauseAfterStep();
    // Waits until asked to stop.
    void WaitForStop();
    bool Terminated() const { return FTerminated.load(); }

    // Read on the GUI thread only.
    QPointer<TVelloraObj> FObj;
    QPointer<TVelloraBackground> FBknd;
    // Fixed before the thread starts.
    const int FPgNum;
    const qint32 FSpeed;
    const TPlayBackModes FMode;
    const bool FRestoreObjPos;
    const QString FSubroutine;
    const quint8 FOptions; // of the script that started the movement, for its end subroutine
    QPoint FObjPos;
    int XOffset = 0;
    int YOffset = 0;
    std::vector<QPoint> FPoints;

    std::atomic<bool> FDone { false };
    std::atomic<bool> FTerminated { false };
    std::mutex FStopMutex;
    std::condition_variable FStopSignal;
};

// The first listed mover of the object named ObjName (case ignored); nullptr when none.
TVelloraObjMover* FindObjMover(const QString& ObjName);
// Takes every mover out of the list and asks it to stop.
void StopAllObjMovers();
// An empty name stops every movement; otherwise the movement of that object, if any.
void StopMovingObject(const QString& ObjName);
// The mover as the main window's hooks reach it.
TObjMoverHooks ObjMoverDefaultHooks();
