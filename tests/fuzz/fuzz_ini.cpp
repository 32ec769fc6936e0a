// INI files: reading sections, keys and values, then a write and a delete that keep every
// other line as it was.

#include "script/IniFiles.h"
#include "tests/fuzz/FuzzTarget.h"

KV_FUZZ_TARGET(ini)
{
    const QString path = fuzz::WriteInputFile(QStringLiteral("fuzz.ini"), Data, Size);
    TIniFile ini(path);
    const QStringList sections = ini.ReadSections();
    for (const QString& section : sections)
        for (const QString& key : ini.ReadSection(section))
            ini.ReadString(section, key, QString());
    try {
        const QString section = sections.value(0, QStringLiteral("Fuzz"));
        ini.WriteString(section, QStringLiteral("Added"), QStringLiteral("1"));
        ini.DeleteKey(section, ini.ReadSection(section).value(0));
    } catch (const EIniFileException&) {
    }
}
