// A legacy plug-in whose entries throw a C++ exception that is no std::exception: with
// THROW_IN_INIT its initialisation throws; otherwise its command "LtBoom", its host events and
// its effect "Lt Boom" do, after leaving a mark in the variable [ThrowerRan]. Its command
// "LtHang" prints "hanging" and never returns.
#include "script/KavorinLegacyPluginApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TVLPSetVarProc SetVar;

char* Copy(const char* Text)
{
    char* p = static_cast<char*>(std::malloc(std::strlen(Text) + 1));
    std::strcpy(p, Text);
    return p;
}

struct Thrown {
    int Code;
};

[[noreturn]] void Boom(const char* Where)
{
    SetVar("ThrowerRan", Where);
    throw Thrown { 42 };
}

} // namespace

EXPORT void vlInitPlugIn(uintptr_t, char** Name, char** Hint, char** Third)
{
    if (THROW_IN_INIT)
        throw Thrown { 1 };
    *Name = Copy("Lt");
    *Hint = Copy("throws");
    *Third = nullptr;
}

EXPORT void vlRegisterPlugIn(TVLPAddActionProc Add, TVLPSecondProc, TVLPGetVarProc, TVLPSetVarProc Set)
{
    static const uint8_t none[1] = { 0 };
    SetVar = Set;
    Add(1, "LtBoom", nullptr, none, 0, 0);
    Add(2, "LtHang", nullptr, none, 0, 0);
}

EXPORT void vlRegisterEffect(TVLPAddEffectProc AddEffect)
{
    AddEffect(1, "Lt Boom");
}

EXPORT VLBool vlExecAction(int32_t IDNum, char**, int32_t)
{
    if (IDNum == 2) {
        std::puts("hanging");
        std::fflush(stdout);
        for (;;)
            sleep(1);
    }
    Boom("command");
}

EXPORT void vlMessage(int32_t, int32_t)
{
    Boom("message");
}

EXPORT VLBool vlRenderEffectEx(
    int32_t, const TVLPBitmap*, const TVLPBitmap*, TVLPBitmap*, const TVLPRect*, int32_t, const char*)
{
    Boom("effect");
}
