#pragma once
// The media and sound commands: MCICommand, PlaySoundFile, PlayVideoFile, PlayCartoonFile,
// StopMedia, PlayTone, SoundBuzzer, SystemSound, SetVolume and GetVolume; and the commands
// of the media player and animator objects.

#include <QtGlobal>

inline constexpr qint32 CMD_MCICommand = 27;
inline constexpr qint32 CMD_PlayCartoonFile = 31;
inline constexpr qint32 CMD_PlaySoundFile = 33;
inline constexpr qint32 CMD_PlayTone = 34;
inline constexpr qint32 CMD_PlayVideoFile = 35;
inline constexpr qint32 CMD_SoundBuzzer = 47;
inline constexpr qint32 CMD_StopMedia = 49;
inline constexpr qint32 CMD_SetVolume = 60;
inline constexpr qint32 CMD_GetVolume = 61;
inline constexpr qint32 CMD_GIFPlay = 87;
inline constexpr qint32 CMD_GIFStop = 88;
inline constexpr qint32 CMD_MediaPlayerPlay = 101;
inline constexpr qint32 CMD_MediaPlayerStop = 102;
inline constexpr qint32 CMD_MediaPlayerPause = 103;
inline constexpr qint32 CMD_MediaPlayerRewind = 104;
inline constexpr qint32 CMD_SystemSound = 114;

void InstallMediaCommands();

class TVelloraObj;
// The object-command share of the media player and the animator: RefreshObject, focus and
// the handle; false when Obj is neither.
bool MediaObjectCommand(TVelloraObj& Obj, qint32 Id, const QString& Target);
