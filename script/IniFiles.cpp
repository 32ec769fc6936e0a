/*
 * Holds an INI file as a list of lines, each with the line break it had, and answers every query
 * by scanning that list. The constructor fills it; readers and writers find the header with
 * FindSection and then the key with FindKey. WriteString and DeleteKey change the list and call
 * Save, which joins all lines again in the encoding found at reading, so untouched lines come out
 * as they went in. The disk is read only once: what others write to the file later is not seen and
 * is replaced by the next Save.
 */
#include "script/IniFiles.h"

#include "base/Global.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/UserFolders.h"
#include "script/FileHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

// The message is kept as UTF-8, so what() has to be decoded as such.
EIniFileException::EIniFileException(const QString& Message)
    : std::runtime_error(Message.toStdString())
{
}

namespace {

// The section name of a header line ("[name]", blanks around it ignored); empty for other lines.
bool SectionOfLine(const QString& Line, QString& Name)
{
    const QString line = Line.trimmed();
    if (!line.startsWith(u'['))
        return false;
    // Text after the bracket is ignored, and a header without a closing bracket still counts:
    // "[Main" finds no "]", so the length -1 takes the rest, "Main".
    const qsizetype close = line.indexOf(u']');
    Name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
    return true;
}

// The key of a key=value line; false for blank lines, comments, headers and lines without "=".
bool KeyOfLine(const QString& Line, QString& Key)
{
    const QString line = Line.trimmed();
    const qsizetype eq = line.indexOf(u'=');
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'[') || eq < 0)
        return false;
    Key = line.left(eq).trimmed();
    return true;
}

QString ValueOfLine(const QString& Line)
{
    // Only the first "=" separates, so url=a=b has the value a=b. Quotes go only as a matching
    // pair; the size test keeps a value of one lone quote from being taken as both ends.
    QString value = Line.mid(Line.indexOf(u'=') + 1).trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

QString IniFilePath(const QString& FileName)
{
    // Without a configuration folder a bare name is returned unchanged and so is relative to the
    // current folder.
    if (PathFolderPart(FileName).isEmpty()) {
        const QString config = UserFolders::ConfigFolder();
        return config.isEmpty() ? FileName : config + QLatin1String(UserFolders::RuntimeFolderName) + u'/' + FileName;
    }
    return NativePath::ToNative(ToExtendedLengthPath(FileName));
}

TIniFile::TIniFile(const QString& FileName)
    : FFileName(FileName)
    , FPath(IniFilePath(FileName))
{
    // A missing file is no failure: the list stays empty and the first write creates the file.
    if (!QFileInfo::exists(FPath))
        return;
    QFile file;
    if (!RegularFile::OpenForReading(file, FPath, &FReadError)) {
        FReadFailed = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    FEncoding = DetectTextEncoding(bytes);
    const QString text = DecodeTextBytes(bytes);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        // CR LF is one break of two characters. In "a\r\nb" the break is found at 1, i moves on to
        // 2 and the next line starts at 3.
        const qsizetype breakLen = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
        FLines.append({ text.mid(start, i - start), text.mid(i, breakLen) });
        i += breakLen - 1;
        start = i + 1;
    }
    // Text after the last break is a line with an empty break; a file that ends with a break gets
    // no extra empty line.
    if (start < text.size())
        FLines.append({ text.mid(start), QString() });
}

qsizetype TIniFile::FindSection(const QString& Section) const
{
    QString name;
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        if (SectionOfLine(FLines[i].Text, name) && TextEqualsNoCase(name, Section.trimmed()))
            return i;
    }
    return -1;
}

qsizetype TIniFile::SectionEnd(qsizetype Header) const
{
    QString name;
    // Any header ends the section, even one of the same name, so keys under a repeated header are
    // not reached by FindKey.
    qsizetype i = Header + 1;
    while (i < FLines.size() && !SectionOfLine(FLines[i].Text, name))
        ++i;
    return i;
}

qsizetype TIniFile::FindKey(qsizetype Header, const QString& Ident) const
{
    QString key;
    const qsizetype end = SectionEnd(Header);
    for (qsizetype i = Header + 1; i < end; ++i) {
        if (KeyOfLine(FLines[i].Text, key) && TextEqualsNoCase(key, Ident.trimmed()))
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    const qsizetype header = FindSection(Section);
    const qsizetype line = header < 0 ? -1 : FindKey(header, Ident);
    return line < 0 ? Default : ValueOfLine(FLines[line].Text);
}

void TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    // New lines use the break of the first line, or CR LF when the file is empty or its only line
    // has none.
    const QString lineBreak = FLines.isEmpty() || FLines.front().Break.isEmpty() ? QStringLiteral("\r\n")
                                                                                  : FLines.front().Break;
    // A line added after the last one gives that one its break first.
    const auto insertLine = [&](qsizetype At, const QString& Text) {
        if (At > 0 && FLines[At - 1].Break.isEmpty())
            FLines[At - 1].Break = lineBreak;
        FLines.insert(At, { Text, lineBreak });
    };
    const qsizetype header = FindSection(Section);
    if (header < 0) {
        insertLine(FLines.size(), u'[' + Section + u']');
        insertLine(FLines.size(), Ident + u'=' + Value);
    } else if (const qsizetype line = FindKey(header, Ident); line >= 0) {
        QString key;
        // The key is taken from the file, so its spelling survives: writing x to "name" turns
        // "Name = old" into "Name=x".
        KeyOfLine(FLines[line].Text, key);
        FLines[line].Text = key + u'=' + Value;
    } else {
        // After the section's last non-blank line, so blank lines before the next header stay there.
        qsizetype at = SectionEnd(header);
        // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, at goes
        // from 3 to 2 and the new key lands before the blank line. The bound keeps it below the
        // header.
        while (at > header + 1 && FLines[at - 1].Text.trimmed().isEmpty())
            --at;
        insertLine(at, Ident + u'=' + Value);
    }
    Save();
}

void TIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    const qsizetype header = FindSection(Section);
    const qsizetype line = header < 0 ? -1 : FindKey(header, Ident);
    if (line < 0)
        return;
    FLines.removeAt(line);
    Save();
}

QStringList TIniFile::ReadSection(const QString& Section) const
{
    QStringList keys;
    const qsizetype header = FindSection(Section);
    if (header < 0)
        return keys;
    QString key;
    const qsizetype end = SectionEnd(header);
    // A key that occurs twice is listed twice, though ReadString sees only the first.
    for (qsizetype i = header + 1; i < end; ++i) {
        if (KeyOfLine(FLines[i].Text, key))
            keys.append(key);
    }
    return keys;
}

QStringList TIniFile::ReadSections() const
{
    QStringList sections;
    QString name;
    for (const TLine& line : FLines) {
        // Names that differ only in case are one section, listed in the spelling of the first,
        // which is also the one FindSection finds.
        if (SectionOfLine(line.Text, name)
            && std::none_of(sections.begin(), sections.end(), [&](const QString& s) { return TextEqualsNoCase(s, name); }))
            sections.append(name);
    }
    return sections;
}

// Writes the whole list, not only the changed line. When it throws, the change is still in FLines,
// so later reads of this object see it although the disk does not.
void TIniFile::Save()
{
    const QString failure = QStringLiteral("Unable to write to %1").arg(FFileName);
    // A file that could not be read is never replaced by what little is known of it.
    if (FReadFailed)
        throw EIniFileException(failure + QStringLiteral(": ") + FReadError);
    if (PathFolderPart(FFileName).isEmpty())
        UserFolders::MakePrivateFolder(QFileInfo(FPath).absolutePath());
    QString text;
    for (const TLine& line : FLines)
        text += line.Text + line.Break;
    if (!WriteFileReplacing(FPath, EncodeTextBytes(text, FEncoding)))
        throw EIniFileException(failure);
}
