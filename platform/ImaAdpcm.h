#pragma once
// IMA ADPCM sound in RIFF WAVE files (the compressed WAV that sound editors wrote), turned
// into 16-bit PCM. GStreamer times these files at half their length, so they would play too
// fast and cut short: the media device hands the backend their PCM instead.

#include <QByteArray>
#include <QString>

// True when the bytes begin a RIFF WAVE file whose format is IMA ADPCM.
bool IsImaAdpcmWave(const QByteArray& Head);

// The RIFF WAVE file of 16-bit PCM that Wave (a whole IMA ADPCM WAVE file) decodes to; empty,
// with Error, when its format is not one to decode (no blocks, more than two channels, a block
// too small to hold its headers). Output grows with the input alone, about four to one.
QByteArray DecodeImaAdpcmWave(const QByteArray& Wave, QString& Error);
