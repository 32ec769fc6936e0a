// Modern plug-in packages: the input is the manifest of one package and the signature document
// of another, each beside a small module file, read as the loader reads them.

#include "script/ModernPluginManifest.h"
#include "script/VelPackageSignature.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>

namespace {

QString WritePackage(const char* Name, const char* Document, const QByteArray& Bytes)
{
    const QString folder = fuzz::WorkFolder() + QLatin1String(Name);
    QDir().mkpath(folder + QStringLiteral("/bin"));
    for (const auto& [file, content] : { std::pair { QStringLiteral("/bin/plugin.so"), QByteArray("module") },
             std::pair { u'/' + QLatin1String(Document), Bytes } }) {
        QFile out(folder + file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(content);
    }
    return folder;
}

} // namespace

KV_FUZZ_TARGET(pluginpackage)
{
    const QByteArray bytes = fuzz::Bytes(Data, Size);
    try {
        TModernPluginManifest manifest(WritePackage("Fuzz.krplugin", "plugin.json", bytes));
        manifest.TranslateText(QStringLiteral("de_DE"), manifest.Name());
        manifest.TranslatePresentationSchema(QStringLiteral("fr"), QStringLiteral(R"({"title":"x","enumNames":["y"]})"));
    } catch (const std::exception&) {
    }
    // Any 72-byte blob will do as the key: the document's reading is what is fuzzed.
    const QString key = Base64UrlEncode(QByteArray("ECS1\x20\0\0\0", 8) + QByteArray(64, '\x11'));
    QString error;
    VerifyPackageSignature(WritePackage("Signed.krplugin", "package.signature.json", bytes), key, error);
}
