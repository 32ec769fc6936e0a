// IMA ADPCM WAVE files: the input decoded as the media device decodes it before the backend
// plays it. What it decodes is a PCM WAVE file whose size its header states, and no more than
// four times the input besides the header.

#include "platform/ImaAdpcm.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

KV_FUZZ_TARGET(imaadpcm)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), qsizetype(Size));
    QString error;
    const QByteArray pcm = DecodeImaAdpcmWave(input, error);
    if (pcm.isEmpty())
        return;
    const quint32 stated = quint8(pcm[40]) | quint8(pcm[41]) << 8 | quint8(pcm[42]) << 16 | quint32(quint8(pcm[43])) << 24;
    if (!pcm.startsWith("RIFF") || pcm.size() != 44 + qsizetype(stated) || pcm.size() > 44 + 4 * qsizetype(Size) + 8)
        std::abort();
}
