/*
 * Assembles a Flash movie in memory from the fields of SwfMovie. Bytes builds the body first, as a
 * stage rectangle, frame rate, frame count and a run of tags, and then puts the eight-byte header
 * before it, since that header holds the total length. Tag and the Put functions write
 * little-endian, while Rect packs its bits from the highest down.
 */
#include "tests/support/SwfFixtures.h"

#include <zlib.h>

namespace testsupport {

namespace {

void Put16(QByteArray& Out, quint32 Value)
{
    Out.append(char(Value & 0xFF));
    Out.append(char((Value >> 8) & 0xFF));
}

void Put32(QByteArray& Out, quint32 Value)
{
    Put16(Out, Value & 0xFFFF);
    Put16(Out, Value >> 16);
}

void Tag(QByteArray& Out, int Code, const QByteArray& Body)
{
    // A short header keeps the length in its low six bits: code 9 with 3 bytes gives 9 * 64 + 3 =
    // 0x0243. The value 0x3F announces a 32-bit length, so a body of exactly 63 bytes already
    // needs the long form.
    if (Body.size() < 0x3F) {
        Put16(Out, quint32(Code << 6 | Body.size()));
    } else {
        Put16(Out, quint32(Code << 6 | 0x3F));
        Put32(Out, quint32(Body.size()));
    }
    Out.append(Body);
}

// The stage in twips: 15-bit fields, enough for 819 pixels.
QByteArray Rect(int Width, int Height)
{
    // The fields are signed, which leaves 14 bits for the value: 16383 / 20 gives the 819 pixels.
    const int bits = 15;
    const quint32 fields[] = { 0, quint32(Width * 20), 0, quint32(Height * 20) };
    QByteArray out;
    quint64 acc = 0;
    int n = 0;
    const auto push = [&](quint32 Value, int Bits) {
        for (int i = Bits - 1; i >= 0; --i) {
            acc = acc << 1 | ((Value >> i) & 1);
            if (++n == 8) {
                out.append(char(acc));
                acc = 0;
                n = 0;
            }
        }
    };
    push(bits, 5);
    for (quint32 f : fields)
        push(f, bits);
    // 5 + 4 * 15 = 65 bits, so the last one is moved to the top of a ninth byte and padded with
    // zeros.
    if (n > 0)
        out.append(char(acc << (8 - n)));
    return out;
}

} // namespace

QByteArray SwfMovie::Bytes() const
{
    QByteArray body = Rect(Width, Height);
    // The rate is 8.8 fixed point, with the whole frames in the high byte.
    Put16(body, 12 << 8); // 12 frames per second
    Put16(body, quint32(Frames));
    // FileAttributes has to be the first tag of a movie.
    if (ActionScript3)
        Tag(body, 69, QByteArray("\x08\0\0\0", 4));
    const char rgb[] = { char(Background.red()), char(Background.green()), char(Background.blue()) };
    Tag(body, 9, QByteArray(rgb, 3));
    if (!Commands.isEmpty()) {
        QByteArray actions;
        for (const auto& [name, args] : Commands) {
            // Both strings carry their own terminator, and the length counts them: "quit" without
            // arguments gives 10 + 4 + 1 + 1 = 16.
            const QByteArray data = ("FSCommand:" + name).toUtf8() + '\0' + args.toUtf8() + '\0';
            actions.append(char(0x83));
            Put16(actions, quint32(data.size()));
            actions.append(data);
        }
        actions.append('\0');
        Tag(body, 12, actions);
    }
    for (int i = 0; i < Frames; ++i) {
        for (const FrameScript& script : Scripts) {
            // A script whose Frame is outside 0 to Frames - 1 is left out of the movie.
            if (script.Frame != i)
                continue;
            QByteArray actions;
            if (!script.Name.isEmpty()) {
                // SetVariable takes the value from the top of the stack and the name from below
                // it, so the name is pushed first.
                for (const QString& text : { script.Name, script.Value }) {
                    const QByteArray push = '\0' + text.toUtf8() + '\0';
                    actions.append(char(0x96));
                    Put16(actions, quint32(push.size()));
                    actions.append(push);
                }
                actions.append(char(0x1D)); // SetVariable
            }
            if (script.Stop)
                actions.append(char(0x07));
            actions.append('\0');
            Tag(body, 12, actions);
        }
        Tag(body, 1, QByteArray());
    }
    Tag(body, 0, QByteArray());

    QByteArray movie(Compressed ? "CWS" : "FWS");
    movie.append(char(Version));
    // The length is that of the uncompressed movie, header included, even for CWS. The default
    // movie has a body of 22 bytes and so states 30.
    Put32(movie, quint32(8 + body.size()));
    if (!Compressed)
        return movie + body;
    // compressBound gives room for the worst case; compress then sets length to the size really
    // used.
    QByteArray packed(qsizetype(compressBound(uLong(body.size()))), '\0');
    uLongf length = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(body.constData()),
        uLong(body.size()));
    packed.truncate(qsizetype(length));
    return movie + packed;
}

} // namespace testsupport
