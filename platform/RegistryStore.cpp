/*
 * Keeps each registry root as a tree of keys in memory and as one JSON file on disk. Reads load
 * the whole file afresh, walk down the path and copy out what they find, so nothing is cached
 * between calls. Changes go through Modify, which takes the folder lock, loads, edits the tree
 * through a callback and saves the whole root again. Readers take no lock and rely on the file
 * being replaced in one step. A damaged file is renamed under the same lock before anything new is
 * written.
 */
#include "platform/RegistryStore.h"

#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/TextCompare.h"
#include "platform/UserFolders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace RegistryStore {

namespace {

struct RootInfo {
    RegRoot root;
    const char* name;
    const char* shortName;
};

// Used in both directions, by RootFromName and RootName. The long name is also the file's base
// name on disk, so changing one here would leave the existing file of that root unread.
constexpr std::array<RootInfo, 7> kRoots = { {
    { RegRoot::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR" },
    { RegRoot::CurrentUser, "HKEY_CURRENT_USER", "HKCU" },
    { RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM" },
    { RegRoot::Users, "HKEY_USERS", "HKU" },
    { RegRoot::CurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC" },
    { RegRoot::PerformanceData, "HKEY_PERFORMANCE_DATA", "HKPD" },
    { RegRoot::DynData, "HKEY_DYN_DATA", "HKDD" },
} };

// A root file larger than this is not a registry file of ours.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

// One node of the tree; its sub-keys are held by value, so erasing a node erases everything below
// it. Both vectors keep insertion order, which is the order the listing functions return. A
// pointer to a Key stays valid only until the vector that holds it grows or shrinks.
struct Key {
    QString name;
    std::vector<std::pair<QString, RegValue>> values;
    std::vector<Key> keys;
};

// Empty when there is no configuration folder; Load then treats the root as having no file.
QString RootFile(RegRoot root)
{
    const QString folder = StoreFolder();
    return folder.isEmpty() ? QString() : folder + RootName(root) + QStringLiteral(".json");
}

QStringList KeyParts(const QString& keyPath)
{
    // Doubled, leading and trailing separators have no effect: "\A\\B\" gives the two parts A and
    // B, and an empty path gives no parts at all.
    return keyPath.split(u'\\', Qt::SkipEmptyParts);
}

template <typename List, typename Name>
auto FindNamed(List& list, const QString& name, Name nameOf)
{
    // A linear search that returns the first match, or end() when there is none. Callers compare
    // with end() before they use the result.
    return std::find_if(list.begin(), list.end(), [&](auto& item) { return TextEqualsNoCase(nameOf(item), name); });
}

auto FindKey(std::vector<Key>& keys, const QString& name)
{
    return FindNamed(keys, name, [](const Key& k) { return k.name; });
}

auto FindValue(std::vector<std::pair<QString, RegValue>>& values, const QString& name)
{
    return FindNamed(values, name, [](const std::pair<QString, RegValue>& v) { return v.first; });
}

// The key at the path below top; nullptr when a part is missing (and create is false).
Key* Descend(Key& top, const QString& keyPath, bool create)
{
    Key* key = &top;
    for (const QString& part : KeyParts(keyPath)) {
        auto it = FindKey(key->keys, part);
        if (it == key->keys.end()) {
            if (!create)
                return nullptr;
            // The new key takes its spelling from the path. The insertion may reallocate the
            // vector and invalidate the iterator, so it is fetched again afterwards.
            key->keys.push_back(Key { part, {}, {} });
            it = std::prev(key->keys.end());
        }
        // Moving down is safe for the pointer: later insertions go into this key's own sub-keys,
        // not into the vector that holds it.
        key = &*it;
    }
    return key;
}

// ---- File form: JSON, binary data as hex ----

const char* TypeName(RegValueType type)
{
    // These words are part of the file format and must match the ones ValueFromJson accepts; a
    // word it does not know makes the whole root read as damaged.
    switch (type) {
    case RegValueType::String:
        return "string";
    case RegValueType::ExpandString:
        return "expand";
    case RegValueType::Binary:
        return "binary";
    case RegValueType::DWord:
        return "dword";
    }
    return "string";
}

QJsonObject KeyToJson(const Key& key)
{
    QJsonArray values;
    for (const auto& [name, value] : key.values) {
        QJsonObject entry { { "name", name }, { "type", QLatin1StringView(TypeName(value.type)) } };
        switch (value.type) {
        case RegValueType::String:
        case RegValueType::ExpandString:
            entry.insert("data", value.text);
            break;
        case RegValueType::Binary:
            entry.insert("data", QString::fromLatin1(value.data.toHex()));
            break;
        case RegValueType::DWord:
            // Widened to a signed 64-bit number so that the upper half of the range stays
            // positive: 0xFFFFFFFF is written as 4294967295, not as -1.
            entry.insert("data", static_cast<qint64>(value.dword));
            break;
        }
        values.append(entry);
    }
    QJsonArray keys;
    for (const Key& sub : key.keys)
        keys.append(KeyToJson(sub));
    return QJsonObject { { "name", key.name }, { "values", values }, { "keys", keys } };
}

// Needed because QByteArray::fromHex skips characters that are not hex digits instead of failing,
// which would turn a corrupted entry into shorter data unnoticed. An empty text passes and stands
// for an empty binary value.
bool IsHex(const QString& text)
{
    if (text.size() % 2 != 0)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// The type word and the JSON kind of the data must agree; a "dword" whose data is a string, for
// example, gives std::nullopt, and KeyFromJson then rejects the file.
std::optional<RegValue> ValueFromJson(const QJsonObject& entry)
{
    const QString type = entry.value("type").toString();
    const QJsonValue data = entry.value("data");
    if (type == u"string" && data.isString())
        return RegValue::fromString(data.toString());
    if (type == u"expand" && data.isString())
        return RegValue::fromExpandString(data.toString());
    if (type == u"binary" && data.isString() && IsHex(data.toString()))
        return RegValue::fromBinary(QByteArray::fromHex(data.toString().toLatin1()));
    if (type == u"dword" && data.isDouble()) {
        const double number = data.toDouble();
        // The range is tested before the cast, because converting an out-of-range double to an
        // integer is undefined. The last comparison rejects fractions: 1.5 is cast to 1, which
        // differs from 1.5.
        if (number >= 0 && number <= 0xFFFFFFFFu && number == static_cast<double>(static_cast<quint32>(number)))
            return RegValue::fromDWord(static_cast<quint32>(number));
    }
    return std::nullopt;
}

// Strict on purpose of the caller: one bad entry at any depth fails the whole tree. On failure the
// key may already hold part of the content, so the caller must discard it.
bool KeyFromJson(const QJsonObject& object, Key& key)
{
    if (!object.value("name").isString() || !object.value("values").isArray() || !object.value("keys").isArray())
        return false;
    key.name = object.value("name").toString();
    for (const QJsonValue& item : object.value("values").toArray()) {
        const std::optional<RegValue> value = ValueFromJson(item.toObject());
        if (!item.isObject() || !item.toObject().value("name").isString() || !value)
            return false;
        key.values.emplace_back(item.toObject().value("name").toString(), *value);
    }
    for (const QJsonValue& item : object.value("keys").toArray()) {
        Key sub;
        if (!item.isObject() || !KeyFromJson(item.toObject(), sub))
            return false;
        key.keys.push_back(std::move(sub));
    }
    return true;
}

// Compared exactly on loading, so a file with any other format text counts as damaged and is moved
// aside by the next change.
constexpr const char* kFormat = "KavorinWin registry 1";

struct Loaded {
    Key top;
    // Set when the file exists but cannot be read as a registry file: reads see an empty
    // root, and a write first moves the file aside (SetAside), so that its data is not lost.
    QString damage;
};

// Has three outcomes: a missing file gives an empty tree without damage, a file that is
// unreadable, too large or malformed gives an empty tree with damage set, and otherwise the tree
// is filled. Callers that write must look at damage first, or they would replace the file with a
// nearly empty one.
Loaded Load(RegRoot root)
{
    Loaded loaded;
    const QString path = RootFile(root);
    if (path.isEmpty() || !QFile::exists(path))
        return loaded;
    QByteArray bytes;
    QString reason;
    switch (RegularFile::ReadAll(path, kMaxFileSize, bytes, &reason)) {
    case RegularFile::TReadStatus::Ok:
        break;
    case RegularFile::TReadStatus::TooLarge:
        loaded.damage = QStringLiteral("The registry file %1 is too large.").arg(path);
        return loaded;
    case RegularFile::TReadStatus::Failed:
        loaded.damage = QStringLiteral("The registry file %1 cannot be read: %2").arg(path, reason);
        return loaded;
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.object();
    if (!document.isObject() || object.value("format").toString() != QLatin1StringView(kFormat)
        || !KeyFromJson(object.value("key").toObject(), loaded.top)) {
        // KeyFromJson may have filled in some keys before it failed; they are dropped so that
        // readers see an empty root and not a part of one.
        loaded.top = Key();
        loaded.damage = QStringLiteral("The registry file %1 is damaged.").arg(path);
    }
    return loaded;
}

// Moves a damaged root file aside, beside it under a name of its own, so that its data stays
// for whoever wants it and a new root file can start; the report, or empty when it could not
// be moved (writes are then refused).
QString SetAside(RegRoot root, const QString& damage)
{
    const QString path = RootFile(root);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    const QString stem = StoreFolder() + RootName(root) + QStringLiteral(".damaged-") + stamp;
    // The store's lock is held: no other writer picks the same name meanwhile.
    QString aside = stem + QStringLiteral(".json");
    // The rename below would silently replace an existing file, so a free name is looked for
    // first. If the stamped name is taken, "-1" is added before the extension, then "-2", and so
    // on.
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = stem + QStringLiteral("-%1.json").arg(n);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return QString();
    return QStringLiteral("%1 It is kept as %2, and a new registry file is started.").arg(damage, aside);
}

// Writes the whole root, not only the changed key, so the tree must have been loaded under the
// lock that is still held; otherwise another process's change would be lost.
bool Save(RegRoot root, const Key& top, QString* error)
{
    const QString path = RootFile(root);
    const QJsonObject object { { "format", QLatin1StringView(kFormat) }, { "key", KeyToJson(top) } };
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    QString reason;
    if (WriteFileReplacing(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner, &reason))
        return true;
    if (error)
        *error = QStringLiteral("The registry file %1 cannot be written: %2").arg(path, reason);
    return false;
}

// Holds the store's lock (a flock on its folder), so that changes made by two processes at
// once do not overwrite each other.
class StoreLock {
public:
    // The folder is locked and not the root file, because each save puts a new file in the old
    // one's place, and a lock on the old one would no longer keep others out. One lock thus serves
    // all roots. The call waits until the lock is free, and close-on-exec keeps a started program
    // from holding on to it.
    explicit StoreLock(const QString& folder)
        : m_fd(open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~StoreLock()
    {
        // Closing the descriptor releases the lock.
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor twice.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Loads the root under the store's lock, lets change edit it and saves it when change
// returns true. change returns false (with its error) when there is nothing to save.
template <typename Change>
bool Modify(RegRoot root, QString* error, Change change)
{
    const QString folder = StoreFolder();
    // The folder has to exist before it can be locked, since the lock opens it.
    if (folder.isEmpty() || !UserFolders::MakePrivateFolder(folder)) {
        if (error)
            *error = QStringLiteral("The registry folder %1 cannot be created.").arg(folder);
        return false;
    }
    const StoreLock lock(folder);
    if (!lock.locked()) {
        if (error)
            *error = QStringLiteral("The registry folder %1 cannot be locked.").arg(folder);
        return false;
    }
    // Loaded only once the lock is held, so that the edit starts from the last state another
    // process saved.
    Loaded loaded = Load(root);
    if (!loaded.damage.isEmpty()) {
        const QString notice = SetAside(root, loaded.damage);
        if (notice.isEmpty()) {
            if (error)
                *error = loaded.damage;
            return false;
        }
        loaded = Loaded();
    }
    if (!change(loaded.top))
        return false;
    return Save(root, loaded.top, error);
}

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

std::optional<RegRoot> RootFromName(const QString& name)
{
    for (const RootInfo& info : kRoots) {
        if (TextEqualsNoCase(name, QLatin1StringView(info.name)) || TextEqualsNoCase(name, QLatin1StringView(info.shortName)))
            return info.root;
    }
    return std::nullopt;
}

QString RootName(RegRoot root)
{
    for (const RootInfo& info : kRoots) {
        // A value outside the table falls through to an empty name.
        if (info.root == root)
            return QLatin1StringView(info.name);
    }
    return QString();
}

QString StoreFolder()
{
    const QString config = UserFolders::ConfigFolder();
    if (config.isEmpty())
        return QString();
    // The trailing slash matters: callers append the file name directly.
    return config + QLatin1StringView(UserFolders::RuntimeFolderName) + QStringLiteral("/registry/");
}

QString RecoverDamagedRoot(RegRoot root)
{
    const QString folder = StoreFolder();
    if (folder.isEmpty() || !QFileInfo::exists(RootFile(root)))
        return QString();
    const StoreLock lock(folder);
    if (!lock.locked())
        return QString();
    // Checked under the lock: if another process has just moved the file aside, Load finds none or
    // a new one, and there is nothing to report.
    const Loaded loaded = Load(root);
    if (loaded.damage.isEmpty())
        return QString();
    const QString notice = SetAside(root, loaded.damage);
    return notice.isEmpty() ? loaded.damage : notice;
}

bool KeyExists(RegRoot root, const QString& keyPath)
{
    Loaded loaded = Load(root);
    // An empty path leads to the top key itself, so a root exists even when it has no file yet.
    return Descend(loaded.top, keyPath, false) != nullptr;
}

bool CreateKey(RegRoot root, const QString& keyPath, QString* error)
{
    // An existing key costs no lock and no rewrite. If another process creates it after this
    // check, Descend simply finds it under the lock.
    if (KeyExists(root, keyPath))
        return true;
    return Modify(root, error, [&](Key& top) { return Descend(top, keyPath, true) != nullptr; });
}

bool DeleteKey(RegRoot root, const QString& keyPath, QString* error)
{
    const QStringList parts = KeyParts(keyPath);
    if (parts.isEmpty()) {
        SetError(error, QStringLiteral("A root key cannot be deleted."));
        return false;
    }
    return Modify(root, error, [&](Key& top) {
        // The parent is reached by the path without its last part: for "A\B\C" it is "A\B", and C
        // is looked up in it. For a single part the joined path is empty and the parent is the top
        // key.
        Key* parent = Descend(top, QStringList(parts.begin(), parts.end() - 1).join(u'\\'), false);
        auto it = parent ? FindKey(parent->keys, parts.back()) : std::vector<Key>::iterator();
        if (!parent || it == parent->keys.end()) {
            SetError(error, QStringLiteral("The registry key %1 does not exist.").arg(keyPath));
            return false;
        }
        parent->keys.erase(it);
        return true;
    });
}

std::optional<RegValue> ReadValue(RegRoot root, const QString& keyPath, const QString& name)
{
    Loaded loaded = Load(root);
    Key* key = Descend(loaded.top, keyPath, false);
    if (!key)
        return std::nullopt;
    const auto it = FindValue(key->values, name);
    if (it == key->values.end())
        return std::nullopt;
    // Returns a copy, as the loaded tree ends with this function.
    return it->second;
}

bool WriteValue(RegRoot root, const QString& keyPath, const QString& name, const RegValue& value, QString* error)
{
    return Modify(root, error, [&](Key& top) {
        Key* key = Descend(top, keyPath, true);
        const auto it = FindValue(key->values, name);
        // An existing value is overwritten in place, type included, and keeps its position and the
        // spelling of its name; only a new one is appended.
        if (it == key->values.end())
            key->values.emplace_back(name, value);
        else
            it->second = value;
        return true;
    });
}

bool DeleteValue(RegRoot root, const QString& keyPath, const QString& name, QString* error)
{
    // Avoids creating the folder or rewriting the file when there is nothing to delete.
    if (!ReadValue(root, keyPath, name))
        return true;
    return Modify(root, error, [&](Key& top) {
        Key* key = Descend(top, keyPath, false);
        const auto it = key ? FindValue(key->values, name) : decltype(key->values.begin())();
        // The value may have gone between the check above and taking the lock; that still counts
        // as success, and the tree is saved unchanged.
        if (!key || it == key->values.end())
            return true;
        key->values.erase(it);
        return true;
    });
}

QStringList SubKeyNames(RegRoot root, const QString& keyPath)
{
    Loaded loaded = Load(root);
    QStringList names;
    // A missing key and a key without sub-keys both give an empty list; KeyExists tells them
    // apart.
    if (const Key* key = Descend(loaded.top, keyPath, false)) {
        for (const Key& sub : key->keys)
            names.append(sub.name);
    }
    return names;
}

QStringList ValueNames(RegRoot root, const QString& keyPath)
{
    Loaded loaded = Load(root);
    QStringList names;
    if (const Key* key = Descend(loaded.top, keyPath, false)) {
        for (const auto& value : key->values)
            names.append(value.first);
    }
    return names;
}

} // namespace RegistryStore
