#pragma once
// The sounds, videos and animated pictures that scripts play: one list of playing items, so
// that each can be found by its file, stopped, waited for and cleaned up; sounds and videos
// play through the media device layer, videos in a panel of the host window; the mixer's
// line volumes.

#include "base/PlayBackModes.h"
#include "platform/MediaDevice.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <list>
#include <memory>

class TCartoonPlayer;

struct MediaRec {
    quint16 DeviceID = 0;
    TPlayBackModes Mode = PB_Normal;
    QString FileName; // the full path, upper-cased
    quint8 FileType = 0; // 0 device item, 2 animated picture, 3 looping WAV
    bool HasVideo = false;
    qint32 LoopCount = 0;
    std::unique_ptr<TMediaDevice> Device;
    QPointer<QWidget> VideoPanel;
    TCartoonPlayer* CartoonThrd = nullptr;
};

// Front first (new items go to the front).
const std::list<std::unique_ptr<MediaRec>>& MediaList();
int MediaCount();

TPlayBackModes MediaPlayMode(const QString& Options);
// The device id, 1 for a looping WAV, 0 when nothing plays (LastError tells why).
quint16 PlayMedia(const QString& FileName, TPlayBackModes Mode, QWidget* HostForm, int X, int Y, int W, int H,
    const QRect& Rect, bool CheckFile);
quint16 PlayAudioFile(const QString& FileName, TPlayBackModes Mode, bool CheckFile);
// Kind 0 items without video, 1 with video, 2 WAV files, 3 MIDI files.
void StopMediaOfKind(int Kind);
bool StopMediaFile(const QString& FileName);
void StopAllMedia();
bool StopMediaItem(MediaRec* Item);
MediaRec* FindMediaByFile(const QString& FileName);
MediaRec* FindMediaByDevice(quint16 DeviceID);
// A device's report: 1 successful end, 2 superseded, 4 aborted, 8 failure.
void MediaNotify(int NotifyCode, quint16 DeviceID);
// Handles events until no item of the file is listed (or the scripts halt).
void WaitForMedia(const QString& FileName);

// 0..255; a line name the mixer does not know means the master volume. Without a mixer,
// reads give 0 and settings are not applied.
void SetMixerVolume(const QString& SourceName, qint32 Volume);
qint32 GetMixerVolume(const QString& SourceName);

// Animated pictures (cartoons) moving over the window.
bool PlayCartoon(const QString& FileName, QWidget* Form, const QRect& Rect, int X1, int Y1, int X2, int Y2,
    int Loops, int Delay, TPlayBackModes Mode);
void PauseCartoons();
void ResumeCartoons(bool RefreshBackground);
// A cartoon thread ended by itself: its item goes.
void CartoonFinished(TCartoonPlayer* Thread);
