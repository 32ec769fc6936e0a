#pragma once
// The running player as the dialogs, pop-ups, floating windows, Find and printing see it.
// Beside what the interpreter's host and the objects' host answer (the main window widget, its
// texts and page size), a window reaches the main window, its pages and its settings only
// through this interface; the main window installs its implementation at start-up. Without a
// host every member answers as a player with no publication open would.

#include "base/Global.h"

#include <QPoint>
#include <QRect>
#include <QString>

class TVLPageList;
class TVelloraBackground;
class TVelloraObj;

class TWindowHost {
public:
    virtual ~TWindowHost() = default;

    // ---- The pages ----
    // The page container; nullptr without pages.
    virtual TVLPageList* PageList() { return nullptr; }
    // The surface of the current page and that of page 0.
    virtual TVelloraBackground* CurrentSurface() { return nullptr; }
    virtual TVelloraBackground* MasterSurface() { return nullptr; }
    // PageNum must be a valid page index.
    virtual void GotoPage(int PageNum, bool ExecutePageActions) { }
    // The page rectangle in the page surfaces, and where it lies on the screen.
    virtual QRect PageRect() { return QRect(); }
    virtual QPoint PageOrigin() { return QPoint(); }

    // ---- Objects by name ----
    // Floating windows first (when asked), then the current page, then every other page from
    // page 0 up. PgNum is -1 for a floating window.
    virtual bool FindObjByName(const QString& ObjName, TVelloraObj*& Obj, int& PgNum, TVelloraBackground*& Bknd,
        bool SearchWindows)
    {
        return false;
    }
    // Puts the error for an unknown object into LastError.
    virtual void BadObjectName(const QString& ObjName) { }

    // ---- The publication's window and settings ----
    virtual TVelloraWindowStyles PubWindowStyle() { return W_Standard; }
    virtual bool FindSubroutine(const QString& SubName) { return false; }
    // The publication's help file at a topic, or its contents for an empty JumpID; HasHelp
    // tells whether the publication has one.
    virtual bool HasHelp() { return false; }
    virtual void ShowPubHelp(const QString& JumpID) { }
    // The reader did something: the idle interval starts again.
    virtual void ResetIdleCount() { }
    // Whether idle events may run; a pop-up holds them while it is up.
    virtual bool IdleEventsOk() { return true; }
    virtual void SetIdleEventsOk(bool Ok) { }
    // Whether any key or click closes the publication (and so the pop-up that is up).
    virtual bool TouchExit() { return false; }
    // The copies a print at once makes.
    virtual int PrintCopies() { return 1; }
};

// The installed host, or one that stands for no player at all.
TWindowHost& WindowHost();
// Installs Host (nullptr: none); the caller keeps it alive while it is installed.
void SetWindowHost(TWindowHost* Host);
