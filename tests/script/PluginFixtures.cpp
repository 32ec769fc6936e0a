/*
 * Creates signing keys and signs packages for the tests by running the signing script through
 * python3, and swaps the trusted package key for the length of a scope, putting the old one back
 * afterwards.
 */
#include "PluginFixtures.h"

#include "script/VelPackageSignature.h"

#include <gtest/gtest.h>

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
    // Both are made on the first call and then shared; the folder comes first so that it outlives
    // the key whose file lies in it.
    static testsupport::TempDir folder;
    static const TestKey key = MakeKey(folder.path());
    return key;
}

void SignPackage(const TestKey& Key, const QString& PackageDirectory)
{
    RunSigner({ QStringLiteral("sign"), Key.KeyFile, PackageDirectory });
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

} // namespace plugintest
