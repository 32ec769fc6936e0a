/*
 * Keeps a file's bytes in script variables as Base64 text and reads them back. The command
 * handlers write through WriteMimeStream, while the picture cache reads through a small adapter
 * that must be registered once before it can see these streams.
 */
#include "script/MimeStreams.h"

#include "base/Global.h"
#include "pictures/Cache.h"
#include "platform/NativePath.h"
#include "script/Vars.h"

namespace {

// The doubled backslashes leave three in the text after the second colon-free part: mimestream, a
// colon and three backslashes.
const QString Folder = QStringLiteral("mimestream:\\\\\\");
const QString ContentEnding = QStringLiteral(".MimeStreamContent");

} // namespace

QString MimeStreamName(const QString& FileName)
{
    if (!TextEqualsNoCase(NativePath::ExtractFilePath(FileName), Folder))
        return QString();
    return NativePath::ExtractFileName(FileName);
}

QString MimeStreamEncode(const QByteArray& Bytes)
{
    return QString::fromLatin1(Bytes.toBase64());
}

QByteArray MimeStreamDecode(const QString& Text)
{
    // Qt's lenient decoder skips characters outside the alphabet.
    return QByteArray::fromBase64(Text.toLatin1());
}

bool ReadMimeStreamContent(const QString& Name, QByteArray& Bytes)
{
    const QString content = GetVariable(Name + ContentEnding);
    // A stream written from zero bytes has empty text too, so it reads as absent.
    if (content.isEmpty())
        return false;
    Bytes = MimeStreamDecode(content);
    return true;
}

void WriteMimeStream(const QString& Name, const QByteArray& Bytes, bool ContentOnly)
{
    const QString text = MimeStreamEncode(Bytes);
    SetVariable(Name + ContentEnding, text);
    // The creator and length variables then keep whatever they held before.
    if (ContentOnly)
        return;
    SetVariable(Name + QStringLiteral(".MimeStreamCreator"), QStringLiteral("KavorinWin"));
    // Counts Base64 characters, not bytes: 4 bytes encode to 8 characters, so 8 is stored.
    SetVariable(Name + QStringLiteral(".MimeStreamLength"), QString::number(text.size()));
}

namespace {

class TMimeStreamPictures final : public TPictureVariables {
public:
    QString StreamName(const QString& FileName) const override { return MimeStreamName(FileName); }
    bool ReadStream(const QString& Name, QByteArray& Data) const override { return ReadMimeStreamContent(Name, Data); }
    void ReportError(const QString& Text) const override { SetVariable(QStringLiteral("LastError"), Text); }
};

} // namespace

void RegisterPictureVariables()
{
    // Static, so the address handed over stays valid after this function returns.
    static const TMimeStreamPictures source;
    SetPictureVariables(&source);
}
