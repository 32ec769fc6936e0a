/*
 * Packs a script and its source into one posted message and unpacks it on receipt, checking
 * message number and payload type before touching the caller's record.
 */
#include "objects/ObjectEvents.h"

void PostAction(QObject* Wnd, const QString& Action, quint8 SourceScriptID, quint8 Options)
{
    if (Action.isEmpty())
        return;
    PostRuntimeMessage(Wnd, WM_RUNACTION, QVariant::fromValue(TQueuedActionRec { Action, SourceScriptID, Options }));
}

bool QueuedActionOf(const TRuntimeMessageEvent& Message, TQueuedActionRec& Rec)
{
    if (Message.Msg() != WM_RUNACTION || !Message.WParam.canConvert<TQueuedActionRec>())
        return false;
    Rec = Message.WParam.value<TQueuedActionRec>();
    return true;
}
