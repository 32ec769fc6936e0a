/*
 * Runs text commands against media players that stay open under aliases. A command is split into
 * words, the first being the verb and the second the device. An open creates a player and files it
 * in a map, a close takes it out, and the other verbs look the player up and go through one
 * dispatcher that checks their words, calls the player and answers an error code. The map and the
 * id counter are shared by all calls without a lock, and widgets are searched and deleted here, so
 * calls belong on the GUI thread.
 */
#include "objects/MCIStrings.h"

#include "base/VelWin.h"
#include "objects/MCIDevice.h"
#include "platform/NativePath.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <limits>
#include <map>
#include <memory>

namespace {

// The window a video device shows its video in when no window was given it; it goes with
// the device (unless the reader closed it first).
struct TOwnVideoWindow {
    // Turns null by itself when the window is destroyed elsewhere, which makes the delete below
    // harmless in that case.
    QPointer<QWidget> Window;
    ~TOwnVideoWindow() { delete Window; }
};

// Members are destroyed in reverse order, so the own video window goes first, while the player
// still exists.
struct TMCIStringDevice {
    std::unique_ptr<TMediaPlayer> Player;
    quint16 Id = 0;
    TOwnVideoWindow Own;
};

// By upper-cased alias.
std::map<QString, TMCIStringDevice>& Devices()
{
    static std::map<QString, TMCIStringDevice> devices;
    return devices;
}

quint16 NextDeviceId = 1;

// Words separated by blanks; a double-quoted word may hold blanks.
QStringList Tokenize(const QString& Command)
{
    // A quote only switches the quoted state and is dropped, so `open "my clip.avi" alias a` gives
    // four words, the second being my clip.avi. A quote left open runs to the end of the command.
    QStringList words;
    QString word;
    // inWord is kept apart from word so that a pair of quotes with nothing between them still
    // yields an empty word.
    bool quoted = false, inWord = false;
    for (QChar c : Command) {
        if (c == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

bool Is(const QString& Word, const char* Keyword)
{
    return Word.compare(QLatin1String(Keyword), Qt::CaseInsensitive) == 0;
}

// An unsigned 32-bit number as MCI reads it.
bool ReadNumber(const QString& Word, qint64& Value)
{
    // Ten digits are enough for 4294967295, and the limit keeps toLongLong from overflowing.
    // Larger ten-digit numbers are refused by the last test, though Value has been written by
    // then.
    if (Word.isEmpty() || Word.size() > 10)
        return false;
    // QChar::isDigit also accepts the decimal digits of other scripts, hence the second test for
    // ASCII.
    for (QChar c : Word)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    Value = Word.toLongLong();
    return Value <= std::numeric_limits<quint32>::max();
}

// A time as MCI reads it: a number, or up to four numbers below 256 joined by colons, the
// first in the lowest byte ("1:02:30" in MSF, "3:0:10:0" in TMSF).
bool ReadTime(const QString& Word, qint64& Value)
{
    if (!Word.contains(u':'))
        return ReadNumber(Word, Value);
    const QStringList parts = Word.split(u':');
    if (parts.size() > 4)
        return false;
    Value = 0;
    for (int i = 0; i < parts.size(); ++i) {
        qint64 part = 0;
        // An empty part counts as 0, so ":5" reads as 5 << 8 = 1280.
        if (!parts[i].isEmpty() && (!ReadNumber(parts[i], part) || part > 255))
            return false;
        // "1:02:30" becomes 1 + (2 << 8) + (30 << 16) = 1966593.
        Value |= part << (8 * i);
    }
    return true;
}

struct TFormatName {
    const char* Name;
    TMPTimeFormats Format;
};
// The longer of two names that start alike comes first.
constexpr TFormatName FormatNames[] = { { "milliseconds", tfMilliseconds }, { "ms", tfMilliseconds },
    { "hms", tfHMS }, { "msf", tfMSF }, { "frames", tfFrames }, { "smpte 24", tfSMPTE24 }, { "smpte 25", tfSMPTE25 },
    { "smpte 30 drop", tfSMPTE30Drop }, { "smpte 30", tfSMPTE30 }, { "bytes", tfBytes }, { "samples", tfSamples },
    { "tmsf", tfTMSF } };

// The format named from Words[From]; the words it took, 0 when none is named there.
int ReadFormatName(const QStringList& Words, int From, TMPTimeFormats& Format)
{
    // The first match wins, so "smpte 30 drop" has to be tried before "smpte 30"; otherwise "drop"
    // would be left over and refused as an unknown flag. Format stays untouched when nothing
    // matches.
    for (const TFormatName& f : FormatNames) {
        const QStringList name = QString::fromLatin1(f.Name).split(u' ');
        // Checked first so that the comparison below never indexes past the last word.
        bool match = From + name.size() <= Words.size();
        for (int i = 0; match && i < name.size(); ++i)
            match = Words[From + i].compare(name[i], Qt::CaseInsensitive) == 0;
        if (match) {
            Format = f.Format;
            return int(name.size());
        }
    }
    return 0;
}

QString FormatNameOf(TMPTimeFormats Format)
{
    // A format with two names answers the one listed first: tfMilliseconds gives "milliseconds",
    // not "ms". A format missing from the table gives an empty string.
    for (const TFormatName& f : FormatNames)
        if (f.Format == Format)
            return QString::fromLatin1(f.Name);
    return QString();
}

// A time in Format as MCI answers it: the packed formats colonized, the others in decimal.
QString TimeText(qint64 Value, TMPTimeFormats Format)
{
    int bytes = 0;
    switch (Format) {
    case tfHMS:
    case tfMSF: bytes = 3; break;
    case tfTMSF:
    case tfSMPTE24:
    case tfSMPTE25:
    case tfSMPTE30:
    case tfSMPTE30Drop: bytes = 4; break;
    default: return QString::number(Value);
    }
    QStringList parts;
    // The lowest byte comes first, the reverse of ReadTime: 1966593 in MSF gives "01:02:30". Two
    // digits are a minimum, so a byte above 99 takes three.
    for (int i = 0; i < bytes; ++i)
        parts << QStringLiteral("%1").arg((Value >> (8 * i)) & 0xFF, 2, 10, QLatin1Char('0'));
    return parts.join(u':');
}

// Reads the trailing "wait" and "notify" flags; false for any other word.
bool OnlyFlags(const QStringList& Words, int From)
{
    // With From at or past the end there is nothing to refuse, and the answer is true.
    for (int i = From; i < Words.size(); ++i)
        if (!Is(Words[i], "wait") && !Is(Words[i], "notify"))
            return false;
    return true;
}

const char* ModeText(TMPModes Mode)
{
    switch (Mode) {
    case mpStopped: return "stopped";
    case mpPlaying: return "playing";
    case mpRecording: return "recording";
    case mpSeeking: return "seeking";
    case mpPaused: return "paused";
    case mpOpen: return "open";
    case mpNotReady: break;
    }
    return "not ready";
}

int Open(const QStringList& Words, QString& Response)
{
    if (Words.size() < 2)
        return MCIERR_MISSING_DEVICE_NAME;
    const QString element = Words[1];
    // Without an alias word the device is filed under the file or device name exactly as it was
    // written, apart from case.
    QString alias = element;
    TMPDeviceTypes type = dtAutoSelect;
    bool shareable = false;
    for (int i = 2; i < Words.size(); ++i) {
        if (Is(Words[i], "alias") || Is(Words[i], "type")) {
            if (i + 1 >= Words.size())
                return MCIERR_MISSING_PARAMETER;
            // The increment consumes the value along with its keyword, so an alias that happens to
            // be called "wait" is not read as a flag. The check above guarantees that the value
            // exists.
            if (Is(Words[i], "alias"))
                alias = Words[++i];
            else
                type = DeviceTypeOfName(Words[++i]);
        } else if (Is(Words[i], "shareable")) {
            shareable = true;
        } else if (!Is(Words[i], "wait") && !Is(Words[i], "notify")) {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    // Tested before a player is created, because emplace below would leave the existing entry in
    // place and discard the newly opened player.
    if (Devices().count(alias.toUpper()) != 0)
        return MCIERR_DUPLICATE_ALIAS;
    const QString path = NativePath::ToNative(element);
    // Recording into a new file has no stand-in; a device named without a file ("open
    // cdaudio") is opened as that device.
    if (Is(element, "new"))
        return MCIERR_UNSUPPORTED_FUNCTION;
    // An existing file wins over a device type of the same name and is then opened as a file.
    const bool deviceOnly = DeviceTypeOfName(element) != dtOther && !QFileInfo(path).isFile();
    // A type given in the command takes precedence over the one the device name implies.
    if (deviceOnly && type == dtAutoSelect)
        type = DeviceTypeOfName(element);
    if (deviceOnly && type != dtCDAudio && type != dtVideodisc)
        return MCIERR_UNSUPPORTED_FUNCTION;
    // Owned locally until the open succeeds: any early return destroys the player, and it still
    // lives in the catch block, where its error code is read.
    auto player = std::make_unique<TMediaPlayer>();
    player->FileName = path;
    player->DeviceType = type;
    player->Shareable = shareable;
    player->AutoRewind = false;
    try {
        player->Open(alias);
    } catch (const EMCIDeviceError&) {
        return player->Error() ? player->Error() : MCIERR_INVALID_FILE;
    }
    const quint16 id = NextDeviceId++;
    // The 16-bit counter wraps from 65535 to 0; 0 is skipped, so no device gets it as its id.
    if (NextDeviceId == 0)
        NextDeviceId = 1;
    // TOwnVideoWindow declares a destructor and therefore is copied, not moved, into the map. The
    // temporary's destructor then runs, which is harmless only because its Window is still null; a
    // window set here would be deleted at once.
    Devices().emplace(alias.toUpper(), TMCIStringDevice { std::move(player), id, {} });
    Response = QString::number(id);
    return 0;
}

// The window a script named by its handle; nullptr when none has it.
QWidget* WidgetOfHandle(qint64 Handle)
{
    // ReadNumber has already limited Handle to 32 bits, so the cast loses nothing.
    for (QWidget* w : QApplication::allWidgets())
        if (SyntheticWindowHandle(w) == quint32(Handle))
            return w;
    return nullptr;
}

// Words still holds the verb at 0 and the alias at 1, so arguments start at 2. An EMCIDeviceError
// thrown by the player is left to MCISendString.
int Command(TMediaPlayer& P, const QString& Verb, const QStringList& Words, QString& Response)
{
    if (Is(Verb, "play")) {
        bool wait = false;
        for (int i = 2; i < Words.size(); ++i) {
            qint64 n = 0;
            if (Is(Words[i], "from") || Is(Words[i], "to")) {
                if (i + 1 >= Words.size())
                    return MCIERR_MISSING_PARAMETER;
                if (!ReadTime(Words[i + 1], n))
                    return MCIERR_BAD_INTEGER;
                // The number is in the device's current time format. It is converted to
                // milliseconds only for the range check; the player receives the unconverted
                // value.
                const qint64 ms = P.TimeToMs(n);
                if (ms < 0 || ms > P.LengthMs())
                    return MCIERR_OUTOFRANGE;
                if (Is(Words[i], "from"))
                    P.SetStartPos(n);
                else
                    P.SetEndPos(n);
                ++i;
            } else if (Is(Words[i], "wait")) {
                wait = true;
            } else if (!Is(Words[i], "notify")) {
                return MCIERR_UNRECOGNIZED_KEYWORD;
            }
        }
        P.SetWait(wait);
        // The word "notify" is accepted, but the player is told not to notify.
        P.SetNotify(false);
        // A waiting play lets other scripts run, which may close the device.
        const QPointer<TMediaPlayer> guard(&P);
        P.Play();
        // P may be a dangling reference by now, so the error is read through the guard; a device
        // closed during its own play answers 0.
        return guard ? guard->Error() : 0;
    }
    if (Is(Verb, "pause") || Is(Verb, "resume") || Is(Verb, "stop")) {
        if (!OnlyFlags(Words, 2))
            return MCIERR_UNRECOGNIZED_KEYWORD;
        // A resume reaches the player only when it is paused; in other modes it just answers the
        // player's current error.
        if (Is(Verb, "pause"))
            P.PauseOnly();
        else if (Is(Verb, "stop"))
            P.Stop();
        else if (P.Mode() == mpPaused)
            P.Resume();
        return P.Error();
    }
    if (Is(Verb, "seek")) {
        if (Words.size() < 3)
            return MCIERR_MISSING_PARAMETER;
        qint64 to = 0;
        // Index of the first word after the target, where the flags start: 4 for "seek a to 500
        // wait", 3 for "seek a end wait".
        int next = 3;
        if (Is(Words[2], "to")) {
            if (Words.size() < 4)
                return MCIERR_MISSING_PARAMETER;
            // Only a number from the command needs the range check; start and end are derived from
            // 0 and the length.
            qint64 ms = 0;
            if (Is(Words[3], "start"))
                to = P.MsToTime(0);
            else if (Is(Words[3], "end"))
                to = P.MsToTime(P.LengthMs());
            else if (!ReadTime(Words[3], to))
                return MCIERR_BAD_INTEGER;
            else if (ms = P.TimeToMs(to); ms < 0 || ms > P.LengthMs())
                return MCIERR_OUTOFRANGE;
            next = 4;
        } else if (Is(Words[2], "end")) {
            to = P.MsToTime(P.LengthMs());
        } else if (Is(Words[2], "start")) {
            to = P.MsToTime(0);
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
        if (!OnlyFlags(Words, next))
            return MCIERR_UNRECOGNIZED_KEYWORD;
        P.SetPosition(to);
        return P.Error();
    }
    if (Is(Verb, "status")) {
        if (Words.size() < 3)
            return MCIERR_MISSING_PARAMETER;
        int next = 3;
        // A disc's length counts without its track.
        if (Is(Words[2], "length"))
            Response = TimeText(P.Length(), P.TimeFormat() == tfTMSF ? tfMSF : P.TimeFormat());
        else if (Is(Words[2], "position"))
            Response = TimeText(P.Position(), P.TimeFormat());
        else if (Is(Words[2], "mode"))
            Response = QString::fromLatin1(ModeText(P.Mode()));
        else if (Is(Words[2], "ready"))
            Response = P.Mode() == mpNotReady ? QStringLiteral("false") : QStringLiteral("true");
        else if (Is(Words[2], "time") && Words.size() > 3 && Is(Words[3], "format")) {
            Response = FormatNameOf(P.TimeFormat());
            next = 4;
        } else
            return MCIERR_UNSUPPORTED_FUNCTION;
        if (!OnlyFlags(Words, next)) {
            // The reply was filled in before the flags were checked, and a refused command must
            // not leave one behind.
            Response.clear();
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
        return 0;
    }
    if (Is(Verb, "set")) {
        if (Words.size() >= 5 && Is(Words[2], "time") && Is(Words[3], "format")) {
            TMPTimeFormats format = tfMilliseconds;
            // A name takes one to three words, and the count tells where the flags begin: in "set
            // a time format smpte 30 drop wait" it is 3, so they start at word 7.
            const int taken = ReadFormatName(Words, 4, format);
            if (taken == 0)
                return MCIERR_BAD_TIME_FORMAT;
            if (!OnlyFlags(Words, 4 + taken))
                return MCIERR_UNRECOGNIZED_KEYWORD;
            P.SetTimeFormat(format);
            return P.Error();
        }
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
    if (Is(Verb, "window")) {
        if (!P.HasVideo())
            return MCIERR_UNSUPPORTED_FUNCTION;
        if (Words.size() >= 4 && Is(Words[2], "handle")) {
            qint64 handle = 0;
            if (Is(Words[3], "default")) {
                P.SetDisplay(nullptr);
            } else if (!ReadNumber(Words[3], handle)) {
                return MCIERR_BAD_INTEGER;
            } else {
                // Handle 0 has the same effect as "default": the player gets a null display.
                QWidget* window = handle ? WidgetOfHandle(handle) : nullptr;
                if (handle && !window)
                    return MCIERR_NO_WINDOW;
                P.SetDisplay(window);
            }
            return OnlyFlags(Words, 4) ? 0 : MCIERR_UNRECOGNIZED_KEYWORD;
        }
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
    if (Is(Verb, "put")) {
        if (!P.HasVideo())
            return MCIERR_UNSUPPORTED_FUNCTION;
        if (Words.size() < 3 || !(Is(Words[2], "destination") || Is(Words[2], "window")))
            return MCIERR_UNSUPPORTED_FUNCTION;
        int next = 3;
        // Stays a null rectangle when no "at" follows, and is handed to the player as such.
        QRect r;
        if (Words.size() > 3 && Is(Words[3], "at")) {
            qint64 v[4] = {};
            // Reads x, y, width and height from words 4 to 7. The size test comes first to keep
            // the index valid and is repeated below to pick the error: "put a window at 0 0 320"
            // stops at k = 3 with a missing parameter.
            for (int k = 0; k < 4; ++k)
                if (Words.size() <= 4 + k || !ReadNumber(Words[4 + k], v[k]) || v[k] > 32767)
                    return Words.size() <= 4 + k ? MCIERR_MISSING_PARAMETER : MCIERR_BAD_INTEGER;
            r = QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
            next = 8;
        }
        if (!OnlyFlags(Words, next))
            return MCIERR_UNRECOGNIZED_KEYWORD;
        P.SetDisplayRect(r);
        return 0;
    }
    return MCIERR_UNSUPPORTED_FUNCTION;
}

} // namespace

int MCISendString(const QString& CommandText, QString& Response)
{
    // Cleared first so that a reply from an earlier command cannot survive a failing one.
    Response.clear();
    const QStringList words = Tokenize(CommandText);
    if (words.isEmpty())
        return MCIERR_UNSUPPORTED_FUNCTION;
    const QString& verb = words[0];
    if (Is(verb, "open"))
        return Open(words, Response);
    static const char* const Known[] = { "play", "pause", "resume", "stop", "seek", "close", "status", "set",
        "window", "put" };
    // The verb is checked before the device name, so an unknown verb on its own answers
    // unsupported function, while "play" on its own answers a missing device name.
    bool known = false;
    for (const char* k : Known)
        known = known || Is(verb, k);
    if (!known)
        return MCIERR_UNSUPPORTED_FUNCTION;
    if (words.size() < 2)
        return MCIERR_MISSING_DEVICE_NAME;
    // Handled ahead of the lookup, so "all" here always means every device, even if one has that
    // alias.
    if (Is(verb, "close") && Is(words[1], "all")) {
        MCICloseAll();
        return 0;
    }
    auto it = Devices().find(words[1].toUpper());
    if (it == Devices().end())
        return MCIERR_INVALID_DEVICE_NAME;
    // Handled here and not in Command, since erasing the entry destroys the player that Command
    // works on.
    if (Is(verb, "close")) {
        if (!OnlyFlags(words, 2))
            return MCIERR_UNRECOGNIZED_KEYWORD;
        Devices().erase(it);
        return 0;
    }
    TMCIStringDevice& device = it->second;
    // A video about to play without a display gets a window of its own. The assignment inside the
    // call records it in the device entry, which deletes it on close, and passes it to the player.
    if (Is(verb, "play") && device.Player->HasVideo() && !device.Player->Display() && device.Player->Device())
        device.Player->SetDisplay(device.Own.Window = OpenOwnVideoWindow(*device.Player->Device(), words[1]));
    try {
        // A waiting play may erase this entry before it returns, so device and it must not be used
        // after this call.
        return Command(*device.Player, verb, words, Response);
    } catch (const EMCIDeviceError&) {
        return MCIERR_INVALID_DEVICE_NAME;
    }
}

int MCIOpenDeviceCount()
{
    return int(Devices().size());
}

void MCICloseAll()
{
    // Destroys each entry, and with it the player and any video window of its own.
    Devices().clear();
}
