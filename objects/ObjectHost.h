#pragma once
// The running player as the page objects see it. An object reaches the main window, its
// pages, the floating window it may be lent to and the printer only through this interface;
// the main window installs its implementation at start-up. Without a host every member answers
// as a player with no publication open would: nothing is shown, moved, opened or printed.

#include <QRect>
#include <QString>

class QPrinter;
class QWidget;
class TVelloraBackground;
class TVelloraObj;

class TObjectHost {
public:
    virtual ~TObjectHost() = default;

    // ---- The pages ----
    // Shows the page that holds the object named ObjName.
    virtual void GotoPageContainingObj(const QString& ObjName) { }

    // Whether the publication has a subroutine of that name.
    virtual bool FindSubroutine(const QString& SubName) { return false; }

    // ---- Objects, as the object commands change them ----
    // An empty EffectName shows the change at once, without flicker.
    virtual void ShowObject(const QString& ObjName, const QString& EffectName, const QString& EffectOptions,
        bool ShowIt)
    {
    }
    // X, Y in Bknd's coordinates; -1 for W or H keeps the current size.
    virtual void RepositionObj(TVelloraObj* Obj, TVelloraBackground* Bknd, qint32 X, qint32 Y, qint32 W, qint32 H,
        bool Sizing, int PgNum)
    {
    }

    // ---- The floating window an object is lent to ----
    // Opens a sizeable floating web window of Width x Height and answers its browser object,
    // which the window shows once the caller has set it up; nullptr when none opens.
    virtual TVelloraObj* OpenWebPopup(int Width, int Height) { return nullptr; }
    // The window that Obj is lent to takes Title, is named Name, or takes Geometry (its outer
    // size), or is asked to close as its page asked; nothing for an object on a page.
    virtual void SetObjectWindowTitle(const TVelloraObj& Obj, const QString& Title, const QString& Name) { }
    virtual void SetObjectWindowGeometry(const TVelloraObj& Obj, const QRect& Geometry) { }
    virtual void CloseObjectWindow(const TVelloraObj& Obj) { }

    // ---- A long text flow ----
    // Opens the please-wait window with a progress bar of Steps steps when none is open; true
    // when this call opened it, and the caller then ends it.
    virtual bool BeginTextFlowProgress(int Steps) { return false; }
    // One more step, with the events that wait let in.
    virtual void StepTextFlowProgress() { }
    virtual void EndTextFlowProgress() { }

    // ---- Printing ----
    // The print dialog over Owner with Copies preset; false when cancelled or nobody is asked.
    virtual bool AskPrintCopies(QWidget* Owner, int& Copies) { return false; }
    // The printer to print on; nullptr with Error set when there is none.
    virtual QPrinter* PrinterToUse(QString& Error);
};

// The installed host, or one that stands for no player at all.
TObjectHost& ObjectHost();
// Installs Host (nullptr: none); the caller keeps it alive while it is installed.
void SetObjectHost(TObjectHost* Host);
