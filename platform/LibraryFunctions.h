#pragma once
// The libraries the player opens on first use (dlopen) instead of with its start, and the
// tables of their functions that their users call them through.

#include <QString>

#include <dlfcn.h>

// Sets Function to the function Name of the library FileName opened as Handle; false, with
// Error naming it, when the library has none.
template <typename TFunction>
bool BindFunction(void* Handle, const char* FileName, const char* Name, TFunction& Function, QString& Error)
{
    Function = reinterpret_cast<TFunction>(dlsym(Handle, Name));
    if (!Function)
        Error = QStringLiteral("%1 has no function %2").arg(QLatin1StringView(FileName), QLatin1StringView(Name));
    return Function != nullptr;
}

// Opens FileName for the process, kept as a linked library would be; nullptr, with Error saying
// that the library (What, e.g. "The Internet library") cannot be loaded, when it does not open.
inline void* OpenLibrary(const char* FileName, const char* What, QString& Error)
{
    void* handle = dlopen(FileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        Error = QStringLiteral("%1 %2 cannot be loaded: %3")
                    .arg(QLatin1StringView(What), QLatin1StringView(FileName), QString::fromLocal8Bit(dlerror()));
    return handle;
}
