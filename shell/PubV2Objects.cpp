/*
 * Parses the container's bytes into a model and turns that model into widgets on an already built
 * page list. LoadModernObjects checks the whole model first, then stamps UUIDs on the pages, fills
 * the project data and creates the objects in model order. The stamping has to come before the
 * creation, because a parent is found by comparing UUIDs with those of the pages. Image and
 * browser creation share one path: the parent is resolved, the properties are read by number, and
 * the stacking place is set last.
 */
#include "shell/PubV2Objects.h"

#include "base/Global.h"
#include "library/PubV2Model.h"
#include "objects/VelModernImageObject.h"
#include "objects/WebModule.h"
#include "script/VelModernPluginProjectData.h"
#include "objects/VLPageList.h"
#include "objects/VelloraDesigner.h"

#include <QBuffer>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// Default stands in only for an absent property. A present one goes through the accessor, whose
// error is left to propagate and end the load.
QString PropString(const TPubV2ModernObject& O, quint32 ID, const QString& Default = QString())
{
    const TPubV2Property* p = O.FindProperty(ID);
    return p ? p->AsString() : Default;
}

qint32 PropInt(const TPubV2ModernObject& O, quint32 ID, qint32 Default)
{
    const TPubV2Property* p = O.FindProperty(ID);
    return p ? p->AsInt32() : Default;
}

bool PropBool(const TPubV2ModernObject& O, quint32 ID, bool Default)
{
    const TPubV2Property* p = O.FindProperty(ID);
    return p ? p->AsBoolean() : Default;
}

QByteArray PropBytes(const TPubV2ModernObject& O, quint32 ID)
{
    const TPubV2Property* p = O.FindProperty(ID);
    return p ? p->AsBytes() : QByteArray();
}

// Null when W is null or its class owns no components, so callers can test for a leaf and for a
// missing widget in one step.
TObjectOwner* OwnerOf(QWidget* W)
{
    return dynamic_cast<TObjectOwner*>(W);
}

// Below Root, each "/"-separated name in turn: the first owned component of that name.
QWidget* ResolveComponentPath(QWidget* Root, const QString& Path)
{
    QWidget* current = Root;
    // For "Frame1/Group2" the first pass looks for Frame1 among Root's own components and the
    // second for Group2 among Frame1's. Nothing deeper is searched, so each level has to be named.
    for (const QString& name : Path.split(u'/')) {
        TObjectOwner* owner = OwnerOf(current);
        // Tested before each descent only, so the last name of a path may be a control that owns
        // nothing.
        if (!owner)
            return nullptr;
        QWidget* next = nullptr;
        for (TVelloraObj* c : owner->Components())
            if (TextEqualsNoCaseAscii(c->Name(), name)) {
                next = c;
                break;
            }
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
}

// Depth first over the owned components: the first of that name.
QWidget* FindContainerByName(QWidget* Root, const QString& Name)
{
    TObjectOwner* owner = OwnerOf(Root);
    if (!owner)
        return nullptr;
    for (TVelloraObj* c : owner->Components()) {
        if (TextEqualsNoCase(c->Name(), Name))
            return c;
        // A component's whole subtree is searched before its next sibling. With A (holding B)
        // followed by a second B, the name "B" finds the one inside A.
        if (QWidget* inner = FindContainerByName(c, Name))
            return inner;
    }
    return nullptr;
}

// The number after "page:" is a zero-based index into PageList, so "page:3" stamps the fourth
// page. Identities of other kinds, or with another locator form, are passed over here and serve
// later in ResolveModernParent.
void ApplyPageIdentities(const TPubV2Model& Model, TVLPageList& PageList)
{
    for (const auto& id : Model.FIdentities) {
        if ((id->Kind != PubV2IdentityMasterPage && id->Kind != PubV2IdentityPage) || !id->Locator.startsWith(u"page:"))
            continue;
        bool ok = false;
        int index = id->Locator.mid(5).toInt(&ok);
        // toInt gives 0 for unreadable text, which would be a valid page; -1 makes the range test
        // below raise instead.
        if (!ok)
            index = -1;
        if (index < 0 || index >= PageList.GetPageCount())
            throw EPubV2Format("PUB V2 page identity cannot be resolved");
        PageList.GetPage(index)->FPubV2ID = id->ID;
    }
}

struct TPlacement {
    QWidget* Parent = nullptr;
    bool OnPageSurface = false; // property 42 empty: positions are page positions
};

// The parent of a modern object, with the type's two messages.
TPlacement PlaceModernObject(const TPubV2Model& Model, const TVLPageList& PageList, const TPubV2ModernObject& Object,
    const char* ParentMessage, const char* ContainerMessage)
{
    TVLPage* page = nullptr;
    TPlacement placement;
    placement.Parent = ResolveModernParent(Model, PageList, Object, page);
    if (!placement.Parent)
        throw EPubV2Format(ParentMessage);
    const QString container = PropString(Object, 42);
    placement.OnPageSurface = container.isEmpty();
    // The name search runs only when ParentID is in no identity of the model. Otherwise the
    // identity has already settled the parent, and a filled property 42 does no more than switch
    // off the origin shift.
    if (!container.isEmpty() && !Model.FindIdentityByID(Object.ParentID)) {
        placement.Parent = FindContainerByName(placement.Parent, container);
        if (!placement.Parent)
            throw EPubV2Format(ContainerMessage);
    }
    return placement;
}

void ApplySnap(TVelloraObj& Obj, const TPubV2ModernObject& O, const char* Message)
{
    // Without property 44 the setter is not called, so the object keeps the snap position it was
    // constructed with.
    if (!O.FindProperty(44))
        return;
    const qint32 snap = PropInt(O, 44, 0);
    if (snap < 0 || snap > 9)
        throw EPubV2Format(Message);
    Obj.SetSnapPosition(TVelloraSnapPosition(snap));
}

TVelloraObj* CreateModernImage(const TPubV2Model& Model, const TVLPageList& PageList, const TPubV2ModernObject& O,
    QPoint Origin)
{
    if (O.ObjectVersion >= 6)
        throw EPubV2Format("Unsupported modern Image object version");
    const TPlacement place = PlaceModernObject(Model, PageList, O, "Modern Image parent cannot be resolved",
        "Modern Image parent container cannot be resolved");
    // The pointer owns the image until release() at the end, so an invalid property further down
    // destroys the half-configured image instead of leaving it on the page.
    auto image = std::make_unique<TVelloraModernImage>(place.Parent);
    image->SetName(O.InternalName);
    image->FObjType = 26;
    image->SetPersistentID(O.ID);
    // On a page surface, property 1 = 10 with an origin at x = 100 gives x = 110; inside a
    // container the 10 is used as it is.
    const QPoint offset = place.OnPageSurface ? Origin : QPoint();
    image->setGeometry(PropInt(O, 1, 0) + offset.x(), PropInt(O, 2, 0) + offset.y(), PropInt(O, 3, 240),
        PropInt(O, 4, 160));
    // An alignment outside 0 to 6 is ignored and the load goes on, unlike the snap position, line
    // style and layout, which raise.
    const qint32 align = PropInt(O, 45, 0);
    if (align >= 0 && align <= 6)
        image->SetAlign(quint8(align));
    ApplySnap(*image, O, "Invalid ModernImage snap position");
    image->SetVisibleState(PropBool(O, 40, true));
    image->SetEnabledState(PropBool(O, 41, true));
    // The image's current colour, width and style are the defaults, so an absent property sets the
    // value it already has.
    image->SetLineColor(TColor(PropInt(O, 46, qint32(image->LineColor()))));
    image->SetLineWidth(PropInt(O, 47, image->LineWidth()));
    const qint32 style = PropInt(O, 48, qint32(image->LineStyle()));
    if (style < 0 || style > 7)
        throw EPubV2Format("Invalid modern Image line style");
    image->SetLineStyle(TVelloraPenStyle(style));
    const qint32 layout = PropInt(O, 20, 0);
    if (layout < 0 || layout > 3)
        throw EPubV2Format("Invalid modern Image layout");
    image->SetLayout(TVelModernImageLayout(layout));
    image->SetOpacity(PropInt(O, 21, 255));
    image->SetScalePercent(PropInt(O, 22, 100));
    image->SetCentered(PropBool(O, 23, true));
    image->SetClickAction(PropString(O, 30));
    image->RightClickAction = PropString(O, 31);
    image->MouseEnterAction = PropString(O, 32);
    image->MouseExitAction = PropString(O, 33);
    image->setToolTip(PropString(O, 34));
    const QString reference = PropString(O, 13);
    // A bracket in property 13 selects loading by reference, and properties 10 to 12 are then not
    // read. Otherwise the image comes from those three, with an empty byte array when property 12
    // is absent.
    if (reference.contains(u'['))
        image->LoadFromReference(reference);
    else
        image->SetImageData(PropString(O, 10), PropString(O, 11), PropBytes(O, 12));
    SetChildZOrder(*place.Parent, *image, O.ZOrder);
    return image.release();
}

// The modern web browser takes the model's properties as texts, by their numbers.
TVelloraObj* CreateModernBrowser(const TPubV2Model& Model, const TVLPageList& PageList, const TPubV2ModernObject& O,
    QPoint Origin)
{
    if (O.ObjectVersion >= 5)
        throw EPubV2Format("Unsupported Web Browser object version");
    const TPlacement place = PlaceModernObject(Model, PageList, O, "Web Browser parent cannot be resolved",
        "Web Browser parent container cannot be resolved");
    // Each known property read by its own type, so that a wrongly typed one fails the load;
    // the others are ignored.
    static const quint32 ints[] = { 1, 2, 3, 4, 43, 44 };
    static const quint32 bools[] = { 20, 21, 22, 23, 28, 29, 35, 36, 37, 40, 41 };
    static const quint32 strings[] = { 10, 11, 12, 24, 25, 26, 27, 30, 31, 32, 33, 34, 38, 42 };
    // Holds just the properties that are present, so an absent one has no key and can be told from
    // a zero or an empty text.
    std::map<int, QString> props;
    for (quint32 id : ints)
        if (O.FindProperty(id))
            props[int(id)] = QString::number(PropInt(O, id, 0));
    for (quint32 id : bools)
        if (O.FindProperty(id))
            props[int(id)] = PropBool(O, id, false) ? QStringLiteral("1") : QStringLiteral("0");
    for (quint32 id : strings)
        if (O.FindProperty(id))
            props[int(id)] = PropString(O, id);
    // Checked before the browser exists, so a bad value creates nothing.
    if (O.FindProperty(44) && (PropInt(O, 44, 0) < 0 || PropInt(O, 44, 0) > 9))
        throw EPubV2Format("Invalid WebBrowser2 snap position");
    // Objects of the first version kept their page position without the page's origin.
    if (place.OnPageSurface && O.ObjectVersion >= 2) {
        // Both keys are written even when the property was absent: no property 1 and an origin at
        // x = 20 gives "20". The texts read above are replaced, not added to.
        props[1] = QString::number(PropInt(O, 1, 0) + Origin.x());
        props[2] = QString::number(PropInt(O, 2, 0) + Origin.y());
    }
    const TWebModule* web = WebModule();
    std::unique_ptr<TVelloraObj> browser(web ? web->NewModernBrowser(place.Parent, props, O.ID) : nullptr);
    // With no web module, or when it makes no browser, the object is left out and the rest of the
    // publication still loads.
    if (!browser)
        return nullptr;
    browser->SetName(O.InternalName);
    SetChildZOrder(*place.Parent, *browser, O.ZOrder);
    return browser.release();
}

} // namespace

// One store for the process, constructed at the first call; later callers get the same object.
TModernPluginProjectData& PubProjectData()
{
    static TModernPluginProjectData store;
    return store;
}

TVLPage* FindPageByPubV2ID(const TVLPageList& PageList, const QUuid& ID)
{
    for (int i = 0; i < PageList.GetPageCount(); ++i)
        if (TVLPage* page = PageList.GetPage(i); page && page->FPubV2ID == ID)
            return page;
    return nullptr;
}

// ParentID is either a page's UUID, which gives that page's surface, or the identity of a classic
// object. The latter's locator has the form "page UUID|name/name": the part before the bar picks
// the page, and the rest is walked from its surface.
QWidget* ResolveModernParent(const TPubV2Model& Model, const TVLPageList& PageList, const TPubV2ModernObject& Object,
    TVLPage*& Page)
{
    Page = FindPageByPubV2ID(PageList, Object.ParentID);
    if (Page)
        return Page->Surface();
    const TPubV2Identity* id = Model.FindIdentityByID(Object.ParentID);
    if (!id || id->Kind != PubV2IdentityClassicObject)
        return nullptr;
    const qsizetype bar = id->Locator.indexOf(u'|');
    if (bar <= 0)
        return nullptr;
    const QUuid pageID = QUuid::fromString(id->Locator.left(bar));
    // Unreadable text gives a null UUID, which could otherwise match a page that was never given
    // an identity.
    if (pageID.isNull())
        return nullptr;
    Page = FindPageByPubV2ID(PageList, pageID);
    if (!Page || !Page->Surface())
        return nullptr;
    QWidget* parent = ResolveComponentPath(Page->Surface(), id->Locator.mid(bar + 1));
    // The page was found but the control was not, so Page is cleared to agree with the null
    // result.
    if (!parent)
        Page = nullptr;
    return parent;
}

void SetChildZOrder(QWidget& Parent, TVelloraObj& Object, qint32 ZOrder)
{
    if (TObjectOwner* owner = OwnerOf(&Parent); owner && owner->Components().contains(&Object)) {
        // The owner moves a component only to an end: the object and the ones after its new
        // place go to the end in turn, which keeps their order.
        QList<TVelloraObj*> order = owner->Components();
        order.removeOne(&Object);
        // A negative ZOrder counts as 0, the very back, and one past the end as the front.
        const qsizetype at = std::clamp<qsizetype>(ZOrder, 0, order.size());
        order.insert(at, &Object);
        // Components A, B, C, X with X wanted at 1: order becomes A, X, B, C. Sending X, B and C
        // to the front in turn gives A B C X, then A C X B, then A X B C.
        for (qsizetype i = at; i < order.size(); ++i)
            owner->ObjectToFront(*order[i]);
    }
    // Then the stacking among all the parent's child controls.
    QList<QWidget*> siblings;
    for (QObject* c : Parent.children())
        if (auto* w = qobject_cast<QWidget*>(c); w && w != &Object)
            siblings.append(w);
    // Siblings P, Q, R and a ZOrder of 1 put the object directly under Q, so above P. With 3 or
    // more there is no sibling to go under, and it is raised to the top.
    const qsizetype z = std::clamp<qsizetype>(ZOrder, 0, siblings.size());
    if (z >= siblings.size())
        Object.raise();
    else
        Object.stackUnder(siblings[z]);
}

void LoadModernObjects(const QByteArray& Bytes, TVLPageList& PageList, QPoint Origin,
    TModernPluginProjectData* ProjectData, QList<TVelloraObj*>* Created)
{
    QBuffer buffer;
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    const auto container = TPubV2Container::LoadFromStream(buffer);
    const TPubV2Section* identities = FindPubV2Section(*container, PubV2SectionIDMP);
    if (!identities)
        throw EPubV2Format("PUB V2 has no IDMP section");
    const TPubV2Section* objects = FindPubV2Section(*container, PubV2SectionMODL);
    if (!objects)
        throw EPubV2Format("PUB V2 has no MODL section");
    TPubV2Model model;
    model.LoadIdentities(identities->Data);
    model.LoadObjects(objects->Data);
    // Runs before any page or the project data is touched, so an inconsistent model leaves both as
    // they were.
    model.Validate();
    ApplyPageIdentities(model, PageList);
    // PDAT is optional, unlike the two sections above. When it is absent the store is emptied, so
    // that documents of an earlier publication do not linger.
    if (ProjectData) {
        if (const TPubV2Section* data = FindPubV2Section(*container, PubV2SectionPDAT))
            ProjectData->LoadFromBytes(data->Data);
        else
            ProjectData->Clear();
    }
    // Each ZOrder is clamped against the children that exist at that moment, so the order of
    // creation affects the final stacking. An object type other than these two creates nothing.
    for (const auto& o : model.FObjects) {
        TVelloraObj* made = nullptr;
        if (o->ObjectType == PubV2ObjectIMG2)
            made = CreateModernImage(model, PageList, *o, Origin);
        else if (o->ObjectType == PubV2ObjectWEB2)
            made = CreateModernBrowser(model, PageList, *o, Origin);
        if (made && Created)
            Created->append(made);
    }
}
