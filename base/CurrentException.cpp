/*
 * Both public functions rethrow the exception in flight with a bare throw and let the handlers
 * sort it into std::exception or anything else, whose class is then asked of the C++ ABI. They
 * must therefore run while an exception is being handled: without one, the bare throw ends in
 * std::terminate.
 */
#include "base/CurrentException.h"

#include "base/Global.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

namespace {

QString Demangled(const char* Name)
{
    int status = 0;
    // The readable name is allocated with malloc, hence std::free, which also accepts the null of
    // a failure.
    char* readable = abi::__cxa_demangle(Name, nullptr, nullptr, &status);
    const QString text = QString::fromUtf8(status == 0 && readable ? readable : Name);
    std::free(readable);
    return text;
}

QString CurrentExceptionClass()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? Demangled(type->name()) : QStringLiteral("(unknown)");
}

} // namespace

QString CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return Demangled(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        return CurrentExceptionClass() + QStringLiteral(": (no message)");
    }
}

void ReportCurrentException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        ReportException(&e);
    } catch (...) {
        // Building the message allocates and may itself throw.
        try {
            const std::runtime_error unknown(
                QStringLiteral("An exception of class %1 was raised.").arg(CurrentExceptionClass()).toStdString());
            ReportException(&unknown);
        } catch (...) {
        }
    }
}
