#include "script/VarsFile.h"

#include "base/Global.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/FileHelpers.h"
#include "script/Vars.h"

namespace {

const QString& InternalPrefix()
{
    static const QString prefix = QStringLiteral("*/*");
    return prefix;
}

// The escapes a variables file uses and the characters they stand for.
struct TLineEscape {
    const char16_t* Text;
    QChar Char;
};
constexpr TLineEscape LineEscapes[] = { { u"[#13]", u'\r' }, { u"[#10]", u'\n' }, { u"[#91]", u'[' } };

// The escape that starts at Pos (case ignored), or nullptr.
const TLineEscape* EscapeAt(const QString& Line, qsizetype Pos)
{
    for (const TLineEscape& e : LineEscapes) {
        const QStringView text(e.Text);
        if (QStringView(Line).mid(Pos, text.size()).compare(text, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

// The disk file's text (BOM, else strict UTF-8, else ANSI); false with the reason. Names
// are taken as given: relative ones lie in the current folder.
bool ReadVariablesFile(const QString& FileName, QString& Text, QString& Error)
{
    QByteArray bytes;
    QString reason;
    switch (RegularFile::ReadAll(NativePath::ToNative(FileName), 2147483647, bytes, &reason)) {
    case RegularFile::TReadStatus::Ok:
        Text = DecodeTextBytes(bytes);
        return true;
    case RegularFile::TReadStatus::TooLarge:
        Error = QStringLiteral("Variable file is too large.");
        return false;
    case RegularFile::TReadStatus::Failed:
        break;
    }
    Error = QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, reason);
    return false;
}

void DoSaveVariables(TActionContext&, const QStringList& Params)
{
    SaveVariablesFile(Params.value(0));
}

void DoLoadVariables(TActionContext&, const QStringList& Params)
{
    LoadVariablesFile(Params.value(0));
}

} // namespace

QString EncodeVariableLine(const QString& Line)
{
    QString out;
    out.reserve(Line.size());
    for (qsizetype i = 0; i < Line.size(); ++i) {
        const QChar c = Line[i];
        if (c == u'\r')
            out += QStringLiteral("[#13]");
        else if (c == u'\n')
            out += QStringLiteral("[#10]");
        else if (c == u'[' && EscapeAt(Line, i))
            out += QStringLiteral("[#91]");
        else
            out += c;
    }
    return out;
}

QString DecodeVariableLine(const QString& Line)
{
    if (!Line.contains(u'['))
        return Line;
    QString out;
    out.reserve(Line.size());
    for (qsizetype i = 0; i < Line.size(); ++i) {
        const TLineEscape* e = Line[i] == u'[' ? EscapeAt(Line, i) : nullptr;
        if (e) {
            out += e->Char;
            i += 4;
        } else {
            out += Line[i];
        }
    }
    return out;
}

void SaveVariablesFile(const QString& FileName)
{
    QString text;
    for (const QString& line : GlobalVariableLines())
        if (!line.startsWith(InternalPrefix()))
            text += EncodeVariableLine(line) + QStringLiteral("\r\n");
    try {
        // ANSI when every character has its ANSI form, else UTF-8 with its mark.
        SaveTextFile(FileName, text, 0);
    } catch (const std::exception& e) {
        SetLastErrorVar(ExceptionText(e));
        return;
    }
    ClearLastErrorVar();
}

void LoadVariablesFile(const QString& FileName)
{
    const QString name = ResolveDesignerPath(FileName);
    QStringList lines;
    if (!(FindLibraryFile(name) && LoadLibraryText(name, lines) == 0)) {
        QString text, error;
        if (!ReadVariablesFile(name, text, error)) {
            SetLastErrorVar(error);
            return;
        }
        lines = SplitTextLines(text);
    }

    // A name given twice takes the value of its first line every time.
    TVarStringList firstValues;
    std::vector<std::pair<QString, int>> assignments;
    for (const QString& line : std::as_const(lines)) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString varName = line.left(eq);
        int index = 0;
        if (!firstValues.FindVar(varName, index))
            index = firstValues.Add(varName, DecodeVariableLine(line.mid(eq + 1)));
        assignments.emplace_back(varName, index);
    }

    // An assignment that fails (a read-only name, a value its type refuses) puts its
    // reason into LastError; the last such reason stays there when the file is done.
    // A LastError line of the file itself is no failure.
    const QString lastErrorName = QStringLiteral("LastError");
    if (!GetVariable(lastErrorName).isEmpty())
        ClearLastErrorVar();
    QString failure;
    for (const auto& [varName, index] : assignments) {
        const QString before = GetVariable(lastErrorName);
        SetVariable(varName, firstValues.GetVarContent(index));
        if (TextEqualsNoCase(varName, lastErrorName))
            continue;
        const QString after = GetVariable(lastErrorName);
        if (!after.isEmpty() && after != before)
            failure = after;
    }
    const QString now = GetVariable(lastErrorName);
    if (failure.isEmpty()) {
        if (!now.isEmpty())
            ClearLastErrorVar();
    } else if (now != failure) {
        SetLastErrorVar(failure);
    }
}

void InstallVarsFileCommands()
{
    SetBuiltinHandler(CMD_SaveVariables, DoSaveVariables);
    SetBuiltinHandler(CMD_LoadVariables, DoLoadVariables);
}
