#include "base/VelloraPalette.h"
#include "objects/VelPicture.h"
#include "pictures/Cache.h"
#include "script/Vars.h"
#include "library/PubRecords.h"
#include "shell/RT_Main.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"
#include "tests/objects/ObjectFixtures.h"
#include "tests/pictures/PictureFixtures.h"
#include "tests/support/TestSupport.h"
#include "pictures/VelDrawHelpers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace objtest;
using testsupport::TempDir;

namespace {

constexpr QRgb Red = 0xFFFF0000, Blue = 0xFF0000FF, White = 0xFFFFFFFF;

int ScreenDepth = 24;
int FakeDepth()
{
    return ScreenDepth;
}

// Pictures left half red, right half blue, written once per test into a temporary folder.
class PictureObject : public ::testing::Test {
protected:
    PictureObject()
    {
        savedDepth = SetScreenDepthReader(FakeDepth);
        SetDepth(24);
        pic.resize(60, 40);
        pic.SetLineWidth(0);
        pic.SetFillColor(clWhite);
    }
    ~PictureObject() override
    {
        ClearImageCache();
        SetScreenDepthReader(savedDepth);
        ReadScreenColorDepth();
    }

    static void SetDepth(int Bits)
    {
        ScreenDepth = Bits;
        ReadScreenColorDepth();
    }

    QString Halves(const QString& Name, int W, int H)
    {
        QImage image(W, H, QImage::Format_RGB32);
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y)
                image.setPixel(x, y, x < W / 2 ? Red : Blue);
        return dir.write(Name, picturetest::Encode(image, "png"));
    }

    TScreenDepthReader savedDepth = nullptr;
    TempDir dir;
    QWidget host;
    TVelloraPicture pic { &host };
};

void SendMouse(QWidget& W, QEvent::Type Type, QPoint P)
{
    QMouseEvent event(Type, QPointF(P), W.mapToGlobal(QPointF(P)), Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
        Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&W, &event);
}

} // namespace

TEST_F(PictureObject, SettersKeepTheirRanges)
{
    for (const auto& [given, kept] : std::initializer_list<std::pair<int, int>> { { 0, 1 }, { 300, 255 }, { 128, 128 }, { -5, 1 } }) {
        pic.SetOpacity(given);
        EXPECT_EQ(pic.Opacity(), kept) << given;
    }
    for (const auto& [given, kept] : std::initializer_list<std::pair<int, int>> { { -50, 50 }, { 5, 10 }, { 250, 250 } }) {
        pic.SetZoomFactor(given);
        EXPECT_EQ(pic.ZoomFactor(), kept) << given;
    }
}

TEST_F(PictureObject, PaintModesPlaceThePicture)
{
    pic.SetImageFile(Halves(QStringLiteral("halves.png"), 20, 10));
    struct Probe {
        QPoint At;
        QRgb Colour;
    };
    struct Case {
        TPicturePaintModes Mode;
        bool Centered;
        std::vector<Probe> Probes;
    };
    for (const Case& c : std::vector<Case> {
             { pNormal, false, { { { 5, 5 }, Red }, { { 15, 5 }, Blue }, { { 25, 5 }, White }, { { 5, 15 }, White } } },
             { pNormal, true, { { { 25, 20 }, Red }, { { 35, 20 }, Blue }, { { 5, 5 }, White } } },
             { pStretch, false, { { { 10, 35 }, Red }, { { 50, 35 }, Blue } } },
             { pStretchAspect, false, { { { 20, 10 }, Red }, { { 40, 25 }, Blue }, { { 30, 35 }, White } } },
             { pTile, false, { { { 25, 5 }, Red }, { { 35, 5 }, Blue }, { { 5, 15 }, Red }, { { 55, 35 }, Blue } } },
             { pTileHorz, false, { { { 5, 35 }, Red }, { { 25, 35 }, Red }, { { 35, 35 }, Blue } } },
             { pTileVert, false, { { { 25, 5 }, Red }, { { 35, 15 }, Blue }, { { 55, 5 }, Blue } } },
             { pAuto, false, { { { 5, 5 }, Red }, { { 25, 5 }, White } } },
         }) {
        pic.SetPaintMode(c.Mode);
        pic.SetCentered(c.Centered);
        const QImage image = Render(pic);
        for (const Probe& p : c.Probes)
            EXPECT_EQ(image.pixel(p.At), p.Colour) << "mode " << int(c.Mode) << " at " << p.At.x() << "," << p.At.y();
    }
}

TEST_F(PictureObject, AutoModeShrinksALargePictureKeepingItsAspect)
{
    pic.resize(400, 400);
    pic.SetImageFile(Halves(QStringLiteral("large.png"), 2000, 1000));
    pic.SetPaintMode(pAuto);
    QImage image = Render(pic);
    EXPECT_EQ(image.pixel(100, 100), Red);
    EXPECT_EQ(image.pixel(300, 100), Blue);
    EXPECT_EQ(image.pixel(300, 198), Blue);
    EXPECT_EQ(image.pixel(300, 201), White);
    pic.SetCentered(true);
    image = Render(pic);
    EXPECT_EQ(image.pixel(300, 99), White);
    EXPECT_EQ(image.pixel(300, 101), Blue);
    EXPECT_EQ(image.pixel(300, 299), Blue);
}

TEST_F(PictureObject, TransparentColourLetsThePageThrough)
{
    pic.SetImageFile(Halves(QStringLiteral("halves.png"), 20, 10));
    pic.SetFillPattern(1);
    pic.SetTransColor(Bgr(255, 0, 0));
    EXPECT_TRUE(pic.GetIsTransparent());
    const QImage image = Render(pic);
    EXPECT_EQ(image.pixel(5, 5), PageColour);
    EXPECT_EQ(image.pixel(15, 5), Blue);
    EXPECT_EQ(image.pixel(30, 30), PageColour);
}

TEST_F(PictureObject, OpacityBlendsOnlyOnHighColourScreens)
{
    pic.SetImageFile(Halves(QStringLiteral("halves.png"), 20, 10));
    pic.SetOpacity(128);
    const QRgb blended = Render(pic).pixel(15, 5);
    EXPECT_NEAR(qRed(blended), 127, 2);
    EXPECT_EQ(qBlue(blended), 255);
    SetDepth(8);
    EXPECT_EQ(Render(pic).pixel(15, 5), Blue);
}

TEST_F(PictureObject, MousePanMovesTheViewWithinThePicture)
{
    pic.SetImageFile(Halves(QStringLiteral("wide.png"), 100, 10));
    pic.SetTransparent(true);
    pic.SetFillPattern(2);
    pic.SetMouseScrollable(true);
    EXPECT_FALSE(pic.Transparent()); // panning pictures are opaque
    EXPECT_FALSE(pic.GetIsTransparent());
    EXPECT_EQ(Render(pic).pixel(15, 5), Red);
    SendMouse(pic, QEvent::MouseButtonPress, QPoint(50, 5));
    SendMouse(pic, QEvent::MouseMove, QPoint(10, 5));
    EXPECT_EQ(pic.PanOffset(), QPoint(40, 0));
    EXPECT_EQ(Render(pic).pixel(15, 5), Blue); // picture column 55
    SendMouse(pic, QEvent::MouseMove, QPoint(0, 5));
    EXPECT_EQ(pic.PanOffset(), QPoint(40, 0)); // 100 - 60: the right edge is the limit
    SendMouse(pic, QEvent::MouseButtonRelease, QPoint(0, 5));
    SendMouse(pic, QEvent::MouseMove, QPoint(50, 5));
    EXPECT_EQ(pic.PanOffset(), QPoint(40, 0));
}

TEST_F(PictureObject, FileNameFollowsItsVariable)
{
    const QString first = Halves(QStringLiteral("first.png"), 20, 10);
    const QString second = Halves(QStringLiteral("second.png"), 30, 12);
    SetVariable(QStringLiteral("PicFile"), first);
    pic.SetImageFile(QStringLiteral("[PicFile]"));
    EXPECT_EQ(pic.ImageWidth(), 20);
    SetVariable(QStringLiteral("PicFile"), second);
    SendRuntimeMessage(&pic, WM_OBJ_VARCHANGED, QStringLiteral("[OTHER]"), QString());
    EXPECT_EQ(pic.PopulatedFile(), first);
    SendRuntimeMessage(&pic, WM_OBJ_VARCHANGED, QStringLiteral("[PICFILE]"), second);
    EXPECT_EQ(pic.PopulatedFile(), second);
    EXPECT_EQ(pic.ImageWidth(), 30);

    SetVariable(QStringLiteral("PicFile"), first);
    SendRuntimeMessage(&pic, WM_OBJ_PAGEENTER);
    EXPECT_EQ(pic.ImageWidth(), 20);
    SetVariable(QStringLiteral("PicFile"), QString());
}

TEST_F(PictureObject, MissingFileDrawsTheFrameOnly)
{
    pic.SetImageFile(dir.file(QStringLiteral("none.png")));
    pic.SetLineWidth(2);
    const QImage image = Render(pic);
    EXPECT_FALSE(pic.FileExists());
    EXPECT_EQ(image.pixel(0, 20), 0xFF000000u);
    EXPECT_EQ(image.pixel(30, 20), White);
}

TEST_F(PictureObject, ScrollBoxLivesWhileThePageIsShownInNormalMode)
{
    pic.SetImageFile(Halves(QStringLiteral("big.png"), 200, 100));
    pic.SetScrollBars(true);
    SendRuntimeMessage(&pic, WM_OBJ_PAGESHOWN, 0);
    ASSERT_NE(pic.ScrollBox(), nullptr);
    EXPECT_EQ(pic.ScrollBox()->PictBox()->PictureSize(), QSize(200, 100));
    EXPECT_FALSE(pic.GetIsTransparent());
    pic.SetZoomFactor(50);
    EXPECT_EQ(pic.ScrollBox()->PictBox()->PictureSize(), QSize(100, 50));
    SendRuntimeMessage(&pic, WM_OBJ_PAGELEAVE);
    EXPECT_EQ(pic.ScrollBox(), nullptr);
    EXPECT_TRUE(pic.ScrollBars());

    pic.SetPaintMode(pStretch);
    SendRuntimeMessage(&pic, WM_OBJ_PAGESHOWN, 0);
    EXPECT_EQ(pic.ScrollBox(), nullptr);
    EXPECT_FALSE(pic.ScrollBars());
}

TEST(PictureKeys, PublicationKeysReachThePicture)
{
    const auto form = ReadPublication(
        "NEWPAGE=P\nOBJECTTYPE=4\nNAME=Pic\nFILENAME=[Dir]photo.png\nPICTSTYLE=3\nPICTSTYLE=9\n"
        "PICTTRANSCOLOR=255\nPICTZOOMFACTOR=5\nOPACITYEX=300\nCENTERED=Yes\nOBJACTION=SoundBuzzer\n");
    const auto& objects = form->PageList->GetPage(1)->Surface()->Components();
    ASSERT_EQ(objects.size(), 1);
    auto* pic = qobject_cast<TVelloraPicture*>(objects[0]);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->ObjType(), 4);
    EXPECT_EQ(pic->ImageFile(), QStringLiteral("[Dir]photo.png"));
    EXPECT_EQ(pic->PaintMode(), pTile); // 9 is no paint mode
    EXPECT_EQ(pic->TransColor(), 255u);
    EXPECT_EQ(pic->ZoomFactor(), 10);
    EXPECT_EQ(pic->Opacity(), 255);
    EXPECT_TRUE(pic->Centered());
    EXPECT_EQ(pic->ClickAction, QStringLiteral("SoundBuzzer"));
}
