#pragma once
// Running a script text through the interpreter in a test.

#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"

#include <gtest/gtest.h>

namespace scripttest {

// Until the variable store installs SetVar, a plain one: the value as an operand.
inline void FallbackSetVar(TActionContext& Ctx, const QStringList& Params)
{
    QString name = Ctx.RawParams[0];
    bool literal = false;
    ExpandActionParam(name, PT_Variable, false, false, literal);
    QString value = Ctx.RawParams[1];
    ExpandActionParam(value, PT_Operand, false, true, literal);
    SetVariable(name, value);
}

// The player as the interpreter's tests see it: a subroutine script and an Escape key.
class FakeHost : public TScriptHost {
public:
    QString SubroutineText() override { return Subroutine; }
    bool EscapeMayInterrupt() override { return EscapeMayInterruptRuns; }
    bool EscapePending() override { return EscapeDown; }

    QString Subroutine;
    bool EscapeMayInterruptRuns = false;
    bool EscapeDown = false;
};

// A fresh variable store and scripting state, the built-in commands registered, the fake
// host installed.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScriptHost(&Host);
        ActionGroupPtr group = nullptr;
        ActionPtr action = nullptr;
        if (!FindCommand(QStringLiteral("Return"), group, action))
            RegisterBuiltinCommands();
        if (BuiltinHandler(46) == CommandNotAvailable)
            SetBuiltinHandler(46, FallbackSetVar);
        ResetVariables();
        ResetScripting();
    }
    void TearDown() override
    {
        ResetScripting();
        ResetVariables();
        SetScriptHost(nullptr);
    }

    // Runs Script and answers LastError.
    static QString Run(const QString& Script, quint8 Options = 0, quint8 Source = 0)
    {
        (new TActionEval(Script, QStringLiteral("Test"), OT_PublicationScript, Source, Options))->Execute();
        return GetVariable(QStringLiteral("LastError"));
    }
    static QString Var(const char* Name) { return GetVariable(QLatin1String(Name)); }

    FakeHost Host;
};

} // namespace scripttest
