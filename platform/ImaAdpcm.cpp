/*
 * Turns a whole IMA ADPCM WAVE file into a 16-bit PCM one in memory. ReadChunks checks the head
 * and walks the chunks to the format and the data; DecodeImaAdpcmWave then refuses formats outside
 * its limits, writes a 44-byte header and decodes block by block. Each block brings its own
 * starting state, so nothing is carried from one block to the next.
 */
#include "platform/ImaAdpcm.h"

#include <QtEndian>

#include <algorithm>

namespace {

constexpr quint16 FormatImaAdpcm = 0x11;

constexpr int StepSizes[89] = { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55,
    60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544,
    598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660,
    4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
    22385, 24623, 27086, 29794, 32767 };
// Indexed by a nibble without its sign bit: small differences lead to a finer step, large ones to
// a coarser.
constexpr int IndexSteps[8] = { -1, -1, -1, -1, 2, 4, 6, 8 };

// The caller makes sure that Size bytes, at most four, exist from At on.
quint32 Le(const QByteArray& B, qsizetype At, int Size)
{
    quint32 v = 0;
    for (int i = Size - 1; i >= 0; --i)
        v = (v << 8) | quint8(B[At + i]);
    return v;
}

void PutLe(QByteArray& B, quint32 V, int Size)
{
    for (int i = 0; i < Size; ++i)
        B.append(char((V >> (8 * i)) & 0xFF));
}

// One channel's decoder state: the last sample and the index of its step size.
struct TChannel {
    int Sample = 0;
    int Index = 0;

    // The difference is taken with the current step before Index moves. From the initial state,
    // nibble 5 gives 11 * 7 >> 3 = 9, so Sample becomes 9 and Index 4.
    qint16 Next(int Nibble)
    {
        // (magnitude + 1/2) steps of a quarter, exactly rather than bit by bit.
        const int diff = ((2 * (Nibble & 7) + 1) * StepSizes[Index]) >> 3;
        Sample = std::clamp(Nibble & 8 ? Sample - diff : Sample + diff, -32768, 32767);
        Index = std::clamp(Index + IndexSteps[Nibble & 7], 0, 88);
        return qint16(Sample);
    }
};

struct TFormat {
    int Channels = 0;
    quint32 Rate = 0;
    int BlockAlign = 0;
};

// The format and the data chunk's bytes (cut to what the file holds); false without both.
bool ReadChunks(const QByteArray& Wave, TFormat& Format, QByteArray& Data)
{
    if (!IsImaAdpcmWave(Wave))
        return false;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= Wave.size()) {
        const quint32 length = Le(Wave, at + 4, 4);
        const qsizetype body = at + 8;
        const qsizetype available = std::min<qsizetype>(length, Wave.size() - body);
        // The fields read here end 14 bytes into the chunk, so 16 bytes cover them.
        if (Wave.mid(at, 4) == "fmt " && available >= 16) {
            Format.Channels = int(Le(Wave, body + 2, 2));
            Format.Rate = Le(Wave, body + 4, 4);
            Format.BlockAlign = int(Le(Wave, body + 12, 2));
            haveFormat = true;
        } else if (Wave.mid(at, 4) == "data") {
            Data = Wave.mid(body, available);
            // Data that comes before a format ends the search with false.
            return haveFormat;
        }
        // Chunks are padded to an even length: after a body of 5 bytes the next chunk starts 6
        // bytes on.
        at = body + qsizetype(length) + (length & 1);
    }
    return false;
}

} // namespace

bool IsImaAdpcmWave(const QByteArray& Head)
{
    // 22 bytes reach just past the format tag at offset 20; the format has to be the first chunk.
    return Head.size() >= 22 && Head.startsWith("RIFF") && Head.mid(8, 8) == "WAVEfmt "
        && Le(Head, 20, 2) == FormatImaAdpcm;
}

QByteArray DecodeImaAdpcmWave(const QByteArray& Wave, QString& Error)
{
    TFormat format;
    QByteArray data;
    if (!ReadChunks(Wave, format, data)) {
        Error = QStringLiteral("The file holds no IMA ADPCM sound.");
        return QByteArray();
    }
    const int channels = format.Channels;
    // Each block starts with four bytes of header per channel; stereo data comes in runs of
    // four bytes (eight samples) per channel.
    if (channels < 1 || channels > 2 || format.Rate == 0 || format.Rate > 384000
        || format.BlockAlign <= 4 * channels || (format.BlockAlign - 4 * channels) % (4 * channels) != 0
        || data.size() < format.BlockAlign) {
        Error = QStringLiteral("The IMA ADPCM sound's format is not one that can be played.");
        return QByteArray();
    }
    // A byte holds two samples and the header one more per channel: blocks of 256 bytes give 252 *
    // 2 + 1 = 505 samples in mono and 248 * 2 / 2 + 1 = 249 per channel in stereo.
    const int perBlock = (format.BlockAlign - 4 * channels) * 2 / channels + 1;
    // An incomplete block at the end is dropped by the division.
    const qsizetype blocks = data.size() / format.BlockAlign;
    const qsizetype pcmBytes = blocks * perBlock * channels * 2;
    QByteArray pcm;
    pcm.reserve(44 + pcmBytes);
    pcm.append("RIFF");
    // The RIFF size leaves out its own eight bytes, so 36 of the header's 44 count.
    PutLe(pcm, quint32(36 + pcmBytes), 4);
    pcm.append("WAVEfmt ");
    PutLe(pcm, 16, 4);
    PutLe(pcm, 1, 2);
    PutLe(pcm, quint32(channels), 2);
    PutLe(pcm, format.Rate, 4);
    PutLe(pcm, format.Rate * quint32(channels) * 2, 4);
    PutLe(pcm, quint32(channels * 2), 2);
    PutLe(pcm, 16, 2);
    pcm.append("data");
    PutLe(pcm, quint32(pcmBytes), 4);
    // Reused for each block and filled completely each time: the format check makes perBlock one
    // more than a multiple of eight.
    std::vector<qint16> block(size_t(perBlock) * size_t(channels));
    for (qsizetype b = 0; b < blocks; ++b) {
        const qsizetype start = b * format.BlockAlign;
        TChannel state[2];
        for (int c = 0; c < channels; ++c) {
            state[c].Sample = qint16(Le(data, start + 4 * c, 2));
            // Clamped because the byte can exceed the last index of StepSizes.
            state[c].Index = std::clamp(int(quint8(data[start + 4 * c + 2])), 0, 88);
            block[size_t(c)] = qint16(state[c].Sample);
        }
        qsizetype at = start + 4 * channels;
        for (int run = 0; run < (perBlock - 1) / 8; ++run) {
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < 4; ++i) {
                    const quint8 byte = quint8(data[at++]);
                    // Channels are interleaved in the output, and the low nibble is the earlier
                    // sample: run 1 with i = 2 yields samples 13 and 14.
                    const size_t sample = size_t(1 + run * 8 + i * 2);
                    block[sample * size_t(channels) + size_t(c)] = state[c].Next(byte & 0x0F);
                    block[(sample + 1) * size_t(channels) + size_t(c)] = state[c].Next(byte >> 4);
                }
            }
        }
        for (qint16 sample : block)
            PutLe(pcm, quint16(sample), 2);
    }
    return pcm;
}
