/*
 * Reads and sets the volume of one mixer line on a scale of 0..65535. Each call opens a mixer of
 * its own, asks it for the line's element and whether playback or capture applies, converts
 * between the element's own range and the scale, and closes the mixer on return. Only the table of
 * library functions outlives a call, so a missing library, card or element shows up as a plain
 * false.
 */
#include "platform/MixerVolume.h"

#include "platform/LibraryFunctions.h"
#include "platform/LibraryTable.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Read each time a mixer is opened, so a change takes effect with the next volume call.
const char* MixerCardName = "default";

namespace {

// libasound, opened by the first volume read or write instead of with the player; without it
// there is no mixer, as without a sound card. Each member bears its function's name.
#define KAVORIN_ALSA_FUNCTIONS(F)                                                                             \
    F(snd_mixer_attach) F(snd_mixer_close) F(snd_mixer_find_selem) F(snd_mixer_load) F(snd_mixer_open)          \
    F(snd_mixer_selem_get_capture_volume) F(snd_mixer_selem_get_capture_volume_range)                          \
    F(snd_mixer_selem_get_playback_volume) F(snd_mixer_selem_get_playback_volume_range)                        \
    F(snd_mixer_selem_has_capture_volume) F(snd_mixer_selem_has_playback_volume) F(snd_mixer_selem_id_set_index) \
    F(snd_mixer_selem_id_set_name) F(snd_mixer_selem_id_sizeof) F(snd_mixer_selem_register)                    \
    F(snd_mixer_selem_set_capture_volume_all) F(snd_mixer_selem_set_playback_volume_all)

struct TAlsaLibrary {
    KAVORIN_ALSA_FUNCTIONS(KAVORIN_TABLE_MEMBER)
};

const TAlsaLibrary* AlsaLibrary()
{
    // Being static, the table is built by the first caller and shared by every later mixer.
    static const TLoadedLibrary<TAlsaLibrary> loaded("libasound.so.2", "The sound library",
        [](const TLibraryBinder& Bind, TAlsaLibrary& Library) { return true KAVORIN_ALSA_FUNCTIONS(KAVORIN_BIND_NAMED); });
    return loaded.Table();
}

// The ALSA simple element names that stand for a line, tried in order.
std::vector<const char*> ElementNames(TMixerLine Line)
{
    switch (Line) {
    // Order matters: the sound's own control is preferred, and the master volume is taken only
    // when neither "PCM" nor "Wave" has a usable volume.
    case mlWaveOut: return { "PCM", "Wave", "Master" };
    case mlSynthesizer: return { "Synth", "MIDI" };
    case mlCompactDisc: return { "CD" };
    case mlLine: return { "Line" };
    case mlMicrophone: return { "Mic", "Capture" };
    case mlDigital: return { "IEC958", "Digital" };
    case mlAuxiliary: return { "Aux" };
    case mlSpeakers: break;
    }
    // Reached by mlSpeakers and by any value outside the enumeration.
    return { "Master", "Speaker", "PCM" };
}

// The open mixer of the card, closed with the object.
class TMixer {
public:
    // Any failure leaves FHandle null, the one sign of "no mixer" that Find and the destructor
    // test.
    TMixer()
        : FAlsa(AlsaLibrary())
    {
        if (!FAlsa)
            return;
        if (FAlsa->snd_mixer_open(&FHandle, 0) < 0) {
            FHandle = nullptr;
            return;
        }
        // The steps depend on their order: elements are loaded from the attached card through the
        // registered simple element class, and Find sees nothing before the load.
        if (FAlsa->snd_mixer_attach(FHandle, MixerCardName) < 0
            || FAlsa->snd_mixer_selem_register(FHandle, nullptr, nullptr) < 0 || FAlsa->snd_mixer_load(FHandle) < 0) {
            // Closed here because the destructor passes over a null handle.
            FAlsa->snd_mixer_close(FHandle);
            FHandle = nullptr;
        }
    }
    ~TMixer()
    {
        if (FHandle)
            FAlsa->snd_mixer_close(FHandle);
    }
    // A copy would close the same handle a second time.
    TMixer(const TMixer&) = delete;
    TMixer& operator=(const TMixer&) = delete;

    // The element of the line with a playback (or, for inputs, capture) volume.
    snd_mixer_elem_t* Find(TMixerLine Line, bool& Capture) const
    {
        // Covers a missing library too, since FHandle then stays null. Capture is left untouched
        // whenever nullptr is returned.
        if (!FHandle)
            return nullptr;
        // A zeroed id, as snd_mixer_selem_id_alloca makes it.
        std::vector<char> idBytes(FAlsa->snd_mixer_selem_id_sizeof());
        // The id lives inside idBytes, which must therefore outlast the loop.
        auto* id = reinterpret_cast<snd_mixer_selem_id_t*>(idBytes.data());
        for (const char* name : ElementNames(Line)) {
            // Cleared for each name so that nothing of the previous one remains in the id.
            std::fill(idBytes.begin(), idBytes.end(), 0);
            FAlsa->snd_mixer_selem_id_set_index(id, 0);
            FAlsa->snd_mixer_selem_id_set_name(id, name);
            snd_mixer_elem_t* elem = FAlsa->snd_mixer_find_selem(FHandle, id);
            if (!elem)
                continue;
            // Playback wins when an element has both volumes; one with neither is passed over and
            // the next name is tried.
            if (FAlsa->snd_mixer_selem_has_playback_volume(elem)) {
                Capture = false;
                return elem;
            }
            if (FAlsa->snd_mixer_selem_has_capture_volume(elem)) {
                Capture = true;
                return elem;
            }
        }
        return nullptr;
    }

    // The library's functions; used only once Find has answered an element.
    const TAlsaLibrary& Alsa() const { return *FAlsa; }

private:
    const TAlsaLibrary* FAlsa;
    snd_mixer_t* FHandle = nullptr;
};

} // namespace

bool ReadMixerVolume(TMixerLine Line, quint16& Value)
{
    TMixer mixer;
    bool capture = false;
    snd_mixer_elem_t* elem = mixer.Find(Line, capture);
    if (!elem)
        return false;
    long low = 0, high = 0, now = 0;
    const int got = capture ? mixer.Alsa().snd_mixer_selem_get_capture_volume_range(elem, &low, &high)
                            : mixer.Alsa().snd_mixer_selem_get_playback_volume_range(elem, &low, &high);
    // An empty range would make the scaling below divide by zero.
    if (got < 0 || high <= low)
        return false;
    if ((capture ? mixer.Alsa().snd_mixer_selem_get_capture_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &now)
                 : mixer.Alsa().snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &now))
        < 0)
        return false;
    // Adding half the range rounds to the nearest step. With a range of 0..87, a volume of 44
    // gives (44 * 65535 + 43) / 87 = 33144. Only the front left channel is read, while a write
    // sets all channels.
    Value = quint16((qint64(now - low) * 65535 + (high - low) / 2) / (high - low));
    return true;
}

bool WriteMixerVolume(TMixerLine Line, quint16 Value)
{
    TMixer mixer;
    bool capture = false;
    snd_mixer_elem_t* elem = mixer.Find(Line, capture);
    if (!elem)
        return false;
    long low = 0, high = 0;
    const int got = capture ? mixer.Alsa().snd_mixer_selem_get_capture_volume_range(elem, &low, &high)
                            : mixer.Alsa().snd_mixer_selem_get_playback_volume_range(elem, &low, &high);
    if (got < 0 || high <= low)
        return false;
    // The reverse scaling, also rounded: 33144 in a range of 0..87 gives (33144 * 87 + 32767) /
    // 65535 = 44, so a value just read is written back to the same step.
    const long v = low + long((qint64(Value) * (high - low) + 32767) / 65535);
    return (capture ? mixer.Alsa().snd_mixer_selem_set_capture_volume_all(elem, v) : mixer.Alsa().snd_mixer_selem_set_playback_volume_all(elem, v))
        >= 0;
}
