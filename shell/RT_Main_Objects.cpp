// The main window's object services: the information query, the common properties of an
// object and of a page, showing and hiding with a transition, enabling, moving, sizing and
// the movement along a path.

#include "shell/RT_Main.h"

#include "base/RuntimeMessages.h"
#include "base/VelUnicodeText.h"
#include "objects/ObjMoveThread.h"
#include "objects/MCIDevice.h"
#include "objects/VelAnimator.h"
#include "objects/VelArticles.h"
#include "objects/VelButtons.h"
#include "objects/VelEdit.h"
#include "objects/VelGroups.h"
#include "objects/VelLists.h"
#include "objects/VelMediaPlayer.h"
#include "objects/VelModernImageObject.h"
#include "objects/VelModernTabsObject.h"
#include "objects/VelPicture.h"
#include "objects/VelPolygon.h"
#include "objects/VelRichText.h"
#include "objects/VelShapes.h"
#include "objects/VelText.h"
#include "objects/WebModule.h"
#include "pictures/ImageEffects.h"
#include "script/ActionEvaluator.h"
#include "script/ActionManager.h"
#include "script/ActionParams.h"
#include "script/Vars.h"
#include "windows/WindowManager.h"

#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>

namespace {

// ObjType() values this code tests for. Push buttons, texts, check boxes and radio buttons answer
// a caption query with their own text; for a timer, showing, moving and sizing return without
// doing anything.
constexpr quint8 ObjTypePushButton = 3;
constexpr quint8 ObjTypeText = 8;
constexpr quint8 ObjTypeCheckBox = 12;
constexpr quint8 ObjTypeRadioButton = 13;
constexpr quint8 ObjTypeTimer = 15;

// Numbering starts at 1 because GetObjInfo takes index 0 as an unknown name. The order matters:
// GetObjInfo compares the index from ObjInfoTypeIndex directly with these values, so an entry
// inserted in the middle shifts the later ones, for example oiAbsLeft from 14 to 15.
enum TObjInfoType : quint8 {
    oiVisible = 1, oiEnabled, oiLeft, oiTop, oiWidth, oiHeight, oiFileName, oiSelectedText, oiCursorPosition,
    oiImageWidth, oiImageHeight, oiMediaLength, oiCaption, oiAbsLeft, oiAbsTop, oiFillColor, oiFillStyle,
    oiFillTransparent, oiLineColor, oiLineStyle, oiLineWidth, oiFontColor, oiFontName, oiFontSize, oiFontStyle,
    oiFontCharSet
};

// The character-set identifiers of the platform the publications were written for. Qt's
// fonts have no character set, so the value is kept with the object for the query.
constexpr std::array<std::pair<const char*, int>, 19> CharSetNames = { {
    { "ANSI_CHARSET", 0 }, { "DEFAULT_CHARSET", 1 }, { "SYMBOL_CHARSET", 2 }, { "MAC_CHARSET", 77 },
    { "SHIFTJIS_CHARSET", 128 }, { "HANGEUL_CHARSET", 129 }, { "JOHAB_CHARSET", 130 },
    { "GB2312_CHARSET", 134 }, { "CHINESEBIG5_CHARSET", 136 }, { "GREEK_CHARSET", 161 },
    { "TURKISH_CHARSET", 162 }, { "VIETNAMESE_CHARSET", 163 }, { "HEBREW_CHARSET", 177 },
    { "ARABIC_CHARSET", 178 }, { "BALTIC_CHARSET", 186 }, { "RUSSIAN_CHARSET", 204 },
    { "THAI_CHARSET", 222 }, { "EASTEUROPE_CHARSET", 238 }, { "OEM_CHARSET", 255 },
} };

// A linear search by value: 204 gives RUSSIAN_CHARSET, and a number outside the table gives a null
// string.
QString CharSetToText(int CharSet)
{
    for (const auto& [name, value] : CharSetNames)
        if (value == CharSet)
            return QLatin1String(name);
    return QString();
}

// Accepts a table name in either letter case or a plain number. Text that is neither falls back to
// 1, the value of DEFAULT_CHARSET. A number is not checked against the table, so it may be one
// that CharSetToText has no name for.
int TextToCharSet(const QString& Text)
{
    for (const auto& [name, value] : CharSetNames)
        if (TextEqualsNoCase(Text, QLatin1String(name)))
            return value;
    return TextToInt(Text, 1);
}

// Packs red into the lowest byte, then green, then blue, and drops alpha. Red 255, green 128, blue
// 0 becomes 255 + 128 * 256 = 33023.
TColor QColorToColor(const QColor& Color)
{
    return TColor(Color.red()) | (TColor(Color.green()) << 8) | (TColor(Color.blue()) << 16);
}

TFontStyles FontStyles(const QFont& Font)
{
    TFontStyles styles;
    if (Font.bold())
        styles.Include(fsBold);
    if (Font.italic())
        styles.Include(fsItalic);
    if (Font.underline())
        styles.Include(fsUnderline);
    if (Font.strikeOut())
        styles.Include(fsStrikeOut);
    return styles;
}

// Sets all four attributes, so a style missing from Styles is switched off and not left as it was.
// FontStyles reads the same four back, which lets a caller compare the sets before and after a
// change.
void ApplyFontStyles(QFont& Font, TFontStyles Styles)
{
    Font.setBold(Styles.Contains(fsBold));
    Font.setItalic(Styles.Contains(fsItalic));
    Font.setUnderline(Styles.Contains(fsUnderline));
    Font.setStrikeOut(Styles.Contains(fsStrikeOut));
}

// A range test on the enumeration: it relies on the edge and centre positions lying together
// between nspTop and nspCenter. Corner snaps are tested separately with IsCornerSnap.
bool IsAligned(const TVelloraObj& Obj)
{
    const TVelloraSnapPosition snap = Obj.GetSnapPosition();
    return snap >= nspTop && snap <= nspCenter;
}

bool IsDashStyle(int Style)
{
    return Style == vlpsDash || Style == vlpsDot || Style == vlpsDashDot || Style == vlpsDashDotDot;
}

// The object's rectangle in Surface's coordinates (groups, containers and a master page in
// between included).
QRect RectOnSurface(const QWidget& Obj, const QWidget& Surface)
{
    // Going through global coordinates avoids walking the parents. An object at global (300, 200)
    // on a surface at (100, 50) lies at (200, 150).
    return QRect(Obj.mapToGlobal(QPoint(0, 0)) - Surface.mapToGlobal(QPoint(0, 0)), Obj.size());
}

// Area of the surface as it would paint now, rendered off screen.
QImage RenderSurfaceArea(TVelloraBackground& Surface, const QRect& Area)
{
    // An empty area gives a null image, which ShowObject takes as the sign to repaint without a
    // transition.
    QImage image(Area.size(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    // The negative offset brings the area's top left corner to the image's origin: for an area at
    // (120, 80) the surface is painted from (-120, -80), and what falls outside the image is
    // clipped.
    Surface.PaintTo(painter, -Area.left(), -Area.top());
    return image;
}

// Message 1229 with the repainted rectangle, to the surface's objects and, while the surface
// shows it, the master page's.
void BroadcastRepainted(TVelloraBackground& Surface, const QRect& Area)
{
    const auto tell = [&Area](const TObjectOwner& Owner) {
        for (TVelloraObj* obj : Owner.Components())
            SendRuntimeMessage(obj, WM_OBJ_PAGESHOWN, 1, Area);
    };
    tell(Surface);
    // The comparison with the surface itself keeps the master page's objects from getting the
    // message twice when the surface is the master page.
    if (Surface.ShowMasterPage() && Surface.MasterPage() && Surface.MasterPage() != &Surface)
        tell(*Surface.MasterPage());
}

// The line's extent within its object: the rectangle its two end points span.
QRect LineExtent(const TVelloraLine& Line)
{
    QRect r;
    RectFromPoints(Line.LineStart(), Line.LineEnd(), r);
    return r;
}

// An object found by name, with its page (-1: a floating window's) and the surface it lies on.
struct TNamedObj {
    TVelloraObj* Obj = nullptr;
    int PgNum = -1;
    // The background the object belongs to. Absolute positions are measured against it, and it is
    // handed on to the path movement, whereas painting goes through Surface.
    TVelloraBackground* Bknd = nullptr;
    // Where it is drawn: a page's objects paint on the page shown.
    TVelloraBackground* Surface = nullptr;
};

// Floating windows are always on screen; the master page is when the page shown shows it.
bool PageShown(const TWorkForm& Form, int PgNum)
{
    // Page 0 is the master page. With page 5 on screen, an object of page 5 counts as shown, one
    // of page 3 does not, and one of page 0 does if page 5 shows its master page. Without an
    // active parent the master page counts as not shown, unless it is itself the current page.
    const bool showsMaster = Form.ActiveParent && Form.ActiveParent->ShowMasterPage();
    return PgNum < 0 || PgNum == Form.PageList->PageIndex() || (PgNum == 0 && showsMaster);
}

// Reports a bad name the way every object command does.
std::optional<TNamedObj> FindNamedObj(TWorkForm& Form, const QString& ObjName)
{
    // The error is reported here, so callers just return on an empty result and need not report it
    // again.
    TNamedObj found;
    if (!Form.FindObjByName(ObjName, found.Obj, found.PgNum, found.Bknd, true)) {
        Form.BadObjectName(ObjName);
        return std::nullopt;
    }
    // For a page's object this is the surface on screen even when the object's own page is hidden:
    // with page 5 shown, an object of page 3 still gets page 5's surface. Callers therefore have
    // to ask PageShown before painting on it.
    found.Surface = found.PgNum >= 0 && Form.ActiveParent ? Form.ActiveParent.data() : found.Bknd;
    return found;
}

} // namespace

// Answers as text. An unknown information type stores the type, two bars and a message in the
// last-error variable; an unknown object is reported by FindNamedObj. Both return an empty string,
// as do properties the object does not have, so an empty answer alone does not mean an error. The
// length of media is the exception and falls back to 0.
QString TWorkForm::GetObjInfo(const QString& ObjName, const QString& InfoType)
{
    const quint8 info = ObjInfoTypeIndex(InfoType);
    if (info == 0) {
        SetLastErrorVar(InfoType + QStringLiteral("||") + LoadNumberedText(252));
        return QString();
    }
    const std::optional<TNamedObj> found = FindNamedObj(*this, ObjName);
    if (!found)
        return QString();
    TVelloraObj* obj = found->Obj;

    // The base position: absolute on the surface for AbsLeft and AbsTop, else in the parent.
    QPoint base = obj->pos();
    TVelloraBackground* bknd = found->Bknd;
    if ((info == oiAbsLeft || info == oiAbsTop) && bknd)
        base = RectOnSurface(*obj, *bknd).topLeft();
    // The main object of a floating window answers its window's place.
    const auto* window = bknd ? qobject_cast<const TFloatingWindowForm*>(bknd->parentWidget()) : nullptr;
    // Only the lent object itself takes this path; other objects in the floating window keep their
    // own position. A top-level window's frame corner is converted from screen to this form's
    // coordinates, while an embedded window already has a position within its parent.
    if (found->PgNum == -1 && window && window->FObj == obj
        && (info == oiLeft || info == oiTop || info == oiAbsLeft || info == oiAbsTop))
        base = window->isWindow() ? mapFromGlobal(window->frameGeometry().topLeft()) : window->pos();
    QRect extent(QPoint(0, 0), obj->size());
    if (const auto* line = qobject_cast<const TVelloraLine*>(obj)) {
        const QRect r = LineExtent(*line);
        // QRect's right and bottom edges are inclusive, so the difference is taken in place of
        // width(): a line from 5 to 25 measures 20, not 21. The left and top stay in the extent
        // and are added to the base position below, which gives the place of the line and not that
        // of its enclosing widget.
        extent = QRect(r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top());
    }
    const auto* picture = qobject_cast<const TVelloraPicture*>(obj);
    const auto* button = qobject_cast<const TVelloraPushBtn*>(obj);
    auto* article = qobject_cast<TBaseArticle*>(obj);
    const auto* edit = qobject_cast<const TVelloraEditField*>(obj);
    const auto* list = qobject_cast<const TVelloraListObj*>(obj);
    const auto* player = qobject_cast<const TVelloraMediaPlayer*>(obj);
    const TWebModule* web = LoadedWebModule();

    switch (info) {
    case oiVisible: return QLatin1String(BoolText[obj->VisibleState()]);
    case oiEnabled: return QLatin1String(BoolText[obj->EnabledState()]);
    case oiLeft:
    case oiAbsLeft: return QString::number(base.x() + extent.left());
    case oiTop:
    case oiAbsTop: return QString::number(base.y() + extent.top());
    case oiWidth: return QString::number(extent.width());
    case oiHeight: return QString::number(extent.height());
    case oiFileName:
        // The first matching kind decides. A button that uses neither a library nor an individual
        // image matches none of these tests and ends with the empty string, unless the web module,
        // when loaded, knows a file for the object.
        if (picture)
            return picture->ImageFile();
        if (article)
            return article->TextFile();
        if (const auto* polygon = qobject_cast<const TVelloraPolygon*>(obj))
            return polygon->ImageFile();
        if (button && button->ImageStyle() == vlbsLibrary)
            return button->LibImage();
        if (button && button->ImageStyle() == vlbsIndividual)
            return button->UpImage();
        if (const auto* animator = qobject_cast<const TVelloraAnimator*>(obj))
            return animator->ImageFile();
        if (player)
            return player->FileName();
        if (QString file; web && web->ObjectFile(*obj, file))
            return file;
        return QString();
    case oiImageWidth:
        return picture ? QString::number(const_cast<TVelloraPicture*>(picture)->ImageWidth()) : QString();
    case oiImageHeight:
        return picture ? QString::number(const_cast<TVelloraPicture*>(picture)->ImageHeight()) : QString();
    case oiMediaLength:
        // In the device's time format.
        if (player && player->IsOpen() && player->MediaPlayer())
            return QString::number(player->MediaPlayer()->Length());
        // A movie's frames once the player has counted them.
        if (QString length; web && web->MediaLength(*obj, length))
            return length;
        return QStringLiteral("0");
    case oiSelectedText:
        if (edit)
            return edit->Edit().SelectedText();
        return article && article->Article() ? article->Article()->GetSelectedText(false) : QString();
    case oiCursorPosition:
        // One-based position behind the selection: a selection that starts at 4 and is 3 long
        // gives 8, and an empty field gives 1.
        return edit ? QString::number(edit->Edit().SelStart() + edit->Edit().SelLength() + 1) : QString();
    case oiCaption: {
        if (edit)
            return edit->Edit().Text();
        if (list)
            return list->Items().join(QLatin1Char('|'));
        // Edit fields and lists have answered by now. The type is checked because Txt() exists on
        // the base class, yet counts as a caption for these four types alone.
        const quint8 type = obj->ObjType();
        if (type == ObjTypePushButton || type == ObjTypeText || type == ObjTypeCheckBox || type == ObjTypeRadioButton)
            return obj->Txt();
        return QString();
    }
    case oiFillColor: return ColorToText(qint32(obj->FillColor()));
    case oiFillStyle:
        // Patterns 0 and 1 are answered by name and the others by number. SetObjProp accepts the
        // same words and numbers, so an answer can be passed back to it.
        if (obj->FillPattern() == 0)
            return QStringLiteral("Solid");
        if (obj->FillPattern() == 1)
            return QStringLiteral("Hollow");
        return QString::number(obj->FillPattern());
    case oiFillTransparent: return QLatin1String(BoolText[obj->Transparent()]);
    case oiLineColor: return ColorToText(qint32(obj->LineColor()));
    case oiLineStyle: return QString::number(int(obj->LineStyle()));
    case oiLineWidth: return QString::number(obj->LineWidth());
    case oiFontColor: return ColorToText(qint32(QColorToColor(obj->palette().color(QPalette::WindowText))));
    case oiFontName: return obj->font().family();
    case oiFontSize: return QString::number(obj->font().pointSize());
    case oiFontStyle: return FontStyleToText(FontStyles(obj->font()));
    case oiFontCharSet: return CharSetToText(ObjFontCharSet(*obj));
    default: return QString();
    }
}

// PropType selects the group: 1 fill, 2 line, 3 font, 4 caption, 5 file. The meaning of the values
// changes with the group. The last error is cleared once the object is found, so an error present
// afterwards belongs to this call. An unknown PropType changes nothing and does not repaint.
void TWorkForm::SetObjProp(quint8 PropType, const QString& ObjName, const QString& Value1, const QString& Value2,
    const QString& Value3, const QString& Value4, const QString& Value5)
{
    const std::optional<TNamedObj> found = FindNamedObj(*this, ObjName);
    if (!found)
        return;
    TVelloraObj* obj = found->Obj;
    ClearLastErrorVar();
    bool repaint = true;
    qint32 color = 0;
    // Value1 is a colour in groups 1 to 3 and plain text in 4 and 5, where this result is not
    // used. An empty or unreadable colour leaves the current one in place.
    const bool hasColor = !Value1.isEmpty() && TextToColor(Value1, color);

    switch (PropType) {
    case 1: {
        if (hasColor)
            obj->SetFillColor(TColor(color));
        int pattern = -1;
        if (TextEqualsNoCase(Value2, QStringLiteral("Solid")))
            pattern = 0;
        else if (TextEqualsNoCase(Value2, QStringLiteral("Hollow")))
            pattern = 1;
        else
            pattern = TextToInt(Value2, -1);
        // The fallback of -1 lies outside the range, so an empty or unknown pattern keeps the
        // present one.
        if (pattern >= 0 && pattern <= 48)
            obj->SetFillPattern(quint8(pattern));
        bool transparent = false;
        if (!Value3.isEmpty() && ParseBoolWord(Value3, transparent))
            obj->SetTransparent(transparent);
        break;
    }
    case 2: {
        if (hasColor)
            obj->SetLineColor(TColor(color));
        const int width = TextToInt(Value2, 0);
        if (width >= 0 && width <= 100)
            obj->SetLineWidth(width);
        const int style = TextToInt(Value3, -1);
        // The range check has to come before the cast, which would otherwise make an invalid pen
        // style out of any number. The width is set ahead of this so that a dash style has the
        // last word: width 5 with a dashed style ends as 1.
        if (style >= 0 && style <= 6) {
            obj->SetLineStyle(TVelloraPenStyle(style));
            // Dashes are drawn one pixel wide only.
            if (IsDashStyle(style))
                obj->SetLineWidth(1);
        }
        break;
    }
    case 3: {
        if (hasColor) {
            QPalette palette = obj->palette();
            palette.setColor(QPalette::WindowText, ObjColor(TColor(color)));
            obj->setPalette(palette);
        }
        const int size = TextToInt(Value3, -1);
        auto* linked = qobject_cast<TVelloraLinkedArticle*>(obj);
        // For a linked article the font belongs to the first article of its chain. From here on
        // obj is that first link, and the font, the character set and the override below are
        // applied to it.
        if (linked)
            obj = linked->FindFirstLink();
        // Has to be read before setFont; the text object's update further down compares it with
        // the new styles.
        const TFontStyles oldStyle = FontStyles(obj->font());
        if (!Value2.isEmpty() || !Value4.isEmpty() || !Value5.isEmpty() || size > 0) {
            QFont font = obj->font();
            if (!Value2.isEmpty())
                font.setFamily(Value2);
            if (size > 0)
                font.setPointSize(size);
            ApplyFontStyles(font, TextToFontStyle(Value4));
            obj->setFont(font);
            if (!Value5.isEmpty())
                SetObjFontCharSet(*obj, TextToCharSet(Value5));
        }
        // Setting the widget font is not enough for these types. Articles must be told that the
        // font now overrides their own, and a text object is updated with fuStyle if bold, italic,
        // underline or strikeout changed, otherwise with fuNormal.
        if (linked) {
            static_cast<TVelloraLinkedArticle*>(obj)->EnableFontOverride(true);
        } else if (auto* article = qobject_cast<TVelloraArticle*>(obj)) {
            article->OverrideFont = true;
            article->RefreshTextFile(true);
        } else if (auto* text = qobject_cast<TVelloraText*>(obj)) {
            text->UpdateFont(FontStyles(obj->font()) == oldStyle ? fuNormal : fuStyle);
        }
        break;
    }
    case 4: {
        const quint8 type = obj->ObjType();
        // Edit fields and lists have their own setters and are tested first. A text object stores
        // rich text, so the plain caption is converted before it is set. Other kinds get an error
        // and no repaint.
        if (auto* edit = qobject_cast<TVelloraEditField*>(obj)) {
            edit->SetCaptionText(Value1);
        } else if (auto* list = qobject_cast<TVelloraListObj*>(obj)) {
            list->SetCaptionItems(Value1);
        } else if (type == ObjTypePushButton || type == ObjTypeCheckBox || type == ObjTypeRadioButton) {
            obj->SetTxt(Value1);
            obj->update();
        } else if (auto* text = qobject_cast<TVelloraText*>(obj)) {
            text->SetTxt(PlainTextToRtf(Value1));
            text->RefreshText();
        } else {
            SetLastErrorVar(LoadNumberedText(341));
            repaint = false;
        }
        break;
    }
    case 5:
        // Each branch hands the reference to the object's own loader. The web module's branch has
        // an empty body because SetObjectFile does the work inside the condition; when it returns
        // false the chain goes on to the button. A button with neither image style takes its
        // branch without a change or an error.
        if (auto* picture = qobject_cast<TVelloraPicture*>(obj)) {
            picture->SetImageFile(Value1);
        } else if (auto* linked = qobject_cast<TVelloraLinkedArticle*>(obj)) {
            linked->NewLinkedFile(Value1, true);
        } else if (auto* article = qobject_cast<TVelloraArticle*>(obj)) {
            article->SetTextFile(Value1);
        } else if (auto* polygon = qobject_cast<TVelloraPolygon*>(obj)) {
            polygon->SetImageFile(Value1);
        } else if (auto* animator = qobject_cast<TVelloraAnimator*>(obj)) {
            animator->SetImageFile(Value1);
        } else if (auto* player = qobject_cast<TVelloraMediaPlayer*>(obj)) {
            player->SetFileName(Value1);
        } else if (auto* modern = qobject_cast<TVelloraModernImage*>(obj)) {
            modern->LoadFromReference(Value1);
        } else if (const TWebModule* web = LoadedWebModule(); web && web->SetObjectFile(*obj, Value1)) {
        } else if (auto* button = qobject_cast<TVelloraPushBtn*>(obj)) {
            if (button->ImageStyle() == vlbsLibrary)
                button->SetLibImage(Value1);
            else if (button->ImageStyle() == vlbsIndividual)
                button->SetUpImage(Value1);
        } else {
            SetLastErrorVar(LoadNumberedText(342));
            repaint = false;
        }
        break;
    default:
        repaint = false;
        break;
    }

    // ShowObject with an empty effect name serves as the repaint: it sets the visible state the
    // object already has, then repaints its area and sends the messages. Hidden objects and pages
    // need no painting, as the new values are stored.
    if (repaint && obj->VisibleState() && PageShown(*this, found->PgNum))
        ShowObject(ObjName, QString(), QString(), true);
}

// PropType 1 sets the background, 2 shows the master page, 3 hides it, and 4 stores the page's
// transition effect. A page that does not exist or has no surface is left without an error.
// Changes to a page not on screen are stored without painting.
void TWorkForm::SetPageProp(quint8 PropType, int PgNum, const QString& Value1, const QString& Value2,
    const QString& Value3, const QString& Value4, const QString& Value5)
{
    ClearLastErrorVar();
    TVLPage* page = PageList->GetPage(PgNum);
    TVelloraBackground* s = page ? page->Surface() : nullptr;
    if (!s)
        return;
    bool repaint = PgNum == PageList->PageIndex();
    switch (PropType) {
    case 1:
        if (TextEqualsNoCase(Value1, QStringLiteral("Wallpaper"))) {
            s->BackgroundStyle = pbWallpaper;
            // An empty value keeps the present file, so the style can be changed alone.
            if (!Value4.isEmpty())
                s->WallpaperFile = Value4;
            // The words are searched for within the text, and the first hit in this order wins: a
            // value holding both Center and Tile gives tiles. Without a known word the style
            // stays.
            if (Value5.contains(QStringLiteral("Tile"), Qt::CaseInsensitive))
                s->WallpaperStyle = wsTile;
            else if (Value5.contains(QStringLiteral("Center"), Qt::CaseInsensitive))
                s->WallpaperStyle = wsCenter;
            else if (Value5.contains(QStringLiteral("Stretch"), Qt::CaseInsensitive))
                s->WallpaperStyle = wsStretched;
        } else if (TextEqualsNoCase(Value1, QStringLiteral("Gradient"))) {
            s->BackgroundStyle = pbGradient;
            qint32 color = 0;
            if (!Value2.isEmpty() && TextToColor(Value2, color))
                s->GradientColor1 = color;
            if (!Value3.isEmpty() && TextToColor(Value3, color))
                s->GradientColor2 = color;
            if (Value5.contains(QStringLiteral("Horizontal"), Qt::CaseInsensitive))
                s->GradientAngle = G_Horz;
            else if (Value5.contains(QStringLiteral("Vertical"), Qt::CaseInsensitive))
                s->GradientAngle = G_Vert;
        } else if (TextEqualsNoCase(Value1, QStringLiteral("Solid"))) {
            s->BackgroundStyle = pbSolid;
            qint32 color = 0;
            if (TextToColor(Value2, color))
                s->Color = color;
        }
        break;
    case 2:
        // A page already in the wanted state has nothing to repaint; case 3 mirrors this.
        if (s->ShowMasterPage())
            repaint = false;
        else
            s->SetShowMasterPage(true);
        break;
    case 3:
        if (s->ShowMasterPage())
            s->SetShowMasterPage(false);
        else
            repaint = false;
        break;
    case 4:
        if (!Value1.isEmpty())
            s->Effect = Value1;
        if (!Value2.isEmpty())
            s->EffectOptions = Value2;
        // The effect is only stored here, so the page on screen looks the same.
        repaint = false;
        break;
    default:
        repaint = false;
        break;
    }
    if (repaint) {
        // The master page's status is brought up to date first, so that the repaint that follows
        // shows the new setting.
        Page_SetMasterPageStatus(PgNum);
        Page_Repaint();
    }
}

// Shows or hides an object, optionally through a transition between two rendered pictures of its
// area. Timers are ignored. If the object's page is not on screen, only the state and the tabs are
// updated. An exception on the way leads to a plain repaint of the area.
void TWorkForm::ShowObject(const QString& ObjName, const QString& EffectName, const QString& EffectOptions,
    bool ShowIt)
{
    const std::optional<TNamedObj> found = FindNamedObj(*this, ObjName);
    if (!found)
        return;
    TVelloraObj* obj = found->Obj;
    if (obj->ObjType() == ObjTypeTimer)
        return;
    // A member of a tabs object shows only while its tab is the active one.
    const auto refreshTabs = [obj] {
        if (auto* tabs = qobject_cast<TVelloraModernTabs*>(obj->parentWidget()))
            tabs->RefreshTabs();
    };
    const bool visible = PageShown(*this, found->PgNum);
    TVelloraBackground* surface = found->Surface;
    if (!visible || !surface) {
        obj->SetVisibleState(ShowIt);
        refreshTabs();
        return;
    }

    // Measured before the state changes, so that both pictures, the transition and the messages
    // refer to the same rectangle.
    const QRect r = RectOnSurface(*obj, *surface);
    try {
        // The before-picture is always rendered: the screen of an off-screen window holds nothing.
        QImage before;
        if (!EffectName.isEmpty())
            before = RenderSurfaceArea(*surface, r);
        // The state changes between the two renderings. Tabs are refreshed before the second one,
        // because they may keep a member of an inactive tab hidden whatever ShowIt says.
        obj->SetVisibleState(ShowIt);
        refreshTabs();
        const QImage after = EffectName.isEmpty() || r.isEmpty() ? QImage() : RenderSurfaceArea(*surface, r);
        if (after.isNull())
            surface->repaint(r);
        else
            RunTransitionOnWidget(surface, r, before, after, EffectName, EffectOptions, 0);
        // An aligned object gets the whole surface repainted, not just its own area.
        if (IsAligned(*obj))
            surface->repaint();
        BroadcastRepainted(*surface, r);
        SendRuntimeMessage(obj, WM_OBJ_TABSTOPS);
    } catch (const std::exception&) {
        // A failed effect still shows the result.
        surface->repaint(r);
    }
}

void TWorkForm::EnableObject(const QString& ObjName, bool EnableIt)
{
    const std::optional<TNamedObj> found = FindNamedObj(*this, ObjName);
    if (!found)
        return;
    TVelloraObj* obj = found->Obj;
    obj->SetEnabledState(EnableIt);
    obj->update();
}

// X and Y count from the page's corner for a page's objects, so PageRect's corner is added: with
// the page at (40, 20), a move to (10, 5) goes to (50, 25). Objects of a floating window need no
// offset. The two -1 values keep the size.
void TWorkForm::MoveObj(const QString& ObjName, qint32 X, qint32 Y)
{
    const std::optional<TNamedObj> found = FindNamedObj(*this, ObjName);
    if (!found)
        return;
    if (found->PgNum >= 0) {
        X += PageRect.left();
        Y += PageRect.top();
    }
    RepositionObj(found->Obj, found->Surface, X, Y, -1, -1, false, found->PgNum);
}

// The current position is passed on unchanged. It already contains the page's offset, so adding
// PageRect here as MoveObj does would shift the object. A W or H of -1 keeps that measure.
void TWorkForm::SizeObj(const QString& ObjName, qint32 W, qint32 H)
{
    const std::optional<TNamedObj> found = FindNamedObj(*this, ObjName);
    if (!found)
        return;
    TVelloraObj* obj = found->Obj;
    RepositionObj(obj, found->Surface, obj->x(), obj->y(), W, H, true, found->PgNum);
}

// Shared by MoveObj and SizeObj. X and Y are in the coordinates of the object's parent. Sizing
// tells the two apart for lent objects and lines, where moving and sizing are different calls;
// other objects get one new geometry. If something throws, the whole background is repainted.
void TWorkForm::RepositionObj(TVelloraObj* Obj, TVelloraBackground* Bknd, qint32 X, qint32 Y, qint32 W, qint32 H,
    bool Sizing, int PgNum)
{
    if (!Obj || !Bknd || Obj->ObjType() == ObjTypeTimer)
        return;
    const bool visible = PageShown(*this, PgNum);
    try {
        // The old place has to be taken before the geometry changes, since it is needed later to
        // erase the object there.
        const QRect old = RectOnSurface(*Obj, *Bknd);
        // -1 keeps the current size; any other negative size is none.
        W = W == -1 ? Obj->width() : std::max(W, 0);
        H = H == -1 ? Obj->height() : std::max(H, 0);

        // The object a custom window lends sizes the window's client area or moves the window.
        if (auto* window = qobject_cast<TFloatingWindowForm*>(Bknd->parentWidget()); window && window->FObj == Obj) {
            if (Sizing)
                window->SetClientSize(QSize(W, H));
            else
                window->move(X, Y);
            SendRuntimeMessage(Obj, WM_OBJ_TABSTOPS);
            return;
        }
        if (auto* line = qobject_cast<TVelloraLine*>(Obj)) {
            // X and Y address the line itself, one line width inside its window.
            const int lw = line->LineWidth();
            if (Sizing)
                line->SetLineRect(QRect(X + lw, Y + lw, W, H));
            else
                line->MoveLine(X - lw - line->x(), Y - lw - line->y());
        } else {
            Obj->setGeometry(X, Y, W, H);
            // Alignment and snapping run after the new geometry and may override it, so an aligned
            // object need not end up at X and Y.
            if (IsAligned(*Obj) && Obj->parentWidget())
                AlignControls(Obj->parentWidget());
            Obj->ApplySnapPosition();
        }

        // Aligned and corner-snapped objects can end up away from the requested place, so more
        // than the object's rectangle is repainted: the container's area if it lies in a
        // TVelloraRepositor, else the whole background.
        if (IsAligned(*Obj) || IsCornerSnap(Obj->GetSnapPosition()) || !visible) {
            if (visible) {
                QWidget* parent = Obj->parentWidget();
                if (qobject_cast<TVelloraRepositor*>(parent))
                    Bknd->repaint(RectOnSurface(*parent, *Bknd));
                else
                    Bknd->repaint();
            } else {
                // Realigns the object on its hidden page.
                const TVelloraSnapPosition snap = Obj->GetSnapPosition();
                // Passing through nspNone makes the second call a real change of position instead
                // of a repeat of the same value.
                Obj->SetSnapPosition(nspNone);
                Obj->SetSnapPosition(snap);
            }
        } else {
            // Qt composes the repaint off screen and shows it in one step.
            const QRect u = old.united(RectOnSurface(*Obj, *Bknd));
            Bknd->repaint(u);
            BroadcastRepainted(*Bknd, u);
        }
        SendRuntimeMessage(Obj, WM_OBJ_TABSTOPS);
    } catch (const std::exception&) {
        Bknd->repaint();
    }
}

// Hands the movement to the hooks and returns at once, except in PB_Wait mode, where it returns
// when the movement is over. A movement already running under this name makes the call do nothing.
void TWorkForm::MoveObjPath(const QString& ObjName, const QString& Path, qint32 Speed, TPlayBackModes Mode,
    bool RestoreObjPos, bool CenterOffset, const QString& Subroutine, quint8 Options)
{
    if (ObjMoverHooks.Running && ObjMoverHooks.Running(ObjName))
        return;
    const std::optional<TNamedObj> found = FindNamedObj(*this, ObjName);
    if (!found)
        return;
    TVelloraObj* obj = found->Obj;
    // Both hooks are needed: calling an empty one would throw, and the wait below depends on
    // Running.
    if (!ObjMoverHooks.Start || !ObjMoverHooks.Running) {
        SetLastErrorVar(NotAvailableText(QStringLiteral("MoveObjectAlongPath")));
        return;
    }
    TObjMoveRequest request;
    request.Path = Path;
    request.Speed = Speed;
    request.Mode = Mode;
    request.RestoreObjPos = RestoreObjPos;
    request.CenterOffset = CenterOffset;
    request.Subroutine = Subroutine;
    request.Options = Options;
    request.Bknd = found->Bknd;
    request.PgNum = found->PgNum;
    if (!ObjMoverHooks.Start(obj, request) || Mode != PB_Wait)
        return;
    // The script waits here while the window goes on handling its messages; a request to end
    // the application made meanwhile ends the wait. While Suspend is in force the user's input
    // stays locked for the wait.
    struct TWaitLock {
        // Taken is fixed when the wait begins, so the unlock matches the lock even if the suspend
        // counter changes meanwhile. The destructor also restores the input if the wait is left by
        // an exception.
        TWorkForm& Form;
        const bool Taken;
        ~TWaitLock()
        {
            if (Taken)
                Form.EnableInteraction(true);
        }
    } lock { *this, SuspendCounter() > 0 };
    if (lock.Taken)
        EnableInteraction(false);
    // If the application was already ending when the wait began, that state must not cut it short,
    // and only the end of the movement stops the loop. Otherwise a termination request stops it.
    const bool endingBefore = ApplicationTerminated();
    // Each round runs an event loop for about 10 ms, so timers, painting and messages go on. The
    // state is asked for by name, and obj is not touched again after the start.
    while (ObjMoverHooks.Running(ObjName) && (endingBefore || !ApplicationTerminated())) {
        QEventLoop wait;
        QTimer::singleShot(10, &wait, &QEventLoop::quit);
        wait.exec();
    }
}
