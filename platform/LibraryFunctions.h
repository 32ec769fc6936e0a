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

// What a table's binding function binds its members with: Bind(Name, Member), false when the
// library has no such function. Error is there for a set-up after the binding that fails.
struct TLibraryBinder {
    void* Handle;
    const char* FileName;
    QString& Error;

    template <typename TFunction>
    bool operator()(const char* Name, TFunction& Function) const
    {
        return BindFunction(Handle, FileName, Name, Function, Error);
    }
};

// Binds the member of the table Library that bears its function's name, with the binder Bind;
// for a list of such members, as List(KAVORIN_BIND_NAMED) in a binding function.
#define KAVORIN_BIND_NAMED(Name) &&Bind(#Name, Library.Name)

// The table TLibrary of the library FileName (What, in the messages), opened and filled by
// its Bind(const TLibraryBinder&, TLibrary&), which answers whether the table can be used.
// Kept in a function's static, it is loaded once, by the first call from any thread.
template <typename TLibrary>
class TLoadedLibrary {
public:
    template <typename TBind>
    TLoadedLibrary(const char* FileName, const char* What, TBind Bind)
    {
        void* handle = OpenLibrary(FileName, What, FError);
        FReady = handle && Bind(TLibraryBinder { handle, FileName, FError }, FLibrary);
    }

    // The table; nullptr, with the reason in Error, when the library cannot be used.
    const TLibrary* Table(QString& Error) const
    {
        if (!FReady)
            Error = FError;
        return FReady ? &FLibrary : nullptr;
    }

    // The table, or nullptr for a user that fails as without the library, whatever the reason.
    const TLibrary* Table() const { return FReady ? &FLibrary : nullptr; }

private:
    TLibrary FLibrary {};
    bool FReady = false;
    QString FError;
};
