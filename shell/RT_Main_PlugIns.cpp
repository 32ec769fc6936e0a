// The main window loads the plug-ins a publication carries and the modern packages beside
// the player: legacy plug-in files extracted and checked, modern packages deployed into the
// per-user cache, then the modern package folders loaded.

#include "shell/RT_Main.h"

#include "base/Diagnostics.h"
#include "base/Global.h"
#include "base/StringTable.h"
#include "base/Trace.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/VelShapes.h"
#include "platform/TextCompare.h"
#include "platform/UserFolders.h"
#include "script/LegacyPlugIns.h"
#include "script/ModernPluginManager.h"
#include "script/ModernPluginRegistry.h"
#include "script/PluginJson.h"
#include "script/Vars.h"
#include "shell/ModernPluginDeployment.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "windows/UserDialog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

const QString PluginFileListVar = QStringLiteral("*/*PluginFileList");
const QString PluginInfoListVar = QStringLiteral("*/*PluginInfoList");

// The lower-case hex SHA-256 of a file; empty when it cannot be read.
QString FileSha256(const QString& Path)
{
    QFile file(Path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// The digest string the library stores behind a legacy plug-in's data.
QString StoredDigest(const LibRec& Rec)
{
    // The digest string follows the data directly: with Offset 1000 and Len 500 it is read at
    // 1500. The seek moves the library's shared stream. An empty result stands for no readable
    // digest, which the loader treats as a mismatch.
    QIODevice* stream = LibraryFileStream();
    if (!stream || !stream->seek(qint64(Rec.Offset) + Rec.Len))
        return QString();
    try {
        return ReadLibString(*stream);
    } catch (const std::exception&) {
        return QString();
    }
}

// One line per plug-in that did not load, in the trace and the diagnostic log, where an
// author or a reader finds why.
void LogRefusedPlugIn(const QString& Path, const QString& Reason)
{
    TraceLine(QStringLiteral("plug-in refused: ") + Path + QStringLiteral(": ") + Reason);
    WriteDiagnosticRefusal(Path, Reason, QString::fromLatin1(RuntimeVersionText));
}

} // namespace

// Plug-in dependants are extracted in a first pass of their own, since a plug-in may need them the
// moment it loads.
void TWorkForm::LoadLegacyPlugInsFromLibrary()
{
    for (LibPtr rec : LibraryEntries())
        if (rec->FileType == ftPlugInDependant && rec->Len > 0)
            ExtractLibraryFile(*rec, QString(), false);
    SetVariable(PluginFileListVar, QString());
    SetVariable(PluginInfoListVar, QString());
    QString fileList;
    for (LibPtr rec : LibraryEntries()) {
        if (rec->FileType != ftPlugIn)
            continue;
        QString path;
        // Three sources for the file: with RunMode non-zero the recorded name as it stands;
        // otherwise data carried in the library, extracted first; otherwise, without data, a file
        // beside the executable, where only the bare name counts, so a recorded tools/abc.dll is
        // looked for as abc.dll.
        if (RunMode != 0) {
            path = rec->FileName;
        } else if (rec->Len > 0) {
            const LibraryFileUse use = ExtractLibraryFile(*rec, QString(), true);
            // Only results 1 and 2 give a usable path; any other skips the entry before it is
            // listed.
            if (use.Result != 1 && use.Result != 2)
                continue;
            path = use.Path;
            rec->FileName = path;
        } else {
            path = UserFolders::ExecutableFolder() + QFileInfo(rec->FileName).fileName();
        }
        fileList += path + QStringLiteral("\r\n");
        // Published after each addition and before the load, so a plug-in that reads the variable
        // while loading finds itself in it.
        SetVariable(PluginFileListVar, fileList);
        if (rec->Offset < 0)
            continue;
        if (RunMode == 0) {
            const QString digest = StoredDigest(*rec);
            // The compare ignores case because the computed hash is lower-case hex while the
            // stored text may use either. An empty digest must be caught first: FileSha256 also
            // returns empty for an unreadable file, and two empty strings would match.
            if (digest.isEmpty() || digest.compare(FileSha256(path), Qt::CaseInsensitive) != 0) {
                TraceLine(QStringLiteral("legacy plug-in refused: ") + path);
                LogRefusedPlugIn(path, PlugInLoadErrorText(QString(), LPL_DigestMismatch).mid(1));
                ReportPlugInLoadError(path, LPL_DigestMismatch);
                continue;
            }
        }
        ActionGroupPtr group = nullptr;
        const int result = LoadLegacyPlugIn(SyntheticWindowHandle(this), path, group);
        if (result != LPL_Loaded) {
            LogRefusedPlugIn(path, PlugInLoadErrorText(QString(), result).mid(1));
            ReportPlugInLoadError(path, result);
        }
    }
}

void TWorkForm::LoadModernPlugIns()
{
    QString error, deployed;
    DeployModernPlugIns(EXEName, error, deployed);
    // An error is shown but does not stop the loading; without a deployed folder, the
    // PlugIns/Modern folder beside the executable is used.
    if (!error.isEmpty()) {
        TraceLine(QStringLiteral("modern plug-in deployment: ") + error);
        ShowErrorMessageBox(ApplicationTitle, error);
    }
    QStringList refused;
    LoadModernPlugInFolder(
        deployed.isEmpty() ? UserFolders::ExecutableFolder() + QStringLiteral("PlugIns/Modern") : deployed, nullptr,
        &refused);
    if (RunMode != 0)
        LoadModernPlugInFolder(ModernPluginUserFolder(), nullptr, &refused);
    for (const QString& line : std::as_const(refused)) {
        // Each line reads path, colon, space, reason. "/p/abc: bad" is cut at 6 into "/p/abc" and,
        // from 8, "bad". Searching for colon plus space passes over the colon of a drive letter.
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        LogRefusedPlugIn(line.left(colon), line.mid(colon + 2));
    }
    if (const TModernPluginManager* manager = ModernPluginManager())
        for (const QString& line : manager->Logs())
            TraceLine(QStringLiteral("modern plug-in: ") + line);
}

// Yields one JSON text per object. An empty Name selects every object; a given name is matched
// without regard to case and may return several, as the walk covers all pages.
QStringList TWorkForm::PlugInObjectDescriptions(const QString& Name)
{
    QStringList descriptions;
    for (int i = 0; PageList && i < PageList->GetPageCount(); ++i) {
        TVelloraBackground* surface = PageList->GetPage(i)->Surface();
        if (!surface)
            continue;
        // Must precede the search: a page that has not been shown so far may not have created its
        // objects.
        surface->EnsureBuilt();
        // findChildren goes down through nested widgets, so objects inside other objects are
        // listed too. Their bounds are relative to the direct parent, which is why the parent's
        // name is added below.
        for (TVelloraObj* obj : surface->findChildren<TVelloraObj*>()) {
            if (!Name.isEmpty() && !TextEqualsNoCase(obj->Name(), Name))
                continue;
            TPluginJson entry = TPluginJson::object();
            const QString className = QString::fromLatin1(obj->metaObject()->className());
            entry["id"] = ToStdUtf8(QStringLiteral("object:") + obj->Name());
            entry["name"] = ToStdUtf8(obj->Name());
            entry["className"] = ToStdUtf8(className);
            entry["legacyType"] = obj->ObjType();
            entry["type"] = { { "id", ToStdUtf8(className.toLower()) }, { "legacyNumber", obj->ObjType() } };
            entry["bounds"] = { { "left", obj->x() }, { "top", obj->y() }, { "width", obj->width() },
                { "height", obj->height() } };
            entry["visible"] = obj->VisibleState();
            entry["enabled"] = obj->EnabledState();
            entry["caption"] = ToStdUtf8(obj->Txt());
            entry["text"] = ToStdUtf8(obj->Txt());
            entry["snapPosition"] = quint8(obj->GetSnapPosition());
            entry["lineWidth"] = obj->LineWidth();
            entry["lineColor"] = obj->LineColor();
            if (const QWidget* parent = obj->parentWidget(); parent && !parent->objectName().isEmpty())
                entry["parent"] = ToStdUtf8(parent->objectName());
            const auto* rect = qobject_cast<const TVelloraRect*>(obj);
            if (rect && rect->IsModernPluginControl())
                entry["plugin"] = { { "id", ToStdUtf8(rect->ModernControl().PluginId()) },
                    { "typeId", ToStdUtf8(rect->ModernControl().ControlTypeId()) } };
            else
                entry["plugin"] = nullptr;
            // Compact single-line output with characters outside ASCII escaped; invalid UTF-8 is
            // replaced, where the library's default would throw.
            descriptions << QString::fromStdString(entry.dump(-1, ' ', true, TPluginJson::error_handler_t::replace));
        }
    }
    return descriptions;
}
