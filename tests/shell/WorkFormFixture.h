#pragma once
// The real main window in the test process, loading a fixture publication the way RunVellora
// does (the test executable has no library of its own). Publication-level scripts are recorded
// through the main window's hook; OnScript lets a test act inside one of them.

#include "shell/RT_Main.h"

#include "script/Vars.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <memory>

namespace shelltest {

struct TWorkFormFixture {
    testsupport::UserFolders folders;
    testsupport::TempDir dir;
    QStringList log;
    std::function<void(const QString& Script)> onScript;
    decltype(PlayActionScriptHook) savedHook = PlayActionScriptHook;
    std::unique_ptr<TWorkForm> form;

    // Builder holds the publication, behind a stand-in for the player: it is loaded in this process.
    // BeforeLoad runs once the window exists, before the publication is loaded into it.
    explicit TWorkFormFixture(testsupport::PublicationBuilder Builder, const std::function<void()>& BeforeLoad = {})
        : TWorkFormFixture([&Builder](const QString& Path) { return Builder.writeTo(Path); }, BeforeLoad)
    {
    }
    // Write puts the publication at the path it is given (kvpack does, as the demo is packed).
    explicit TWorkFormFixture(const std::function<QString(const QString& Path)>& Write,
        const std::function<void()>& BeforeLoad = {})
    {
        PlayActionScriptHook = [this](const QString& Script, int Source, int Options, const QString& Sender) {
            log << QStringLiteral("run %1 %2 %3 %4").arg(Script).arg(Source).arg(Options).arg(Sender);
            if (onScript)
                onScript(Script);
        };
        form = std::make_unique<TWorkForm>();
        if (BeforeLoad)
            BeforeLoad();
        form->LoadExternalPub(Write(dir.file(QStringLiteral("pub"))), true, true);
        log.clear();
    }
    explicit TWorkFormFixture(const QByteArray& Text) : TWorkFormFixture(Builder(Text)) { }
    ~TWorkFormFixture()
    {
        form.reset();
        PlayActionScriptHook = savedHook;
    }
    static testsupport::PublicationBuilder Builder(const QByteArray& Text)
    {
        testsupport::PublicationBuilder builder;
        builder.publication(Text);
        return builder;
    }
    int page() const { return form->PageList->PageIndex(); }
};

// Lets events in until Done answers true or TimeoutMs pass; the last answer of Done.
inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = testsupport::HangBoundMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < TimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return Done();
}

inline void LetEventsIn(int Ms)
{
    WaitUntil([] { return false; }, Ms);
}

// Input as the window system delivers it, one press and release at a time.
inline void KeyClick(QWidget* Target, int Key, const QString& Text = QString())
{
    QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(Target, &press);
    QKeyEvent release(QEvent::KeyRelease, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(Target, &release);
}

inline void KeyClicks(QWidget* Target, const QString& Text)
{
    for (QChar c : Text)
        KeyClick(Target, c.toUpper().unicode(), QString(c));
}

inline void MouseClick(QWidget* Target, QPoint Pos = QPoint(-1, -1))
{
    if (Pos == QPoint(-1, -1))
        Pos = Target->rect().center();
    const QPointF global = Target->mapToGlobal(Pos);
    QMouseEvent press(QEvent::MouseButtonPress, Pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, Pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &release);
}

} // namespace shelltest
