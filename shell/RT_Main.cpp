#include "shell/RT_Main.h"

#include "platform/SingleInstance.h"
#include "platform/UserFolders.h"
#include "script/Vars.h"
#include "shell/RT_Lib.h"
#include "shell/RT_SS.h"
#include "shell/VelUnicodeText.h"
#include "shell/VelWin.h"
#include "shell/VelloraPalette.h"
#include "windows/UserDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextStream>

TWorkForm* WorkForm = nullptr;
QString ApplicationTitle;
bool ApplicationShowMainForm = true;
QString PublicationParameters;
int ProcessExitCode = 0;

namespace {

bool Terminated = false;

// The process's parameters without the program.
QStringList ProgramParams()
{
    return QCoreApplication::arguments().mid(1);
}

// Until the keyword dictionary reads integer values, plain decimal numbers.
qint32 RecordInt(const QString& Value)
{
    return Value.trimmed().toInt();
}

// The exit code when the start fails (no publication to run).
constexpr int StartFailureExitCode = 1;

} // namespace

void ApplicationTerminate()
{
    Terminated = true;
    QCoreApplication::quit();
}

bool ApplicationTerminated()
{
    return Terminated;
}

QString CommandLineText()
{
    const QString exe = UserFolders::ExecutablePath();
    return PublicationParameters.isEmpty() ? exe : exe + u'\r' + PublicationParameters;
}

int AppExitCodeValue(const QString& Text)
{
    bool ok = false;
    const int value = Text.toInt(&ok, 10);
    return ok ? value : 0;
}

bool TraceEnabled()
{
    static const bool enabled = qEnvironmentVariable("KAVORIN_TRACE") == u"1";
    return enabled;
}

void TraceLine(const QString& Line)
{
    if (!TraceEnabled())
        return;
    QString line = Line;
    line.replace(u'\r', QStringLiteral("\\r"));
    QTextStream(stdout) << "kavorin: " << line << Qt::endl;
}

TWorkForm::TWorkForm()
{
    WorkForm = this;
    FormCreate();
}

TWorkForm::~TWorkForm()
{
    FormDestroy();
    if (WorkForm == this)
        WorkForm = nullptr;
}

void TWorkForm::FormCreate()
{
    OnGlobalError = [this](const QString& Msg) { GlobalError(Msg); };
    Loading = true;
    ApplicationTitle = QFileInfo(UserFolders::ExecutablePath()).completeBaseName();

    const QStringList params = ProgramParams();
    if (IsGenericPlayerName(UserFolders::ExecutablePath())) {
        EXEName = GenericPlayerPublication(params);
        if (EXEName.isEmpty()) {
            QueryDialogEx(QStringLiteral("KavorinWin Runtime Player"), LoadNumberedText(256), LoadNumberedText(202),
                QString(), false);
            FStartFailed = true;
            ApplicationShowMainForm = false;
            ApplicationTerminate();
            return;
        }
    } else {
        EXEName = UserFolders::ExecutablePath();
    }

    ColorCount = PubColorCount;
    PublicationParameters = GetPublicationCommandLine();
    TempDir = UserFolders::TempFolder();
    PageNames = QStringList { QString() };
    PageIndex = 0;

    SingleInstanceHandOver = [this] { return HandOverToRunningInstance(); };
    int result = OpenLibrary(EXEName);
    SingleInstanceHandOver = nullptr;
    if (result == 0 && SingleInstanceHandedOver) {
        ApplicationShowMainForm = false;
        ApplicationTerminate();
    }
    if (result == 0 && !LoadFromFile(QStringLiteral("RUNTIME.PUB")))
        result = 100;
    if (result != 0) {
        ShowStartError(result);
        return;
    }

    SetExtractionFolder();
    LoadCursors();
    LoadEmbeddedFonts();
    // No debugger link can be started here, so a test run goes on without one.
    DebuggerActive = false;
    Loading = false;

    QString value;
    if (FindCommandLineSwitch(params, u'B', value))
        BypassPrinterDialog = true;
    PageIndex = ChooseFirstPage(PageNames, params, StartPage);
}

bool TWorkForm::HandOverToRunningInstance()
{
    FInstanceChannel = new TInstanceChannel(QFileInfo(EXEName).completeBaseName(), this);
    if (!FInstanceChannel->OtherInstanceRunning()) {
        connect(FInstanceChannel, &TInstanceChannel::CopyDataReceived, this, &TWorkForm::WMCopyData);
        return false;
    }
    // Whether or not the running instance answers, this one ends.
    FInstanceChannel->SendCommandLine(GetPublicationCommandLine());
    TraceLine(QStringLiteral("handed over"));
    return true;
}

void TWorkForm::ShowStartError(int Code)
{
    ApplicationShowMainForm = false;
    FStartFailed = true;
    QueryDialogEx(ApplicationTitle, LoadNumberedText(236) + QStringLiteral("\n\n") + IoErrorText(Code),
        LoadNumberedText(202), QString(), false);
    ApplicationTerminate();
}

void TWorkForm::SetExtractionFolder()
{
    const ExtractionFolderChoice choice =
        ChooseExtractionFolder(ExtractedFileOp, ExtractedFileDir, EXEName, GetVariable(QStringLiteral("WindowsDir")));
    ExtractedFileDir = choice.Folder;
    RemoveExtractedFileDir = choice.Created;
    SetLibraryExtraction(ExtractedFileOp, ExtractedFileDir);
}

void TWorkForm::LoadCursors()
{
    auto& cursors = ScreenCursors();
    const auto load = [&cursors](const QString& FileName, int Slot, Qt::CursorShape Standard) {
        if (FileName.isEmpty() || !LoadLibraryCursor(FileName, Slot))
            cursors.insert(Slot, QCursor(Standard));
    };
    load(AppCursorFileName, crAppCursor, Qt::ArrowCursor);
    load(HotspotCursorFileName, crHotSpot, Qt::PointingHandCursor);
    load(DragCursorFileName, crDragCursor, Qt::ClosedHandCursor);
    if (!BusyCursorFileName.isEmpty())
        LoadLibraryCursor(BusyCursorFileName, crHourGlass);
    setCursor(cursors.value(crAppCursor));
}

bool TWorkForm::LoadFromFile(const QString& FileName)
{
    QByteArray text;
    HidePublicationEntry = false;
    int result = 0;
    try {
        result = LibraryFileToStream(FileName, text);
    } catch (const std::exception& e) {
        HidePublicationEntry = true;
        ReportException(&e);
        return false;
    }
    HidePublicationEntry = true;
    if (result != 0)
        return false;
    if (text.startsWith("KRPUB2\r\n")) {
        const std::runtime_error error("The publication is a KRPUB2 container, which this runtime cannot read yet.");
        ReportException(&error);
        return false;
    }

    qint32 width = 640, height = 480;
    int32_t codePage = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArray bytes = text.mid(pos, end - pos);
        pos = end + 1;
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString line = DecodeLegacyLine(bytes, codePage);
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals < 0 ? line.trimmed() : line.left(equals).trimmed() + u'=';
        const QString value = DecodeKRU8Value(equals < 0 ? line : line.mid(equals + 1));
        if (value.isEmpty())
            continue;
        const auto is = [&key](const char* Name) { return TextEqualsNoCase(key, QLatin1String(Name)); };
        if (is("TITLE=")) {
            PubTitle = value;
            ApplicationTitle = value;
        } else if (is("SCREENWIDTH=")) {
            width = RecordInt(value);
        } else if (is("SCREENHEIGHT=")) {
            height = RecordInt(value);
        } else if (is("NEWPAGE=")) {
            PageNames << value;
        } else if (is("APPCURSOR=")) {
            AppCursorFileName = value;
        } else if (is("HOTSPOTCURSOR=")) {
            HotspotCursorFileName = value;
        } else if (is("DRAGCURSOR=")) {
            DragCursorFileName = value;
        } else if (is("BUSYCURSOR=")) {
            BusyCursorFileName = value;
        } else if (is("EXTRACTOP=")) {
            ExtractedFileOp = quint8(RecordInt(value));
        } else if (is("EXTRACTDIR=")) {
            ExtractedFileDir = value;
        }
    }

    PageRect = QRect(0, 0, width, height);
    resize(width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowTitle(PubTitle);
    return true;
}

void TWorkForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FFirstShow && !event->spontaneous()) {
        FFirstShow = false;
        FormShow();
    }
}

void TWorkForm::FormShow()
{
    InitialWindowPos = pos();
}

void TWorkForm::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!FFirstPaint)
        return;
    // The start runs after this paint returns, once the window is on the screen.
    FFirstPaint = false;
    QMetaObject::invokeMethod(this, &TWorkForm::FormPaint, Qt::QueuedConnection);
}

void TWorkForm::FormPaint()
{
    DelayMs(150);
    const QString page = PageIndex >= 0 && PageIndex < PageNames.size() ? PageNames[PageIndex] : QString();
    TraceLine(QStringLiteral("shown title=%1 size=%2x%3 page=%4:%5 mode=%6 bypassprinter=%7")
                  .arg(PubTitle)
                  .arg(width())
                  .arg(height())
                  .arg(PageIndex)
                  .arg(page)
                  .arg(ScreenSaverMode)
                  .arg(BypassPrinterDialog ? 1 : 0));
}

void TWorkForm::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TWorkForm::FormCloseQuery()
{
    bool canClose = true;
    if (ScreenSaverMode == 3)
        canClose = VerifyScreenSaverPassword();
    return canClose;
}

void TWorkForm::FormClose()
{
    // Closing the main window ends the message loop.
    ApplicationTerminate();
}

void TWorkForm::FormDestroy()
{
    const QString exitCode = GetVariable(QStringLiteral("AppExitCode"));
    ResetVariables();
    CloseLibrary(true);
    OnGlobalError = nullptr;
    ProcessExitCode = FStartFailed ? StartFailureExitCode : AppExitCodeValue(exitCode);
}

void TWorkForm::GlobalError(const QString& Msg)
{
    const QString ok = LanguageElements[0].isEmpty() ? LoadNumberedText(202) : LanguageElements[0];
    QueryDialogEx(ApplicationTitle, Msg, ok, AlertBoxImageFileName, false);
}

void TWorkForm::WMCopyData(quint32 Tag, const QByteArray& Data)
{
    if (Tag != CD_NEWCOMMANDLINE)
        return;
    // UTF-16 up to its terminating zero.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(Data.constData()), Data.size() / 2);
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    PublicationParameters = text;
    if (isMinimized())
        showNormal();
    ForceForegroundWindow(this);
    TraceLine(QStringLiteral("copydata CommandLine=") + CommandLineText());
    // Posted only when the publication has the subroutine, once subroutines exist.
    TraceLine(QStringLiteral("post CommandLine_OnChange"));
}
