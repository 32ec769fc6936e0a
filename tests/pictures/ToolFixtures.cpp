/*
 * Gives tests a temporary folder, runs command line tools on files in it, and turns ImageMagick's
 * output into a QImage or the bytes of a made file. MagickDecode and MagickMake both go through
 * RunTool, and failures along the way are raised as std::runtime_error, so a test does not go on
 * with half a result.
 */
#include "tests/pictures/ToolFixtures.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <stdexcept>

namespace tooltest {

ToolFolder::ToolFolder()
{
    if (!FDir.isValid())
        throw std::runtime_error("no temporary folder");
}

QString ToolFolder::Write(const QString& Name, const QByteArray& Bytes) const
{
    // The file is closed, and so flushed, as this object goes out of scope, before the caller can
    // hand the path to a tool.
    QFile file(Path(Name));
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size())
        throw std::runtime_error("cannot write a test file");
    return file.fileName();
}

QByteArray ToolFolder::Read(const QString& Name) const
{
    QFile file(Path(Name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read a test file");
    return file.readAll();
}

QByteArray RunTool(const char* Tool, const QStringList& Args)
{
    QProcess process;
    // One thread each: the tests run side by side already, and ImageMagick's threads wait for
    // one another at every step, for long on a machine whose cores are all busy.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/usr/bin/") + QLatin1String(Tool), Args);
    if (!process.waitForStarted(testsupport::HangBoundMs))
        throw std::runtime_error(std::string("cannot start /usr/bin/") + Tool + " (tools/setup.sh installs it)");
    // A tool that reads standard input meets its end at once instead of waiting for data.
    process.closeWriteChannel();
    // A timeout, a crash and a nonzero exit code all count as failure.
    if (!process.waitForFinished(testsupport::HangBoundMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(std::string(Tool) + " " + Args.join(u' ').toStdString() + ": "
            + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

QImage MagickDecode(const QString& File, int Index)
{
    // The picture comes back through standard output as PPM, so no second file is needed.
    const QByteArray ppm = RunTool("convert",
        { QStringLiteral("%1[%2]").arg(File).arg(Index), QStringLiteral("+repage"), QStringLiteral("-alpha"),
            QStringLiteral("off"), QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("ppm:-") });
    QImage image = QImage::fromData(ppm, "PPM");
    if (image.isNull())
        throw std::runtime_error("ImageMagick gave no picture");
    return image.convertToFormat(QImage::Format_RGB32);
}

QByteArray MagickMake(const ToolFolder& Folder, const QList<QImage>& Sources, const QStringList& Arguments,
    const QString& Target, const QString& Prefix)
{
    QStringList args = Arguments;
    for (int i = 0; i < Sources.size(); ++i) {
        const QString source = Folder.Path(QStringLiteral("source%1.png").arg(i));
        if (!Sources[i].save(source, "PNG"))
            throw std::runtime_error("cannot write the source picture");
        // The placeholder is replaced wherever it occurs inside an argument, not just where it is
        // the whole argument.
        args.replaceInStrings(u'%' + QString::number(i), source);
    }
    RunTool("convert", args + QStringList { Prefix + Folder.Path(Target) });
    return Folder.Read(Target);
}

QImage Pattern(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run. It must not be 0, since the shifts and
    // XORs below would then yield 0 for ever.
    quint32 noise = 2463534242u;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int n = int(noise & 7);
            // qMax keeps a width or height of 1 from dividing by zero. Red wraps where noise
            // passes the top: 255 + 7 becomes 6. Blue jumps by 90 in every other stripe of 5
            // columns.
            image.setPixel(x, y, qRgb((x * 255 / qMax(W - 1, 1) + n) & 255, (y * 255 / qMax(H - 1, 1)) & 255,
                ((x + y) * 4 + (x / 5 % 2) * 90) & 255));
        }
    return image;
}

} // namespace tooltest
