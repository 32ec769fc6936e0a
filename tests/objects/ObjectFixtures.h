#pragma once
// Shared pieces of the page-object tests: rendering an object into a picture, reading a
// publication text into a main window, and a command that records which object started the
// script that ran it.

#include "objects/VelloraObjects.h"
#include "script/ActionManager.h"
#include "shell/PubReader.h"
#include "shell/RT_Main.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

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

// Reads publication Text into a fresh main window whose 640 x 480 page starts at Origin.
inline std::unique_ptr<TWorkForm> ReadPublication(const QByteArray& Text, QPoint Origin = QPoint(0, 0))
{
    auto form = std::make_unique<TWorkForm>();
    form->PageRect = QRect(Origin, QSize(640, 480));
    QBuffer buffer;
    buffer.setData(Text);
    buffer.open(QIODevice::ReadOnly);
    ReadPublicationText(*form, buffer, Text.size());
    return form;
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
