#include "objects/ObjMoveThread.h"

#include "base/Global.h"
#include "objects/ObjectEvents.h"
#include "objects/ObjectHost.h"
#include "objects/VelShapes.h"
#include "objects/VelloraDesigner.h"
#include "objects/VelloraObjects.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/MathParser.h"
#include "script/ScriptHost.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

namespace {

// The movers not yet stopped, in creation order; GUI thread only.
std::vector<TVelloraObjMover*> ObjMovers;

void Unlist(TVelloraObjMover* Mover)
{
    std::erase(ObjMovers, Mover);
}

qint32 PathCoordinate(const QString& Field)
{
    if (IsNumericText(Field))
        return TextToInt(Field, 0);
    QString result;
    if (EvaluateExpression(Field, -1, result, false) != 0)
        return 0;
    return TextToInt(result, 0);
}

std::vector<QPoint> ParsePath(const QString& Path)
{
    std::vector<QPoint> points;
    qint32 position = 0;
    QString xField;
    QString yField;
    while (ExtractQuotedField(Path, position, u',', false, xField)
        && ExtractQuotedField(Path, position, u',', false, yField))
        points.emplace_back(PathCoordinate(xField), PathCoordinate(yField));
    return points;
}

// The next coordinate along one axis: Exact rounded, never past Dest.
int StepToward(double Exact, double Dir, int Dest)
{
    const double rounded = std::nearbyint(Exact);
    return int(Dir >= 0 ? std::min(rounded, double(Dest)) : std::max(rounded, double(Dest)));
}

// The top-left corner as RepositionObj takes it: a line's is the line itself, one line
// width inside its window.
QPoint RepositionPoint(const TVelloraObj& Obj)
{
    const auto* line = qobject_cast<const TVelloraLine*>(&Obj);
    const int inset = line ? line->LineWidth() : 0;
    return Obj.pos() + QPoint(inset, inset);
}

} // namespace

TVelloraObjMover::TVelloraObjMover(TVelloraObj* Obj, const QString& Path, int PgNum, TVelloraBackground* Bknd,
    qint32 Speed, TPlayBackModes Mode, bool RestoreObjPos, bool CenterOffset, const QString& Subroutine,
    quint8 Options)
    : FObj(Obj)
    , FBknd(Bknd)
    , FPgNum(PgNum)
    , FSpeed(Speed)
    , FMode(Mode)
    , FRestoreObjPos(RestoreObjPos)
    , FSubroutine(Subroutine)
    , FOptions(Options)
    , FObjPos(RepositionPoint(*Obj))
    , FPoints(ParsePath(Path))
{
    if (CenterOffset) {
        XOffset = Obj->width() / 2;
        YOffset = Obj->height() / 2;
    }
    // Queued to the GUI thread, where the list lives. Freed there at once rather than by
    // deleteLater, which a caller waiting in processEvents would never let through; the
    // destructor waits for the thread's last instructions.
    connect(this, &QThread::finished, qApp, [Mover = QPointer<TVelloraObjMover>(this)] {
        if (!Mover)
            return;
        Mover->FDone = true;
        delete Mover.data();
    });
    ObjMovers.push_back(this);
    start();
}

// Reached once the thread has ended (or with the application), so the wait returns at once.
TVelloraObjMover::~TVelloraObjMover()
{
    Unlist(this);
    Terminate();
    wait();
}

bool TVelloraObjMover::Running() const
{
    return !FDone && !Terminated();
}

void TVelloraObjMover::Terminate()
{
    {
        const std::lock_guard lock(FStopMutex);
        FTerminated = true;
    }
    FStopSignal.notify_all();
}

void TVelloraObjMover::run()
{
    try {
        MoveAlongPath();
    } catch (const std::exception&) {
        // The end steps below run whatever stopped the movement.
    }
    if (FRestoreObjPos)
        Reposition(FObjPos);
    if (!FSubroutine.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [Subroutine = FSubroutine, Options = FOptions] {
                if (QWidget* main = ScriptHost().MainWindow())
                    PostAction(main, Subroutine, SRC_Subroutine, Options);
            },
            Qt::QueuedConnection);
    }
}

void TVelloraObjMover::MoveAlongPath()
{
    const QPoint offset(XOffset, YOffset);
    QPoint startPt = FObjPos + offset;
    const qsizetype count = qsizetype(FPoints.size());
    qsizetype cp = count > 0 ? 0 : -1;
    bool forward = true;
    bool movedThisPass = false;
    while (cp >= 0 && !Terminated()) {
        const QPoint destPt = FPoints[size_t(cp)];
        // In 64 bits: the path's coordinates may span the whole integer range.
        const qint64 xDist = std::abs(qint64(destPt.x()) - startPt.x());
        const qint64 yDist = std::abs(qint64(destPt.y()) - startPt.y());
        const double mVal = double(std::max(xDist, yDist)) / 2;
        double xDir = 0;
        double yDir = 0;
        if (mVal > 0) {
            xDir = double(xDist) / mVal;
            yDir = double(yDist) / mVal;
        }
        if (destPt.x() < startPt.x())
            xDir = -xDir;
        if (destPt.y() < startPt.y())
            yDir = -yDir;
        double x = startPt.x();
        double y = startPt.y();
        while (startPt != destPt && !Terminated()) {
            x += xDir;
            y += yDir;
            startPt = QPoint(StepToward(x, xDir, destPt.x()), StepToward(y, yDir, destPt.y()));
            Reposition(startPt - offset);
            PauseAfterStep();
            movedThisPass = true;
        }
        startPt = destPt;
        cp = forward ? cp + 1 : cp - 1;
        if (cp >= count)
            cp = -1;
        if (FMode == PB_Loop && cp < 0 && !Terminated()) {
            // A pass without a single step means every point is where the object already is:
            // looping would only spin, so the movement just lasts until it is stopped.
            if (!movedThisPass)
                WaitForStop();
            movedThisPass = false;
            cp = forward ? count - 1 : 0;
            forward = !forward;
        }
    }
}

void TVelloraObjMover::Reposition(QPoint TopLeft)
{
    QMetaObject::invokeMethod(
        this,
        [this, TopLeft] {
            if (!FObj || !FBknd || !ScriptHost().MainWindow()) {
                // Nothing left to move.
                Terminate();
                return;
            }
            ObjectHost().RepositionObj(FObj, FBknd, TopLeft.x(), TopLeft.y(), -1, -1, false, FPgNum);
        },
        Qt::BlockingQueuedConnection);
}

void TVelloraObjMover::PauseAfterStep()
{
    if (FSpeed <= 0)
        return;
    std::unique_lock lock(FStopMutex);
    FStopSignal.wait_for(lock, std::chrono::milliseconds(FSpeed), [this] { return Terminated(); });
}

void TVelloraObjMover::WaitForStop()
{
    std::unique_lock lock(FStopMutex);
    FStopSignal.wait(lock, [this] { return Terminated(); });
}

TVelloraObjMover* FindObjMover(const QString& ObjName)
{
    for (TVelloraObjMover* mover : ObjMovers) {
        if (const TVelloraObj* obj = mover->Obj(); obj && TextEqualsNoCase(obj->Name(), ObjName))
            return mover;
    }
    return nullptr;
}

void StopAllObjMovers()
{
    const std::vector<TVelloraObjMover*> movers = std::exchange(ObjMovers, {});
    for (TVelloraObjMover* mover : movers)
        mover->Terminate();
}

void StopMovingObject(const QString& ObjName)
{
    if (ObjName.isEmpty()) {
        StopAllObjMovers();
        return;
    }
    if (TVelloraObjMover* mover = FindObjMover(ObjName); mover && mover->Running())
        mover->Terminate();
}

TObjMoverHooks ObjMoverDefaultHooks()
{
    TObjMoverHooks hooks;
    hooks.Start = [](TVelloraObj* Obj, const TObjMoveRequest& Request) {
        new TVelloraObjMover(Obj, Request.Path, Request.PgNum, Request.Bknd, Request.Speed, Request.Mode,
            Request.RestoreObjPos, Request.CenterOffset, Request.Subroutine, Request.Options);
        return true;
    };
    hooks.Running = [](const QString& ObjName) {
        const TVelloraObjMover* mover = FindObjMover(ObjName);
        return mover && mover->Running();
    };
    hooks.Stop = StopMovingObject;
    return hooks;
}

TObjMoverHooks ObjMoverHooks = ObjMoverDefaultHooks();
