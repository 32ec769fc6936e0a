// Polygon points as the publication text and SetObjectProperty give them: the point list is
// read, the shape built and the object painted on a page of a usual size.

#include "objects/VelPolygon.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QWidget>

KV_FUZZ_TARGET(polygon)
{
    QWidget page;
    page.resize(640, 480);
    TVelloraPolygon poly(&page);
    poly.StrToPoints(QString::fromUtf8(fuzz::Bytes(Data, Size)));
    poly.CreateWindowRgn();
    poly.PtInRgn(QPoint(10, 10));
    // The page is painted, as the player paints it: an object larger than the page is drawn
    // only where the page shows it.
    page.grab();
    poly.move(-100, -100);
    page.grab();
    fuzz::Settle();
}
