#pragma once
// The fuzz targets: one per reader of outside data, each in its own file, its body written
// with KV_FUZZ_TARGET(name). Built for libFuzzer (KAVORIN_LIBFUZZER, clang) the body becomes
// the entry point of an executable of its own, fuzz_<name>; otherwise every target is
// registered in the replay program, which runs each over its seeds and regression inputs.
// A body must end on every input: errors of the reader are caught, never let through.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

using TargetFunction = void (*)(const uint8_t* Data, size_t Size);

// Made once per process: the application object on the offscreen platform, and private
// per-user folders so that nothing a target writes lands in the user's own.
void InitProcess();
// A private folder of the process (ends with "/").
QString WorkFolder();
// The input as bytes (a copy: readers may keep what they are given).
inline QByteArray Bytes(const uint8_t* Data, size_t Size)
{
    return QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size));
}
// Delivers what the input left posted (events, deferred deletes), so that nothing piles up
// from one input to the next.
void Settle();
// Writes the input to a file of the work folder and answers its path.
QString WriteInputFile(const QString& Name, const uint8_t* Data, size_t Size);

struct TargetRegistration {
    TargetRegistration(const char* Name, TargetFunction Function);
};
// The target of that name, or nullptr; and the names of all, for the replay program.
TargetFunction FindTarget(const QString& Name);
QStringList TargetNames();

} // namespace fuzz

#ifdef KAVORIN_LIBFUZZER
#define KV_FUZZ_TARGET(Name)                                                                   \
    static void FuzzOne_##Name(const uint8_t* Data, size_t Size);                              \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                         \
    {                                                                                          \
        fuzz::InitProcess();                                                                   \
        return 0;                                                                              \
    }                                                                                          \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)                    \
    {                                                                                          \
        FuzzOne_##Name(Data, Size);                                                            \
        return 0;                                                                              \
    }                                                                                          \
    static void FuzzOne_##Name(const uint8_t* Data, size_t Size)
#else
#define KV_FUZZ_TARGET(Name)                                                                   \
    static void FuzzOne_##Name(const uint8_t* Data, size_t Size);                              \
    static const fuzz::TargetRegistration FuzzRegistration_##Name(#Name, FuzzOne_##Name);      \
    static void FuzzOne_##Name(const uint8_t* Data, size_t Size)
#endif
