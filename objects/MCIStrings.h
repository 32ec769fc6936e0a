#pragma once
// The MCI string interface the scripts' MCICommand sends to: "open" with type and alias,
// "play" with from, to and wait, "pause", "resume", "stop", "seek", "close", "status" of
// length, position, mode, ready and time format, "set time format", and "window" and "put"
// for video. Every other command answers the error for an unsupported command.

#include <QString>

// Carries out Command; the MCI error code (0 success) and the reply text in Response.
int MCISendString(const QString& Command, QString& Response);
// Devices the string interface holds open.
int MCIOpenDeviceCount();
// Closes every device the string interface opened.
void MCICloseAll();
