#include "platform/EmbeddedModule.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

void* LoadEmbeddedModule(const char* Name, const char* Begin, const char* End, const char* Entry, QString& Error)
{
    if (!Begin || End <= Begin) {
        Error = QStringLiteral("the %1 module is not part of this program").arg(QString::fromUtf8(Name));
        return nullptr;
    }
    const int fd = memfd_create(Name, MFD_CLOEXEC);
    if (fd < 0) {
        Error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    for (const char* at = Begin; at < End;) {
        const ssize_t written = write(fd, at, size_t(End - at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            Error = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
            close(fd);
            return nullptr;
        }
        at += written;
    }
    // The descriptor stays open: the loader knows a module by its path, and a later module given
    // the same descriptor number would be taken for this one.
    void* handle = dlopen(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        close(fd);
    void* entry = handle ? dlsym(handle, Entry) : nullptr;
    if (!entry)
        Error = QString::fromLocal8Bit(dlerror());
    return entry;
}
