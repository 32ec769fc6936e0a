#pragma once
// The sound mixer's line volumes through ALSA's simple mixer interface of the default card.
// Lines are named by the Windows mixer component types the scripts' line names map to.

#include <QtGlobal>

#include <functional>

// MIXERLINE_COMPONENTTYPE values of the lines scripts can name.
enum TMixerLine : quint32 {
    mlSpeakers = 4,
    mlDigital = 0x1001,
    mlLine = 0x1002,
    mlMicrophone = 0x1003,
    mlSynthesizer = 0x1004,
    mlCompactDisc = 0x1005,
    mlWaveOut = 0x1008,
    mlAuxiliary = 0x1009,
};

// The line's volume on the scale 0..65535; false when there is no mixer or no such line
// with a volume control.
bool ReadMixerVolume(TMixerLine Line, quint16& Value);
// False when the volume could not be set.
bool WriteMixerVolume(TMixerLine Line, quint16 Value);

// The ALSA card the mixer opens ("default" unless set); tests point it at a card that
// does not exist.
extern const char* MixerCardName;
