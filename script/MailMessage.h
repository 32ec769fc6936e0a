#pragma once
// An e-mail message in its Internet form: headers with non-ASCII text as encoded words, a
// plain-text or HTML body in UTF-8, and attachments, all in base64 where they need it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TMailAttachment {
    QString FileName; // the name shown to the reader (no folder)
    QByteArray Data;
};

struct TMailMessageParts {
    QString FromName, FromAddress;
    QStringList To; // addresses, each maybe with a name
    QString Subject;
    QString Body;   // line breaks of any kind
    bool Html = false;
    QString LocalHost; // names the message id's domain
    QList<TMailAttachment> Attachments;
};

// False with Error when a header text holds a line break (it would add header fields).
bool BuildMailMessage(const TMailMessageParts& Parts, QByteArray& Message, QString& Error);

// The address of a sender or recipient text: comments in parentheses removed, then the part
// in angle brackets when there is one, trimmed.
QString MailAddressPart(const QString& Text);
// The name: the part in angle brackets removed, then the part in parentheses when present,
// quotes removed, trimmed.
QString MailNamePart(const QString& Text);
// The text after the first "@"; without one, after the first "."; else the whole text.
QString MailDomainPart(const QString& Text);
