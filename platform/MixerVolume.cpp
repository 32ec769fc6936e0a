#include "platform/MixerVolume.h"

#include <alsa/asoundlib.h>

#include <cstring>
#include <vector>

const char* MixerCardName = "default";

namespace {

// The ALSA simple element names that stand for a line, tried in order.
std::vector<const char*> ElementNames(TMixerLine Line)
{
    switch (Line) {
    case mlWaveOut: return { "PCM", "Wave", "Master" };
    case mlSynthesizer: return { "Synth", "MIDI" };
    case mlCompactDisc: return { "CD" };
    case mlLine: return { "Line" };
    case mlMicrophone: return { "Mic", "Capture" };
    case mlDigital: return { "IEC958", "Digital" };
    case mlAuxiliary: return { "Aux" };
    case mlSpeakers: break;
    }
    return { "Master", "Speaker", "PCM" };
}

// The open mixer of the card, closed with the object.
class TMixer {
public:
    TMixer()
    {
        if (snd_mixer_open(&FHandle, 0) < 0) {
            FHandle = nullptr;
            return;
        }
        if (snd_mixer_attach(FHandle, MixerCardName) < 0 || snd_mixer_selem_register(FHandle, nullptr, nullptr) < 0
            || snd_mixer_load(FHandle) < 0) {
            snd_mixer_close(FHandle);
            FHandle = nullptr;
        }
    }
    ~TMixer()
    {
        if (FHandle)
            snd_mixer_close(FHandle);
    }
    TMixer(const TMixer&) = delete;
    TMixer& operator=(const TMixer&) = delete;

    // The element of the line with a playback (or, for inputs, capture) volume.
    snd_mixer_elem_t* Find(TMixerLine Line, bool& Capture) const
    {
        if (!FHandle)
            return nullptr;
        for (const char* name : ElementNames(Line)) {
            snd_mixer_selem_id_t* id = nullptr;
            snd_mixer_selem_id_alloca(&id);
            snd_mixer_selem_id_set_index(id, 0);
            snd_mixer_selem_id_set_name(id, name);
            snd_mixer_elem_t* elem = snd_mixer_find_selem(FHandle, id);
            if (!elem)
                continue;
            if (snd_mixer_selem_has_playback_volume(elem)) {
                Capture = false;
                return elem;
            }
            if (snd_mixer_selem_has_capture_volume(elem)) {
                Capture = true;
                return elem;
            }
        }
        return nullptr;
    }

private:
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
    const int got = capture ? snd_mixer_selem_get_capture_volume_range(elem, &low, &high)
                            : snd_mixer_selem_get_playback_volume_range(elem, &low, &high);
    if (got < 0 || high <= low)
        return false;
    if ((capture ? snd_mixer_selem_get_capture_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &now)
                 : snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &now))
        < 0)
        return false;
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
    const int got = capture ? snd_mixer_selem_get_capture_volume_range(elem, &low, &high)
                            : snd_mixer_selem_get_playback_volume_range(elem, &low, &high);
    if (got < 0 || high <= low)
        return false;
    const long v = low + long((qint64(Value) * (high - low) + 32767) / 65535);
    return (capture ? snd_mixer_selem_set_capture_volume_all(elem, v) : snd_mixer_selem_set_playback_volume_all(elem, v))
        >= 0;
}
