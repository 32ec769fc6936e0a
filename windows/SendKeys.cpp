/*
 * Turns a key string, where + ^ % hold Shift, Ctrl and Alt, round brackets group and braces name
 * keys, into presses and releases on a replaceable key sink, by default the X keyboard. A string
 * bound for a program is first rewritten so that these signs are typed literally, and a window
 * found for the program is activated before typing starts. Each call gets a fresh typer that walks
 * the string once, looks characters up as virtual key codes and stops at the first error. Virtual
 * keys become X key symbols only inside the X sink.
 */
#include "windows/SendKeys.h"

#include "base/Global.h"
#include "platform/XDesktop.h"
#include "script/Vars.h"
#include "windows/AppUtils.h"

#include <X11/keysym.h>

#include <array>

namespace {

struct TKeyName {
    const char* Name;
    quint8 VK;
};

// Searched in this order; the first equal name wins.
constexpr TKeyName KeyNames[] = {
    { "BKSP", 8 }, { "BS", 8 }, { "BACKSPACE", 8 }, { "BREAK", 3 }, { "CAPSLOCK", 20 }, { "CLEAR", 12 },
    { "DEL", 46 }, { "DELETE", 46 }, { "DOWN", 40 }, { "END", 35 }, { "ENTER", 13 }, { "ESC", 27 },
    { "ESCAPE", 27 }, { "F1", 112 }, { "F10", 121 }, { "F11", 122 }, { "F12", 123 }, { "F13", 124 },
    { "F14", 125 }, { "F15", 126 }, { "F16", 127 }, { "F2", 113 }, { "F3", 114 }, { "F4", 115 },
    { "F5", 116 }, { "F6", 117 }, { "F7", 118 }, { "F8", 119 }, { "F9", 120 }, { "HELP", 47 },
    { "HOME", 36 }, { "INS", 45 }, { "LEFT", 37 }, { "NUMLOCK", 144 }, { "PGDN", 34 }, { "PGUP", 33 },
    { "PRTSC", 42 }, { "RIGHT", 39 }, { "SCROLLLOCK", 145 }, { "TAB", 9 }, { "UP", 38 }, { "N0", 96 },
    { "N1", 97 }, { "N2", 98 }, { "N3", 99 }, { "N4", 100 }, { "N5", 101 }, { "N6", 102 }, { "N7", 103 },
    { "N8", 104 }, { "N9", 105 },
};
static_assert(std::size(KeyNames) == 51);

bool IsExtended(quint8 VK)
{
    return (VK >= 33 && VK <= 40) || VK == 45 || VK == 46;
}

// The punctuation keys of the US keyboard: unshifted and shifted character.
struct TOemKey {
    quint8 VK;
    char16_t Plain, Shifted;
};
constexpr TOemKey OemKeys[] = {
    { 186, u';', u':' }, { 187, u'=', u'+' }, { 188, u',', u'<' }, { 189, u'-', u'_' }, { 190, u'.', u'>' },
    { 191, u'/', u'?' }, { 192, u'`', u'~' }, { 219, u'[', u'{' }, { 220, u'\\', u'|' }, { 221, u']', u'}' },
    { 222, u'\'', u'"' },
};
constexpr char16_t ShiftedDigits[] = u")!@#$%^&*(";

// The X key symbol of a virtual key; 0 for none.
quint32 SymOfVK(quint8 VK)
{
    if (VK >= '0' && VK <= '9')
        return VK;
    // Letters map to the lower-case symbol, 65 to 'a', because Shift is sent as a key of its own.
    if (VK >= 'A' && VK <= 'Z')
        return VK - 'A' + 'a';
    if (VK >= 96 && VK <= 105)
        return XK_KP_0 + (VK - 96);
    if (VK >= 112 && VK <= 127)
        return XK_F1 + (VK - 112);
    for (const TOemKey& k : OemKeys)
        if (k.VK == VK)
            return k.Plain;
    switch (VK) {
    case 3: return XK_Break;
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 12: return XK_Clear;
    case 13: return XK_Return;
    case 16: return XK_Shift_L;
    case 17: return XK_Control_L;
    case 18: return XK_Alt_L;
    case 20: return XK_Caps_Lock;
    case 27: return XK_Escape;
    case 32: return XK_space;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 35: return XK_End;
    case 36: return XK_Home;
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 42: return XK_Print;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    case 47: return XK_Help;
    case 144: return XK_Num_Lock;
    case 145: return XK_Scroll_Lock;
    default: return 0;
    }
}

// The X keyboard.
class TXKeySink : public TKeySink {
public:
    void Key(quint8 VK, bool Down, bool) override
    {
        const quint32 sym = SymOfVK(VK);
        // A keypad digit is a digit whatever the NumLock state: its own key would be a
        // cursor key with NumLock off.
        if (sym >= XK_KP_0 && sym <= XK_KP_9)
            XDesktop::SendKey(XDesktop::BorrowKeyFor(sym), Down);
        else if (sym)
            XDesktop::SendKey(XDesktop::KeyForSym(sym), Down);
    }
    bool TypeChar(char32_t C) override { return XDesktop::TypeChar(C); }
};

TXKeySink XKeys;
// Not owned: whoever sets another sink must keep it alive while keys are sent.
TKeySink* Sink = &XKeys;

// One call of the engine.
class TKeyTyper {
public:
    TKeyTyper(TKeySink& S, bool TypeOtherChars) : FSink(S), FTypeOtherChars(TypeOtherChars) { }
    qint32 Type(const QString& Keys);

private:
    void KeyDown(quint8 VK, quint16 Count, bool AndRelease)
    {
        for (quint16 i = 0; i < Count; ++i) {
            FSink.Key(VK, true, IsExtended(VK));
            if (AndRelease)
                FSink.Key(VK, false, IsExtended(VK));
        }
    }
    // K holds the virtual key in its low byte and modifier bits above it: 1 Shift, 2 Ctrl, 4 Alt.
    // 'A' is 321 = 256 + 65, so Shift goes down, 65 is pressed and released Count times, and Shift
    // comes up. A Count of 0 sends just the modifiers.
    void WithShift(int K, quint16 Count)
    {
        constexpr std::array<quint8, 3> modifiers { VK_SHIFT, VK_CONTROL, VK_MENU };
        const int state = (K >> 8) & 0xFF;
        for (size_t i = 0; i < modifiers.size(); ++i)
            if (state & (1 << i))
                FSink.Key(modifiers[i], true, false);
        KeyDown(quint8(K & 0xFF), Count, true);
        for (size_t i = 0; i < modifiers.size(); ++i)
            if (state & (1 << i))
                FSink.Key(modifiers[i], false, false);
    }
    // The modifier stays down until ReleaseModifiers runs outside a group: "^c" sends Ctrl down, C
    // down, C up, Ctrl up.
    void Hold(bool& Flag, quint8 VK)
    {
        Flag = true;
        FSink.Key(VK, true, false);
    }
    // Called after each typed key; inside a group it does nothing, so "+(ab)" keeps Shift down for
    // both letters until ")" clears FGroup and calls it again.
    void ReleaseModifiers()
    {
        if (FGroup)
            return;
        for (auto [flag, vk] : { std::pair { &FShift, VK_SHIFT }, { &FCtrl, VK_CONTROL }, { &FAlt, VK_MENU } })
            if (*flag) {
                FSink.Key(vk, false, false);
                *flag = false;
            }
    }
    // The braces' token from I (just after "{"); answers the index after the "}".
    qsizetype Braces(const QString& Keys, qsizetype I);

    TKeySink& FSink;
    bool FTypeOtherChars;
    bool FGroup = false, FShift = false, FCtrl = false, FAlt = false;
    qint32 FError = 0;
};

qsizetype TKeyTyper::Braces(const QString& Keys, qsizetype I)
{
    // "{{}" is the opening brace itself, sent as Shift with key 219.
    if (I < Keys.size() && Keys[I] == u'{' && I + 1 < Keys.size() && Keys[I + 1] == u'}') {
        WithShift((1 << 8) | 219, 1);
        ReleaseModifiers();
        return I + 2;
    }
    const qsizetype close = Keys.indexOf(u'}', I);
    if (close < 0) {
        FError = SK_MissingBrace;
        return Keys.size();
    }
    QString token = Keys.mid(I, close - I);
    qsizetype next = close + 1;
    // "{}}" is the closing brace: the search stopped at the first "}", so the token is empty and a
    // second "}" follows directly. A plain "{}" goes on with an empty token and ends as
    // SK_InvalidKey.
    if (token.isEmpty() && next < Keys.size() && Keys[next] == u'}') {
        WithShift((1 << 8) | 221, 1);
        ReleaseModifiers();
        return next + 1;
    }
    for (QChar& c : token)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    token.truncate(20);
    quint16 count = 1;
    const qsizetype space = token.indexOf(u' ');
    // "{LEFT 3}" splits into the name LEFT and the count 3, which sends key 37 three times. The
    // count must fit 16 bits; a negative, larger or non-numeric one throws instead of setting
    // FError, so callers get an exception rather than a result.
    if (space >= 0) {
        bool ok = false;
        const QString number = token.mid(space + 1);
        count = number.toUShort(&ok);
        if (!ok)
            throw EKeyCountError(QStringLiteral("'%1' is not a valid integer value").arg(number).toStdString());
        token.truncate(space);
    }
    int key = -1;
    // A single character is looked up like typed text, a longer token in the key name table, where
    // 0 means unknown; when neither finds a key it stays at -1.
    if (token.size() == 1)
        key = FSink.VkKeyScan(token[0].unicode());
    else if (const quint8 vk = KeyNameToVK(token))
        key = vk;
    if (key < 0) {
        FError = SK_InvalidKey;
        return Keys.size();
    }
    WithShift(key, count);
    ReleaseModifiers();
    return next;
}

qint32 TKeyTyper::Type(const QString& Keys)
{
    qsizetype i = 0;
    while (i < Keys.size() && FError == 0) {
        const QChar c = Keys[i++];
        switch (c.unicode()) {
        case u'+': Hold(FShift, VK_SHIFT); break;
        case u'^': Hold(FCtrl, VK_CONTROL); break;
        case u'%': Hold(FAlt, VK_MENU); break;
        case u'(': FGroup = true; break;
        case u')':
            FGroup = false;
            ReleaseModifiers();
            break;
        case u'~':
            KeyDown(VK_RETURN, 1, true);
            ReleaseModifiers();
            break;
        case u'{': i = Braces(Keys, i); break;
        default: {
            // A character beyond the first plane is typed whole; half of one is not typed.
            char32_t whole = c.unicode();
            if (c.isHighSurrogate() && i < Keys.size() && Keys[i].isLowSurrogate())
                whole = QChar::surrogateToUcs4(c, Keys[i++]);
            else if (c.isSurrogate())
                break;
            // Key lookup takes one 16-bit unit, so a character beyond that goes straight to
            // TypeChar, which is tried only when FTypeOtherChars is set.
            const int key = whole <= 0xFFFF ? FSink.VkKeyScan(char16_t(whole)) : -1;
            if (key >= 0)
                WithShift(key, 1);
            else if (!FTypeOtherChars || !FSink.TypeChar(whole))
                FError = SK_InvalidKey;
            if (FError == 0)
                ReleaseModifiers();
        }
        }
    }
    const bool group = FGroup;
    FGroup = false;
    // Reached after an error too, so a modifier held outside a group is released even when typing
    // stopped early.
    if (!group)
        ReleaseModifiers();
    return FError;
}

} // namespace

// Answers the code WithShift takes, or -1 for a character not found on the US layout: 'a' gives
// 65, 'A' 321 and '!' 256 + 49 = 305.
int TKeySink::VkKeyScan(char16_t C)
{
    if (C >= u'a' && C <= u'z')
        return C - u'a' + 'A';
    if (C >= u'A' && C <= u'Z')
        return (1 << 8) | C;
    if (C >= u'0' && C <= u'9')
        return C;
    if (C == u' ')
        return 32;
    if (C == u'\r' || C == u'\n')
        return VK_RETURN;
    if (C == u'\t')
        return 9;
    for (int d = 0; d < 10; ++d)
        if (ShiftedDigits[d] == C)
            return (1 << 8) | ('0' + d);
    for (const TOemKey& k : OemKeys) {
        if (k.Plain == C)
            return k.VK;
        if (k.Shifted == C)
            return (1 << 8) | k.VK;
    }
    return -1;
}

TKeySink& KeySink()
{
    return *Sink;
}

void SetKeySink(TKeySink* S)
{
    Sink = S ? S : &XKeys;
}

quint8 KeyNameToVK(const QString& Name)
{
    for (const TKeyName& k : KeyNames)
        if (Name == QLatin1String(k.Name))
            return k.VK;
    return 0;
}

qint32 SendKeyString(const QString& Keys, bool TypeOtherChars)
{
    TKeyTyper typer(KeySink(), TypeOtherChars);
    const qint32 result = typer.Type(Keys);
    XDesktop::Sync();
    return result;
}

QString PrepareProgramKeys(const QString& Keys)
{
    QString out;
    out.reserve(Keys.size());
    // Braces make the signs literal: "50%" becomes "50{%}", which the typer sends as Shift with
    // the 5 key.
    for (const QChar c : Keys) {
        if (c == u'%' || c == u'(' || c == u')' || c == u'+' || c == u'^')
            out += u'{' + QString(c) + u'}';
        else
            out += c;
    }
    struct TWord {
        const char* Word;
        const char* By;
        int Groups;
    };
    constexpr TWord words[] = {
        { "{SHIFTDN}", "+(", 1 }, { "{SHIFTUP}", ")", -1 }, { "{CTRLDN}", "^(", 1 },
        { "{CTRLUP}", ")", -1 }, { "{ALTDN}", "%(", 1 }, { "{ALTUP}", ")", -1 },
    };
    int groups = 0;
    // The words are replaced after the escaping above; earlier, their "+(" and ")" would have been
    // put in braces too. The search resumes behind the inserted text.
    for (const TWord& w : words) {
        const QLatin1String word(w.Word);
        for (qsizetype at = out.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = out.indexOf(word, at + qsizetype(qstrlen(w.By)), Qt::CaseInsensitive)) {
            out.replace(at, word.size(), QLatin1String(w.By));
            groups += w.Groups;
        }
    }
    // Type doesn't release the modifiers of a group still open at the end, so the missing brackets
    // are added: "{CTRLDN}c" becomes "^(c", groups is 1, and "^(c)" goes out.
    if (groups > 0)
        out += QString(groups, u')');
    return out;
}

// A program that can't be found or activated answers 0, as success does, and only the last-error
// variable tells them apart; it is cleared first so that an old error isn't mistaken for a new
// one. An error in the key string itself comes back as the SK_ code.
qint32 SendKeysToProgram(const QString& Program, const QString& Keys)
{
    ClearLastErrorVar();
    if (Keys.isEmpty())
        return 0;
    if (!X11SessionOrError(Program.isEmpty()))
        return 0;
    if (!Program.isEmpty()) {
        TXWindow window = 0;
        if (!ResolveProgram(Program, window, true)) {
            SetLastErrorVar(LoadNumberedText(332));
            return 0;
        }
        // A window that went away meanwhile gets no keys, nor does whatever has the focus now.
        if (window && !XDesktop::ActivateWindow(window)) {
            SetLastErrorVar(LoadNumberedText(331));
            return 0;
        }
    }
    // Characters of other scripts go in through a borrowed key, not through Alt codes,
    // which X keyboards do not know.
    return SendKeyString(PrepareProgramKeys(Keys), true);
}
