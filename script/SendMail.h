#pragma once
// Sending one e-mail message over SMTP for the send-mail command: the server from the
// publication, the desktop's default mail account or the user; a login when the publication
// gives credentials (over TLS only); the progress window unless hidden; a cancel by the user
// or a script. Every failure goes into LastError. Shares the busy flag of the classic transfers.

#include <QString>

// ATo: recipients separated by "|"; AMessage: "|" for line breaks; AAttachment: file names
// separated by "|".
void SendEMail(const QString& ATo, const QString& AFrom, const QString& ASubject, const QString& AMessage,
    const QString& AAttachment, bool HideProgress);
