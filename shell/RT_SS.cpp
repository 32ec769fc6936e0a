/*
 * Works out from the command line how the player was started and acts on it. DetectScreenSaverRun
 * has to run first: for an executable with the screen saver suffix it hands the parameters to
 * ParseScreenSaverSwitches, which leaves a mode and perhaps a window id in the globals below.
 * RunScreenSaverPreview then draws inside the window with that id, and ChooseFirstPage lets the
 * mode outrank the page asked for by a switch. The remaining functions look at the parameters or
 * the executable's name without touching that state.
 */
#include "shell/RT_SS.h"

#include "base/Global.h"
#include "library/RT_Lib.h"
#include "platform/NativePath.h"
#include "platform/UserFolders.h"
#include "platform/XDesktop.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <xcb/xcb.h>

// 0 until a screen saver run is detected; then 1 without a usable switch, 2 for C, 4 for P, 5 for
// A and 3 for any other letter.
quint8 ScreenSaverMode = 0;
quint64 ScreenSaverParentWindow = 0;
quint64 SavedForegroundWindow = 0;

namespace {

// At most this many parameters are looked at for a switch.
constexpr qsizetype MaxSwitchParams = 255;

// How often the preview looks whether its parent window still exists and what size it has.
constexpr int ParentPollMs = 250;

// The size the X server gives a window, asked over the connection that the xcb platform
// already holds; nothing when the window no longer exists. libxcb is the platform's own
// library, already loaded, so its two calls are looked up rather than linked.
std::optional<QSize> XWindowSize(quint64 Window)
{
    using GetGeometry = xcb_get_geometry_cookie_t (*)(xcb_connection_t*, xcb_drawable_t);
    using GetGeometryReply =
        xcb_get_geometry_reply_t* (*)(xcb_connection_t*, xcb_get_geometry_cookie_t, xcb_generic_error_t**);
    // Opened on the first call and never closed, so the functions looked up in it stay valid.
    static void* const xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!xcb || !x11 || !x11->connection())
        return std::nullopt;
    const auto getGeometry = reinterpret_cast<GetGeometry>(dlsym(xcb, "xcb_get_geometry"));
    const auto getGeometryReply = reinterpret_cast<GetGeometryReply>(dlsym(xcb, "xcb_get_geometry_reply"));
    if (!getGeometry || !getGeometryReply)
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    xcb_generic_error_t* error = nullptr;
    // Waits for the server's answer. For a window that is gone the reply is null and the error is
    // filled in; libxcb allocates both with malloc, hence free.
    xcb_get_geometry_reply_t* reply = getGeometryReply(connection, getGeometry(connection, xcb_drawable_t(Window)), &error);
    free(error);
    if (!reply)
        return std::nullopt;
    const QSize size(reply->width, reply->height);
    free(reply);
    return size;
}

// Draws the preview picture stretched over the whole window, black without one, and ends
// its loop when the window is closed.
class TScreenSaverPreview : public QRasterWindow {
public:
    TScreenSaverPreview(const QImage& Picture, QEventLoop& Loop)
        : m_picture(Picture)
        , m_loop(Loop)
    {
        setTitle(QStringLiteral("ScreenSaver"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area(QPoint(0, 0), size());
        if (m_picture.isNull())
            painter.fillRect(area, Qt::black);
        else
            painter.drawImage(area, m_picture);
    }
    bool event(QEvent* e) override
    {
        // Without this the caller would stay in its loop after a close until the poll finds the
        // parent gone.
        if (e->type() == QEvent::Close)
            m_loop.quit();
        return QRasterWindow::event(e);
    }

private:
    QImage m_picture;
    QEventLoop& m_loop;
};

QImage LoadPreviewPicture()
{
    QImage picture;
    // A library that does not open gives a null picture, which the preview paints as black, and
    // needs no closing.
    if (OpenLibrary(UserFolders::ExecutablePath()) != 0)
        return picture;
    QByteArray data;
    if (!PreviewPicture.isEmpty() && LibraryFileToStream(PreviewPicture, data) == 0)
        picture.loadFromData(data);
    CloseLibrary(false);
    return picture;
}

} // namespace

void DetectScreenSaverRun(const QString& ExePath, const QStringList& Params)
{
    if (QFileInfo(ExePath).suffix().toUpper() == u"SCR")
        ParseScreenSaverSwitches(Params);
}

void ParseScreenSaverSwitches(const QStringList& Params)
{
    // The second character is read below, so a lone "/" counts as no switch.
    if (Params.isEmpty() || Params.first().size() < 2) {
        ScreenSaverMode = 1;
        return;
    }
    // Only the second character decides: "/c:1234" and "-C" both give mode 2.
    switch (Params.first().toUpper()[1].unicode()) {
    case u'A':
        ScreenSaverMode = 5;
        ReadScreenSaverParentHandle(Params);
        break;
    case u'C':
        ScreenSaverMode = 2;
        SavedForegroundWindow = XDesktop::ActiveWindow();
        break;
    case u'P':
        ScreenSaverMode = 4;
        ReadScreenSaverParentHandle(Params);
        break;
    default:
        ScreenSaverMode = 3;
        SavedForegroundWindow = XDesktop::ActiveWindow();
        break;
    }
}

// The id stays 0 when the parameter is missing, malformed or beyond 32 bits. "0x1A" and "26" both
// give 26.
void ReadScreenSaverParentHandle(const QStringList& Params)
{
    ScreenSaverParentWindow = 0;
    if (Params.size() < 2)
        return;
    // X window ids are 32-bit; tools print them in decimal or as "0x..." hexadecimal.
    const QString text = Params[1];
    bool ok = false;
    const quint32 id = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16)
                                                                                  : text.toUInt(&ok, 10);
    if (ok)
        ScreenSaverParentWindow = id;
}

void ChangeScreenSaverPassword()
{
}

void RunScreenSaverPreview()
{
    const QImage picture = LoadPreviewPicture();
    if (QGuiApplication::platformName() != u"xcb")
        return;
    const std::optional<QSize> size = XWindowSize(ScreenSaverParentWindow);
    if (!size)
        return;
    // Declared before the parent so that it is destroyed after it: the preview, deleted with its
    // parent, holds a reference to this loop.
    QEventLoop loop;
    // The foreign parent owns the preview and frees it with itself.
    std::unique_ptr<QWindow> parent(QWindow::fromWinId(WId(ScreenSaverParentWindow)));
    if (!parent)
        return;
    auto* preview = new TScreenSaverPreview(picture, loop);
    preview->setParent(parent.get());
    preview->setGeometry(QRect(QPoint(0, 0), *size));
    preview->show();
    // The Display settings end a preview by destroying its parent window.
    QTimer poll;
    // The timer is destroyed before the parent, so this never runs with a deleted preview.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, preview] {
        const std::optional<QSize> now = XWindowSize(ScreenSaverParentWindow);
        if (!now)
            loop.quit();
        else if (*now != preview->size())
            preview->resize(*now);
    });
    poll.start(ParentPollMs);
    loop.exec();
}

// Must always hold a callable, since calling an empty std::function throws.
std::function<bool()> ScreenSaverPasswordCheck = [] { return true; };

bool VerifyScreenSaverPassword()
{
    return ScreenSaverPasswordCheck();
}

// The last switch that carries a value wins, and a bare one keeps the earlier value: "/kIntro"
// followed by "-K" returns true with "INTRO". Values come back in upper case, so compare them
// without case.
bool FindCommandLineSwitch(const QStringList& Params, QChar Letter, QString& Value)
{
    Value.clear();
    bool found = false;
    for (qsizetype i = 0; i < Params.size() && i < MaxSwitchParams; ++i) {
        const QString& param = Params[i];
        if (param.size() < 2 || (param[0] != u'-' && param[0] != u'/') || param[1].toUpper() != Letter.toUpper())
            continue;
        found = true;
        if (param.size() > 2)
            Value = param.mid(2).toUpper();
    }
    return found;
}

bool IsGenericPlayerName(const QString& ExePath)
{
    const QString name = NativePath::ExtractFileName(ExePath);
    return TextEqualsNoCase(name, QStringLiteral("ZORave")) || TextEqualsNoCase(name, QStringLiteral("ZORave.exe"));
}

// "/R" must be the first parameter, with nothing attached, and the second must name an existing
// file; otherwise the result is empty.
QString GenericPlayerPublication(const QStringList& Params)
{
    if (Params.size() < 2 || !TextEqualsNoCase(Params[0], QStringLiteral("/R")))
        return QString();
    const QFileInfo file(Params[1]);
    return file.isFile() ? file.absoluteFilePath() : QString();
}

int ChooseFirstPage(const QStringList& PageNames, const QStringList& Params, int StartPage)
{
    // Entry 0 is never matched, and an unknown name gives page 1 rather than StartPage. With "A",
    // "Home", "Config" the name "config" gives 2.
    const auto pageNamed = [&PageNames](const QString& Name) {
        for (qsizetype i = 1; i < PageNames.size(); ++i)
            if (TextEqualsNoCaseLocale(PageNames[i], Name))
                return int(i);
        return 1;
    };
    if (ScreenSaverMode == 1 || ScreenSaverMode == 2)
        return pageNamed(QStringLiteral("Config"));
    QString page;
    // A switch without a name falls through to StartPage.
    if (FindCommandLineSwitch(Params, u'K', page) && !page.isEmpty())
        return pageNamed(page);
    return StartPage;
}
