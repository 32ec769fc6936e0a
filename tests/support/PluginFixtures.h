#pragma once
// Signed modern plug-in packages for the tests: a key made at run time with the signing tool
// (tools/kvsign.py), packages written file by file, signed by the same tool.

#include "tests/support/TestSupport.h"

#include <QString>

namespace plugintest {

struct TestKey {
    QString KeyFile;    // private key, PEM
    QString TrustedKey; // the player's trusted-key text for it
};

// A key made for this test run (once per process), and a fresh one in a folder.
const TestKey& RunKey();
TestKey MakeKey(const QString& Folder);

// Signs the package folder with the key; fails the test when the tool does.
void SignPackage(const TestKey& Key, const QString& PackageDirectory);

// Writes the signed package Folder/<Name>.krplugin holding ModuleFile as bin/plugin.so with a
// manifest for Id, signed with RunKey(); its path.
QString MakeSignedPackage(const QString& Folder, const QString& Name, const QString& ModuleFile, const QString& Id);

// Makes the player trust Key for the lifetime of the object.
class ScopedTrust {
public:
    explicit ScopedTrust(const QString& TrustedKey);
    ~ScopedTrust();
    ScopedTrust(const ScopedTrust&) = delete;
    ScopedTrust& operator=(const ScopedTrust&) = delete;

private:
    QString m_old;
};

// Whether the module at Path is loaded in this process.
bool ModuleLoaded(const QString& Path);
// How many modern plug-in modules are loaded in this process (they run from private copies).
int LoadedPackageModules();

} // namespace plugintest
