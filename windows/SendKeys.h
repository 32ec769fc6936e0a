#pragma once
// Synthesised keystrokes: the key-string language (characters, named keys in braces with a
// repeat count, "+", "^" and "%" holding Shift, Ctrl and Alt for the next key or a group in
// parentheses, "~" for Enter) turned into key presses for the window that has the keyboard
// focus. Keys are Windows virtual-key codes, as the language names them; the keyboard sink
// turns them into X key events (XTest), and tests put in a recorder.

#include <QString>

#include <stdexcept>

inline constexpr quint8 VK_SHIFT = 16;
inline constexpr quint8 VK_CONTROL = 17;
inline constexpr quint8 VK_MENU = 18;
inline constexpr quint8 VK_RETURN = 13;

// Where the keys go.
class TKeySink {
public:
    virtual ~TKeySink() = default;
    // The key that types C with its shift state in the high byte (1 Shift, 2 Ctrl, 4 Alt),
    // as the US keyboard has it; -1 when there is none.
    virtual int VkKeyScan(char16_t C);
    virtual void Key(quint8 VK, bool Down, bool Extended) = 0;
    // Types a character that has no key; false when it cannot.
    virtual bool TypeChar(char32_t C) = 0;
};

// The sink in use (the X keyboard unless a test put in another); nullptr puts it back.
TKeySink& KeySink();
void SetKeySink(TKeySink* Sink);

// A repeat count in braces that is not a decimal number.
class EKeyCountError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr qint32 SK_InvalidKey = -13;
inline constexpr qint32 SK_MissingBrace = -14;

// The virtual-key code of a key name (upper case), 0 when the table has none.
quint8 KeyNameToVK(const QString& Name);
// Types Keys; 0, SK_InvalidKey or SK_MissingBrace (keys sent before stay sent). With
// TypeOtherChars, characters the keyboard lacks are typed through the sink's TypeChar
// instead of failing. Throws EKeyCountError for a bad repeat count.
qint32 SendKeyString(const QString& Keys, bool TypeOtherChars = false);
// A script's text prepared for SendKeyString: "%", "(", ")", "+" and "^" typed literally,
// the modifier words {SHIFTDN} ... {ALTUP} made into groups, every open group closed.
QString PrepareProgramKeys(const QString& Keys);
// Clears LastError, makes Program the foreground window (resolving it as the program
// commands do, starting it when it does not run; empty: the publication) and types Keys.
// An unknown program puts "Cannot find application." into LastError and types nothing.
qint32 SendKeysToProgram(const QString& Program, const QString& Keys);
