#pragma once
// Deferred scripts: the record that travels with message 1234 and PostAction, which queues a
// script for any receiver that understands 1234 (page objects, the main window). The event
// owns the record, so a receiver that is gone before delivery leaves nothing behind.

#include "base/RuntimeMessages.h"

#include <QMetaType>
#include <QString>

class QObject;

struct TQueuedActionRec {
    QString Action;
    quint8 SourceScriptID = 0;
    quint8 Options = 0;
};
Q_DECLARE_METATYPE(TQueuedActionRec)

// Posts Action as message 1234 to Wnd; nothing for an empty Action or no receiver.
void PostAction(QObject* Wnd, const QString& Action, quint8 SourceScriptID, quint8 Options);
// The record a 1234 message carries; false for a message without one.
bool QueuedActionOf(const TRuntimeMessageEvent& Message, TQueuedActionRec& Rec);
