// The package signature check with a real key: the input is the signature document of a
// package of two fixed files, checked against the public half of a test key. The document
// regressions/signature/valid-signature.json is that key's signature of these files, so the
// check's whole way to a good package is reached. A package it passes is the one signed.

#include "script/VelPackageSignature.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

// The public key that signed valid-signature.json (its private half was made for it and kept nowhere).
const char* const TestKey = "RUNTMSAAAABoqYidC_t6FncUWOQ-ukpLLgwdVEEHxWIyuv96E3W7K6r7U4W5GarqTqfj-_QhtRWvt9tMdpyoVfM0wtJdSei2";

void Write(const QString& Path, const QByteArray& Bytes)
{
    QFile file(Path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(Bytes);
}

} // namespace

KV_FUZZ_TARGET(signature)
{
    const QString package = fuzz::WorkFolder() + QStringLiteral("Signed.krplugin");
    QDir(package).removeRecursively();
    QDir().mkpath(package + QStringLiteral("/bin"));
    Write(package + QStringLiteral("/bin/plugin.so"), "module");
    Write(package + QStringLiteral("/plugin.json"), R"({"schema":"kavorin.plugin/1"})");
    Write(package + u'/' + QLatin1String(PackageSignatureFileName), fuzz::Bytes(Data, Size));
    QString error;
    const bool good = VerifyPackageSignature(package, QLatin1String(TestKey), error);
    if (good != error.isEmpty())
        std::abort();
}
