// The reference of the start-up benchmark: a bare Qt window that says "painted" at its first
// paint and ends.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class TBareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (FPainted)
            return;
        FPainted = true;
        std::puts("painted");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool FPainted = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TBareWindow window;
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
