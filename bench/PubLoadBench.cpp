// Load time of a generated publication: 1,000 pages of 20 objects each against 2,000 pages of
// 20 objects each, read in process into a main window. Prints the times, objects per second
// and the ratio of the two times (2.0 when loading scales linearly).

#include "objects/VelloraObjects.h"
#include "shell/PubReader.h"
#include "shell/RT_Main.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr int ObjectsPerPage = 20;

QByteArray GeneratePublication(int Pages)
{
    QByteArray text = "TITLE=Benchmark\r\nSCREENWIDTH=800\r\nSCREENHEIGHT=600\r\nMASTERPAGE\r\nPAGECOLOR=16777215\r\n";
    for (int p = 1; p <= Pages; ++p) {
        text += "NEWPAGE=Page" + QByteArray::number(p) + "\r\nPAGECOLOR=12632256\r\nPGENTERACTION=SetVar \"[Visited]\" \"1\"\xB6\r\n";
        for (int o = 0; o < ObjectsPerPage; ++o) {
            const QByteArray n = QByteArray::number(o);
            text += "OBJECTTYPE=" + QByteArray::number(3 + o % 6) + "\r\nNAME=Obj" + n + "\r\nX=" + n + "0\r\nY="
                + n + "5\r\nW=120\r\nH=24\r\nVISIBLE=Yes\r\nENABLED=Yes\r\nLINECOLOR=0\r\nFILLCOLOR=16777215\r\nTEXT=Caption "
                + n + "\xB6second line\r\nOBJACTION=PageGoto \"Page1\"\r\n";
        }
    }
    return text;
}

struct Times {
    double Load = 0;
    double Unload = 0;
};

// Seconds to read the text into a fresh main window, and to close that window again.
Times LoadSeconds(const QByteArray& Text)
{
    Times times;
    auto form = std::make_unique<TWorkForm>();
    QBuffer buffer;
    buffer.setData(Text);
    buffer.open(QIODevice::ReadOnly);
    QElapsedTimer timer;
    timer.start();
    ReadPublicationText(*form, buffer, Text.size());
    times.Load = double(timer.nsecsElapsed()) / 1e9;
    // A running player delivers the events Qt posts to new widgets before anyone closes it.
    QCoreApplication::sendPostedEvents();
    timer.restart();
    form.reset();
    times.Unload = double(timer.nsecsElapsed()) / 1e9;
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Plain base objects wherever the factory has no class yet, so that objects are really made.
    PubObjectFactory = [](quint8 Type, QWidget* Parent) -> TVelloraObj* {
        TVelloraObj* obj = WorkForm ? WorkForm->Obj_Add(Type, Parent) : nullptr;
        return obj ? obj : new TVelloraObj(Parent);
    };
    Times seconds[2];
    const int pages[2] = { 1000, 2000 };
    for (int i = 0; i < 2; ++i) {
        const QByteArray text = GeneratePublication(pages[i]);
        seconds[i] = LoadSeconds(text);
        const double objects = double(pages[i]) * ObjectsPerPage;
        std::printf("%d pages, %.0f objects, %.1f MB: load %.3f s, %.0f objects/s; unload %.3f s\n", pages[i],
            objects, double(text.size()) / 1e6, seconds[i].Load, objects / seconds[i].Load, seconds[i].Unload);
    }
    std::printf("ratio 2000/1000 pages: load %.2f, unload %.2f\n", seconds[1].Load / seconds[0].Load,
        seconds[1].Unload / seconds[0].Unload);
    return 0;
}
