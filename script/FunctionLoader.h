#pragma once
// Function files for the Call command: a text file (an embedded library entry or a disk
// file) with an optional header that declares the body's language and parameters, then the
// body. An action-language body runs as a nested script with its parameters as local
// variables; a JavaScript body runs in a script engine with the publication exposed to it
// as the object "Publication". The loader keeps the last function read.

#include <QString>
#include <QStringList>

#include <array>

struct TActionContext;

// The languages the script engine and web pages speak (JScript is the name Windows
// publications use).
bool IsJavaScript(const QString& Language);

// A function file: an optional header ("{Vellora Function}", key=value lines, "{End}")
// declaring the body's language and parameters, then the body.
class TFunctionLoader {
public:
    static constexpr int MaxParams = 9;
    // Reads the function (the library entry of that name, else the file); the same name
    // again (case ignored) uses the cached one. False when it cannot be read.
    bool LoadFunction(const QString& FileName);
    // Parses the text of a function file.
    void Parse(const QStringList& Lines);
    // Alias and type code of parameter Index (1 to 9).
    QString GetAlias(int Index) const;
    quint8 GetType(int Index) const;

    QString FLoadedFunction;
    QStringList Body;
    int FParamCount = 0;
    std::array<QString, MaxParams> FParamAlias;
    std::array<quint8, MaxParams> FParamType{};
    QString FLanguage = QStringLiteral("Vellora");
};

// The parameter type code of a function file's type word.
quint8 ParamTypeFromName(const QString& Word);

// The Call command after its nesting check: loads the function named by the first raw
// parameter and runs it with the other parameters as its arguments.
void CallFunction(TActionContext& Ctx, const QStringList& Params);
// Forgets the function file Call read last (a reset of scripting reads files again).
void ForgetFunctionFile();

// What an engine-language body's time limit is when WSHTimeOut is empty or unreadable (ms).
inline constexpr int DefaultScriptTimeout = 10000;
