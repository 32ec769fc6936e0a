#include "windows/PagePrint.h"

#include "shell/RT_Main.h"

#include "base/Global.h"
#include "objects/VelArticles.h"
#include "objects/VelButtons.h"
#include "objects/VelGroups.h"
#include "objects/VelPicture.h"
#include "objects/VelRichText.h"
#include "objects/VelShapes.h"
#include "objects/VelText.h"
#include "script/Vars.h"
#include "windows/VelPrint.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace {

int RoundEven(double Value)
{
    return int(std::nearbyint(Value));
}

// Switches the page container to PageNum for the print and back at the end, without
// scripts, effects or history; window updates stay locked meanwhile.
class TPrintPageSwitch {
public:
    TPrintPageSwitch(TWorkForm& Form, int PageNum) : FForm(Form), FOld(Form.PageList->PageIndex())
    {
        FForm.setUpdatesEnabled(false);
        if (PageNum == FOld)
            return;
        const TVelloraBackground* shown = FForm.PageList->GetPage(FOld)->Surface();
        FForm.PageList->SetPageIndex(PageNum);
        // A page never shown yet has not been laid out: it takes the shown page's size.
        TVelloraBackground* target = FForm.PageList->GetPage(PageNum)->Surface();
        if (shown && target && target->size() != shown->size()) {
            target->setGeometry(shown->geometry());
            target->SetPageRect(shown->PageRect());
        }
    }
    ~TPrintPageSwitch()
    {
        if (FForm.PageList->PageIndex() != FOld)
            FForm.PageList->SetPageIndex(FOld);
        FForm.setUpdatesEnabled(true);
    }

private:
    TWorkForm& FForm;
    int FOld;
};

struct THiRezPrint {
    THiRezPrint(QPainter& ACanvas, const QRect& ADestRect) : Canvas(ACanvas), DestRect(ADestRect) { }
    QPainter& Canvas;
    QRect DestRect;
    double XRatio = 1, YRatio = 1;
    int DpiX = 96, DpiY = 96;
    TVelloraBackground* Surface = nullptr;
    QRect PageRect;

    QRect ObjRect(const TVelloraObj& Obj, int DX, int DY) const
    {
        return QRect(RoundEven((DX + Obj.x() - PageRect.left()) * XRatio) + DestRect.left(),
            RoundEven((DY + Obj.y() - PageRect.top()) * YRatio) + DestRect.top(), RoundEven(Obj.width() * XRatio),
            RoundEven(Obj.height() * YRatio));
    }

    // The page up to and including Obj (without its border) at screen resolution, stretched.
    void PrintObjectBitmap(TVelloraObj& Obj, const QRect& R) const
    {
        if (Obj.width() <= 0 || Obj.height() <= 0)
            return;
        QImage bitmap(Obj.size(), QImage::Format_RGB888);
        bitmap.fill(Qt::white);
        int dx = 0, dy = 0;
        GetGroupOffset(&Obj, dx, dy);
        {
            QPainter p(&bitmap);
            Surface->PaintToEx(p, -(Obj.x() + dx), -(Obj.y() + dy), &Obj);
        }
        Canvas.drawImage(R, bitmap);
    }

    // The view's text from its first paragraph, laid out as on the screen and drawn at the
    // printer's resolution into TextRect, Zoom times the printer's natural size.
    void PrintRichText(const TSpecialWPRichText& View, const QRect& TextRect, int Zoom) const
    {
        if (TextRect.width() <= 0 || TextRect.height() <= 0 || Zoom <= 0)
            return;
        const double scale = Zoom / 100.0 * DpiY / 96.0;
        Canvas.save();
        Canvas.setClipRect(TextRect, Qt::IntersectClip);
        Canvas.translate(TextRect.topLeft());
        Canvas.scale(scale, scale);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = View.palette();
        context.clip = QRectF(0, 0, TextRect.width() / scale, TextRect.height() / scale);
        View.document()->documentLayout()->draw(&Canvas, context);
        Canvas.restore();
    }

    // Zoom of the printed text in percent: the page's scale on the printer against the
    // screen's 96 pixels per inch, a little under it so that lines break as on the screen.
    int TextZoom(const TVelloraObj& Obj, const QRect& R) const
    {
        const int size = Obj.width() + Obj.height();
        if (size <= 0 || DpiY <= 0)
            return 0;
        return int(std::trunc(double(R.width() + R.height()) / DpiY / (size / 96.0) * 98));
    }

    void PrintFrame(const TVelloraObj& Obj, const QRect& R, int PenW) const
    {
        if (Obj.LineWidth() <= 0)
            return;
        Canvas.save();
        Canvas.setBrush(Qt::NoBrush);
        if (Obj.LineStyle() == vlpsRaised || Obj.LineStyle() == vlpsSunken) {
            const QColor line = ObjColor(Obj.LineColor());
            const QColor topLeft = Obj.LineStyle() == vlpsRaised ? QColor(Qt::white) : line;
            const QColor bottomRight = Obj.LineStyle() == vlpsRaised ? line : QColor(Qt::white);
            Canvas.fillRect(QRect(R.left(), R.top(), R.width(), PenW), topLeft);
            Canvas.fillRect(QRect(R.left(), R.top(), PenW, R.height()), topLeft);
            Canvas.fillRect(QRect(R.left(), R.bottom() - PenW + 1, R.width(), PenW), bottomRight);
            Canvas.fillRect(QRect(R.right() - PenW + 1, R.top(), PenW, R.height()), bottomRight);
        } else {
            // Inside the frame, as the printer's pen draws it.
            Canvas.drawRect(QRectF(R).adjusted(PenW / 2.0, PenW / 2.0, -PenW / 2.0, -PenW / 2.0));
        }
        Canvas.restore();
    }

    void PrintObject(TVelloraObj& Obj, int DX, int DY) const
    {
        if (!Obj.VisibleState() || Obj.isHidden())
            return;
        const QRect r = ObjRect(Obj, DX, DY);
        const int penW = qMax(1, RoundEven(Obj.LineWidth() * XRatio));
        Canvas.save();
        if (Obj.LineWidth() > 0 || qobject_cast<TVelloraLine*>(&Obj))
            Canvas.setPen(QPen(ObjColor(Obj.LineColor()), penW, QtPenStyle(Obj.LineStyle())));
        else
            Canvas.setPen(Qt::NoPen);
        Canvas.setBrush(Qt::NoBrush);
        const quint8 type = Obj.ObjType();
        if (auto* line = qobject_cast<TVelloraLine*>(&Obj)) {
            line->PaintHiRez(Canvas, r, XRatio, DpiX, dtPrinter);
        } else if (qobject_cast<TVelloraCheckBox*>(&Obj) || qobject_cast<TVelloraRadioBtn*>(&Obj)) {
            static_cast<TVelloraButton&>(Obj).PaintHiRez(Canvas, r, XRatio, DpiX, dtPrinter);
        } else if (auto* button = qobject_cast<TVelloraPushBtn*>(&Obj)) {
            if (button->FillPattern() != 1 || button->UseTheme()) {
                ObjPaintFlags |= OPF_NoCaption;
                PrintObjectBitmap(Obj, r);
                ObjPaintFlags &= ~OPF_NoCaption;
            }
            if (!button->UseTheme())
                PrintFrame(Obj, r, penW);
            button->PaintHiRez(Canvas, r, XRatio, DpiX, dtPrinter);
        } else {
            static constexpr quint8 hollowKinds[] = { 2, 5, 6, 8, 17, 20, 21, 24 };
            const bool hollow = Obj.FillPattern() == 1 && std::find(std::begin(hollowKinds), std::end(hollowKinds), type) != std::end(hollowKinds);
            if (!hollow)
                PrintObjectBitmap(Obj, r);
            if (qobject_cast<TVelloraCircle*>(&Obj)) {
                if (Obj.LineWidth() >= 1)
                    Canvas.drawEllipse(QRectF(r).adjusted(penW / 2.0, penW / 2.0, -penW / 2.0, -penW / 2.0));
            } else if (qobject_cast<TVelloraRoundRect*>(&Obj)) {
                const int corner = qMin(RoundEven(15 * XRatio), qMin(r.width() / 4, r.height() / 4));
                if (Obj.LineWidth() >= 1)
                    Canvas.drawRoundedRect(QRect(r.left(), r.top(), r.width() - RoundEven(XRatio), r.height() - RoundEven(YRatio)),
                        corner / 2.0, corner / 2.0);
            } else if (type != 15 && type != 16) {
                if (type != 20)
                    PrintFrame(Obj, r, penW);
                if (auto* article = qobject_cast<TBaseArticle*>(&Obj); article && article->Article()) {
                    const TSpecialWPRichText& view = *article->Article();
                    PrintRichText(view,
                        QRect(r.left() + RoundEven(3 * XRatio) + penW, r.top() + RoundEven(YRatio) + penW,
                            RoundEven(view.width() * XRatio) - 2 * penW - RoundEven(6 * XRatio),
                            r.height() - 2 * penW - 2 * RoundEven(YRatio)),
                        TextZoom(Obj, r));
                } else if (auto* text = qobject_cast<TVelloraText*>(&Obj); text && text->WPLabel()) {
                    const int mx = RoundEven((text->HorzMargin() + 1) * XRatio);
                    const int my = RoundEven((text->VertMargin() + 1) * YRatio);
                    PrintRichText(*text->WPLabel(),
                        QRect(r.left() + mx + penW, r.top() + my + penW, r.width() - 2 * penW - 2 * mx,
                            r.height() - 2 * penW - 2 * my),
                        TextZoom(Obj, r));
                } else if (auto* picture = qobject_cast<TVelloraPicture*>(&Obj)) {
                    picture->PaintImage(Canvas, r.adjusted(penW, penW, -penW, -penW), XRatio, YRatio, picture, dtPrinter);
                } else if (qobject_cast<TVelloraRepositor*>(&Obj)) {
                    Canvas.save();
                    Canvas.setClipRect(r.intersected(DestRect));
                    for (TVelloraObj* child : Obj.Components())
                        PrintObject(*child, DX + Obj.x(), DY + Obj.y());
                    Canvas.restore();
                }
            }
        }
        Canvas.restore();
    }
};

} // namespace

void Page_Print(TWorkForm& Form, int PageNum, bool RenderOnly)
{
    if (PageNum < 0 || PageNum >= Form.PageList->GetPageCount())
        return;
    try {
        const QString title = Form.PageList->GetPage(PageNum)->Caption();
        if (!Form.CreateCompatibleBitmap(Form.EffectBitmap, Form.PageRect.width(), Form.PageRect.height()))
            return;
        {
            TPrintPageSwitch pageSwitch(Form, PageNum);
            QPainter painter(&Form.EffectBitmap);
            if (TVelloraBackground* surface = Form.PageList->GetPage(PageNum)->Surface())
                surface->PaintTo(painter, -Form.PageRect.left(), -Form.PageRect.top());
        }
        if (RenderOnly)
            return;
        PrintBitmap(title, Form.EffectBitmap, -1, 0, 0);
        Form.EffectBitmap = QImage();
    } catch (const std::exception& e) {
        Form.EffectBitmap = QImage();
        ReportException(&e);
    }
}

void Page_PrintHiRez(TWorkForm& Form, int PageNum)
{
    if (PageNum < 0 || PageNum >= Form.PageList->GetPageCount())
        return;
    if (!PrinterAvailable()) {
        const std::runtime_error error(NoPrinterText().toStdString());
        ReportException(&error);
        SetLastErrorVar(NoPrinterText());
        return;
    }
    try {
        QPrinter& printer = Printer();
        printer.setDocName(Form.PageList->GetPage(PageNum)->Caption());
        QPainter painter;
        if (!painter.begin(&printer)) {
            SetLastErrorVar(LoadNumberedText(222));
            return;
        }
        const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
        int w = Form.PageRect.width(), h = Form.PageRect.height();
        FitProportional(page.width(), page.height(), w, h);
        THiRezPrint print(painter, QRect(page.width() / 2 - w / 2, page.height() / 2 - h / 2, w, h));
        print.XRatio = Form.PageRect.width() > 0 ? double(w) / Form.PageRect.width() : 1;
        print.YRatio = Form.PageRect.height() > 0 ? double(h) / Form.PageRect.height() : 1;
        print.DpiX = printer.logicalDpiX();
        print.DpiY = printer.logicalDpiY();
        print.PageRect = Form.PageRect;
        painter.setClipRect(print.DestRect);
        {
            TPrintPageSwitch pageSwitch(Form, PageNum);
            print.Surface = Form.PageList->GetPage(PageNum)->Surface();
            if (print.Surface) {
                print.Surface->PaintWallpaper(painter, print.DestRect, print.XRatio, print.YRatio, TPaintTarget::Printer);
                if (print.Surface->ShowMasterPage() && Form.MasterParent)
                    for (TVelloraObj* obj : Form.MasterParent->Components())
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
