// ZIP archives: an archive held in a MIME stream, listed, its comment read and its first
// entry unpacked into a variable and into another stream, through the script commands, once
// without a password and once with the one the encrypted seeds were made with.

#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/MimeStreams.h"
#include "script/Vars.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(zip)
{
    static const bool registered = (RegisterBuiltinCommands(), true);
    (void)registered;
    ResetVariables();
    ResetScripting();
    WriteMimeStream(QStringLiteral("fuzz.zip"), fuzz::Bytes(Data, Size));
    const auto run = [](const QString& Script) {
        (new TActionEval(Script, QStringLiteral("Fuzz"), OT_PublicationScript, 0, 0))->Execute();
    };
    run(QStringLiteral(R"(ZipFileList "mimestream:\\\fuzz.zip" "" "" "" "list" "count")" "\n"
                       R"(ZipGetComment "mimestream:\\\fuzz.zip" "" "comment")"));
    const QString first = GetVariable(QStringLiteral("list")).section(u'\r', 0, 0).section(u'\n', 0, 0);
    SetVariable(QStringLiteral("entry"), first);
    run(QStringLiteral(R"(UnZipToString "mimestream:\\\fuzz.zip" "[entry]" "" "text")" "\n"
                       R"(UnZipToMimeStream "mimestream:\\\fuzz.zip" "[entry]" "" "ok")" "\n"
                       R"(UnZipToString "mimestream:\\\fuzz.zip" "[entry]" "pw" "text")"));
    fuzz::Settle();
    ResetScripting();
    ResetVariables();
}
