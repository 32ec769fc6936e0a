/*
 * Keeps plug-in controls on page rectangles in step with their plug-ins. Publication records and
 * setters change a TModernControlSite, whose Update leads to NotifyModernControl; that picks the
 * event from the site's created flag, sends a JSON snapshot and changes the flag only when the
 * plug-in accepts. NotifyPluginControls does this for all open controls of one plug-in. In the
 * other direction, ModernControlEventScript finds the author's script for an event a plug-in
 * raises. Both ids must be set before anything is sent.
 */
#include "objects/PluginControlHost.h"

#include "library/PubKeywords.h"
#include "library/PubRecords.h"
#include "objects/VelShapes.h"
#include "script/ModernPluginManager.h"
#include "script/ModernPluginRegistry.h"
#include "script/PluginJson.h"
#include "script/Vars.h"

#include <QApplication>
#include <QDateTime>
#include <QFontInfo>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t ControlCreated = 100, ControlDestroyed = 101, ControlUpdated = 102;

QString JsonText(const TPluginJson& Value)
{
    // Invalid UTF-8 is replaced instead of making dump() throw, so one bad string does not stop
    // the announcement.
    return QString::fromStdString(Value.dump(-1, ' ', true, TPluginJson::error_handler_t::replace));
}

std::string ColorHex(TColor Color)
{
    return ObjColor(Color).name(QColor::HexRgb).toLower().toStdString();
}

const char* LineStyleName(quint8 Style)
{
    static const char* const names[] = { "solid", "dash", "dot", "dash-dot", "dash-dot-dot", "raised", "sunken", "clear" };
    // The top bit is ignored: 0x85 reads as 5, "raised".
    const quint8 style = Style & 0x7F;
    return style < 8 ? names[style] : "unknown";
}

const char* SnapName(quint8 Snap)
{
    static const char* const names[] = { "none", "top", "bottom", "left", "right", "center", "upper-left",
        "upper-right", "lower-left", "lower-right" };
    const quint8 snap = Snap & 0x7F;
    return snap < 10 ? names[snap] : "unknown";
}

// The font's size in points, also for a font given by its pixel size (whose pointSize() is -1).
int FontPointSize(const QFont& Font, int PixelsPerInch)
{
    if (Font.pointSize() > 0)
        return Font.pointSize();
    // 16 pixels at 96 per inch give 16 * 72 / 96 = 12 points; the max calls keep the divisor and
    // the result at 1 or more.
    const int pixels = QFontInfo(Font).pixelSize();
    return std::max(1, int(std::lround(pixels * 72.0 / std::max(1, PixelsPerInch))));
}

// String values holding "[" get their variables substituted, through objects and arrays.
TPluginJson Substituted(const TPluginJson& Value, const QDateTime& Now)
{
    if (Value.is_string()) {
        const QString text = PluginJsonString(Value);
        return text.contains(u'[') ? TPluginJson(ToStdUtf8(SubstituteVariables(text, false, false, Now))) : Value;
    }
    if (Value.is_object()) {
        TPluginJson object = TPluginJson::object();
        // Member names stay as they are; only values are substituted. Now is passed down so that
        // the whole tree uses one moment.
        for (const auto& [name, member] : Value.items())
            object[name] = Substituted(member, Now);
        return object;
    }
    if (Value.is_array()) {
        TPluginJson array = TPluginJson::array();
        for (const auto& member : Value)
            array.push_back(Substituted(member, Now));
        return array;
    }
    return Value;
}

bool ApplyRectKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    // The unchecked cast relies on the type test registered together with this function below.
    TModernControlSite& site = static_cast<TVelloraRect&>(Obj).ModernControl();
    switch (Rec.Code) {
    case kwMODERNPLUGINID: site.SetPluginId(Rec.Value); break;
    case kwMODERNCONTROLTYPE: site.SetControlTypeId(Rec.Value); break;
    case kwMODERNCONTROLDISPLAY: site.SetDisplayName(Rec.Value); break;
    case kwMODERNCONTROLPROPS: site.SetProperties(Rec.Value); break;
    case kwMODERNCONTROLEVENTS: site.SetEvents(Rec.Value); break;
    default: return false;
    }
    return true;
}

// Initializing this constant is what registers the keys, so removing it would drop the
// registration.
const bool RectKeysRegistered = [] {
    RegisterPubClassKeys(
        50, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraRect*>(&Obj) != nullptr; }, ApplyRectKey);
    return true;
}();

} // namespace

void TModernControlSite::SetPluginId(const QString& Value)
{
    // The trimmed text is compared, so setting the same id again neither repaints nor announces.
    if (Value.trimmed() == FPluginId)
        return;
    FPluginId = Value.trimmed();
    VarListenersChanged();
    FRect.update();
    Update();
}

void TModernControlSite::SetControlTypeId(const QString& Value)
{
    if (Value.trimmed() == FControlTypeId)
        return;
    FControlTypeId = Value.trimmed();
    VarListenersChanged();
    FRect.update();
    Update();
}

void TModernControlSite::SetDisplayName(const QString& Value)
{
    FDisplayName = Value;
    FRect.update();
    Update();
}

void TModernControlSite::SetProperties(const QString& Value)
{
    // Text that is not valid JSON is stored as given. There is no equality test, so setting the
    // same text announces the control again.
    FProperties = Value.trimmed().isEmpty() ? QStringLiteral("{}") : Value;
    VarListenersChanged();
    FRect.update();
    Update();
}

void TModernControlSite::SetEvents(const QString& Value)
{
    FEvents = Value.trimmed().isEmpty() ? QStringLiteral("{}") : Value;
    // No repaint or listener change is needed: the scripts affect neither the placeholder nor
    // NamesVariable.
    Update();
}

bool TModernControlSite::NamesVariable(const QString& BracketedName) const
{
    // A text search over the raw JSON, ignoring case: "[SCORE]" is found in {"text":"[Score]"},
    // while the brackets keep it from matching "[HIGHSCORE]".
    return IsModernPluginControl() && !BracketedName.isEmpty() && FProperties.toUpper().contains(BracketedName.toUpper());
}

QString TModernControlSite::PlaceholderText() const
{
    QString text = FDisplayName.isEmpty() ? FControlTypeId : FDisplayName;
    TPluginJson properties;
    // A string caption wins over both names, even when empty. Properties that do not parse leave
    // the name chosen above.
    if (ParsePluginJsonText(FProperties, properties) && properties.is_object())
        if (const auto caption = properties.find("caption"); caption != properties.end() && caption->is_string())
            text = PluginJsonString(*caption);
    return text;
}

void TModernControlSite::Update()
{
    if (!IsModernPluginControl())
        return;
    try {
        // An exception while announcing ends here, so the value a setter has just stored stays and
        // the setter returns normally.
        NotifyModernControl(FRect, true);
    } catch (...) {
    }
}

QString ModernControlEventJson(TVelloraRect& Rect)
{
    const TModernControlSite& site = Rect.ModernControl();
    TPluginJson properties;
    if (!ParsePluginJsonText(site.Properties(), properties) || !properties.is_object())
        properties = TPluginJson::object();
    const QFont font = Rect.font();
    const QRgb rgb = Rect.palette().color(QPalette::WindowText).rgb();
    // Red goes in the lowest byte: 255, 128, 0 becomes 255 + 128 * 256 = 33023.
    const TColor fontColorValue = TColor(qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16);
    const QWidget* parent = Rect.parentWidget();
    // Only the control's own area becomes a native window: the page and its other objects
    // stay painted by the page.
    if (!Rect.testAttribute(Qt::WA_NativeWindow)) {
        // Both attributes have to be set before winId() below, which creates the native window.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        Rect.setAttribute(Qt::WA_DontCreateNativeAncestors);
    }
    // "properties" has its variables replaced by their present values, while "sourceProperties"
    // keeps them as written. The font height is negative, the Windows way to give a character
    // height: 16 pixels become -16.
    TPluginJson event = {
        { "schema", "kavorin.custom-control-event/1" },
        { "pluginId", ToStdUtf8(site.PluginId()) },
        { "typeId", ToStdUtf8(site.ControlTypeId()) },
        { "objectName", ToStdUtf8(Rect.Name()) },
        // The native window the plug-in draws into.
        { "parentHwnd", quint64(Rect.winId()) },
        { "bounds", { { "left", Rect.x() }, { "top", Rect.y() }, { "width", Rect.width() }, { "height", Rect.height() } } },
        { "visible", Rect.VisibleState() },
        { "enabled", Rect.EnabledState() },
        { "hostStyle",
            { { "schema", "kavorin.host-style/1" }, { "fillColor", ColorHex(Rect.FillColor()) },
                { "fillColorValue", Rect.FillColor() }, { "fillPattern", Rect.FillPattern() },
                { "transparent", Rect.Transparent() }, { "isTransparent", Rect.GetIsTransparent() },
                { "lineColor", ColorHex(Rect.LineColor()) }, { "lineColorValue", Rect.LineColor() },
                { "lineWidth", Rect.LineWidth() }, { "lineStyle", LineStyleName(Rect.LineStyle()) },
                { "lineStyleValue", quint8(Rect.LineStyle()) }, { "cornerRadius", Rect.CornerRadius() },
                { "font",
                    { { "name", ToStdUtf8(font.family()) }, { "size", FontPointSize(font, Rect.logicalDpiY()) },
                        { "height", -QFontInfo(font).pixelSize() }, { "pixelsPerInch", Rect.logicalDpiY() },
                        { "charset", ObjFontCharSet(Rect) }, { "color", ColorHex(fontColorValue) },
                        { "colorValue", fontColorValue }, { "bold", font.bold() }, { "italic", font.italic() },
                        { "underline", font.underline() }, { "strikeOut", font.strikeOut() } } } } },
        { "layout",
            { { "parentName", ToStdUtf8(parent ? parent->objectName() : QString()) },
                { "snapPosition", SnapName(quint8(Rect.GetSnapPosition())) },
                { "snapPositionValue", quint8(Rect.GetSnapPosition()) }, { "tabOrder", Rect.TabOrder() } } },
        { "properties", Substituted(properties, QDateTime::currentDateTime()) },
        { "sourceProperties", properties },
    };
    return JsonText(event);
}

void NotifyModernControl(TVelloraRect& Rect, bool Active)
{
    TModernControlSite& site = Rect.ModernControl();
    TModernPluginManager* manager = ModernPluginManager();
    TModernPlugin* plugin = nullptr;
    const TModernCustomControlRegistration* control = nullptr;
    if (!manager || !site.IsModernPluginControl()
        || !manager->FindCustomControl(site.PluginId(), site.ControlTypeId(), plugin, control))
        return;
    // A destroyed event goes out only for a control marked created, so a plug-in is not told of
    // the end of one it never accepted.
    uint32_t event = 0;
    if (Active)
        event = site.Created() ? ControlUpdated : ControlCreated;
    else if (site.Created())
        event = ControlDestroyed;
    else
        return;
    // A refused created event is sent as created again next time, and a refused destroyed event
    // leaves the control marked created.
    if (plugin->NotifyHostEvent(event, ModernControlEventJson(Rect)) != KR_OK)
        return;
    site.SetCreated(Active);
    Rect.update();
}

void NotifyPluginControls(const QString& PluginId, bool Active)
{
    // The matches are gathered before any plug-in is called, so what a plug-in does to the windows
    // meanwhile does not change which rectangles are visited.
    QList<TVelloraRect*> controls;
    for (QWidget* window : QApplication::topLevelWidgets())
        for (TVelloraRect* rect : window->findChildren<TVelloraRect*>())
            if (rect->ModernControl().IsModernPluginControl()
                && rect->ModernControl().PluginId().compare(PluginId, Qt::CaseInsensitive) == 0)
                controls << rect;
    for (TVelloraRect* rect : controls) {
        if (Active) {
            // Clearing the flag first makes this event 100, not 102, even for a control already
            // marked created.
            rect->ModernControl().SetCreated(false);
            NotifyModernControl(*rect, true);
        } else {
            // The order matters: event 101 is sent only while the flag is set. Clearing it
            // afterwards covers a plug-in that refuses or is not found.
            NotifyModernControl(*rect, false);
            rect->ModernControl().SetCreated(false);
        }
        rect->update();
    }
}

bool ModernControlEventScript(TVelloraRect& Rect, const QString& PluginId, const QString& EventId, QString& Script)
{
    // A false result leaves Script empty, so only the result tells a missing script from a stored
    // empty one.
    Script.clear();
    const TModernControlSite& site = Rect.ModernControl();
    TModernPluginManager* manager = ModernPluginManager();
    TModernPlugin* plugin = nullptr;
    const TModernCustomControlEventRegistration* event = nullptr;
    if (!manager || !site.IsModernPluginControl() || site.PluginId().compare(PluginId, Qt::CaseInsensitive) != 0
        || !manager->FindCustomControlEvent(PluginId, site.ControlTypeId(), EventId, plugin, event))
        return false;
    TPluginJson events;
    if (!ParsePluginJsonText(site.Events(), events) || !events.is_object())
        return false;
    // Names match without regard to case and the first match decides; if its value is not a
    // string, later names are not tried.
    for (const auto& [name, member] : events.items())
        if (QString::fromStdString(name).compare(EventId, Qt::CaseInsensitive) == 0) {
            if (!member.is_string())
                return false;
            Script = PluginJsonString(member);
            return true;
        }
    return false;
}
