#pragma once
// The tones of the sound commands, generated here and played through the media device: a sine
// wave of the frequency asked, as long as asked. The call returns once the tone's time has
// passed, whether or not the machine has a device to sound it.

#include <QByteArray>

// 16-bit mono PCM WAV bytes: Milliseconds of a sine wave of Frequency hertz (silence for 0 and
// for frequencies beyond what the sample rate can carry).
QByteArray ToneWavBytes(quint16 Frequency, quint32 Milliseconds);

// Makes the media device the player's sound output for tones (and the desktop's for beeps).
void InstallMediaTones();
