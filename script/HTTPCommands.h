#pragma once
// The request commands: HTTPRequest waits for its response; HTTPAsyncStart and its kin run
// requests in the background and report through variables and posted scripts.

#include "script/VelHTTPModern.h"

class QObject;

void InstallHTTPCommands();

// The notice of a background job (GUI thread): result variables, LastError and the posted script.
void DeliverHTTPAsyncNotice(quint8 Kind, QObject* Owner, const QString& ID, const QString& BaseVariable,
    const QString& Action, qint64 TotalBytes, qint64 CurrentBytes, const TVelHTTPResponse& Response, bool Cancelled);
