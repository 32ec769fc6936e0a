#pragma once
// The running player as the command families that drive pages, objects, windows, media,
// printing and dialogs see it. Beside what the hosts of the floors below answer (the main
// window, its pages, objects by name), a command reaches the main window only through this
// interface; the main window installs its implementation at start-up. Without a host every
// member answers as a player with no publication open would: nothing changes.

#include "base/PlayBackModes.h"

#include <QString>
#include <QStringList>

#include <functional>

class QKeyEvent;
class TVelloraObj;

class TCommandHost {
public:
    virtual ~TCommandHost() = default;

    // ---- Objects by name (LastError names an unknown one) ----
    virtual TVelloraObj* FindObj(const QString& ObjName) { return nullptr; }
    virtual void EnableObject(const QString& ObjName, bool EnableIt) { }
    // The answer for an information keyword; empty with LastError set for an unknown object
    // or keyword.
    virtual QString GetObjInfo(const QString& ObjName, const QString& InfoType) { return QString(); }
    // X, Y in page coordinates.
    virtual void MoveObj(const QString& ObjName, qint32 X, qint32 Y) { }
    virtual void SizeObj(const QString& ObjName, qint32 W, qint32 H) { }
    // PropType 1 fill, 2 line, 3 font, 4 text, 5 file.
    virtual void SetObjProp(quint8 PropType, const QString& ObjName, const QStringList& Values) { }
    virtual void MoveObjPath(const QString& ObjName, const QString& Path, qint32 Speed, TPlayBackModes Mode,
        bool RestoreObjPos, bool CenterOffset, const QString& Subroutine, quint8 Options)
    {
    }
    // The object command ACommand, its results into the variables Param1 or Param2 name.
    virtual void ObjCommand(const QString& ObjName, qint32 ACommand, const QString& Param1, const QString& Param2)
    {
    }

    // ---- Pages ----
    // Page indexes as decimal text, oldest first; nullptr without a main window.
    virtual QStringList* PageHistory() { return nullptr; }
    virtual void SetPageHistoryEnabled(bool Enabled) { }
    virtual void SlideShowStart(const QString& Pages, const QString& Subroutine, int DelayMs, bool Loop,
        quint8 Options)
    {
    }
    virtual void SlideShowStop() { }
    virtual void SlideShowPause() { }
    // PropType 1 background, 2 show master page, 3 hide master page, 4 effect.
    virtual void SetPageProp(quint8 PropType, int PgNum, const QStringList& Values) { }

    // ---- Dialogs and printing ----
    virtual QString MessageBoxImage() { return QString(); }
    // Puts Handler in place of the main window's keyboard short-cut handler and answers the
    // one it replaced (the pop-up menu commands detach it while their menu is up).
    using TShortCutHandler = std::function<bool(const QKeyEvent& Key)>;
    virtual TShortCutHandler ExchangeShortCutHandler(TShortCutHandler Handler) { return Handler; }
    // The publication prints without asking for the print dialog.
    virtual bool BypassPrinterDialog() { return false; }
    // The copies the print dialog chose, kept for the prints that follow.
    virtual void SetPrintCopies(int Copies) { }
};

// The installed host, or one that stands for no player at all.
TCommandHost& CommandHost();
// Installs Host (nullptr: none); the caller keeps it alive while it is installed.
void SetCommandHost(TCommandHost* Host);
