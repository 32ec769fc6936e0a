#pragma once
// Picture files made and decoded at test time by independent tools: Debian's ImageMagick
// (/usr/bin/convert) and libtiff's tools (/usr/bin/tiffcp and friends), which tools/setup.sh
// installs. Paths are absolute: another convert may stand earlier on PATH.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tooltest {

// A folder of one test for the tools' files.
class ToolFolder {
public:
    ToolFolder();
    QString Path(const QString& Name) const { return FDir.filePath(Name); }
    // Writes Bytes as Name and answers its path.
    QString Write(const QString& Name, const QByteArray& Bytes) const;
    QByteArray Read(const QString& Name) const;

private:
    QTemporaryDir FDir;
};

// Runs /usr/bin/<Tool> with Args; raises std::runtime_error with its error output when it
// cannot run or fails. Answers its standard output.
QByteArray RunTool(const char* Tool, const QStringList& Args);

// The picture as ImageMagick decodes it: image Index of File (frame or page), its own
// rectangle without a page offset, alpha dropped, 8 bits a channel.
QImage MagickDecode(const QString& File, int Index = 0);

// Each source saved as a PNG file of Folder (source0.png, ...). Then ImageMagick runs with
// Arguments, where "%0", "%1", ... stand for those files, writing Prefix + the path of Target
// (Prefix such as "gif87:" chooses a form); answers the bytes of Target.
QByteArray MagickMake(const ToolFolder& Folder, const QList<QImage>& Sources, const QStringList& Arguments,
    const QString& Target, const QString& Prefix = {});

// A test picture: colour ramps and a little noise, so that runs and codes vary.
QImage Pattern(int W, int H);

} // namespace tooltest
