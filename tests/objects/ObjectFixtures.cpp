#include "tests/objects/ObjectFixtures.h"

#include "commands/PlayerCommands.h"
#include "script/ActionEvaluator.h"
#include "script/Vars.h"

namespace objtest {

namespace {

constexpr qint32 RecorderCommand = 47; // SoundBuzzer, no parameters

void Record(TActionContext& Ctx, const QStringList&)
{
    ScriptRecorder::Runs() << QStringLiteral("%1/%2/%3").arg(Ctx.SourceObj).arg(Ctx.SourceScriptID).arg(Ctx.Options);
}

} // namespace

ScriptRecorder::ScriptRecorder()
{
    ActionGroupPtr group = nullptr;
    ActionPtr action = nullptr;
    if (!FindCommand(QStringLiteral("Return"), group, action))
        RegisterBuiltinCommands();
    ResetScripting();
    InstallPlayerCommands();
    InstallBuiltinHandlers();
    FSaved = BuiltinHandler(RecorderCommand);
    SetBuiltinHandler(RecorderCommand, Record);
    Runs().clear();
}

ScriptRecorder::~ScriptRecorder()
{
    SetBuiltinHandler(RecorderCommand, FSaved);
    Runs().clear();
    ResetScripting();
}

QStringList& ScriptRecorder::Runs()
{
    static QStringList runs;
    return runs;
}

} // namespace objtest
