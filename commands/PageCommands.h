#pragma once
// The page commands: which page each navigation command means, when a change is refused,
// the deferral of a change asked for by a page's own enter script, and the page-property
// commands. The change itself is the main window's.

#include <QString>
#include <QStringList>

struct TActionContext;

// The main window's page services as the commands see them; tests put in their own.
class TPageHost {
public:
    virtual ~TPageHost() = default;
    // Pages including the master page 0.
    virtual int PageCount() = 0;
    virtual int CurrentPage() = 0;
    // -1 when no page has that name.
    virtual int PageNameToIndex(const QString& Name) = 0;
    // The change with the page-change, exit and enter scripts.
    virtual void GotoPage(int Page) = 0;
    // The same change after the current message (message 1325 to the main window).
    virtual void PostPageChange(int Page) = 0;
    // Page numbers as decimal text, oldest first.
    virtual QStringList& History() = 0;
    virtual void SetHistoryEnabled(bool Enabled) = 0;
    virtual void SlideShowStart(const QString& Pages, int DelayMs, bool Loop, const QString& Subroutine,
        quint8 Options) = 0;
    virtual void SlideShowStop() = 0;
    virtual void SlideShowPause() = 0;
    // Kind 1 background, 2 show master page, 3 hide master page, 4 transition effect.
    virtual void SetPageProp(int Kind, int Page, const QStringList& Params) = 0;
};

// The host the commands use (the main window's unless a test set another).
TPageHost& PageHost();
// nullptr puts the main window's back.
void SetPageHost(TPageHost* Host);

// Changes to Page from the running script (nothing for the current page or one out of range); an enter
// script whose remaining lines do nothing defers the change until it has ended.
void ChangePage(TActionContext& Ctx, int Page);

// Installs the handlers of the page commands.
void InstallPageCommands();
