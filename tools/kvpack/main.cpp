// kvpack: writes a publication executable, the player followed by an embedded file library.

#include "library/PubTextCheck.h"
#include "library/PubV2ModelDescription.h"
#include "library/PublicationWriter.h"
#include "pictures/VL_ImageLib.h"
#include "script/CryptoAPI.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <array>
#include <optional>

namespace {

const char* const Usage = R"(Usage: kvpack --player PATH --out PATH --pub FILE [options]

Writes the publication executable OUT: the player binary PATH with an embedded file
library behind it. FILE becomes the library entry RUNTIME.PUB.

FILE is checked first: unknown keys and object types, values that do not read as their key's
kind (numbers, Yes or No) and files it names that the library does not hold are reported on
standard error as "FILE:LINE: warning: ...". The publication is written all the same unless
--strict is given. docs/publication-text.md describes the text.

Options:
  --strict              a warning about the publication text fails the pack
  --compress            store every entry as a zlib stream
  --single-instance     only one instance of the publication runs at a time
  --kind KIND           window (default), screensaver or tray
  --splash NAME         library name of the splash picture
  --splash-flags N      1 progress bar, 2 border, 3 both (default 3 with --splash)
  --preview NAME        library name of the screen-saver preview picture
  --debug-run FOLDER    marks a test run: the player loads the debugger library
                        KRDebug.so from FOLDER and ends when it cannot start it
  --file NAME=PATH[:KIND]
                        adds the file PATH as the library entry NAME (for example
                        "pics\logo.png=/tmp/logo.png:image"); may be repeated.
                        KIND is a number from 0 to 20 or one of: unknown, pub, text,
                        image, sound, video, font, exe, function, embedded, plugin,
                        plugindependant, help, misc, baggage, data (default), html1,
                        html2, flash, modernplugin
  --plugin FOLDER       adds every file of the signed modern plug-in package FOLDER
                        (NAME.krplugin, signed with tools/kvsign.py) as the library's
                        modern plug-in entries; the player deploys it at start; may be
                        repeated
  --model FILE          packs the publication text into a sectioned container together
                        with the modern objects that the JSON file FILE describes:
                        {"objects": [{"type": "WEB2", "name": "Browser", "page": "Web",
                          "properties": {"Left": 10, "Top": 10, "Width": 300,
                            "InitialURL": "web\\start.htm", "AllowWebMessages": true,
                            "AllowedMessageOrigins": "vellora-ie:"}}]}
                        "type" is WEB2 (modern web browser), IMG2 (modern image) or another
                        four-letter type; "page" names a page or gives its index (0 is the
                        master page); "in" is an optional path of classic objects on that
                        page that holds the object ("Group/Panel"); "version" (default the
                        newest) and "z" (default the order in FILE) are optional. Properties
                        go by the object's field names or by number; a value is a text, an
                        integer, true, false or {"file": PATH} (bytes; PATH from FILE's folder)
  --help                shows this text
)";

// Kind names by their number; 16 is not used.
constexpr std::array<const char*, 21> KindNames = { "unknown", "pub", "text", "image", "sound", "video", "font",
    "exe", "function", "embedded", "plugin", "plugindependant", "help", "misc", "baggage", "data", "", "html1",
    "html2", "flash", "modernplugin" };

std::optional<TFListFileType> ParseKind(const QString& text)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    if (isNumber)
        return number >= 0 && number <= ftModernPlugInFile ? std::optional(TFListFileType(number)) : std::nullopt;
    for (size_t i = 0; i < KindNames.size(); ++i)
        if (KindNames[i][0] && text.compare(QLatin1String(KindNames[i]), Qt::CaseInsensitive) == 0)
            return TFListFileType(i);
    return std::nullopt;
}

int Fail(const QString& message)
{
    QTextStream(stderr) << "kvpack: " << message << "\n";
    return 2;
}

bool ReadFile(const QString& path, QByteArray& bytes, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    bytes = file.readAll();
    return true;
}

// "NAME=PATH[:KIND]" into a library file; pictures get their size, plug-ins their digest.
bool ParseFileOption(const QString& option, LibraryFile& file, QString& error)
{
    const qsizetype equals = option.indexOf(u'=');
    if (equals <= 0) {
        error = QStringLiteral("--file needs NAME=PATH, got \"%1\"").arg(option);
        return false;
    }
    file.Name = option.left(equals);
    QString path = option.mid(equals + 1);
    const qsizetype colon = path.lastIndexOf(u':');
    if (colon > 0) {
        if (auto kind = ParseKind(path.mid(colon + 1))) {
            file.Kind = *kind;
            path.truncate(colon);
        }
    }
    if (!ReadFile(path, file.Data, error))
        return false;
    if (file.Kind == ftImage) {
        // Read as the player reads it: every format it shows (TIFF, metafiles, PCX ...) packs.
        TVLImageView picture;
        picture.LoadFromFile(path);
        if (picture.BadImage()) {
            error = QStringLiteral("\"%1\" is not a picture the player reads").arg(path);
            return false;
        }
        file.W = picture.ImageWidth();
        file.H = picture.ImageHeight();
        file.Alpha = picture.HasAlphaChannel();
    }
    if (file.Kind == ftPlugIn)
        HashBuffer(HASH_SHA256, file.Data, file.PlugInDigest);
    return true;
}

// Every file of a modern plug-in package folder as an embedded modern plug-in file, named
// "krmodern2:" hex(id) ":" hex(version) ":" SHA-256 ":" hex(path), id and version from its
// manifest.
bool AddPluginPackage(const QString& folder, std::vector<LibraryFile>& files, QString& error)
{
    QByteArray manifestBytes;
    if (!ReadFile(folder + QStringLiteral("/plugin.json"), manifestBytes, error))
        return false;
    const QJsonObject manifest = QJsonDocument::fromJson(manifestBytes).object();
    const QString id = manifest.value(QStringLiteral("id")).toString();
    const QString version = manifest.value(QStringLiteral("version")).toString();
    if (id.isEmpty()) {
        error = QStringLiteral("\"%1/plugin.json\" names no \"id\"").arg(folder);
        return false;
    }
    const auto hex = [](const QString& text) { return QString::fromLatin1(text.toUtf8().toHex()); };
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        LibraryFile file;
        if (!ReadFile(path, file.Data, error))
            return false;
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(file.Data, QCryptographicHash::Sha256).toHex());
        file.Name = QStringLiteral("krmodern2:%1:%2:%3:%4")
                        .arg(hex(id), hex(version), digest, hex(QDir(folder).relativeFilePath(path)));
        file.Kind = ftModernPlugInFile;
        files.push_back(std::move(file));
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    PublicationWriter writer;
    QString playerPath, outPath, pubPath, modelPath;
    bool compress = false;
    bool strict = false;
    std::optional<quint8> splashFlags;
    std::vector<LibraryFile> files;

    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == u"--help") {
            QTextStream(stdout) << Usage;
            return 0;
        }
        if (option == u"--compress") {
            compress = true;
            continue;
        }
        if (option == u"--strict") {
            strict = true;
            continue;
        }
        if (option == u"--single-instance") {
            writer.Header.SingleInstance = 1;
            continue;
        }
        if (args.isEmpty() || !option.startsWith(u"--"))
            return Fail(QStringLiteral("unknown or incomplete option \"%1\" (see --help)").arg(option));
        const QString value = args.takeFirst();
        QString error;
        if (option == u"--player") {
            playerPath = value;
        } else if (option == u"--out") {
            outPath = value;
        } else if (option == u"--pub") {
            pubPath = value;
        } else if (option == u"--model") {
            modelPath = value;
        } else if (option == u"--kind") {
            const QStringList kinds = { QStringLiteral("window"), QStringLiteral("screensaver"), QStringLiteral("tray") };
            const qsizetype kind = kinds.indexOf(value);
            if (kind < 0)
                return Fail(QStringLiteral("--kind is window, screensaver or tray, not \"%1\"").arg(value));
            writer.Header.PubKind = quint8(kind);
        } else if (option == u"--splash") {
            writer.Header.SplashFile = value;
        } else if (option == u"--splash-flags") {
            bool ok = false;
            const uint flags = value.toUInt(&ok);
            if (!ok || flags > 3)
                return Fail(QStringLiteral("--splash-flags is a number from 0 to 3"));
            splashFlags = quint8(flags);
        } else if (option == u"--preview") {
            writer.Header.PreviewPicture = value;
        } else if (option == u"--debug-run") {
            writer.Header.RunMode = 2;
            writer.Header.DebugLinkParam = value;
        } else if (option == u"--plugin") {
            if (!AddPluginPackage(value, files, error))
                return Fail(error);
        } else if (option == u"--file") {
            LibraryFile file;
            if (!ParseFileOption(value, file, error))
                return Fail(error);
            files.push_back(std::move(file));
        } else {
            return Fail(QStringLiteral("unknown option \"%1\" (see --help)").arg(option));
        }
    }
    if (playerPath.isEmpty() || outPath.isEmpty() || pubPath.isEmpty())
        return Fail(QStringLiteral("--player, --out and --pub are required (see --help)"));
    writer.Header.SplashFlags = splashFlags.value_or(writer.Header.SplashFile.isEmpty() ? 0 : 3);

    LibraryFile pub;
    pub.Name = QStringLiteral("RUNTIME.PUB");
    pub.Kind = ftPub;
    QString error;
    if (!ReadFile(pubPath, pub.Data, error))
        return Fail(error);
    QStringList names;
    for (const LibraryFile& file : files)
        names << file.Name;
    const auto warnings = CheckPublicationText(pub.Data, names);
    for (const TPubTextWarning& warning : warnings)
        QTextStream(stderr) << pubPath << ':' << warning.Line << ": warning: " << warning.Text << "\n";
    if (strict && !warnings.empty())
        return Fail(QStringLiteral("%1 warning(s) with --strict: nothing written").arg(warnings.size()));
    if (!modelPath.isEmpty()) {
        QByteArray description;
        if (!ReadFile(modelPath, description, error))
            return Fail(error);
        try {
            pub.Data = WrapInPubV2Container(
                pub.Data, ModelFromDescription(description, pub.Data, QFileInfo(modelPath).absolutePath()));
        } catch (const std::exception& e) {
            return Fail(QStringLiteral("%1: %2").arg(modelPath, QString::fromUtf8(e.what())));
        }
    }
    writer.Files.push_back(std::move(pub));
    for (LibraryFile& file : files)
        writer.Files.push_back(std::move(file));
    for (LibraryFile& file : writer.Files)
        file.Compressed = compress;

    if (!writer.Write(playerPath, outPath, error))
        return Fail(error);
    return 0;
}
