// Writes the seed corpus of every fuzz target: OUT/<target>/<seed>, a few small valid inputs
// each, so that fuzzing starts from files the readers accept.
//
//   fuzz_seeds OUT

#include "library/PubV2Format.h"
#include "library/PubV2Model.h"
#include "script/VelModernPluginProjectData.h"
#include "library/PublicationWriter.h"
#include "script/MimeStreams.h"
#include "script/RegexMatch.h"
#include "tests/pictures/ReaderFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PublicationBuilder.h"
#include "tests/support/SwfFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <zip.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

using readertest::Put16;
using readertest::Put32;

namespace {

// Set once in main from the command line, before the first call of Seed or Zip. Both build their
// paths from it, so neither may run while it is still empty.
QString Out;

// Makes the target's folder on demand and replaces a seed of the same name, so two calls with the
// same target and name leave only the later one. A failed or short write ends the program with 1,
// so a broken corpus is not taken for a full one. A plain literal passed as Bytes stops at its
// first zero byte; data with zeros inside must come as a QByteArray with its length.
void Seed(const char* Target, const char* Name, const QByteArray& Bytes)
{
    const QString folder = Out + u'/' + QLatin1String(Target);
    QDir().mkpath(folder);
    QFile file(folder + u'/' + QLatin1String(Name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Bytes) != Bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// Uses Qt's own image writers at their default quality. A format whose writer plug-in is absent
// makes save fail, and the program then ends with 1 instead of leaving an empty seed.
QByteArray Encode(const QImage& Image, const char* Format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Image.save(&buffer, Format)) {
        std::fprintf(stderr, "cannot encode %s\n", Format);
        std::exit(1);
    }
    return bytes;
}

// With Alpha the ground stays fully transparent and the ellipse is filled at alpha 128, while the
// painter's default pen draws its outline in opaque black. The alpha channel therefore varies and
// is not a constant that a reader could drop. Without Alpha the ground is white and each pixel is
// opaque.
QImage Picture(int W, int H, bool Alpha)
{
    QImage image(W, H, Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(Alpha ? qRgba(0, 0, 0, 0) : qRgb(255, 255, 255));
    QPainter painter(&image);
    painter.setBrush(QColor(200, 30, 40, Alpha ? 128 : 255));
    painter.drawEllipse(1, 1, W - 2, H - 2);
    return image;
}

// An icon file with one entry holding Data (a BMP without file header, or a PNG).
QByteArray Icon(int W, int H, int Bits, const QByteArray& Data)
{
    QByteArray ico;
    Put16(ico, 0);
    Put16(ico, 1);
    Put16(ico, 1);
    // Each side has a single byte here, and 0 stands for 256 in the ICO format. The "png" seed
    // passes 0 and 0 with a 6 x 6 picture, so its directory entry and its picture give different
    // sizes.
    ico.append(char(W)).append(char(H)).append('\0').append('\0');
    Put16(ico, 1);
    Put16(ico, quint32(Bits));
    Put32(ico, quint32(Data.size()));
    // Where Data begins: 6 bytes of file header and 16 bytes for the single directory entry make
    // 22. A second entry would move it on to 38.
    Put32(ico, 22);
    return ico + Data;
}

// The image of an icon entry: the header (twice the height), 32-bit pixels, the AND mask.
QByteArray IconBitmap(int W, int H)
{
    QByteArray d;
    // The height counts the colour rows and the mask rows together, so 3 rows are written as 6.
    for (quint32 v : { 40u, quint32(W), quint32(2 * H) })
        Put32(d, v);
    Put16(d, 1);
    Put16(d, 32);
    // The remaining six fields of the header stay zero. With the 12 bytes and the two 16-bit
    // fields before them they make up the 40 bytes that the first field announces.
    for (int i = 0; i < 6; ++i)
        Put32(d, 0);
    for (int i = 0; i < W * H; ++i)
        Put32(d, i % 3 ? 0x80FF0000u : 0xFF00FF00u);
    // The mask has one bit a pixel, with each row padded to 32 bits. For 4 x 3 pixels that is 4
    // bytes a row and 12 in all, after 48 bytes of colour. Its bits are all zero, so it masks
    // nothing out.
    d.append(QByteArray(((W + 31) / 32) * 4 * H, '\0'));
    return d;
}

// An enhanced metafile of 32 x 32 pixels: a filled rectangle, a line and the end record;
// with Paths also a world transform, a pie and a filled and stroked path.
QByteArray Emf(bool Paths = false)
{
    QByteArray d;
    Put32(d, 1);
    Put32(d, 88);
    // First the bounds in pixels, with 31 as the last one included, then the frame in hundredths
    // of a millimetre. The frame follows from the device size below: 32 pixels of 960 across 254
    // mm are 8.466 mm, hence 846.
    for (qint32 v : { 0, 0, 31, 31, 0, 0, 846, 846 })
        Put32(d, quint32(v));
    Put32(d, 0x464D4520u);
    Put32(d, 0x10000);
    Put32(d, 0); // size, set below
    Put32(d, 7); // records, the header and the end included
    Put32(d, 2); // handles
    for (int i = 0; i < 3; ++i)
        Put32(d, 0);
    // The reference device, 960 x 960 pixels on 254 x 254 mm. These fields end the 88-byte header,
    // so the first record must follow directly.
    for (qint32 v : { 960, 960, 254, 254 })
        Put32(d, quint32(v));
    // Appends one record: its type, its size in bytes and its fields. The size includes the 8
    // bytes of type and size, so a record with four fields says 24. Deriving it from Fields keeps
    // the chain intact, as a reader steps from record to record by this number.
    const auto record = [&](quint32 Type, std::initializer_list<quint32> Fields) {
        Put32(d, Type);
        Put32(d, quint32(8 + 4 * Fields.size()));
        for (quint32 f : Fields)
            Put32(d, f);
    };
    record(39, { 1, 0, 0x0000FF, 0 }); // brush 1
    record(37, { 1 });
    record(43, { 4, 4, 20, 20 });      // rectangle
    record(27, { 0, 30 });             // move to
    record(54, { 30, 2 });             // line to
    if (Paths) {
        // The floats are given as their bit patterns, 0x40000000 being 2.0. The transform touches
        // only what is drawn after it, so the rectangle and the line above keep their size, while
        // the pie's box from 2 to 12 lands on 4 to 24.
        record(36, { 0x40000000, 0, 0, 0x40000000, 0, 0, 2 }); // world scaled by 2
        record(47, { 2, 2, 12, 12, 12, 7, 7, 2 });              // pie
        record(59, {});                                         // path: a triangle
        record(27, { 1, 1 });
        // Four bounds, the number of points, then the points (14, 1) and (8, 14). Together with
        // the move to (1, 1) they make two sides of the triangle, and the next record closes the
        // figure with the third.
        record(6, { 0, 0, 0, 0, 2, 14, 1, 8, 14 });
        record(61, {});
        record(60, {});
        record(63, { 0, 0, 31, 31 });                           // fill and stroke it
    }
    // The last field repeats the record's own size: 8 bytes and three fields of 4 make 20.
    record(14, { 0, 16, 20 });         // end of file
    // The total size is known only now and goes, low byte first, over the zero left at offset 48.
    // That offset is the sum of what precedes it: type and size 8, bounds and frame 32, signature
    // and version 8. Without Paths the file has 200 bytes, so d[48] becomes 0xC8 and the other
    // three stay 0.
    for (int i = 0; i < 4; ++i)
        d[48 + i] = char((d.size() >> (8 * i)) & 0xFF);
    return d;
}

// A placeable Windows metafile of 320 x 320 units at 960 a inch: a rectangle.
QByteArray Wmf()
{
    QByteArray records;
    // Sizes in a Windows metafile count 16-bit words: two for the size itself, one for the
    // function and one for each parameter. The rectangle with its four parameters says 7.
    const auto record = [&](quint16 Function, std::initializer_list<quint16> Params) {
        Put32(records, quint32(3 + Params.size()));
        Put16(records, Function);
        for (quint16 p : Params)
            Put16(records, p);
    };
    // Parameters are stored in reverse order of the drawing call, so y comes before x and the
    // rectangle reads bottom, right, top, left. The record with function 0 ends the list and must
    // stay last.
    record(0x020B, { 0, 0 });
    record(0x020C, { 320, 320 });
    record(0x041B, { 200, 200, 40, 40 });
    record(0x0000, {});
    QByteArray d;
    Put32(d, 0x9AC6CDD7u);
    Put16(d, 0);
    for (quint16 v : { 0, 0, 320, 320, 960 })
        Put16(d, v);
    Put32(d, 0);
    // The checksum is the exclusive or of the ten words before it, so it has to be taken once
    // those 20 bytes are complete and before anything else is appended. Here the two halves of the
    // key give 0x5711, the two 320s cancel out and 960 (0x03C0) leaves 0x54D1. The casts to quint8
    // keep bytes above 127 from spreading their sign into the high byte.
    quint16 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= quint16(quint8(d[i]) | quint8(d[i + 1]) << 8);
    Put16(d, sum);
    // The standard header of 18 bytes, which is why it names 9 words as its own size. The file
    // size counts this header and the records but not the 22 placeable bytes: 9 + 20 = 29 words.
    QByteArray header;
    Put16(header, 1);
    Put16(header, 9);
    Put16(header, 0x300);
    Put32(header, quint32(9 + records.size() / 2));
    Put16(header, 0);
    // The largest record in words, here the rectangle. It is written by hand, so a longer record
    // added above needs a new number.
    Put32(header, 7);
    Put16(header, 0);
    return d + header + records;
}

// A PCX picture of 5 x 3 pixels, run-length coded: Bits a pixel in Planes planes.
QByteArray Pcx(int Bits, int Planes)
{
    // Bytes in one line of one plane, rounded up to an even number as PCX requires. Five pixels of
    // 8 bits need 5 bytes and take 6; five pixels of 1 bit need 1 and take 2.
    const int lineBytes = ((5 * Bits + 7) / 8 + 1) / 2 * 2;
    QByteArray h(128, '\0');
    // Offsets 8 and 10 hold the last column and row, not the size, so 4 and 2 mean 5 x 3 pixels.
    // The fields are 16 bits wide, but each value here fits its low byte and the high one stays
    // zero from the fill.
    for (auto [pos, v] : std::initializer_list<std::pair<int, int>> { { 0, 10 }, { 1, 5 }, { 2, 1 }, { 3, Bits }, { 8, 4 }, { 10, 2 }, { 12, 72 },
             { 14, 72 }, { 65, Planes }, { 66, lineBytes } })
        h[pos] = char(v);
    // Fills the 16-colour palette inside the header with bytes that differ, so that colours taken
    // from the wrong place show.
    for (int i = 16; i < 64; ++i)
        h[i] = char(i * 37);
    // One run covers one line of one plane: the two top bits mark a run and the low six hold its
    // length, so lineBytes may not pass 63. For 8 bits a pixel the pair starts with 0xC6. The
    // planes of a line follow one another before the next line begins.
    for (int i = 0; i < 3 * Planes; ++i)
        h.append(char(0xC0 | lineBytes)).append(char(i * 50));
    // A 256-colour picture has its palette behind the pixels: the marker byte 12, then 256 entries
    // of three bytes. Readers look for the marker 769 bytes before the end, so nothing may be
    // appended after it.
    if (Planes == 1 && Bits == 8) {
        h.append(char(12));
        for (int i = 0; i < 768; ++i)
            h.append(char(i * 7));
    }
    return h;
}

// Gives a bare zlib stream, as other programs write it. The four bytes cut off are the
// uncompressed length that qCompress puts in front for qUncompress.
QByteArray Zlib(const QByteArray& Bytes)
{
    return qCompress(Bytes).mid(4); // without Qt's length prefix
}

// An archive of Entries with an archive Comment (none when null), encrypted with Method and
// the password "pw" unless Method is ZIP_EM_NONE.
QByteArray Zip(const QList<QPair<const char*, QByteArray>>& Entries, const char* Comment, zip_uint16_t Method = ZIP_EM_NONE)
{
    // A scratch file next to the target folders. Out has to exist by now, which it does because
    // Seed calls made earlier in main created their folders inside it.
    const QString path = Out + QStringLiteral("/.seed.zip");
    QFile::remove(path);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        std::fprintf(stderr, "cannot make a ZIP seed\n");
        std::exit(1);
    }
    // The sources only point at the bytes (the last argument of zip_source_buffer is 0) and libzip
    // reads them as late as zip_close, so they must live until then. When the vector grows, the
    // QByteArray objects move but their heap data stays where it is, and the pointers handed out
    // remain good.
    std::vector<QByteArray> keep;
    for (const auto& [name, data] : Entries) {
        keep.push_back(data);
        zip_source_t* source = zip_source_buffer(zip, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
        if (Method != ZIP_EM_NONE)
            zip_file_set_encryption(zip, zip_uint64_t(index), Method, "pw");
    }
    // A null Comment leaves the archive without one. The length field of the format has 16 bits,
    // so a comment may not exceed 65535 bytes.
    if (Comment)
        zip_set_archive_comment(zip, Comment, zip_uint16_t(qstrlen(Comment)));
    // The archive is written to disk only here, so the file can't be read back any earlier.
    zip_close(zip);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    file.remove();
    return bytes;
}

// Shared by the library, pubv2, pubtext and zlib seeds, so a change here alters all of them. The
// byte \xB6 stands between two commands of one action. A hex escape swallows every hex digit that
// follows it, so the command after it must not begin with a letter from A to F or a digit unless
// the literal is split there.
const QByteArray PublicationText = "TITLE=Seed\nSCREENWIDTH=320\nSCREENHEIGHT=200\n"
                                   "MASTERPAGE\nPAGECOLOR=1\n"
                                   "NEWPAGE=Start\nPAGECOLOR=255\nPAGEPALETTE=255 65280 16711680 \n"
                                   "PGENTERACTION=SetVar \"[Entered]\", \"Start\"\xB6Math \"1+2\" \"0\" \"[x]\"\n"
                                   "OBJECTTYPE=3\nNAME=Go\nX=20\nY=20\nW=100\nH=30\nTEXT=Go\n"
                                   "OBJACTION=GotoPage \"Target\"\n"
                                   "OBJECTTYPE=5\nNAME=Box\nX=1\nY=2\nW=30\nH=40\n"
                                   "NEWPAGE=Target\nPGENTERACTION=SetVar \"[Entered]\", \"Target\"\n";

} // namespace

// Takes the output folder, then writes the seeds target by target and returns 0. There is no
// clean-up pass: seeds from an earlier run that are no longer written stay in OUT. A wrong number
// of arguments returns 2, while a seed that can't be written ends the run with 1.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
        return 2;
    }
    // Has to be set before the application object, which loads its platform plug-in on
    // construction. With it the program runs on machines without a display, and it overrides a
    // value already set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Out = QFile::decodeName(argv[1]);

    {
        testsupport::PublicationBuilder b;
        b.player(QByteArray(64, 'P')).publication(PublicationText).add(QStringLiteral("notes.txt"), "one\r\ntwo\n");
        Seed("library", "plain", b.build().Bytes);
        testsupport::PublicationBuilder c;
        c.player(QByteArray(16, 'P')).containerPublication(PublicationText, true);
        c.add(QStringLiteral("data.bin"), QByteArray(300, 'x'), ftData, true);
        c.addImage(QStringLiteral("dot.png"), Encode(Picture(4, 4, true), "PNG"), 4, 4, true);
        c.header().RunMode = 3;
        c.header().StartPage = 2;
        Seed("library", "compressed", c.build().Bytes);
    }
    {
        Seed("pubv2", "legacy", WrapInPubV2Container(PublicationText));
        TPubV2Container container(2);
        // Three kinds side by side: the publication's text, a manifest flagged as required, and a
        // type made from four letters with a higher version and no flag.
        container.AddSection(PubV2SectionLEGC, 1, PublicationText);
        container.AddSection(PubV2SectionMANF, 1, "{\"name\":\"seed\"}", PubV2SectionRequired);
        container.AddSection(PubV2SectionType("XTRA"), 3, QByteArray(9, '\3'));
        Seed("pubv2", "sections", container.SaveToBytes());
    }
    {
        TPubV2Model model;
        // A fixed page id, from which the other ids are derived by name (version 5), so each run
        // gives the same ids. Random ones would change the seed every time.
        const QUuid page = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
        model.AddIdentity(2, page, QStringLiteral("page:1"));
        model.AddIdentity(3, QUuid::createUuidV5(page, QStringLiteral("r")), "{" + page.toString(QUuid::WithoutBraces) + "}|Rect");
        auto& image = model.AddObject(PubV2ObjectIMG2, 5, QStringLiteral("Img"), 0, page, QUuid::createUuidV5(page, QStringLiteral("i")));
        image.AddProperty(TPubV2Property::FromInt32(1, 10));
        image.AddProperty(TPubV2Property::FromString(10, QStringLiteral("a.png")));
        image.AddProperty(TPubV2Property::FromBytes(12, QByteArray(20, '\x89')));
        image.AddProperty(TPubV2Property::FromBoolean(23, true));
        const QByteArray ids = model.SaveIdentities();
        // The input is a 0 byte, the length of the identities in four bytes, low byte first, then
        // the identities and the objects. Only the two low bytes of the length are filled in,
        // which holds for identities below 65536 bytes. The "projectdata" seed starts with 1
        // instead, followed by the plug-in store.
        QByteArray split(1, 0);
        split.append(char(ids.size() & 0xFF)).append(char(ids.size() >> 8)).append(2, 0);
        Seed("pubv2model", "model", split + ids + model.SaveObjects());
        TModernPluginProjectData store;
        store.SetDocument(QStringLiteral("com.example.tool"), 2, QStringLiteral("{\"a\":[1,{\"b\":null}]}"));
        Seed("pubv2model", "projectdata", QByteArray(1, 1) + store.SaveToBytes());
    }
    // The first object names its page by title and mixes named properties with a numeric key; the
    // second gives the page by number and sits inside a nested path.
    Seed("modeldescription", "objects",
        R"({"objects": [{"type": "WEB2", "name": "Web", "page": "Two", "properties": {"Left": 3, "InitialURL": "a.htm",
            "AllowWebMessages": true, "99": "x"}}, {"type": "IMG2", "name": "Pic", "page": 1, "in": "Group/Box",
            "z": 2, "version": 1, "properties": {"ImageData": {"file": "none.png"}}}]})");
    Seed("pubtext", "pages", PublicationText);
    Seed("pubtext", "menus", "TITLE=Menus\nMAINMENU\nMENUITEM=File\nMENUCAPTION=&File\nMENUACTION=Exit\n"
                             "MENUKEY=$4F\nMENUIMTRANSCLR=536870912\nNEWPAGE=One\n"
                             "TEXT=~KRU8:w7w=\nOBJECTTYPE=7\nNAME=L\nX=0\nY=0\nW=10\nH=10\n");
    // Three levels deep: type 28 holds type 27, which holds type 5. The innermost object lies at
    // 300, 300, outside its parent's 100 x 80 but within the content width of 500. Each
    // CONTAINERBEGIN needs its CONTAINEREND.
    Seed("pubtext", "moderncontainers",
        "NEWPAGE=One\nOBJECTTYPE=28\nNAME=Book\nX=0\nY=0\nW=300\nH=200\nTABDATA=v2|a~QQ==~1~1~|'b|c'~Qg==~0~1~cC5wbmc=\n"
        "TABMEMBERS=In=b;Box=a\nACTIVETAB=1\nTABPOSITION=2\nTABSTRIPSIZE=40\nTABSHOWBORDER=Yes\nCONTAINERBEGIN\n"
        "OBJECTTYPE=27\nNAME=Box\nX=0\nY=0\nW=100\nH=80\nSCROLLHMODE=2\nCONTENTWIDTH=500\nINITIALSCROLLY=9\n"
        "WHEELSTEP=12\nCONTAINERBEGIN\nOBJECTTYPE=5\nNAME=In\nX=300\nY=300\nW=10\nH=10\nCONTAINEREND\n"
        "CONTAINEREND\n");
    // Pages after the first keep their records until their objects are needed: a group, a
    // bound edit field, a check box, a list and a caption beyond one byte a character.
    Seed("pubtext", "keptpages",
        "NEWPAGE=One\nNEWPAGE=Two\nOBJECTTYPE=20\nNAME=Group\nX=0\nY=0\nW=200\nH=100\nGROUPBEGIN\n"
        "OBJECTTYPE=9\nNAME=Field\nX=5\nY=5\nW=80\nH=20\nVARNAME=[Name]\nTEXT=Reader\nGROUPEND\n"
        "OBJECTTYPE=12\nNAME=Check\nX=5\nY=40\nW=80\nH=20\nINITSTATE=1\nVARNAME=[Ticked]\n"
        "OBJECTTYPE=10\nNAME=List\nX=100\nY=40\nW=80\nH=60\nTEXT=Red\xB6Green\nVARNAME=[Colour]\n"
        "OBJECTTYPE=8\nNAME=Label\nX=5\nY=110\nW=80\nH=20\nTEXT=~KRU8:4oKsIMOk\nNEWPAGE=Three\n"
        "OBJECTTYPE=3\nNAME=Go\nX=1\nY=1\nW=50\nH=20\nOBJACTION=GotoPage \"One\"\n");

    Seed("bmp", "rgb24", Encode(Picture(7, 5, false), "BMP"));
    Seed("bmp", "indexed8", Encode(Picture(9, 4, false).convertToFormat(QImage::Format_Indexed8), "BMP"));
    {
        // Compression 1 is the 8-bit run-length code. ColorsUsed has to match the three entries of
        // the table. The spaces in the hex text only group the bytes, as fromHex skips them.
        readertest::BmpSpec rle;
        rle.Width = 8;
        rle.Height = 2;
        rle.Bits = 8;
        rle.Compression = 1;
        rle.ColorTable = readertest::Palette4({ 0x000000, 0xFF0000, 0x00FF00 });
        rle.ColorsUsed = 3;
        rle.Pixels = QByteArray::fromHex("0401 0402 0000 0002 0001 0402 0001");
        Seed("bmp", "rle8", readertest::BuildBmp(rle));
        readertest::BmpSpec os2;
        // A header size of 12 marks the old OS/2 form, whose width and height have 16 bits each.
        os2.HeaderSize = 12;
        os2.Width = 2;
        os2.Height = 1;
        os2.Pixels = QByteArray::fromHex("0000ff00ff000000");
        Seed("bmp", "os2", readertest::BuildBmp(os2));
    }
    Seed("ico", "bitmap", Icon(4, 3, 32, IconBitmap(4, 3)));
    Seed("ico", "png", Icon(0, 0, 32, Encode(Picture(6, 6, true), "PNG")));
    Seed("ico", "qt", Encode(Picture(16, 16, true), "ICO"));
    // 17 x 9 is no multiple of 8, so the last blocks in both directions are only partly covered.
    // The grey picture below fills exactly one block of 8 x 8.
    Seed("jpeg", "colour", Encode(Picture(17, 9, false), "JPEG"));
    Seed("jpeg", "grey", Encode(Picture(8, 8, false).convertToFormat(QImage::Format_Grayscale8), "JPEG"));
    Seed("png", "rgb", Encode(Picture(5, 3, false), "PNG"));
    Seed("png", "alpha", Encode(Picture(6, 6, true), "PNG"));
    Seed("png", "palette", Encode(Picture(9, 2, false).convertToFormat(QImage::Format_Indexed8), "PNG"));
    Seed("png", "grey", Encode(Picture(3, 3, false).convertToFormat(QImage::Format_Grayscale8), "PNG"));
    Seed("gif", "frames", testsupport::GifBytes(3, 5));
    Seed("gif", "interlaced", QByteArray::fromHex("47494638376103000200800000000000ffffff2c00000000030002004002030c6c05003b"));
    Seed("pcx", "palette", Pcx(8, 1));
    Seed("pcx", "rgb", Pcx(8, 3));
    Seed("pcx", "ega", Pcx(1, 4));
    Seed("tiff", "grey", QByteArray::fromHex("49492a000e0000000080ff0a141e080000010400010000000300000001010400010000000200000002010300010000000800000003010300010000000100000006010300010000000100000011010400010000000800000015010300010000000100000017010400010000000600000000000000"));
    Seed("tiff", "packbits", QByteArray::fromHex("49492a0012000000fb400501020304050600080000010400010000000200000001010400010000000200000002010300010000000800000003010300010000000580000006010300010000000200000011010400010000000800000015010300010000000300000017010400010000000900000000000000"));
    Seed("tiff", "deflate-predictor", QByteArray::fromHex("49492a0016000000789ce3e2e2e232026200021000790a0000010300010000000400000001010300010000000200000002010300010000000800000003010300010000000800000006010300010000000100000011010400010000000800000015010300010000000100000016010300010000000200000017010400010000000e0000003d010300010000000200000000000000"));
    Seed("tiff", "g4", QByteArray::fromHex("49492a000a0000008080080000010400010000000800000001010400010000000200000002010300010000000100000003010300010000000400000006010300010000000000000011010400010000000800000015010300010000000100000017010400010000000200000000000000"));
    Seed("tiff", "lzw-predictor", QByteArray::fromHex("49492a0048000000803fc0103824160d0784426150b86419b4001243625138a4516c0024456351b8da44006d8e486450a9047a472793c662f2896472230f96cc63502994d6190100100000010300010000001800000001010300010000000800000002010300030000000e0100000301030001000000050000000601030001000000020000000a010300010000000100000011010400010000000800000012010300010000000100000015010300010000000300000016010300010000000800000017010400010000003f0000001c01030001000000010000002901030002000000000001003d01030001000000020000003e01050002000000440100003f01050006000000140100000000000008000800080085eb510000008000c3f5a80000000002cdcc4c0000000001cdcc4c0000008000cdcc4c00000000028fc2f50000000010371aa000000000022b870a0000002000"));
    Seed("metafile", "emf", Emf());
    Seed("metafile", "wmf", Wmf());
    Seed("metafile", "emf-paths", Emf(true));

    Seed("zlib", "text", Zlib(PublicationText));
    Seed("zlib", "run", Zlib(QByteArray(5000, 'a')));
    Seed("zlib", "empty", Zlib(QByteArray()));
    Seed("rtf", "formats", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                           "\\f0\\fs24 plain {\\b bold} {\\cf1 red}\\par\\qc centred\\tab \\u8364? \\'e9\\line "
                           "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}{\\*\\bkmkstart B}{\\*\\bkmkend B}}");
    Seed("rtf", "table", "{\\rtf1 \\trowd\\cellx1000\\cellx2000 \\intbl a\\cell b\\cell\\row}");
    // Covers cells merged across and down, and a table at level 2 inside a cell. The row
    // properties of the inner table come after its cells, so they are known only when the row
    // ends.
    Seed("rtf", "nested", "{\\rtf1 \\trowd\\clbrdrt\\brdrs\\brdrw10\\clmgf\\cellx1000\\clmrg\\clvmgf\\cellx2000 \\intbl a\\cell"
                          "\\pard\\intbl\\itap2 x\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}{\\nonesttables\\par}"
                          "\\pard\\intbl\\itap1\\cell\\row\\trowd\\clvmrg\\cellx1000\\cellx2000\\intbl\\cell b\\cell\\row}");
    // The picture data in the shape is just four bytes, too few for a picture, and the last field
    // has an empty result.
    Seed("rtf", "shapes", "{\\rtf1{\\fonttbl{\\f1\\fcharset2 Symbol;}}{\\shp{\\*\\shpinst\\shpwr2\\shpleft9000\\shpright9500"
                          "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip 89504e47}}}{\\shptxt \\pard box\\par}}{\\shprslt x}}"
                          "{\\object{\\*\\objdata 01}{\\result r}}{\\*\\do{\\dptxbxtext d}}\\f1\\'b7\\u-3913?"
                          "{\\field{\\*\\fldinst MACROBUTTON M [name]}{\\fldrslt}}}");
    // Styles 1 and 2 each name the other as their base, so whoever follows \sbasedon has to stop
    // at a loop.
    Seed("rtf", "notes", "{\\rtf1\\aftnnrlc{\\stylesheet{\\s1\\sbasedon2\\b h1;}{\\s2\\sbasedon1\\i h2;}{\\*\\cs3\\ul c;}}"
                         "\\s2 A{\\super\\chftn}{\\footnote\\chftn n}{\\cs3 B}{\\chftn{\\*\\footnote\\ftnalt e}}\\page"
                         "{\\listtext\\pard\\tab}{\\*\\pn\\pnlvlbody\\pnlcrm{\\pntxta .}}\\fi-360\\li720\\ls1 item\\par}");
    {
        // A hand-over of "ab" and a DDE macro (the first byte picks the server).
        QByteArray handOver("I");
        Put32(handOver, 3234567);
        // The length counts bytes, not characters: "ab" and its terminator are three 16-bit units,
        // hence 6. It must match the six bytes appended next.
        Put32(handOver, 6);
        handOver += QByteArray("a\0b\0\0\0", 6);
        Seed("localmessage", "handover", handOver);
        // The closing zero is added by hand, since the conversion from a literal leaves its own
        // terminator out.
        Seed("localmessage", "macro", QByteArray("D[A]\nSetVar \"B\" \"1\"") + '\0');
    }
    // The number of points comes first, then x and y of each: (0, 0), (50, 0) and (25, 40). The
    // next seed has four points with some of the numbers in quotes.
    Seed("polygon", "triangle", "3,0,0,50,0,25,40");
    Seed("polygon", "quoted", "\"4\",10,10,\"90\",10,90,90,10,90");
    {
        // One movie is changed step by step and written out after each change, so the order
        // counts: the commands set first are still in the later seeds, and Compressed is switched
        // back before the plain one.
        testsupport::SwfMovie movie;
        movie.Commands = { { QStringLiteral("vellora"), QStringLiteral("SetVar \"A\" \"1\"") } };
        Seed("swf", "plain", movie.Bytes());
        movie.Compressed = true;
        Seed("swf", "zlib", movie.Bytes());
        // The length of 21 is needed because of the zeros inside: 8 bytes of header, the
        // compressed size 4, five bytes of LZMA properties and four bytes of body.
        Seed("swf", "lzma", QByteArray("ZWS\x0d\x20\0\0\0\x04\0\0\0\x5d\0\0\x10\0abcd", 21));
        movie.Frames = 3;
        movie.Scripts = { { 1, QStringLiteral("a"), QStringLiteral("1"), true } };
        Seed("swfcontrol", "zlib", movie.Bytes());
        movie.Compressed = false;
        Seed("swfcontrol", "plain", movie.Bytes());
        movie.ActionScript3 = true;
        Seed("swfcontrol", "as3", movie.Bytes());
    }
    // Wrong on purpose, as the input of a checker: a width with a unit, a repeated FILENAME and a
    // group that is never closed.
    Seed("pubtextcheck", "mistakes", "TITLE=Seed\r\nSCREENWIDTH=640px\nNEWPAGE=One\nOBJECTTYPE=4\nFILENAME=pics\\logo.png\n"
                                      "FILENAME=nosuch.png\nVISIBLE=true\nCOLOUR=1\nOBJECTTYPE=99\nGROUPBEGIN\n");
    Seed("ini", "sections", "; comment\r\n[Main]\r\nName=\"Seed\"\r\nCount = 3\r\n\r\n[Other]\r\nKey=Value\r\n");
    // The byte order mark, then eight UTF-16 characters of two bytes, low byte first. The explicit
    // 16 is needed, as the literal would otherwise end after its first letter.
    Seed("ini", "utf16", QByteArray("\xFF\xFE", 2) + QByteArray("[\0A\0]\0\r\0\n\0k\0=\0v\0", 16));
    Seed("pluginpackage", "manifest",
        "{\"schema\":\"kavorin.plugin/1\",\"id\":\"com.example.tools\",\"name\":\"Tools\",\"version\":\"1.2.3\","
        "\"api\":{\"major\":1,\"minimumHostMinor\":3},\"modules\":{\"linux-x86_64\":\"bin/plugin.so\"},"
        "\"localization\":{\"Tools\":{\"de\":\"Werkzeuge\"}},\"customControls\":[{\"typeId\":\"gauge\","
        "\"displayName\":{\"en\":\"Gauge\"},\"description\":{\"en\":\"A gauge\"}}],"
        "\"collection\":{\"id\":\"com.example.set\",\"title\":\"Set\",\"order\":5}}");
    // The signature is well-formed Base64 but only three bytes long, so the seed is about reading
    // the text, not about a signature that verifies.
    Seed("pluginpackage", "signature",
        "{\"schema\":\"kavorin.package-signature/1\",\"algorithm\":\"ECDSA_P256_SHA256\",\"keyId\":\"612E82E77F720FAE\","
        "\"files\":[{\"path\":\"bin/plugin.so\",\"size\":6,"
        "\"sha256\":\"120970d812836f19888625587a4606a5ad23cef31c8684e601771552548fc6b9\"}],\"signature\":\"AAAA\"}");
    Seed("pluginentry", "file", "krmodern2:636f6d2e6578616d706c652e746f6f6c73:312e302e30:"
                                "120970d812836f19888625587a4606a5ad23cef31c8684e601771552548fc6b9:62696e2f706c7567696e2e736f");
    Seed("pluginentry", "climbing", "krmodern2:61::120970d812836f19888625587a4606a5ad23cef31c8684e601771552548fc6b9:"
                                    "2e2e2f2e2e2f78");
    Seed("pluginjson", "schema", "{\"prefixItems\":[{\"type\":\"string\"},{\"kavorinKind\":\"variable\"}],"
                                 "\"minItems\":1,\"maxItems\":2}");
    Seed("pluginjson", "request", "{\"name\":\"PubTitle\",\"id\":\"com.example.tools\"}");
    Seed("json", "object", "{\"a\":[1,2.5e3,true,null],\"b\":{\"c\":\"d\\u00e9\"}}");
    // The pointer stands on the first line and the document follows. /a/1 selects the second
    // element, the object with y.
    Seed("json", "pointer", "/a/1\n{\"a\":[\"x\",{\"y\":-0.5}],\"~0\":1}");
    Seed("json", "string", "\"line\\nbreak\"");
    // Scheme and host differ in case between the page's address and the allowed address, so they
    // agree only when compared without regard to case.
    Seed("webmessage", "allowed", "HTTP://Example.com:8080/page?q#f\nhttp://example.com:8080/;*\n{\"a\":[1,\"b\"]}");
    Seed("webmessage", "library", "vellora-ie:start.htm\r\n\"vellora-ie:\"\r\nfile:///C:/x\n\"text\"");
    Seed("libscheme", "picture", "sub/pic.png?v=2");
    Seed("libscheme", "escaped", "my%20page.htm#top");
    // The first byte differs in each of the four seeds, 0 to 3. This one begins with the zero, so
    // without the length of 49 it would be empty.
    Seed("webpagevars", "get", QByteArray("\0https://example.com/p\nhttps://example.com\nTitle\n", 49));
    Seed("webpagevars", "set", "\x01vellora-ie:start.htm\nvellora-ie:\nAnswer\n42");
    Seed("webpagevars", "posted", "\x02https://example.com/p\nhttps://example.com\nPubTitle\n");
    Seed("webpagevars", "writer", "\x03https://example.com/p\nhttps://example.com\n\n\"out.txt\" \"1\" \"x\"");

    Seed("httpresponse", "length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n\r\nhello");
    // Two chunks of 2 and 3 bytes, the second with an extension after its size, join to "ok ok".
    // The chunk of size 0 ends the body and a trailer follows it.
    Seed("httpresponse", "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n3;x=y\r\n ok\r\n0\r\nX-Trailer: 1\r\n\r\n");
    // An interim 100 response comes before the real one, and the 302 has no length, so its body
    // runs until the data ends.
    Seed("httpresponse", "interim-redirect", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 302 Found\r\nLocation: /elsewhere\r\n\r\nmoved");

    // Odd lengths ask for a mask colour.
    const auto mime = [](const QByteArray& Bytes, bool Odd) {
        QByteArray text = MimeStreamEncode(Bytes).toLatin1();
        // Adds a line feed when the length's parity is not the one asked for: an encoded text of
        // 120 characters becomes 121 for Odd and stays as it is otherwise.
        if ((text.size() % 2 == 1) != Odd)
            text.append('\n');
        return text;
    };
    Seed("mime", "bmp-masked", mime(Encode(Picture(6, 4, false), "BMP"), true));
    Seed("mime", "png", mime(Encode(Picture(6, 6, true), "PNG"), false));
    Seed("mime", "emf-masked", mime(Emf(), true));

    Seed("zip", "two", Zip({ { "readme.txt", "Hello\r\n" }, { "docs/data.bin", QByteArray(700, 'z') } }, "seed"));
    Seed("zip", "one", Zip({ { "a", "b" } }, nullptr));
    Seed("zip", "aes", Zip({ { "secret.txt", QByteArray(300, 's') }, { "tiny", "t" } }, nullptr, ZIP_EM_AES_256));
    // Twelve bytes stand before the archive, so it has to be found from its end and its offsets
    // are all 12 short. The literal is split after \x7f because the E of ELF would otherwise be
    // read as another hex digit.
    Seed("zip", "behind", QByteArray("\x7f" "ELF program") + Zip({ { "inside.txt", "Hello" } }, "sfx"));

    // The first byte is the number of decimals as a signed value, so -1 is written as 0xFF.
    const auto math = [](qint8 Decimals, const QByteArray& Text) { return QByteArray(1, char(Decimals)) + Text; };
    Seed("math", "general", math(-1, "(1+2)*3^2-ABS(-4)/2&3"));
    Seed("math", "fixed", math(2, "1.5E2+.25-SQRT(16)*ROUND(2.5)"));
    Seed("math", "functions", math(-1, "sin(1)+cos(2)+atan(3)+exp(1)+ln(5)+sqr(2)+trunc(-2.7)+frac(1.25)"));
    Seed("params", "numbers", "Math \"[a]+1\" \"2\" \"[x]\"");
    Seed("params", "mixed", "Cmd \"!literal\" \"[b]\" \"C:\\data\\file.txt\" \"[List[1]]\" \"\" \"12.5e-1\"");

    // Plug-in callbacks, small decoders and the texts of scripts and their files.
    {
        const auto le = [](qint32 V) { return QByteArray(reinterpret_cast<const char*>(&V), 4); };
        // The length goes in a single byte, so T may not exceed 255 bytes; an empty text is one
        // zero byte.
        const auto text = [](const QByteArray& T) { return char(T.size()) + T; };
        Seed("callbacks", "present", '\2' + le(2) + le(3) + le(30) + le(12) + '\2' + le(-5) + le(0) + le(100) + le(100));
        // The texts given with their own lengths count 16-bit characters, not bytes: \2 is
        // followed by the four bytes of "hi".
        Seed("callbacks", "variables", '\0' + text("Fz") + text("1") + '\1' + text("Fz") + '\x08' + text("Gz") + text("2")
                + '\x09' + text("Gz") + '\6' + QByteArray("\1H\0", 3) + QByteArray("\2h\0i\0", 5) + '\7' + QByteArray("\1H\0", 3));
        Seed("callbacks", "requests", '\3' + le(6) + text("") + '\3' + le(7) + text("Button1") + '\x0b' + le(17) + text("")
                + '\4' + text("notes.txt") + '\5');
    }
    Seed("fax", "huffman", QByteArray::fromHex("08000035"));
    Seed("fax", "g4-runs-of-no-pixels", QByteArray::fromHex("10000426a1b9ca25d7"));
    Seed("fax", "g3-2d", QByteArray::fromHex("080005001001"));
    Seed("lzw", "tiff", QByteArray::fromHex("0008008000") + QByteArray::fromHex("80"));
    Seed("lzw", "gif", QByteArray::fromHex("01030002") + QByteArray::fromHex("020c6c0500"));
    Seed("editmask", "date", "!99/99/0000;1;_\n12/05/2024\n3\b1x7");
    Seed("editmask", "shifts", ">LL<ll\\-AAcc;0;*\nABcd-12xy\nQwe9");
    // The first byte holds the option flags; pattern, subjects and replacement follow on lines of
    // their own. On "123" the second alternative matches and groups 1 and 2 stay unset, though the
    // replacement uses both.
    Seed("regex", "groups", QByteArray(1, char(RM_IgnoreCase | RM_Multiline)) + "(a+)(b)?|\\d{2,}\nxaab 123\nab\n[$1-${2}\\$]");
    Seed("datetext", "long", "/dddd d mmmm yyyy 'at' hh:nn:ss.zzz ampm\n29/2/24");
    // 91 is the code of "[", so decoding once turns [#91]#10] into the literal text [#10]; a
    // second pass would make a line feed of it. Name also appears twice, and the last line has no
    // name at all.
    Seed("varsfile", "lines", "Name=Ann\r\nNote=one[#13][#10]two[#91]#10]\r\n*/*Kept=1\r\nName=Bob\r\n=x\r\n");
    // The inner reference has to be replaced first: [Fzb] gives a, which makes [Fza] and then 1.
    // The value of c is itself a reference.
    Seed("substitution", "nested", "a=1\tb=a\tc=[Fza]\nSum [Fz[Fzb]] and [Fzc] with [Missing] [[Fza]]");
    Seed("registry", "keys", R"({"format":"KavorinWin registry 1","key":{"name":"","values":[],"keys":[{"name":"Software",
        "values":[{"name":"A","type":"string","data":"x"},{"name":"B","type":"binary","data":"00ff"}],"keys":[{"name":"Fuzz",
        "values":[{"name":"N","type":"dword","data":7},{"name":"E","type":"expand","data":"%HOME%"}],"keys":[]}]}]}})");
    Seed("functionfile", "header", "{Vellora Function}\r\nLanguage=Vellora\r\nParam1=Name,String\r\nParam2=Count,Integer\r\n"
                                   "{End}\r\nSetVar \"[Result]\", \"[Name]\"\r\n");
    // The last command asks for the alias x, which was never opened, after s has been closed.
    Seed("mci", "sound", "open a.wav type waveaudio alias s\nset s time format milliseconds\nstatus s length\n"
                         "play s from 0 to 5\nstatus s mode\nseek s to start\nclose s\nstatus x mode");
    {
        // One entry is its name up to a line feed, the length in two bytes, low byte first, and
        // the data. A name may hold no line feed and the data must stay below 65536 bytes; 200
        // bytes are written as C8 00.
        const auto entry = [](const QByteArray& Name, const QByteArray& Data) {
            return Name + '\n' + char(Data.size() & 0xFF) + char(Data.size() >> 8) + Data;
        };
        Seed("deployment", "package", entry("com.example.tool|1.0.0|plugin.json", "{\"schema\":\"kavorin.plugin/1\"}")
                + entry("zcom.example.tool|1.0.0|bin/plugin.so", QByteArray(200, 'm'))
                + entry("com.example.tool|1.0.0|../escape.txt", "x") + entry("krmodern2:zz", "y"));
    }
    // A zero byte parts the publication's text from the JSON that describes the objects. The pages
    // and the group named in the JSON must exist in the text above it.
    Seed("pubv2load", "objects", "TITLE=Modern\nNEWPAGE=One\nOBJECTTYPE=20\nNAME=Group\nX=0\nY=0\nW=200\nH=100\nGROUPBEGIN\n"
                                 "OBJECTTYPE=5\nNAME=Box\nX=5\nY=5\nW=80\nH=20\nGROUPEND\nNEWPAGE=Two\n"
            + QByteArray(1, '\0')
            + R"({"objects": [{"type": "IMG2", "name": "Page", "page": "Two", "version": 1, "properties": {}},
                {"type": "IMG2", "name": "Pic", "page": "One", "in": "Group", "z": 1, "properties": {}}]})");
    // Mono IMA ADPCM at 8000 Hz in 256-byte blocks, one block of data.
    Seed("imaadpcm", "mono", QByteArray("RIFF\x2c\1\0\0WAVEfmt \x14\0\0\0\x11\0\1\0\x40\x1f\0\0\xd7\x0f\0\0\0\1\4\0\2\0\xf9\1"
                                        "data\0\1\0\0", 48) + QByteArray(256, '\x5a'));
    // The sizes fit together: 44 bytes of header and 10 of sound make 54, and the RIFF size leaves
    // out its first 8, giving 46 (0x2e). Samples of 8 bits are unsigned, so 0x80 is silence.
    Seed("wav", "pcm", QByteArray("RIFF\x2e\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\x44\xac\0\0\x44\xac\0\0\1\0\x08\0data\x0a\0\0\0", 44)
            + QByteArray(10, char(0x80)));
    // ftyp, a 64-bit sized free box, moov and an mdat that runs to the end.
    Seed("isomedia", "boxes", QByteArray("\0\0\0\x10" "ftypisom\0\0\0\0" "\0\0\0\1" "free\0\0\0\0\0\0\0\x10"
                                         "\0\0\0\x08" "moov\0\0\0\0" "mdat", 48)
            + QByteArray(8, '\0'));
    return 0;
}
