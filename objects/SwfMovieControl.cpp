#include "objects/SwfMovieControl.h"

#include "library/VL_Zlib.h"
#include "objects/SwfHeader.h"

#include <QBuffer>

#include <initializer_list>

namespace {

constexpr qsizetype SignatureSize = 8;

// Tag codes.
constexpr int TagEnd = 0, TagShowFrame = 1, TagDoAction = 12, TagFileAttributes = 69, TagDoABC = 72, TagDoABC2 = 82;
// FileAttributes: the movie's scripts are ActionScript 3.
constexpr quint8 AttrActionScript3 = 0x08;

// Action codes.
enum : quint8 {
    AStop = 0x07,
    ANot = 0x12,
    APop = 0x17,
    AGetVariable = 0x1C,
    ASetVariable = 0x1D,
    ADefineLocal = 0x3C,
    AReturn = 0x3E,
    AEquals2 = 0x49,
    AGetMember = 0x4E,
    ASetMember = 0x4F,
    ACallMethod = 0x52,
    APush = 0x96,
    AGetURL2 = 0x9A,
    ADefineFunction = 0x9B,
    AIf = 0x9D,
};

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

quint32 Get16(const QByteArray& Data, qsizetype Pos)
{
    return quint32(quint8(Data[Pos])) | quint32(quint8(Data[Pos + 1])) << 8;
}

// An action list being written.
class TActions {
public:
    TActions& Op(quint8 Code)
    {
        FCode.append(char(Code));
        return *this;
    }
    TActions& Op(quint8 Code, const QByteArray& Data)
    {
        FCode.append(char(Code));
        Put16(FCode, quint32(Data.size()));
        FCode.append(Data);
        return *this;
    }
    TActions& Str(const QByteArray& Text) { return Op(APush, '\0' + Text + '\0'); }
    TActions& Int(qint32 Value)
    {
        QByteArray data(1, char(7));
        Put32(data, quint32(Value));
        return Op(APush, data);
    }
    TActions& Null() { return Op(APush, QByteArray(1, char(2))); }
    TActions& Undefined() { return Op(APush, QByteArray(1, char(3))); }
    TActions& Get(const QByteArray& Name) { return Str(Name).Op(AGetVariable); }
    TActions& Member(const QByteArray& Name) { return Str(Name).Op(AGetMember); }
    // The watcher clip.
    TActions& Watcher() { return Get("_root").Member("__kavorin"); }
    // _root.Method(one argument already pushed, or none).
    TActions& RootCall(const QByteArray& Method, int Arguments)
    {
        return Int(Arguments).Get("_root").Str(Method).Op(ACallMethod).Op(APop);
    }
    // Skips Then when the value on the stack is true.
    TActions& UnlessTrue(const TActions& Then)
    {
        QByteArray offset;
        Put16(offset, quint32(Then.FCode.size()));
        Op(AIf, offset);
        FCode.append(Then.FCode);
        return *this;
    }
    // An anonymous function with Params, pushed.
    TActions& Function(std::initializer_list<QByteArray> Params, const TActions& Body)
    {
        QByteArray data(1, '\0');
        Put16(data, quint32(Params.size()));
        for (const QByteArray& p : Params)
            data.append(p + '\0');
        Put16(data, quint32(Body.FCode.size()));
        Op(ADefineFunction, data);
        FCode.append(Body.FCode);
        return *this;
    }
    QByteArray Tag() const
    {
        QByteArray out;
        const QByteArray body = FCode + '\0';
        Put16(out, quint32(TagDoAction << 6 | 0x3F));
        Put32(out, quint32(body.size()));
        return out + body;
    }
    TActions& Append(const TActions& Other)
    {
        FCode.append(Other.FCode);
        return *this;
    }

private:
    QByteArray FCode;
};

const QByteArray ParamA = "__kavorinA", ParamB = "__kavorinB";

TActions AddCallback(const QByteArray& Name, std::initializer_list<QByteArray> Params, const TActions& Body)
{
    TActions a;
    a.Function(Params, Body).Null().Str(Name).Int(3);
    a.Get("flash").Member("external").Member("ExternalInterface").Str("addCallback").Op(ACallMethod).Op(APop);
    return a;
}

// A goto of the main timeline that the watcher does not take for playing.
TActions Goto(const QByteArray& Method)
{
    TActions g;
    g.Get(ParamA).RootCall(Method, 1);
    g.Watcher().Str("last").Get("_root").Member("_currentframe").Op(ASetMember);
    return g;
}

QByteArray FirstFrameActions()
{
    // The watcher: the main timeline moves when its frame differs from the last tick's.
    TActions watch, report;
    watch.Str("f").Get("_root").Member("_currentframe").Op(ADefineLocal);
    watch.Str("p").Get("f").Get("this").Member("last").Op(AEquals2).Op(ANot).Op(ADefineLocal);
    watch.Get("this").Str("last").Get("f").Op(ASetMember);
    report.Get("this").Str("playing").Get("p").Op(ASetMember);
    report.Str("FSCommand:kavorin-state").Get("p").Op(AGetURL2, QByteArray(1, '\0'));
    watch.Get("p").Get("this").Member("playing").Op(AEquals2).UnlessTrue(report);

    TActions setup;
    setup.Int(1048575).Str("__kavorin").Int(2).Get("_root").Str("createEmptyMovieClip").Op(ACallMethod).Op(APop);
    setup.Watcher().Str("last").Int(-1).Op(ASetMember);
    setup.Watcher().Str("onEnterFrame").Function({}, watch).Op(ASetMember);

    TActions play, stop, frame, get, set;
    play.RootCall("play", 0);
    stop.RootCall("stop", 0);
    frame.Get("_root").Member("_currentframe").Op(AReturn);
    get.Get(ParamA).Op(AGetVariable).Op(AReturn);
    set.Get(ParamA).Get(ParamB).Op(ASetVariable);
    TActions all;
    all.Get("_root").Member("__kavorin").Undefined().Op(AEquals2).Op(ANot);
    // Once: the first frame runs again whenever the timeline comes back to it.
    for (const TActions& step : { AddCallback("kavorinPlay", {}, play), AddCallback("kavorinStop", {}, stop),
             AddCallback("kavorinGotoAndPlay", { ParamA }, Goto("gotoAndPlay")),
             AddCallback("kavorinGotoAndStop", { ParamA }, Goto("gotoAndStop")),
             AddCallback("kavorinFrame", {}, frame), AddCallback("kavorinGet", { ParamA }, get),
             AddCallback("kavorinSet", { ParamA, ParamB }, set) })
        setup.Append(step);
    all.UnlessTrue(setup);
    return all.Tag();
}

// At the last frame, the main timeline stops when it really is there (a script of the frame
// may have sent it elsewhere).
QByteArray LastFrameActions()
{
    TActions stop, end;
    stop.Op(AStop);
    end.Get("_root").Member("_currentframe").Get("_root").Member("_totalframes").Op(AEquals2).Op(ANot);
    end.UnlessTrue(stop);
    return end.Tag();
}

// The movie after its signature, inflated when it is a zlib movie; false when it cannot be had.
bool Body(const QByteArray& Movie, const TSwfHeader& Header, QByteArray& Out)
{
    const quint32 length = Header.FileLength - quint32(SignatureSize);
    if (Header.Compression == 'F') {
        Out = Movie.mid(SignatureSize, qsizetype(length));
        return Out.size() == qsizetype(length);
    }
    if (Header.Compression != 'C')
        return false;
    QByteArray compressed = Movie.mid(SignatureSize);
    QBuffer source(&compressed);
    source.open(QIODevice::ReadOnly);
    Out.resize(qsizetype(length));
    try {
        TZDecompressionStream stream(&source);
        qsizetype total = 0;
        while (total < Out.size()) {
            const qint64 n = stream.Read(Out.data() + total, Out.size() - total);
            if (n <= 0)
                return false;
            total += qsizetype(n);
        }
    } catch (const EZLibError&) {
        return false;
    }
    return true;
}

} // namespace

QByteArray AddMovieControl(const QByteArray& Movie, const TSwfHeader& Header, bool StopAtEnd)
{
    QByteArray body;
    if (!Body(Movie, Header, body) || body.isEmpty())
        return QByteArray();
    // The stage rectangle, then the frame rate and count.
    const qsizetype rectBytes = (5 + 4 * (quint8(body[0]) >> 3) + 7) / 8;
    qsizetype pos = rectBytes + 4;
    qsizetype firstTag = -1, lastShowFrame = -1;
    while (pos + 2 <= body.size()) {
        const qsizetype start = pos;
        const quint32 head = Get16(body, pos);
        const int code = int(head >> 6);
        qint64 length = head & 0x3F;
        pos += 2;
        if (length == 0x3F) {
            if (pos + 4 > body.size())
                return QByteArray();
            length = qint64(Get16(body, pos) | Get16(body, pos + 2) << 16);
            pos += 4;
        }
        if (length > body.size() - pos)
            return QByteArray();
        if (code == TagDoABC || code == TagDoABC2
            || (code == TagFileAttributes && length > 0 && (quint8(body[pos]) & AttrActionScript3)))
            return QByteArray();
        if (firstTag < 0)
            firstTag = code == TagFileAttributes ? pos + length : start;
        if (code == TagShowFrame)
            lastShowFrame = start;
        pos += qsizetype(length);
        if (code == TagEnd)
            break;
    }
    if (lastShowFrame < 0)
        return QByteArray();
    QByteArray out = body.left(firstTag) + FirstFrameActions() + body.mid(firstTag, lastShowFrame - firstTag);
    if (StopAtEnd)
        out += LastFrameActions();
    out += body.mid(lastShowFrame);
    QByteArray movie("FWS");
    movie.append(char(Header.Version));
    Put32(movie, quint32(SignatureSize + out.size()));
    return movie + out;
}
