#pragma once
// The per-user registry store that stands in for the Windows registry:
// $XDG_CONFIG_HOME/KavorinWin/registry/, one file per root key. Value types are kept,
// binary values byte for byte; every write replaces the file atomically (temp file + rename).
// Key paths use "\" between keys (empty parts are skipped; the empty path is the root
// itself); key and value names are compared without regard to case and keep the case they
// were created with. A root file that cannot be read as one reads as an empty root; the
// first change moves it aside under another name ("<root>.damaged-<time>.json") and starts
// a new one, so that its data is never overwritten and later writes work. When it cannot be
// moved, every change is refused with an error.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

enum class RegRoot {
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
    CurrentConfig,
    PerformanceData,
    DynData,
};

enum class RegValueType {
    String = 1,
    ExpandString = 2,
    Binary = 3,
    DWord = 4,
};

struct RegValue {
    RegValueType type = RegValueType::String;
    QString text;      // String and ExpandString
    QByteArray data;   // Binary
    quint32 dword = 0; // DWord

    static RegValue fromString(const QString& s) { return { RegValueType::String, s, {}, 0 }; }
    static RegValue fromExpandString(const QString& s) { return { RegValueType::ExpandString, s, {}, 0 }; }
    static RegValue fromBinary(const QByteArray& b) { return { RegValueType::Binary, {}, b, 0 }; }
    static RegValue fromDWord(quint32 v) { return { RegValueType::DWord, {}, {}, v }; }
    bool operator==(const RegValue&) const = default;
};

namespace RegistryStore {

// The root for a Windows root name ("HKEY_LOCAL_MACHINE", also "HKLM" and the like,
// case ignored); std::nullopt for an unknown name. The script commands choose their root by
// the full names only (an abbreviation there means the current user), so they do not use this.
std::optional<RegRoot> RootFromName(const QString& name);
QString RootName(RegRoot root);

// The folder that holds the root files.
QString StoreFolder();

// When the root's file is damaged, moves it aside and answers the report, which names the
// file and where it went (or only the damage, when it could not be moved); empty otherwise.
QString RecoverDamagedRoot(RegRoot root);

bool KeyExists(RegRoot root, const QString& keyPath);
// Creates the key and its missing parents; false (with error) when the store cannot be written.
bool CreateKey(RegRoot root, const QString& keyPath, QString* error = nullptr);
// Deletes the key with its sub-keys and values; false when it does not exist or cannot be written.
bool DeleteKey(RegRoot root, const QString& keyPath, QString* error = nullptr);

std::optional<RegValue> ReadValue(RegRoot root, const QString& keyPath, const QString& name);
// Writes the value, creating the key when needed.
bool WriteValue(RegRoot root, const QString& keyPath, const QString& name, const RegValue& value,
    QString* error = nullptr);
// True when the value is gone afterwards, also when it or its key never existed; false
// (with error) only when the store cannot be written.
bool DeleteValue(RegRoot root, const QString& keyPath, const QString& name, QString* error = nullptr);

// Names of the direct sub-keys and of the values of a key, in the order they were created.
QStringList SubKeyNames(RegRoot root, const QString& keyPath);
QStringList ValueNames(RegRoot root, const QString& keyPath);

} // namespace RegistryStore
