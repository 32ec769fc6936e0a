/*
 * Connects the ids of the text-file and INI commands to handlers that turn a command's parameter
 * texts into calls of the file helpers or of TIniFile. The line commands first translate their
 * line parameter into a number, with special values for the whole file and for appending. Results
 * go back to the script through SetVariable, into the variable named by one of the parameters. The
 * INI handlers share one wrapper that opens the file, runs the operation and turns an exception
 * into LastError text.
 */
#include "script/TextFileCommands.h"

#include "base/Global.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/FileHelpers.h"
#include "script/IniFiles.h"
#include "script/Vars.h"

namespace {

constexpr qint32 WholeFile = -1;
constexpr qint32 AppendLine = 0;

// A line number, or one of the keywords the command takes in its place.
qint32 LineNumber(const QString& Text, bool TakesAppend)
{
    if (TextEqualsNoCase(Text, QStringLiteral("ALL")))
        return WholeFile;
    if (TakesAppend && TextEqualsNoCase(Text, QStringLiteral("APPEND")))
        return AppendLine;
    // A text that is no number falls back to 0, the same value as APPEND. So APPEND given to a
    // command that does not take the keyword also ends up as 0.
    return TextToInt(Text, AppendLine);
}

QString NamesWithBreaks(const QStringList& Names)
{
    QString text;
    // The break follows each name, the last one included: A and B give "A\r\nB\r\n", and an empty
    // list gives an empty text.
    for (const QString& name : Names)
        text += name + QStringLiteral("\r\n");
    return text;
}

void DoFileRead(TActionContext&, const QStringList& Params)
{
    SetVariable(Params[2], ReadTextFileLine(Params[0], LineNumber(Params[1], false)));
}

void DoFileWrite(TActionContext& Ctx, const QStringList& Params)
{
    WriteTextFileLine(Params[0], LineNumber(Params[1], true), Params[2], !Ctx.Literal[2], LO_Replace);
}

void DoFileInsLine(TActionContext&, const QStringList& Params)
{
    WriteTextFileLine(Params[0], TextToInt(Params[1], AppendLine), QString(), true, LO_Insert);
}

void DoFileDelLine(TActionContext&, const QStringList& Params)
{
    WriteTextFileLine(Params[0], TextToInt(Params[1], AppendLine), QString(), true, LO_Delete);
}

void DoFileLen(TActionContext&, const QStringList& Params)
{
    SetVariable(Params[1], QString::number(TextFileLineCount(Params[0])));
}

void DoFileToVar(TActionContext&, const QStringList& Params)
{
    FileToVarCommand(Params[0], Params[1]);
}

// INI failures go into LastError; success leaves it as it was.
template <typename Operation>
void WithIniFile(const QString& FileName, Operation Op)
{
    // Opening the file and running the operation share one try block, so a failure in either is
    // reported the same way.
    try {
        TIniFile ini(FileName);
        Op(ini);
    } catch (const std::exception& e) {
        SetLastErrorVar(ExceptionText(e));
    }
}

void DoIniWrite(TActionContext&, const QStringList& Params)
{
    WithIniFile(Params[0], [&](TIniFile& Ini) { Ini.WriteString(Params[1], Params[2], Params[3]); });
}

void DoIniRead(TActionContext&, const QStringList& Params)
{
    // The variable is assigned only after ReadString has returned, so a read that throws leaves
    // its old value in place.
    WithIniFile(Params[0], [&](TIniFile& Ini) { SetVariable(Params[4], Ini.ReadString(Params[1], Params[2], Params[3])); });
}

void DoIniKeyDel(TActionContext&, const QStringList& Params)
{
    WithIniFile(Params[0], [&](TIniFile& Ini) { Ini.DeleteKey(Params[1], Params[2]); });
}

void DoIniReadKeyList(TActionContext&, const QStringList& Params)
{
    WithIniFile(Params[0], [&](TIniFile& Ini) { SetVariable(Params[2], NamesWithBreaks(Ini.ReadSection(Params[1]))); });
}

void DoIniReadSectionList(TActionContext&, const QStringList& Params)
{
    WithIniFile(Params[0], [&](TIniFile& Ini) { SetVariable(Params[1], NamesWithBreaks(Ini.ReadSections())); });
}

} // namespace

void InstallTextFileCommands()
{
    SetBuiltinHandler(CMD_FileRead, DoFileRead);
    SetBuiltinHandler(CMD_FileWrite, DoFileWrite);
    SetBuiltinHandler(CMD_FileInsLine, DoFileInsLine);
    SetBuiltinHandler(CMD_FileDelLine, DoFileDelLine);
    SetBuiltinHandler(CMD_FileLen, DoFileLen);
    SetBuiltinHandler(CMD_FileToVar, DoFileToVar);
    SetBuiltinHandler(CMD_IniWrite, DoIniWrite);
    SetBuiltinHandler(CMD_IniRead, DoIniRead);
    SetBuiltinHandler(CMD_IniKeyDel, DoIniKeyDel);
    SetBuiltinHandler(CMD_IniReadKeyList, DoIniReadKeyList);
    SetBuiltinHandler(CMD_IniReadSectionList, DoIniReadSectionList);
}
