#pragma once
// Final-quality printing of page objects: where an object lands on the printer's page and the
// helpers every object's PrintFinal draws with (its screen picture stretched, its frame, rich
// text laid out at the printer's resolution). The page printer sets one up per page.

#include <QRect>

class QPainter;
class TSpecialWPRichText;
class TVelloraBackground;
class TVelloraObj;

struct TObjectPrint {
    TObjectPrint(QPainter& ACanvas, const QRect& ADestRect) : Canvas(ACanvas), DestRect(ADestRect) { }
    QPainter& Canvas;
    QRect DestRect;
    double XRatio = 1, YRatio = 1;
    int DpiX = 96, DpiY = 96;
    TVelloraBackground* Surface = nullptr;
    QRect PageRect;

    // Obj's rectangle on the printer's page, its group's offset DX, DY added.
    QRect ObjRect(const TVelloraObj& Obj, int DX, int DY) const;
    // The page up to and including Obj (without its border) at screen resolution, stretched.
    void PrintObjectBitmap(TVelloraObj& Obj, const QRect& R) const;
    // The view's text from its first paragraph, laid out as on the screen and drawn at the
    // printer's resolution into TextRect, Zoom times the printer's natural size.
    void PrintRichText(const TSpecialWPRichText& View, const QRect& TextRect, int Zoom) const;
    // Zoom of the printed text in percent: the page's scale on the printer against the
    // screen's 96 pixels per inch, a little under it so that lines break as on the screen.
    int TextZoom(const TVelloraObj& Obj, const QRect& R) const;
    void PrintFrame(const TVelloraObj& Obj, const QRect& R, int PenW) const;
    // Obj's screen picture into R, unless it is a hollow shape.
    void PrintFill(TVelloraObj& Obj, const QRect& R) const;
    // A visible object with its pen set up, then its own PrintFinal.
    void PrintObject(TVelloraObj& Obj, int DX, int DY) const;
};

// Half to even, as the page's scale is rounded.
int RoundEven(double Value);
