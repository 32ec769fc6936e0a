#pragma once
// The manifest "plugin.json" of a modern plug-in package: read and validated once, after the
// package's signature check, and kept: identity, version, the module for this platform, the
// interface version it needs, icons and collection data, the plug-in's own translations and
// the metadata of its custom controls. Any violation raises EModernPluginError.

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <stdexcept>

// The error of the manifest, load and table checks of modern plug-ins.
class EModernPluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit EModernPluginError(const QString& Text) : std::runtime_error(Text.toStdString()) {}
};

extern const char* const ModernPluginManifestSchema; // "kavorin.plugin/1"
// The key of "modules" that names this platform's module.
extern const char* const ModernPluginModuleKey;      // "linux-x86_64"

// Identifier rules shared by the manifest and the registrations.
bool IsStableId(const QString& Text, bool ReverseDomain = false);
bool IsIdentifier(const QString& Text);
bool IsSemanticVersion(const QString& Text);
// PackageDirectory ends with "/". Empty counts as inside; "\" is a separator too.
bool IsInsidePackage(const QString& PackageDirectory, const QString& RelativePath);
bool IsJsonObjectText(const QString& Text, bool AllowEmpty);

class TModernPluginManifest {
public:
    explicit TModernPluginManifest(const QString& PackageDirectory);

    const QString& PackageDirectory() const { return FPackageDirectory; }
    const QString& ManifestFileName() const { return FManifestFileName; }
    const QString& Id() const { return FId; }
    const QString& Name() const { return FName; }
    const QString& Version() const { return FVersion; }
    const QString& Publisher() const { return FPublisher; }
    const QString& IconFileName() const { return FIconFileName; }
    const QString& ActionIconFileName() const { return FActionIconFileName; }
    const QString& CollectionId() const { return FCollectionId; }
    const QString& CollectionTitle() const { return FCollectionTitle; }
    const QString& CollectionIconFileName() const { return FCollectionIconFileName; }
    int32_t CollectionOrder() const { return FCollectionOrder; }
    uint32_t ApiMajor() const { return FApiMajor; }
    uint32_t MinimumHostMinor() const { return FMinimumHostMinor; }
    const QString& ModuleFileName() const { return FModuleFileName; }
    const QStringList& Capabilities() const { return FCapabilities; }

    // The plug-in's translation of an English text for Locale ("de_DE", "fr"...), or the text.
    QString TranslateText(const QString& Locale, const QString& SourceText) const;
    // A JSON schema whose "title", "description" and "enumNames" strings are translated;
    // text that is not JSON comes back unchanged.
    QString TranslatePresentationSchema(const QString& Locale, const QString& SchemaJson) const;
    // The manifest's names and icon of a custom control type, where it has them.
    bool ApplyCustomControlMetadata(const QString& TypeId, const QString& Locale, QString& DisplayName,
        QString& Description, QString& IconPath) const;

private:
    void LoadManifest();

    QString FPackageDirectory;
    QString FManifestFileName;
    QString FId, FName, FVersion, FPublisher;
    QString FIconFileName, FActionIconFileName;
    QString FCollectionId, FCollectionTitle, FCollectionIconFileName;
    int32_t FCollectionOrder = 1000;
    uint32_t FApiMajor = 0, FMinimumHostMinor = 0;
    QString FModuleFileName;
    QStringList FCapabilities; // sorted, no duplicates regardless of case
    // Lower-cased type id to lower-cased "displayName.<locale>", "description.<locale>", "icon".
    QHash<QString, QMap<QString, QString>> FCustomControlMetadata;
    // English source text to lower-cased locale to text.
    QHash<QString, QHash<QString, QString>> FLocalizedText;
};
