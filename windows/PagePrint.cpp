#include "windows/PagePrint.h"

#include "base/Global.h"
#include "objects/ObjectPrint.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "windows/VelPrint.h"
#include "windows/WindowHost.h"

#include <QPainter>
#include <QPrinter>

#include <stdexcept>

namespace {

// Switches the page container to PageNum for the print and back at the end, without
// scripts, effects or history. With LockUpdates window updates stay locked meanwhile, and
// the page's controls (the views of its texts) then paint nothing into a picture of it.
class TPrintPageSwitch {
public:
    TPrintPageSwitch(TVLPageList& Pages, int PageNum, bool LockUpdates) : FPages(Pages), FOld(Pages.PageIndex())
    {
        SetUpdatesEnabled(!LockUpdates);
        if (PageNum == FOld)
            return;
        const TVelloraBackground* shown = FPages.GetPage(FOld)->Surface();
        FPages.SetPageIndex(PageNum);
        // A page never shown yet has not been laid out: it takes the shown page's size.
        TVelloraBackground* target = FPages.GetPage(PageNum)->Surface();
        if (shown && target && target->size() != shown->size()) {
            target->setGeometry(shown->geometry());
            target->SetPageRect(shown->PageRect());
        }
    }
    ~TPrintPageSwitch()
    {
        if (FPages.PageIndex() != FOld)
            FPages.SetPageIndex(FOld);
        SetUpdatesEnabled(true);
    }

private:
    static void SetUpdatesEnabled(bool Enabled)
    {
        if (QWidget* main = ScriptHost().MainWindow())
            main->setUpdatesEnabled(Enabled);
    }

    TVLPageList& FPages;
    int FOld;
};

} // namespace

QImage Page_Render(int PageNum)
{
    TVLPageList* pages = WindowHost().PageList();
    const QRect pageRect = WindowHost().PageRect();
    if (!pages || PageNum < 0 || PageNum >= pages->GetPageCount() || pageRect.isEmpty())
        return QImage();
    QImage bitmap(pageRect.size(), QImage::Format_RGB32);
    if (bitmap.isNull())
        return QImage();
    // The picture of the page holds its texts: the switch is undone before the window gets
    // to repaint, so the screen never shows the rendered page.
    TPrintPageSwitch pageSwitch(*pages, PageNum, false);
    QPainter painter(&bitmap);
    if (TVelloraBackground* surface = pages->GetPage(PageNum)->Surface())
        surface->PaintTo(painter, -pageRect.left(), -pageRect.top());
    return bitmap;
}

void Page_Print(int PageNum)
{
    TVLPageList* pages = WindowHost().PageList();
    if (!pages || PageNum < 0 || PageNum >= pages->GetPageCount())
        return;
    try {
        const QImage bitmap = Page_Render(PageNum);
        if (!bitmap.isNull())
            PrintBitmap(pages->GetPage(PageNum)->Caption(), bitmap, -1, 0, 0);
    } catch (const std::exception& e) {
        ReportException(&e);
    }
}

void Page_PrintHiRez(int PageNum)
{
    TVLPageList* pages = WindowHost().PageList();
    if (!pages || PageNum < 0 || PageNum >= pages->GetPageCount())
        return;
    if (!PrinterAvailable()) {
        const std::runtime_error error(NoPrinterText().toStdString());
        ReportException(&error);
        SetLastErrorVar(NoPrinterText());
        return;
    }
    try {
        QPrinter& printer = Printer();
        printer.setDocName(pages->GetPage(PageNum)->Caption());
        QPainter painter;
        if (!painter.begin(&printer)) {
            SetLastErrorVar(LoadNumberedText(222));
            return;
        }
        const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
        const QRect pageRect = WindowHost().PageRect();
        int w = pageRect.width(), h = pageRect.height();
        FitProportional(page.width(), page.height(), w, h);
        TObjectPrint print(painter, QRect(page.width() / 2 - w / 2, page.height() / 2 - h / 2, w, h));
        print.XRatio = pageRect.width() > 0 ? double(w) / pageRect.width() : 1;
        print.YRatio = pageRect.height() > 0 ? double(h) / pageRect.height() : 1;
        print.DpiX = printer.logicalDpiX();
        print.DpiY = printer.logicalDpiY();
        print.PageRect = pageRect;
        painter.setClipRect(print.DestRect);
        {
            // The texts are printed as text: their pictures must not hold them too.
            TPrintPageSwitch pageSwitch(*pages, PageNum, true);
            print.Surface = pages->GetPage(PageNum)->Surface();
            if (print.Surface) {
                print.Surface->PaintWallpaper(painter, print.DestRect, print.XRatio, print.YRatio, TPaintTarget::Printer);
                TVelloraBackground* master = WindowHost().MasterSurface();
                if (print.Surface->ShowMasterPage() && master)
                    for (TVelloraObj* obj : master->Components())
                        print.PrintObject(*obj, 0, 0);
                for (TVelloraObj* obj : print.Surface->Components())
                    print.PrintObject(*obj, 0, 0);
            }
        }
        painter.end();
    } catch (const std::exception& e) {
        ReportException(&e);
    }
}
