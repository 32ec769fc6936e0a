/*
 * Computes the value of a special variable whenever it is read and carries out the effect of
 * assigning one. A row index ties it together: the table gives the name and whether it is
 * writable, and the getter and the setter switch on the same index, handing longer cases to the
 * helpers in between. Page, publication and mail settings live in the script host, and window
 * values come from the main window, so little is kept here beyond the title, two hooks and a few
 * cached texts. Assigning a size can set off the publication's resized script, so a setter may
 * start further script actions.
 */
#include "script/SpecialVars.h"

#include "base/Global.h"
#include "base/RuntimeMessages.h"
#include "base/VelWin.h"
#include "base/VelloraPalette.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "platform/UserFolders.h"
#include "script/ActionEvaluator.h"
#include "script/DateTimeText.h"
#include "script/FloatFormat.h"
#include "script/RT_Debug.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

// The position in this table is the row number, so it must follow enum Row entry for entry:
// Clipboard is the sixteenth name, index 15, and so is rClipboard. A new variable needs its place
// in both lists, a larger SpecialVarCount and a case in the getter. The flag only describes the
// row; the setter does not test it.
const std::array<TSpecialVarRow, SpecialVarCount> SpecialVarRows = { {
    { "PageTitle", false }, { "PageNumber", false }, { "P", false }, { "Time", false },
    { "Time24", false }, { "Hour", false }, { "Minute", false }, { "Second", false },
    { "DateShort", false }, { "DateLong", false }, { "Month", false }, { "MonthNum", false },
    { "Day", false }, { "DayNum", false }, { "Year", false }, { "Clipboard", true },
    { "WindowLeft", true }, { "WindowTop", true }, { "WindowWidth", true }, { "WindowHeight", true },
    { "WindowState", true }, { "PubWidth", true }, { "PubHeight", true }, { "PubTitle", true },
    { "MailServer", true }, { "CDRomDrive", false }, { "CommandLine", false }, { "CurrentDir", true },
    { "NetworkDrive", false }, { "PubAuthor", false }, { "PubColors", false }, { "PubDir", false },
    { "PubDrive", false }, { "ScreenColors", false }, { "ScreenHeight", false }, { "ScreenWidth", false },
    { "SystemDir", false }, { "TempDir", false }, { "UserName", false }, { "WinHandle", false },
    { "WindowsDir", false }, { "WindowsPlatform", false }, { "WindowsVer", false }, { "ClientWidth", true },
    { "ClientHeight", true }, { "VLMode", false }, { "Self", false }, { "SystemLanguage", false },
    { "HDSerialNum", false }, { "KavorinWinVersion", false }, { "Embedded", false }, { "MyDocuments", false },
    { "ProgramFiles", false }, { "VLType", false }, { "WindowOrder", true }, { "FocusedObject", false },
    { "AppTitle", true }, { "SystemLanguageExt", false }, { "PubVersion", false }, { "PageNumberLeft", false },
    { "PageNumberRight", false }, { "PageNumberOffset", true }, { "PageCount", false }, { "DecimalSymbol", true },
    { "PubLeft", false }, { "PubTop", false }, { "ScreenBits", false }, { "WindowsVerName", false },
    { "WindowsVerBuild", false },
} };

QString ApplicationTitle;

// Empty until a floating window module sets it, so callers test it first: calling an empty
// std::function throws.
std::function<void(int Order)> FloatingWindowOrderHook;

// This default hands the size straight to the host. SetPubSize calls the hook without testing it,
// so it may be replaced but must not be emptied.
std::function<void(int Width, int Height)> SetPubSizeHook = [](int Width, int Height) {
    ScriptHost().SetPubSize(Width, Height);
};

namespace {

// Unscoped, so that the values compare directly with the plain int row numbers passed in. In
// functions with a parameter called Row, that parameter hides the type name.
enum Row {
    rPageTitle, rPageNumber, rP, rTime, rTime24, rHour, rMinute, rSecond, rDateShort, rDateLong,
    rMonth, rMonthNum, rDay, rDayNum, rYear, rClipboard, rWindowLeft, rWindowTop, rWindowWidth,
    rWindowHeight, rWindowState, rPubWidth, rPubHeight, rPubTitle, rMailServer, rCDRomDrive,
    rCommandLine, rCurrentDir, rNetworkDrive, rPubAuthor, rPubColors, rPubDir, rPubDrive,
    rScreenColors, rScreenHeight, rScreenWidth, rSystemDir, rTempDir, rUserName, rWinHandle,
    rWindowsDir, rWindowsPlatform, rWindowsVer, rClientWidth, rClientHeight, rVLMode, rSelf,
    rSystemLanguage, rHDSerialNum, rKavorinWinVersion, rEmbedded, rMyDocuments, rProgramFiles,
    rVLType, rWindowOrder, rFocusedObject, rAppTitle, rSystemLanguageExt, rPubVersion,
    rPageNumberLeft, rPageNumberRight, rPageNumberOffset, rPageCount, rDecimalSymbol, rPubLeft,
    rPubTop, rScreenBits, rWindowsVerName, rWindowsVerBuild,
};
// With 69 variables the last row must be 68. This catches an enumerator added or dropped on one
// side, but not two rows swapped or a table in another order.
static_assert(rWindowsVerBuild == SpecialVarCount - 1);

int NextPageIndex()
{
    return ScriptHost().NextPageIndex();
}

// Without the master page.
int PageCount()
{
    // A list of five entries gives 4 pages. An empty list would give -1, which the lower bound
    // turns into 0.
    return std::max(0, ScriptHost().PageListCount() - 1);
}

int PubWidth()
{
    return ScriptHost().PubSize().width();
}

int PubHeight()
{
    return ScriptHost().PubSize().height();
}

void RunResizedScript()
{
    // Does nothing when the publication has no such script or no script player is installed.
    if (const QString script = ScriptHost().ResizedScript(); !script.isEmpty() && PlayActionScriptHook)
        PlayActionScriptHook(script, 63, 0, QString());
}

QString FocusedObjectName()
{
    QWidget* focus = QApplication::focusWidget();
    QWidget* window = ScriptHost().MainWindow();
    // Focus is tracked for the whole application, so a control in another top-level window gives
    // an empty name. So does the main window itself, since a widget does not count as its own
    // ancestor.
    return focus && window && window->isAncestorOf(focus) ? focus->objectName() : QString();
}

// An integer that reads as a number with the separator in force; 0 when it does not.
int ValueAsInt(const QString& Value)
{
    long double v = 0;
    // Infinity and NaN are turned away here because NaN would pass through the clamp and has no
    // defined conversion to int.
    if (!TryTextToFloat(Value, v) || !std::isfinite(v))
        return 0;
    // Cuts toward zero and clamps before the cast, since converting a floating value outside the
    // range of int is undefined. So 2.7 gives 2, -2.7 gives -2 and 3000000000 gives 2147483647.
    return int(std::clamp<long double>(std::trunc(v), -2147483648.0L, 2147483647.0L));
}

QString Folder(const QString& Path)
{
    // An unknown folder stays empty, so that it does not come out as a bare separator.
    return Path.isEmpty() ? QString() : NativePath::IncludeTrailingSeparator(Path);
}

QString PageNumberText(int Value, bool OnlyPositive)
{
    // Without pages the number is blank, not 0. OnlyPositive also blanks zero and negative
    // numbers, which the plain page number shows as they are.
    if (PageCount() <= 0 || (OnlyPositive && Value <= 0))
        return {};
    return QString::number(Value);
}

QScreen* Screen()
{
    QWidget* window = ScriptHost().MainWindow();
    // Follows the main window to the screen it is on and falls back to the primary one. That can
    // be null too, so callers test the result.
    return window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// Looked up once: captions name it on every page, and each look-up reads the user database.
QString UserNameText()
{
    static const QString name = [] {
        // A user without an entry, or with an empty name in it, falls back to the USER variable.
        // If that is empty as well, the numbered text is loaded on each call and not cached, so
        // only the look-up itself is remembered.
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name)
            return QString::fromLocal8Bit(pw->pw_name);
        return qEnvironmentVariable("USER");
    }();
    return name.isEmpty() ? LoadNumberedText(228) : name;
}

// The kernel's release major.minor stands for the system version.
QString SystemVersionText()
{
    static const QString version = [] {
        utsname u {};
        if (uname(&u) != 0)
            return QString();
        // "6.8.0-45-generic" splits into "6", "8" and "0-45-generic" and gives "6.8". The cut at
        // the hyphen matters when the suffix follows the minor number directly: "6.9-rc1" gives
        // "6.9". A release without a dot gives an empty text.
        const QStringList parts = QString::fromLatin1(u.release).split(u'.');
        return parts.size() >= 2 ? parts[0] + u'.' + parts[1].section(u'-', 0, 0) : QString();
    }();
    return version;
}

QString RegistryProductText(const char* Name)
{
    // A registry failure reads as an empty text, so reading the variable does not stop the script.
    // Other exceptions pass through.
    try {
        return ReadHKLMString(QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
            QString::fromLatin1(Name));
    } catch (const ERegistryException&) {
        return {};
    }
}

QString LanguageText()
{
    const QLocale locale = QLocale::system();
    return QLocale::languageToString(locale.language()) + QStringLiteral(" (")
        + QLocale::territoryToString(locale.territory()) + u')';
}

// "ENU" for en_US: two letters of the language and one of the country.
QString LanguageAbbreviation()
{
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        return QStringLiteral("<unknown>");
    const QString name = locale.name();
    const QString language = name.section(u'_', 0, 0);
    const QString country = name.section(u'_', 1, 1);
    // "fil_PH" gives "FIP": only the first two letters of a longer language code are kept. A
    // locale name without a country part leaves just the language letters.
    return UpperCaseAscii(language.left(2) + country.left(1));
}

QString VolumeSerialText()
{
    struct statvfs st {};
    if (statvfs("/", &st) != 0)
        return QStringLiteral("0");
    // Identifies the root file system and keeps only the low 32 bits of its id, so the text is an
    // unsigned decimal of at most ten digits.
    return QString::number(quint32(st.f_fsid));
}

QString WindowStateText()
{
    QWidget* window = ScriptHost().MainWindow();
    if (!window)
        return QStringLiteral("Normal");
    // Tested before the maximized state because a window minimized from maximized carries both
    // flags, and the minimized one is what the user sees.
    if (window->isMinimized())
        return QStringLiteral("Minimized");
    return window->isMaximized() ? QStringLiteral("Maximized") : QStringLiteral("Normal");
}

QString WindowOrderText()
{
    switch (ScriptHost().PubWindowOrder()) {
    case WO_OnTop: return QStringLiteral("OnTop");
    case WO_OnBottom: return QStringLiteral("OnBottom");
    default: return QStringLiteral("Normal");
    }
}

QString CurrentDirText()
{
    const QString dir = QDir::currentPath();
    return Folder(dir);
}

// Serves four rows: the Window rows give the size including the frame, the Client rows the size of
// the widget itself. Only the side named by the row changes; the other keeps its present value.
void SetWindowSize(int Row, const QString& Value)
{
    QWidget* window = ScriptHost().MainWindow();
    if (!window)
        return;
    const QSize before = window->size();
    const int v = ValueAsInt(Value);
    // Frames are the window manager's; the client size is the widget's own.
    const QSize frameExtra = window->frameGeometry().size() - window->size();
    QSize size = before;
    // With a frame that adds 10 by 40 pixels, WindowHeight 640 asks for a widget 600 high, while
    // ClientHeight 640 asks for 640. A value smaller than the frame, a negative one or text that
    // is no number ends at 0.
    switch (Row) {
    case rWindowWidth: size.setWidth(std::max(0, v - frameExtra.width())); break;
    case rWindowHeight: size.setHeight(std::max(0, v - frameExtra.height())); break;
    case rClientWidth: size.setWidth(std::max(0, v)); break;
    default: size.setHeight(std::max(0, v)); break;
    }
    ScriptHost().ResizeMainWindow(size);
    // The size is read back because the window's own limits may alter the request. Running the
    // script only on a real change also keeps a resized script that assigns the same size again
    // from starting itself over and over.
    if (window->size() != before)
        RunResizedScript();
}

// Sets one side of the publication and passes the other along unchanged, since the hook takes both
// at once.
void SetPubSize(int Row, const QString& Value)
{
    const int before = Row == rPubWidth ? PubWidth() : PubHeight();
    const int v = std::max(0, ValueAsInt(Value));
    // The other side is the page rectangle's.
    const QSize page = ScriptHost().PageSize();
    if (Row == rPubWidth)
        SetPubSizeHook(v, page.height());
    else
        SetPubSizeHook(page.width(), v);
    // Sent after the hook, so the objects work with the new size, and before the resized script.
    // It goes out even when the size has not changed.
    ScriptHost().BroadcastToObjects(WM_OBJ_TABSTOPS, QString(), QString());
    // Compares the requested value with the old one on the assigned side only. Assigning the
    // present width therefore runs no script.
    if (before != v)
        RunResizedScript();
}

void SetWindowState(const QString& Value)
{
    QWidget* window = ScriptHost().MainWindow();
    if (!window)
        return;
    const QString state = Value.trimmed();
    if (TextEqualsNoCase(state, QStringLiteral("MINIMIZED"))) {
        window->showMinimized();
        // Leaves before the call that brings the window to the front, which would work against
        // minimizing it.
        return;
    }
    if (TextEqualsNoCase(state, QStringLiteral("MAXIMIZED"))) {
        if (!window->isMaximized())
            window->showMaximized();
    } else if (window->isMinimized() || window->isMaximized()) {
        // Any text other than the two states above means normal, not just "Normal". A window that
        // is neither minimized nor maximized is merely shown, which also brings back a hidden one.
        window->showNormal();
    } else {
        window->show();
    }
    ForceForegroundWindow(window);
}

void SetWindowOrder(const QString& Value)
{
    QWidget* window = ScriptHost().MainWindow();
    if (!window)
        return;
    const QString text = Value.trimmed();
    // Unknown text counts as normal order, so a misspelt value takes the window out of a special
    // order and reports no error.
    const TVelloraWindowOrders order = TextEqualsNoCase(text, QStringLiteral("ONTOP")) ? WO_OnTop
        : TextEqualsNoCase(text, QStringLiteral("ONBOTTOM"))                           ? WO_OnBottom
                                                                                        : WO_Normal;
    // Spares the window the hiding and showing again that a change of flags brings when nothing
    // would change.
    if (order == ScriptHost().PubWindowOrder())
        return;
    ScriptHost().SetPubWindowOrder(order);
    // The floating windows are told once per change, but at different moments: before the main
    // window's flags change when it goes to normal or to the bottom, and after it is shown again
    // when it goes on top. The host already holds the new order in both cases.
    if (order != WO_OnTop && FloatingWindowOrderHook)
        FloatingWindowOrderHook(order);
    // Has to be read before the flags are touched, because changing them hides the window and the
    // answer would then be false.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, order == WO_OnTop);
    window->setWindowFlag(Qt::WindowStaysOnBottomHint, order == WO_OnBottom);
    // Changing window flags hides a shown window; show it again without activating it.
    if (visible) {
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        // The attribute is set for this one call only; left on, it would keep later show calls
        // from activating the window.
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    if (order == WO_OnTop && FloatingWindowOrderHook)
        FloatingWindowOrderHook(order);
    DebuggerMessage(3, 0);
}

void SetCurrentDir(const QString& Value)
{
    // An empty value does not move to another folder; it only withdraws the mark that a script
    // chose the current one.
    if (Value.isEmpty()) {
        ScriptHost().SetCurrentDirSetManually(false);
        return;
    }
    // The current folder belongs to the whole process, so this changes how relative paths resolve
    // everywhere. When it fails the old folder stays in force, the mark is cleared and LastError
    // gets the text.
    const bool ok = QDir::setCurrent(NativePath::ToNative(Value));
    ScriptHost().SetCurrentDirSetManually(ok);
    if (!ok)
        SetLastErrorVar(LoadNumberedText(304));
}

void AnnouncePageNumbers()
{
    // These four are computed from the offset, so assigning it changes them although nobody
    // assigns them. Another variable derived from the offset belongs in this list too.
    for (const char* name : { "PAGENUMBER", "P", "PAGENUMBERLEFT", "PAGENUMBERRIGHT" })
        AnnounceVariableChange(u'[' + QString::fromLatin1(name) + u']', QString());
}

} // namespace

bool SpecialVarReachesOutside(int Row, bool Reading)
{
    return Row == rClipboard || (!Reading && (Row == rCurrentDir || Row == rMailServer));
}

bool SpecialVarReadsClock(int Row)
{
    // Relies on the twelve clock rows standing together, from rTime at 3 to rYear at 14. A new
    // date or time row must go between them, and no other kind of row may.
    return Row >= rTime && Row <= rYear;
}

// Nothing is cached per row, so each read sees the present state. Clock rows format the given Now
// and do not ask the clock, so hour and minute read with the same Now cannot fall on two sides of
// a full hour. A row number out of range gives an empty text.
QString GetSpecialVarValue(int Row, const QDateTime& Now)
{
    TScriptHost& host = ScriptHost();
    QWidget* window = host.MainWindow();
    const int next = NextPageIndex();
    const int offset = host.PageNumberOffset();
    switch (Row) {
    case rPageTitle: return PageCount() > 0 ? host.PageCaption(next) : QString();
    case rPageNumber:
    // Page index 7 with an offset of 2 gives 5. Index 1 with the same offset gives -1, which is
    // shown.
    case rP: return PageNumberText(next - offset, false);
    case rTime: return FormatDateTimeText(QStringLiteral("h:nn:ss ampm"), Now);
    case rTime24: return FormatDateTimeText(QStringLiteral("h:nn:ss"), Now);
    case rHour: return FormatDateTimeText(QStringLiteral("h"), Now);
    // Minutes are written with "n" in these formats, because "m" stands for the month.
    case rMinute: return FormatDateTimeText(QStringLiteral("nn"), Now);
    case rSecond: return FormatDateTimeText(QStringLiteral("ss"), Now);
    case rDateShort: return FormatDateTimeText(QStringLiteral("ddddd"), Now);
    case rDateLong: return FormatDateTimeText(QStringLiteral("dddddd"), Now);
    case rMonth: return FormatDateTimeText(QStringLiteral("mmmm"), Now);
    case rMonthNum: return FormatDateTimeText(QStringLiteral("m"), Now);
    case rDay: return FormatDateTimeText(QStringLiteral("dddd"), Now);
    case rDayNum: return FormatDateTimeText(QStringLiteral("d"), Now);
    case rYear: return FormatDateTimeText(QStringLiteral("yyyy"), Now);
    case rClipboard: return QGuiApplication::clipboard()->text();
    // The Window rows measure with the frame and title bar, whereas the Client rows and PubLeft
    // and PubTop refer to the area inside them.
    case rWindowLeft: return QString::number(window ? window->frameGeometry().left() : 0);
    case rWindowTop: return QString::number(window ? window->frameGeometry().top() : 0);
    case rWindowWidth: return QString::number(window ? window->frameGeometry().width() : 0);
    case rWindowHeight: return QString::number(window ? window->frameGeometry().height() : 0);
    case rWindowState: return WindowStateText();
    case rPubWidth: return QString::number(PubWidth());
    case rPubHeight: return QString::number(PubHeight());
    case rPubTitle: return window ? window->windowTitle() : QString();
    case rMailServer: return host.SMTPServerName();
    case rCDRomDrive:
    case rNetworkDrive: return QStringLiteral("Error"); // no drive letters here
    case rCommandLine: return host.CommandLine();
    case rCurrentDir: return CurrentDirText();
    case rPubAuthor: return host.PubAuthor();
    case rPubColors: return QString::number(host.ColorCount());
    case rPubDir: return window ? Folder(NativePath::ExtractFilePath(host.ExecutableName())) : QString();
    case rPubDrive: return {}; // paths carry no drive on this system
    case rScreenColors: return QString::number(ScreenColors);
    case rScreenHeight: return QString::number(Screen() ? Screen()->geometry().height() : 0);
    case rScreenWidth: return QString::number(Screen() ? Screen()->geometry().width() : 0);
    case rSystemDir: return QStringLiteral("/usr/lib/");
    // Without a main window the folder comes from the user's folders and not from the host.
    case rTempDir: return window ? Folder(host.TempDir()) : UserFolders::TempFolder();
    case rUserName: return UserNameText();
    case rWinHandle: return QString::number(SyntheticWindowHandle(window));
    case rWindowsDir: return QStringLiteral("/usr/");
    case rWindowsPlatform: return QStringLiteral("2");
    case rWindowsVer: return SystemVersionText();
    case rClientWidth: return QString::number(window ? window->width() : 0);
    case rClientHeight: return QString::number(window ? window->height() : 0);
    case rVLMode: return RunMode != 0 ? QStringLiteral("D") : QStringLiteral("R");
    case rSelf: return host.ActiveObjectName();
    case rSystemLanguage: return LanguageText();
    case rHDSerialNum: return VolumeSerialText();
    case rKavorinWinVersion: return QString::fromLatin1(RuntimeVersionText);
    case rEmbedded: return QStringLiteral("embedded:\\\\\\");
    case rMyDocuments: return Folder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    case rProgramFiles: return QStringLiteral("/opt/");
    case rVLType: return PubKind == 1 ? QStringLiteral("S") : PubKind == 2 ? QStringLiteral("T") : QStringLiteral("A");
    case rWindowOrder: return WindowOrderText();
    case rFocusedObject: return FocusedObjectName();
    case rAppTitle: return ApplicationTitle;
    case rSystemLanguageExt: return LanguageAbbreviation();
    case rPubVersion: return host.PubVersion();
    // Numbers for a spread that shows two printed pages per page. Index 3 without an offset gives
    // 5 on the left and 6 on the right. The offset counts printed pages and is subtracted after
    // doubling: with 2, index 1 gives -1 and 0, both blank, and index 2 starts at 1 and 2.
    case rPageNumberLeft: return PageNumberText(2 * next - offset - 1, true);
    case rPageNumberRight: return PageNumberText(2 * next - offset, true);
    case rPageNumberOffset: return QString::number(offset);
    case rPageCount: return QString::number(PageCount());
    case rDecimalSymbol: return QString(DecimalSeparator());
    case rPubLeft: return QString::number(window ? window->mapToGlobal(QPoint(0, 0)).x() : 0);
    case rPubTop: return QString::number(window ? window->mapToGlobal(QPoint(0, 0)).y() : 0);
    case rScreenBits: return QString::number(ScreenBits);
    case rWindowsVerName: return RegistryProductText("ProductName");
    case rWindowsVerBuild: return RegistryProductText("CurrentBuildNumber");
    default: return {};
    }
}

// Rows without a case are ignored silently; refusing them with a message is up to the caller.
void SetSpecialVarValue(int Row, const QString& Value)
{
    TScriptHost& host = ScriptHost();
    QWidget* window = host.MainWindow();
    switch (Row) {
    case rClipboard: QGuiApplication::clipboard()->setText(Value); break;
    case rWindowLeft:
    case rWindowTop:
        if (window) {
            // Starts from the present corner of the frame so that the other coordinate survives.
            // For a top-level window move() places the frame too, so what was read and what is set
            // agree.
            QPoint pos = window->frameGeometry().topLeft();
            (Row == rWindowLeft ? pos.rx() : pos.ry()) = ValueAsInt(Value);
            window->move(pos);
            // The remembered initial position gets the same coordinate, while its other one keeps
            // its own value, which may differ from where the window is now.
            QPoint initial = host.InitialWindowPos();
            (Row == rWindowLeft ? initial.rx() : initial.ry()) = ValueAsInt(Value);
            host.SetInitialWindowPos(initial);
        }
        break;
    case rWindowWidth:
    case rWindowHeight:
    case rClientWidth:
    case rClientHeight: SetWindowSize(Row, Value); break;
    case rWindowState: SetWindowState(Value); break;
    case rPubWidth:
    case rPubHeight: SetPubSize(Row, Value); break;
    case rPubTitle:
        host.SetPubTitle(Value);
        break;
    case rMailServer:
        host.SetSMTPServerName(Value);
        break;
    case rCurrentDir: SetCurrentDir(Value); break;
    case rWindowOrder: SetWindowOrder(Value); break;
    case rAppTitle: ApplicationTitle = Value; break;
    case rPageNumberOffset:
        // Stored before the announcement, so that whoever reads the page numbers in answer to it
        // gets the new ones.
        host.SetPageNumberOffset(ValueAsInt(Value));
        AnnouncePageNumbers();
        break;
    case rDecimalSymbol: SetDecimalSeparator(Value); break;
    default: break;
    }
}
