#pragma once
// INI files read and written the way the Windows profile functions do it: sections in
// square brackets and key=value lines, sections and keys found without regard to case
// (the first match wins), lines starting with ";" are comments. A write changes only the
// line it is about: everything else of the file stays byte for byte, a new key goes to the
// end of its section and a new section to the end of the file.

#include <QString>
#include <QStringList>

#include <stdexcept>

// A failure to write an INI file.
class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const QString& Message);
};

// Where an INI file name leads: a name without folder lies in the runtime's configuration
// folder (the place of the Windows folder, which holds INI files there); any other name is
// translated as written.
QString IniFilePath(const QString& FileName);

// One INI file, read when created; each write goes to disk at once.
class TIniFile {
public:
    explicit TIniFile(const QString& FileName);

    const QString& FileName() const { return FFileName; }
    // The value with blanks around it and one pair of enclosing quotes removed; Default
    // when the file, the section or the key is missing.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // Replaces the value of the key's line, or adds the key (and the section). Raises
    // EIniFileException when the file cannot be written; the file on disk is then unchanged.
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    // Removes the key's line; nothing when there is none. Raises as WriteString.
    void DeleteKey(const QString& Section, const QString& Ident);
    // The key names of the section in file order; empty for a missing section.
    QStringList ReadSection(const QString& Section) const;
    // The section names in file order, each once.
    QStringList ReadSections() const;

private:
    struct TLine {
        QString Text;  // without its line break
        QString Break; // "\r\n", "\n", "\r" or "" for a last line without one
    };
    // Index of the header line of the first section of that name; -1 when none.
    qsizetype FindSection(const QString& Section) const;
    // One past the last line of the section whose header is at Header.
    qsizetype SectionEnd(qsizetype Header) const;
    // Index of the first line of the key in the section at Header; -1 when none.
    qsizetype FindKey(qsizetype Header, const QString& Ident) const;
    void Save();

    QString FFileName;   // as the script gave it
    QString FPath;       // on disk
    QList<TLine> FLines;
    quint8 FEncoding = 0;
    bool FReadFailed = false; // the file exists but could not be read: never overwrite it
    QString FReadError;
};
