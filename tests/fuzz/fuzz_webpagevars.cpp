// The automation object as a web page's script calls it, always with the web-page
// restrictions: the first byte picks the call (0 vlGetVar, 1 vlSetVar, 2 a posted script that
// reads the name into a variable, 3 a posted line of a command that writes files, the value its
// parameters, picked by the byte's higher bits), then one a line the page's address, its
// origin, the name and the value. However a name is written, the page reads nothing of the
// clipboard and changes neither the clipboard, the current folder nor the mail server, and no
// line it posts writes a file.

#include "script/ActionEvaluator.h"
#include "script/Browser2Vellora.h"
#include "script/Vars.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

#include <iterator>

namespace {

const QString Secret = QStringLiteral("KVCLIPSECRET");

bool Leaks(const QString& Text)
{
    return Text.contains(Secret);
}

} // namespace

KV_FUZZ_TARGET(webpagevars)
{
    if (Size == 0)
        return;
    ResetVariables();
    const QStringList lines = QString::fromUtf8(fuzz::Bytes(Data + 1, Size - 1)).split(u'\n');
    const QString name = lines.value(2).left(1024);
    const QString value = lines.value(3).left(1024);
    const QString folder = fuzz::WorkFolder() + QStringLiteral("webpagevars/");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString startFolder = QDir::currentPath();
    QGuiApplication::clipboard()->setText(Secret);
    SetVariable(QStringLiteral("CurrentDir"), folder);
    SetVariable(QStringLiteral("MailServer"), QStringLiteral("smtp.publication.example"));
    const QString currentDir = GetVariable(QStringLiteral("CurrentDir"));
    const QString mailServer = GetVariable(QStringLiteral("MailServer"));

    TBrowserToVLW page(nullptr, QString(), AEO_FromWebPage);
    QString answer;
    switch (Data[0] % 4) {
    case 0: answer = page.vlGetVar(name); break;
    case 1: page.vlSetVar(name, value); break;
    case 2:
        page.vlExecAction(QStringLiteral("SetVar \"[x]\" \"[%1]\"").arg(name));
        answer = page.vlGetVar(QStringLiteral("x"));
        break;
    default: {
        static const char* const writers[] = { "FileWrite", "CreateFolder", "FileCopy", "ExtractFile",
            "SaveVariables", "ClipboardGetFiles", "FileInsLine", "DOSCommand" };
        page.vlExecAction(QLatin1String(writers[(Data[0] / 4) % std::size(writers)]) + u' ' + value);
        break;
    }
    }
    fuzz::Settle();
    bool leaked = Leaks(answer);
    // Each variable's own text, its name read as the store keeps it.
    for (const QString& var : VariableNames(false))
        leaked = leaked || Leaks(GetVariable(TVarRef(var)));
    if (leaked || QGuiApplication::clipboard()->text() != Secret
        || GetVariable(QStringLiteral("CurrentDir")) != currentDir
        || GetVariable(QStringLiteral("MailServer")) != mailServer
        || !QDir(folder).isEmpty())
        __builtin_trap();
    ResetVariables();
    QDir::setCurrent(startFolder);
}
