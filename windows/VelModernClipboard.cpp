/*
 * Moves pictures and file lists between files and the desktop clipboard. Every operation clears
 * its error text first, returns early with a message when its input is unusable, and replaces the
 * clipboard's content only at the end, so those early failures leave it as it was. File lists are
 * written in two formats at once and read back from whichever is present, the standard URL list
 * being preferred.
 */
#include "windows/VelModernClipboard.h"

#include "pictures/VL_ImageLib.h"
#include "platform/NativePath.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QUrl>

namespace {

// The file managers' own list of copied files.
const QString CopiedFilesType = QStringLiteral("x-special/gnome-copied-files");

// Relative names are resolved against the current folder and dot segments removed: in /home/u,
// "a/../b.png" becomes "/home/u/b.png". Nothing here checks that the file exists.
QString FullPath(const QString& Name)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(NativePath::ToNative(Name)));
}

} // namespace

// Blank items vanish, so "a.png| |b.png" gives two names and a list of bare separators gives none.
QStringList SplitFileList(const QString& Files)
{
    QStringList list;
    for (const QString& item : Files.split(u'|')) {
        const QString name = item.trimmed();
        if (!name.isEmpty())
            list << name;
    }
    return list;
}

bool CopyImageFileToClipboard(const QString& FileName, QString& ErrorText)
{
    ErrorText.clear();
    const QString path = FullPath(FileName);
    // A folder fails this test too and gets the same message.
    if (!QFileInfo(path).isFile()) {
        ErrorText = QStringLiteral("Cannot open file \"%1\". The file does not exist.").arg(path);
        return false;
    }
    TVLImageView picture;
    picture.LoadFromFile(path);
    // Metafiles are refused along with unreadable pictures, since what goes on the clipboard is a
    // bitmap's pixels.
    if (picture.BadImage() || picture.IsMeta()) {
        ErrorText = QStringLiteral("The picture \"%1\" cannot be read.").arg(path);
        return false;
    }
    // Created after the checks, because the clipboard takes ownership in setMimeData and an
    // earlier return would leak it.
    auto* data = new QMimeData();
    data->setImageData(picture.Bitmap().Image());
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

bool SaveClipboardImage(const QString& FileName, QString& ErrorText)
{
    ErrorText.clear();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The MIME data belongs to the clipboard and must not be deleted. An image that is announced
    // but cannot be converted comes out null and meets the same error as none.
    const QImage image = data && data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
    if (image.isNull()) {
        ErrorText = QStringLiteral("The clipboard does not contain an image.");
        return false;
    }
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    // The format is handed to the writer explicitly, and the file name is kept as given: "x.gif"
    // receives bitmap data under that name.
    const QByteArray format = suffix == u"png"                      ? QByteArray("png")
        : suffix == u"jpg" || suffix == u"jpeg" ? QByteArray("jpg")
                                                                    : QByteArray("bmp");
    QImageWriter writer(NativePath::ToNative(FileName), format);
    // A bitmap file holds no alpha channel: its pixels are stored opaque.
    if (writer.write(format == "png" ? image : image.convertToFormat(QImage::Format_RGB888)))
        return true;
    ErrorText = writer.errorString();
    return false;
}

bool CopyFilesToClipboard(const QString& Files, qint32& Count, QString& ErrorText)
{
    Count = 0;
    ErrorText.clear();
    const QStringList names = SplitFileList(Files);
    if (names.isEmpty()) {
        ErrorText = QStringLiteral("No files were supplied.");
        return false;
    }
    QList<QUrl> urls;
    QByteArray copied = "copy";
    for (const QString& name : names) {
        const QUrl url = QUrl::fromLocalFile(FullPath(name));
        urls << url;
        copied += '\n' + url.toEncoded();
    }
    // One data object carries both formats, because a second setMimeData would replace the first.
    auto* data = new QMimeData();
    data->setUrls(urls);
    data->setData(CopiedFilesType, copied);
    QGuiApplication::clipboard()->setMimeData(data);
    Count = qint32(names.size());
    return true;
}

bool GetClipboardFiles(const QString& Separator, QString& Files, qint32& Count, QString& ErrorText)
{
    Files.clear();
    Count = 0;
    ErrorText.clear();
    const QString separator = Separator.isEmpty() ? QStringLiteral("|") : Separator;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QList<QUrl> urls;
    if (data && data->hasUrls()) {
        urls = data->urls();
    } else if (data && data->hasFormat(CopiedFilesType)) {
        // The first line is the operation word, so reading starts at index 1; "cut" and "copy"
        // lists are therefore treated alike.
        const QList<QByteArray> lines = data->data(CopiedFilesType).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!lines[i].trimmed().isEmpty())
                urls << QUrl::fromEncoded(lines[i].trimmed());
    } else {
        ErrorText = QStringLiteral("The clipboard does not contain files.");
        return false;
    }
    QStringList names;
    for (const QUrl& url : urls) {
        // URLs that are not local files have no path and are returned as full URL text.
        const QString name = url.isLocalFile() ? url.toLocalFile() : url.toString();
        if (!name.isEmpty())
            names << name;
    }
    Count = qint32(urls.size());
    Files = names.join(separator);
    return true;
}
