/*
 * Makes signed plug-in packages by running the Python signing tool as a child process, and asks
 * the dynamic loader which modules are mapped. MakeSignedPackage signs with the key from RunKey,
 * and ScopedTrust can put that key's TrustedKey in force while a test runs. Tool and file errors
 * are recorded as test failures, but the code carries on after them.
 */
#include "tests/support/PluginFixtures.h"

#include "script/VelPackageSignature.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace plugintest {

namespace {

QString RunSigner(const QStringList& Arguments)
{
    const auto result = testsupport::runProcess(QStringLiteral("python3"),
        QStringList { QStringLiteral(KAVORIN_SOURCE_DIR "/tools/kvsign.py") } + Arguments);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
    return QString::fromUtf8(result.standardOutput).trimmed();
}

} // namespace

TestKey MakeKey(const QString& Folder)
{
    TestKey key;
    key.KeyFile = Folder + QStringLiteral("/publisher.pem");
    key.TrustedKey = RunSigner({ QStringLiteral("keygen"), key.KeyFile });
    return key;
}

const TestKey& RunKey()
{
    // The folder comes first because the key's initializer needs its path, and it is static so
    // that it lasts as long as the key whose file lies in it.
    static testsupport::TempDir folder;
    static const TestKey key = MakeKey(folder.path());
    return key;
}

void SignPackage(const TestKey& Key, const QString& PackageDirectory)
{
    RunSigner({ QStringLiteral("sign"), Key.KeyFile, PackageDirectory });
}

QString MakeSignedPackage(const QString& Folder, const QString& Name, const QString& ModuleFile, const QString& Id)
{
    const QString package = Folder + u'/' + Name + QStringLiteral(".krplugin");
    EXPECT_TRUE(QDir().mkpath(package + QStringLiteral("/bin")));
    // QFile::copy refuses to overwrite, so a module left by an earlier package of the same name
    // has to go first.
    QFile::remove(package + QStringLiteral("/bin/plugin.so"));
    EXPECT_TRUE(QFile::copy(ModuleFile, package + QStringLiteral("/bin/plugin.so"))) << ModuleFile.toStdString();
    const QJsonObject manifest {
        { "schema", "kavorin.plugin/1" },
        { "id", Id },
        { "name", Name },
        { "version", "1.0.0" },
        { "publisher", "Example" },
        { "api", QJsonObject { { "major", 1 }, { "minimumHostMinor", 3 } } },
        { "modules", QJsonObject { { "linux-x86_64", "bin/plugin.so" } } },
    };
    QFile file(package + QStringLiteral("/plugin.json"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(manifest).toJson());
    // Closing flushes the manifest to disk before the signing process starts.
    file.close();
    SignPackage(RunKey(), package);
    return package;
}

ScopedTrust::ScopedTrust(const QString& TrustedKey)
    : m_old(TrustedPackageKey())
{
    SetTrustedPackageKey(TrustedKey);
}

ScopedTrust::~ScopedTrust()
{
    SetTrustedPackageKey(m_old);
}

bool ModuleLoaded(const QString& Path)
{
    // RTLD_NOLOAD yields a handle only for a module already loaded, but it adds a reference that
    // dlclose must give back.
    void* handle = dlopen(QFile::encodeName(Path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

int LoadedPackageModules()
{
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t, void* Count) {
            // The prefix is 14 characters long; whatever descriptor number follows it is ignored.
            if (Info->dlpi_name && std::strncmp(Info->dlpi_name, "/proc/self/fd/", 14) == 0)
                ++*static_cast<int*>(Count);
            return 0;
        },
        &count);
    return count;
}

} // namespace plugintest
