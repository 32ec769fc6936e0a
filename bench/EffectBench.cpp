// Frames per second of every transition effect with its sleeps removed, next to the frames
// per second of a plain full-frame copy of the same size (the memory-bandwidth limit), and
// the ratio of the two. Prints figures only; no time makes it fail.

#include "pictures/ImageEffects.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The real clock without the sleeps, so the classic effects run flat out and the modern ones
// draw as many frames as their length allows.
class TNoSleepClock final : public TEffectClock {
public:
    TNoSleepClock() { FTimer.start(); }
    qint64 TickCount() override { return FTimer.elapsed(); }
    void Sleep(qint32) override {}

private:
    QElapsedTimer FTimer;
};

class TCountingTarget final : public TEffectTarget {
public:
    using TEffectTarget::TEffectTarget;
    void Present(const QRect&) override { ++Frames; }
    qint64 Frames = 0;
};

QImage Picture(int W, int H, int Seed)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < W; ++x)
            line[x] = qRgb((x + Seed) & 255, (y * 3 + Seed) & 255, ((x ^ y) + Seed) & 255);
    }
    return image;
}

double CopyFps(const QImage& Source)
{
    QImage target(Source.size(), Source.format());
    const size_t bytes = size_t(Source.sizeInBytes());
    constexpr int copies = 200;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < copies; ++i) {
        std::memcpy(target.bits(), Source.constBits(), bytes);
        // Keep the copies from being folded into one.
        target.bits()[i % 16] ^= 1;
    }
    return copies / (double(timer.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TNoSleepClock clock;
    SetEffectClock(&clock);
    const QSize sizes[] = { { 1280, 720 }, { 1920, 1080 } };
    std::printf("%-20s %-10s %8s %10s %10s %8s\n", "effect", "size", "frames", "fps", "copy fps", "ratio");
    for (const QSize& size : sizes) {
        const QImage old = Picture(size.width(), size.height(), 0);
        const QImage fresh = Picture(size.width(), size.height(), 97);
        const double copyFps = CopyFps(fresh);
        const QString sizeText = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        for (const char* name : ImageEffectNames) {
            // The best of three runs, so that first-touch costs of fresh memory do not count.
            double fps = 0;
            qint64 frames = 0;
            for (int run = 0; run < 3; ++run) {
                TCountingTarget target(old.copy());
                QElapsedTimer timer;
                timer.start();
                RunTransitionEffect(target, old.rect(), nullptr, &fresh, &old, nullptr, QString::fromLatin1(name),
                    QStringLiteral("5"), 1);
                const double seconds = double(timer.nsecsElapsed()) / 1e9;
                fps = std::max(fps, target.Frames / seconds);
                frames = target.Frames;
            }
            std::printf("%-20s %-10s %8lld %10.1f %10.1f %8.3f\n", name, qPrintable(sizeText),
                static_cast<long long>(frames), fps, copyFps, fps / copyFps);
        }
    }
    SetEffectClock(nullptr);
    return 0;
}
