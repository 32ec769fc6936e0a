// How the publication's main window looks and stands: its style and frame, its place in the
// z-order, where it is placed and the position remembered in the registry store, the page
// inside it, the custom shape, the palette, page-sized pictures and the Print Screen lock.

#include "shell/RT_Main.h"

#include "base/VelWin.h"
#include "base/VelloraPalette.h"
#include "library/RT_Lib.h"
#include "pictures/Cache.h"
#include "platform/XDesktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

namespace {

bool IsFullScreenStyle(TVelloraWindowStyles Style)
{
    return Style == W_FullScreen || Style == W_FullScreenShowTaskBar;
}

QColor ColorOf(qint32 Color)
{
    const int rgb = ColorToRGB(Color);
    return QColor(rgb & 0xFF, rgb >> 8 & 0xFF, rgb >> 16 & 0xFF);
}

} // namespace

void TWorkForm::SetScreenSize(int W, int H)
{
    PageRect = QRect(0, 0, W, H);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, W, H);
    const QRect fullArea = screen ? screen->geometry() : workArea;

    if (IsFullScreenStyle(PubWindowStyle)) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, ColorOf(FullScreenBkndColor));
        setPalette(colours);
        setAutoFillBackground(true);
        SetWinStyle({});
        // Panels of the desktop keep their place in the work area; a task bar that hides
        // itself keeps two pixels on its edge, so that it can still be reached.
        QRect area = fullArea;
        if (PubWindowStyle == W_FullScreenShowTaskBar) {
            area = workArea;
            if (int edge = -1; IsTaskbarAutoHide(edge))
                area.adjust(edge == 0 ? 2 : 0, edge == 1 ? 2 : 0, edge == 2 ? -2 : 0, edge == 3 ? -2 : 0);
        }
        move(area.topLeft());
        ResizeClient(area.size());
        if (ScreenAutoSize)
            PageRect = QRect(0, 0, width(), height());
        // A page larger than the screen is reached by scrolling.
        FScrollBarsOn = !ScreenAutoSize && (W > width() || H > height());
        PlacePageContainer();
    } else {
        setPalette(QPalette());
        setAutoFillBackground(false);
        FScrollBarsOn = PubWindowStyle == W_Standard && !ScreenAutoSize;
        PlacePageContainer();
        const bool shapeChange =
            FReloading && (PubWindowStyle == W_CustomShape || OldPubWindowStyle == W_CustomShape) && isVisible();
        if (shapeChange)
            hide();
        SetWinStyle(PubWindowStyle == W_CustomShape ? TVelloraWindowProperties() : PubWindowProperties);
        // The window, its frame included, fits the work area.
        const QMargins frame = ExpectedFrame();
        ResizeClient(QSize(std::min(W, workArea.width() - frame.left() - frame.right()),
            std::min(H, workArea.height() - frame.top() - frame.bottom())));
        if (shapeChange)
            show();
        if (!FReloading || (FReloadOptions & 1)) {
            PlaceWindow(workArea);
            GetSetWindowPos(true);
        }
    }
    for (int i = 0; i < PageList->GetPageCount(); ++i)
        if (TVelloraBackground* surface = PageList->GetPage(i)->Surface())
            surface->SetPageRect(PageRect);
}

void TWorkForm::PlacePageContainer()
{
    const bool fullScreen = IsFullScreenStyle(PubWindowStyle);
    if (ScreenAutoSize && (fullScreen || PubWindowStyle == W_Standard)) {
        FPageContainerOrigin = QPoint(0, 0);
        PageList->resize(size());
    } else if (!fullScreen) {
        FPageContainerOrigin = QPoint(0, 0);
        PageList->resize(PageRect.size());
    } else {
        // Centred; a page larger than the window starts at its edge.
        const QSize page = PageRect.size();
        FPageContainerOrigin = QPoint(page.width() < width() ? width() / 2 - page.width() / 2 : 0,
            page.height() < height() ? height() / 2 - page.height() / 2 : 0);
        PageList->resize(page);
    }
    UpdateScrollBars();
}

void TWorkForm::UpdateScrollBars()
{
    const QSize content(FPageContainerOrigin.x() + PageList->width(), FPageContainerOrigin.y() + PageList->height());
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A bar takes room from the other direction, which may then need its bar too.
    bool horz = false;
    bool vert = false;
    for (int pass = 0; FScrollBarsOn && pass < 2; ++pass) {
        horz = content.width() > width() - (vert ? extent : 0);
        vert = content.height() > height() - (horz ? extent : 0);
    }
    const QSize view(width() - (vert ? extent : 0), height() - (horz ? extent : 0));
    const auto setBar = [](QScrollBar* Bar, bool Shown, int Content, int View, const QRect& Place) {
        const QSignalBlocker quiet(Bar);
        Bar->setRange(0, Shown ? std::max(0, Content - View) : 0);
        Bar->setPageStep(std::max(1, View));
        Bar->setSingleStep(std::max(1, View / 20));
        Bar->setGeometry(Place);
        Bar->setVisible(Shown);
        if (Shown)
            Bar->raise();
    };
    setBar(FHorzScrollBar, horz, content.width(), view.width(), QRect(0, view.height(), view.width(), extent));
    setBar(FVertScrollBar, vert, content.height(), view.height(), QRect(view.width(), 0, extent, view.height()));
    PageList->move(FPageContainerOrigin - QPoint(FHorzScrollBar->value(), FVertScrollBar->value()));
}

void TWorkForm::AutoScrollInView(QWidget* Control)
{
    if (!Control || !PageList->isAncestorOf(Control) || (FHorzScrollBar->isHidden() && FVertScrollBar->isHidden()))
        return;
    const QPoint cursor = QCursor::pos();
    const QPoint before = Control->mapToGlobal(QPoint(0, 0));
    const QRect area(QPoint(0, 0), QSize(FVertScrollBar->isVisible() ? FVertScrollBar->x() : width(),
                                         FHorzScrollBar->isVisible() ? FHorzScrollBar->y() : height()));
    const QRect control(Control->mapTo(this, QPoint(0, 0)), Control->size());
    // As far as needed and no further: the near edge first when the control is larger.
    const auto scrollBy = [](int Start, int Length, int View) {
        if (Start < 0)
            return Start;
        if (Start + Length > View)
            return std::min(Start, Start + Length - View);
        return 0;
    };
    FHorzScrollBar->setValue(FHorzScrollBar->value() + scrollBy(control.x(), control.width(), area.width()));
    FVertScrollBar->setValue(FVertScrollBar->value() + scrollBy(control.y(), control.height(), area.height()));
    const QPoint moved = Control->mapToGlobal(QPoint(0, 0)) - before;
    if (!moved.isNull())
        QCursor::setPos(cursor + moved);
}

void TWorkForm::PlaceWindow(const QRect& WorkArea)
{
    // Measured from the work area's origin; the centring uses the area's size only. The
    // window's outer size counts, its frame included.
    const QMargins margins = ExpectedFrame();
    const QSize frame = size().grownBy(margins);
    const int areaRight = WorkArea.x() + WorkArea.width();
    const int areaBottom = WorkArea.y() + WorkArea.height();
    int left = 0;
    int top = 0;
    switch (PubWindowStartPos) {
    case WP_Centered:
    case WP_Top:
    case WP_Bottom: left = WorkArea.width() / 2 - frame.width() / 2; break;
    case WP_UpperRight:
    case WP_MiddleRight:
    case WP_LowerRight: left = areaRight - frame.width(); break;
    case WP_OutLeft:
    case WP_OutLeftHidden: left = 1 - frame.width(); break;
    default: break;
    }
    switch (PubWindowStartPos) {
    case WP_Centered:
    case WP_MiddleLeft:
    case WP_MiddleRight: top = WorkArea.height() / 2 - frame.height() / 2; break;
    case WP_Bottom:
    case WP_LowerLeft:
    case WP_LowerRight: top = areaBottom - frame.height(); break;
    case WP_OutLeft:
    case WP_OutLeftHidden: top = 1 - frame.height(); break;
    default: break;
    }
    // A move places the client area by the frame the toolkit knows of, none before the
    // window manager has framed the window.
    const QPoint knownOffset = geometry().topLeft() - frameGeometry().topLeft();
    move(QPoint(left + margins.left(), top + margins.top()) - knownOffset);
}

void TWorkForm::SetWinStyle(TVelloraWindowProperties NewStyle)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (NewStyle.Contains(WP_Title))
        flags |= Qt::WindowTitleHint;
    if (NewStyle.Contains(WP_SysMenu)) {
        flags |= Qt::WindowSystemMenuHint;
        if (NewStyle.Contains(WP_Minimize))
            flags |= Qt::WindowMinimizeButtonHint;
        if (NewStyle.Contains(WP_Maximize))
            flags |= Qt::WindowMaximizeButtonHint;
        if (!NewStyle.Contains(WP_NoClose))
            flags |= Qt::WindowCloseButtonHint;
    }
    if (!NewStyle.Contains(WP_Title) && !NewStyle.Contains(WP_Sizeable))
        flags |= Qt::FramelessWindowHint;
    if (PubWindowOrder == WO_OnTop)
        flags |= Qt::WindowStaysOnTopHint;
    else if (PubWindowOrder == WO_OnBottom)
        flags |= Qt::WindowStaysOnBottomHint;
    FFrameProperties = NewStyle;
    if (flags != windowFlags()) {
        // New flags take effect by showing the window again.
        const bool visible = isVisible();
        setWindowFlags(flags);
        if (visible)
            show();
    }
    ApplySizeLimits();
    ApplyFrameHints();
}

void TWorkForm::ResizeClient(QSize Size)
{
    // The limits hold against the user, not against the player's own changes.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(Size);
    ApplySizeLimits();
}

void TWorkForm::ApplySizeLimits()
{
    const bool sizeable = FFrameProperties.Contains(WP_Sizeable);
    FFixedClientSize = sizeable ? QSize() : size();
    // A maximise box keeps the window maximisable, which a window manager refuses to a window
    // of one size; the size then holds in the normal state against the window system (WMSize)
    // and through the window manager's hints.
    if (sizeable || FFrameProperties.Contains(WP_Maximize) || isMaximized()) {
        setMinimumSize(FMinClientSize);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setMinimumSize(size());
        setMaximumSize(size());
    }
}

void TWorkForm::ApplyFrameHints()
{
    // The toolkit always offers a framed window's resizing to the window manager.
    if (FFrameProperties.Contains(WP_Sizeable) || windowFlags().testFlag(Qt::FramelessWindowHint)
        || !testAttribute(Qt::WA_WState_Created) || QGuiApplication::platformName() != u"xcb")
        return;
    // Motif's function bits: 4 move, 8 minimise, 16 maximise, 32 close; its decoration bits:
    // 2 border, 8 title, 16 window menu, 32 minimise, 64 maximise (no resize handles).
    const TVelloraWindowProperties p = FFrameProperties;
    unsigned long functions = 4;
    unsigned long decorations = 2;
    if (p.Contains(WP_Title))
        decorations |= 8;
    if (p.Contains(WP_SysMenu)) {
        decorations |= 16;
        if (!p.Contains(WP_NoClose))
            functions |= 32;
        if (p.Contains(WP_Minimize)) {
            functions |= 8;
            decorations |= 32;
        }
        if (p.Contains(WP_Maximize)) {
            functions |= 16;
            decorations |= 64;
        }
    }
    XDesktop::SetMotifHints(TXWindow(winId()), functions, decorations);
}

QMargins TWorkForm::ExpectedFrame()
{
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins known(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
        frame.bottom() - client.bottom());
    if (!known.isNull() || windowFlags().testFlag(Qt::FramelessWindowHint)
        || QGuiApplication::platformName() != u"xcb")
        return known;
    // Not shown yet: the window manager tells what frame it will give the window.
    const TXWindow window = TXWindow(winId());
    ApplyFrameHints();
    int left = 0, top = 0, right = 0, bottom = 0;
    if (XDesktop::FrameExtents(window, left, top, right, bottom))
        return QMargins(left, top, right, bottom);
    return known;
}

QRect TWorkForm::NormalFrameRect() const
{
    const QRect client = windowState() != Qt::WindowNoState && normalGeometry().isValid() ? normalGeometry() : geometry();
    const QRect frame = frameGeometry();
    const QRect current = geometry();
    return client.adjusted(frame.left() - current.left(), frame.top() - current.top(), frame.right() - current.right(),
        frame.bottom() - current.bottom());
}

void TWorkForm::GetSetWindowPos(bool GetFlag)
{
    if (PubWindowPosRegKey.isEmpty())
        return;
    const qsizetype slash = PubWindowPosRegKey.indexOf(u'\\');
    const QString root = slash < 0 ? PubWindowPosRegKey : PubWindowPosRegKey.left(slash);
    const QString keyPath = slash < 0 ? QString() : PubWindowPosRegKey.mid(slash + 1);
    QString value;
    QString error;
    const QRect normal = NormalFrameRect();
    if (!GetFlag) {
        value = QStringLiteral("%1,%2,%3,%4,%5")
                    .arg(normal.left())
                    .arg(normal.top())
                    .arg(normal.width())
                    .arg(normal.height())
                    .arg(isMaximized() ? 1 : 0);
        // A position that cannot be stored leaves the store as it was.
        RegistryAccess(root, keyPath, value, false, error);
        return;
    }
    RegistryAccess(root, keyPath, value, true, error);
    if (!error.isEmpty() || value.isEmpty())
        return;
    int left = normal.left();
    int top = normal.top();
    int width = normal.width();
    int height = normal.height();
    // A missing or non-numeric field keeps what the window has.
    const auto field = [&value](int N, int& Target) {
        bool ok = false;
        const int number = GetNthToken(value, N, QString()).toInt(&ok);
        if (ok)
            Target = number;
    };
    field(1, left);
    field(2, top);
    const bool sizeable = PubWindowProperties.Contains(WP_Sizeable);
    if (sizeable) {
        field(3, width);
        field(4, height);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize desktop = screen ? screen->virtualSize() : QSize(left + width, top + height);
    if (left >= desktop.width())
        left = std::max(0, desktop.width() - width);
    if (top >= desktop.height())
        top = std::max(0, desktop.height() - height);
    const QSize frameExtra = frameGeometry().size() - size();
    move(left, top);
    ResizeClient(QSize(width - frameExtra.width(), height - frameExtra.height()));
    if (GetNthToken(value, 5, QStringLiteral("0")) == u"1")
        setWindowState(windowState() | Qt::WindowMaximized);
    if (PubWindowStyle == W_Standard && sizeable) {
        PageRect = QRect(0, 0, this->width(), this->height());
        PlacePageContainer();
    }
}

bool TWorkForm::CreateCustomShapeRgn()
{
    if (CustomShapeFileName.isEmpty())
        return false;
    TVLImageView* image = nullptr;
    QRegion mask;
    if (!GetCachedImage(CustomShapeFileName, image, TColor(CustomShapeTransColor), -1, -1, mask) || !image)
        return false;
    const bool loaded = !image->BadImage();
    if (loaded) {
        CustomShapeRgn = image->HasAlphaChannel() ? BitmapToRegion(image->AlphaChannel()->Image(), 0) : mask;
        ResizeClient(QSize(image->ImageWidth(), image->ImageHeight()));
    }
    ReleaseCachedImage(image);
    return loaded;
}

void TWorkForm::DeleteCustomShapeRgn()
{
    CustomShapeRgn = QRegion();
}

void TWorkForm::SetPalette()
{
    const bool defaultPalette = (AutoPalette && ColorCount == 256) || !ActiveParent;
    if (defaultPalette)
        SetAppPaletteEntries(DefaultPaletteEntries, 256);
    else
        SetAppPaletteEntries(ActiveParent->Palette, ColorCount);
}

bool TWorkForm::CreateCompatibleBitmap(QImage& Bmp, int W, int H)
{
    const QSize size(W > 0 ? W : PageWidth(), H > 0 ? H : PageHeight());
    if (size.isEmpty())
        return false;
    if (Bmp.size() != size)
        Bmp = QImage(size, QImage::Format_RGB32);
    return !Bmp.isNull();
}

QPoint TWorkForm::PageOrigin() const
{
    const QWidget* surface = ActiveParent ? static_cast<const QWidget*>(ActiveParent.data()) : this;
    return surface->mapToGlobal(PageRect.topLeft());
}

int TWorkForm::PageWidth() const
{
    return PageRect.width();
}

int TWorkForm::PageHeight() const
{
    return PageRect.height();
}

void TWorkForm::DisablePrintScreenKey()
{
    FPrintScreenLocked = true;
}

void TWorkForm::EnablePrintScreenKey()
{
    FPrintScreenLocked = false;
}
