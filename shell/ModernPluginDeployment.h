#pragma once
// Modern plug-in packages carried in the library: their files, stored under encoded entry
// names, are written into a per-user cache folder that belongs to this executable, where they
// stay between runs and are rewritten only when one is missing or differs; the loader then
// loads the package folders from there.

#include <QString>

#include <cstdint>

// "krmodern2:" + hex(id) + ":" + hex(version) + ":" + 64 hex digits + ":" + hex(path); the
// digest comes back upper-cased. False for any other form or a blank id or path.
bool ParseModernPlugInEntryName(const QString& Name, QString& Id, QString& Version, QString& Digest, QString& Path);
// Two hex digits per byte of strict UTF-8; false for an odd length or a bad digit or byte.
bool HexToUtf8Text(const QString& Hex, QString& Text);
// Not blank, not "." or "..", without "/", "\", ":" or NUL.
bool IsSafePathSegment(const QString& Text);
// The file Path of the package Id-Version inside CacheFolder; false when it would land
// outside the package folder (rooted, ":" or NUL in it, climbing out).
bool ModernPlugInCachePath(const QString& CacheFolder, const QString& Id, const QString& Version, QString& Target,
    const QString& Path);
// The file exists with exactly Size bytes and the SHA-256 Digest (hex, case ignored).
bool PlugInCacheFileIsCurrent(const QString& FileName, const QString& Digest, qint64 Size);
uint64_t Fnv1a64(const QString& Text);
// <per-user data>/KavorinWin/RuntimePluginCache/<16 hex digits of the executable's key>/
QString RuntimePluginCacheFolder(const QString& ExeName);
// <per-user data>/KavorinWin/PlugIns/Modern/
QString ModernPluginUserFolder();

// Writes the library's modern plug-in files into the cache of the open publication's
// executable. Error is empty on success, else one message; DeployedFolder is the cache when
// at least one file was handled and none failed.
void DeployModernPlugIns(const QString& ExeName, QString& Error, QString& DeployedFolder);
