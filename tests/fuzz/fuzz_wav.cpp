// WAV headers: the input as a sound file, checked as a media device checks it before its
// backend may open it. A sound it passes has a positive rate and block size.

#include "platform/MediaDevice.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

KV_FUZZ_TARGET(wav)
{
    TSampleLayout layout;
    QString error;
    const bool passed = CheckWaveFile(fuzz::WriteInputFile(QStringLiteral("input.wav"), Data, Size), layout, error);
    if (passed && Size >= 12 && QByteArray::fromRawData(reinterpret_cast<const char*>(Data), 4) == "RIFF"
        && QByteArray::fromRawData(reinterpret_cast<const char*>(Data) + 8, 4) == "WAVE"
        && (layout.SamplesPerSecond <= 0 || layout.BlockAlign <= 0))
        std::abort();
}
