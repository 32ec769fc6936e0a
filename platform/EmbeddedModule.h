#pragma once
// The libraries the player carries inside its own file (the users of the web engine, of Qt
// Multimedia and of Qt Qml's script engine), loaded on first use: a publication is one file,
// so a module reaches the loader as an anonymous memory file, never as a file beside the player.

#include <QString>

// Loads the module whose bytes lie between Begin and End and answers its entry, the function
// named Entry; nullptr with Error set when the module is not there or does not load.
void* LoadEmbeddedModule(const char* Name, const char* Begin, const char* End, const char* Entry, QString& Error);

// The module's entry: Linked where the module's sources are linked in (the tests and tools),
// else the one loaded from the player's file; nullptr with Error set when it does not load.
template <typename TEntry>
TEntry EmbeddedModuleEntry(
    TEntry Linked, const char* Name, const char* Begin, const char* End, const char* Entry, QString& Error)
{
    return Linked ? Linked : reinterpret_cast<TEntry>(LoadEmbeddedModule(Name, Begin, End, Entry, Error));
}
