#pragma once
// What a catch-all handler knows of the exception it caught, whatever its class: code that
// calls into modules of others (plug-ins) guards against any C++ exception, not only
// std::exception.

#include <QString>

// Inside a catch block: the exception being handled as "Class: message".
QString CurrentExceptionText();
// Inside a catch block: ReportException for whatever was thrown; one that is no
// std::exception is reported by its class. Never raises.
void ReportCurrentException();
