#pragma once
// Shared pieces of the page-object tests: rendering an object into a picture, and a command
// that records which object started the script that ran it.

#include "objects/VelloraObjects.h"
#include "script/ActionManager.h"

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

namespace objtest {

constexpr QRgb PageColour = 0xFF00FF00; // what lies beneath the object

// The object painted through PaintToEx onto a page-coloured picture of its size.
inline QImage Render(TVelloraObj& Obj, QRgb Page = PageColour)
{
    QImage image(Obj.size(), QImage::Format_RGB32);
    image.fill(Page);
    QPainter painter(&image);
    Obj.PaintToEx(painter, 0, 0);
    return image;
}

// Colour values of objects are 0x00BBGGRR.
constexpr TColor Bgr(int R, int G, int B)
{
    return TColor(R | G << 8 | B << 16);
}

// "SoundBuzzer" logs "source object/source/options" of each run while a test holds this.
class ScriptRecorder {
public:
    ScriptRecorder();
    ~ScriptRecorder();
    static QStringList& Runs();

private:
    ActionHandler FSaved;
};

} // namespace objtest
