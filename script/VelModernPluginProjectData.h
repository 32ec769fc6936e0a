#pragma once
// The store of the modern plug-ins' project documents: one JSON object with a schema version
// per plug-in, checked against fixed limits, read and written as the "KRPDAT1" blob of the
// publication's PDAT section and as a line-oriented source-text block. Every load is all or
// nothing: a failure leaves the store as it was.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class EModernPluginProjectData : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr qint64 ProjectDataMaxBlob = 67108864;    // 64 MiB
inline constexpr qint64 ProjectDataMaxDocument = 8388608; // 8 MiB
inline constexpr quint32 ProjectDataMaxEntries = 10000;

struct TModernPluginProjectDataEntry {
    QString PluginId;
    uint32_t SchemaVersion = 0;
    QString DocumentJson;
    qint64 DocumentBytes = 0; // the document's UTF-8 length
};

class TModernPluginProjectData {
public:
    void Clear() { FEntries.clear(); }
    bool IsEmpty() const { return FEntries.empty(); }
    int Count() const { return int(FEntries.size()); }

    // The entry whose id equals APluginId without regard to ASCII case.
    bool TryGet(const QString& APluginId, uint32_t& ASchemaVersion, QString& ADocumentJson) const;
    // Checks the id, version, document and the whole store's size; adds or replaces.
    void SetDocument(const QString& APluginId, uint32_t ASchemaVersion, const QString& ADocumentJson);
    bool Delete(const QString& APluginId);
    // Raises std::out_of_range outside the list.
    QString PluginIdAt(int AIndex) const;

    QByteArray SaveToBytes() const;
    void LoadFromBytes(const QByteArray& AData);
    // Appends the source-text block to an existing file; an empty store writes nothing.
    void AppendSourceText(const QString& AFileName) const;
    // Replaces the contents from the first block of the file; false when it holds none.
    bool LoadSourceText(const QString& AFileName);

    static QString EscapeProjectDataValue(const QString& Value);
    static QString UnescapeProjectDataValue(const QString& Value);

private:
    int IndexOf(const QString& APluginId) const;
    std::vector<TModernPluginProjectDataEntry> SortedEntries() const;

    std::vector<TModernPluginProjectDataEntry> FEntries; // in insertion order
};
