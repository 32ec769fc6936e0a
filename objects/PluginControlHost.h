#pragma once
// Custom controls of modern plug-ins on the page: a rectangle whose plug-in id and control
// type id name a registered control type gives that plug-in a native area to draw in and is
// kept announced to it (created, updated, destroyed) with a JSON description of itself; the
// plug-in raises the control's events back, which run the author's event scripts.

#include <QString>

class TVelloraRect;

// The plug-in side of one rectangle, as the publication sets it.
class TModernControlSite {
public:
    explicit TModernControlSite(TVelloraRect& Rect) : FRect(Rect) { }

    const QString& PluginId() const { return FPluginId; }
    const QString& ControlTypeId() const { return FControlTypeId; }
    const QString& DisplayName() const { return FDisplayName; }
    const QString& Properties() const { return FProperties; }
    const QString& Events() const { return FEvents; }
    void SetPluginId(const QString& Value);
    void SetControlTypeId(const QString& Value);
    void SetDisplayName(const QString& Value);
    // Blank texts are stored as "{}".
    void SetProperties(const QString& Value);
    void SetEvents(const QString& Value);

    // Both ids set.
    bool IsModernPluginControl() const { return !FPluginId.isEmpty() && !FControlTypeId.isEmpty(); }
    // The plug-in has accepted the created event and not yet a destroyed one.
    bool Created() const { return FCreated; }
    void SetCreated(bool Value) { FCreated = Value; }
    // Whether a change of the variable "[NAME]" (upper case) re-announces the control.
    bool NamesVariable(const QString& BracketedName) const;
    // What the rectangle shows while the plug-in draws nothing: the display name, the type
    // id, or the properties' "caption".
    QString PlaceholderText() const;
    // Announces the control as it is now (created or updated), when it is one.
    void Update();

private:
    TVelloraRect& FRect;
    QString FPluginId, FControlTypeId, FDisplayName;
    QString FProperties = QStringLiteral("{}"), FEvents = QStringLiteral("{}");
    bool FCreated = false;
};

// Event 100 (Active, not created yet), 102 (Active, created) or 101 (not Active, created) to
// the control's plug-in, when the manager knows the control type (so nothing before the
// plug-ins load or after they shut down); the plug-in's 0 records the new state.
void NotifyModernControl(TVelloraRect& Rect, bool Active);
// Every control of PluginId on the open windows is announced anew (Active) or as gone.
void NotifyPluginControls(const QString& PluginId, bool Active);
// The control event JSON ("kavorin.custom-control-event/1") of Rect as it is now.
QString ModernControlEventJson(TVelloraRect& Rect);
// The author's script for event EventId of Rect, a control of PluginId whose plug-in
// registered that event; false when there is none (a script of "" is one).
bool ModernControlEventScript(TVelloraRect& Rect, const QString& PluginId, const QString& EventId, QString& Script);
