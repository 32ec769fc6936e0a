#include "objects/VelAnimationManager.h"

#include "base/Global.h"

#include <QMetaProperty>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

std::unique_ptr<TVelAnimationManager> TheManager;

quint64 TickCount()
{
    using namespace std::chrono;
    return quint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

qint64 Rnd(double X)
{
    return qint64(std::nearbyint(X));
}

const char* PropertyOf(TVelAnimationKind Kind)
{
    return Kind == TVelAnimationKind::nakOpacity ? "Opacity" : "ScalePercent";
}

// The published integer property of that name, or false when the object has none.
bool ReadIntProperty(const QObject& Obj, const char* Name, double& Value)
{
    const int index = Obj.metaObject()->indexOfProperty(Name);
    if (index < 0 || Obj.metaObject()->property(index).metaType().id() != QMetaType::Int)
        return false;
    Value = Obj.property(Name).toInt();
    return true;
}

} // namespace

struct TVelAnimationManager::TItem {
    QWidget* Obj = nullptr;
    TVelAnimationKind Kind = TVelAnimationKind::nakMove;
    QString AnimationID, CallbackName, EasingName;
    quint64 StartTick = 0;
    quint32 Duration = 0, Delay = 0;
    quint64 PauseTick = 0;
    bool Paused = false;
    double StartA = 0, StartB = 0, TargetA = 0, TargetB = 0;

    bool Matches(const QString& ID) const { return ID.isEmpty() || TextEqualsNoCase(AnimationID, ID); }
};

double AnimationEasing(const QString& Name, double P)
{
    const double p = std::clamp(P, 0.0, 1.0);
    const QString name = Name.trimmed().toLower();
    if (name == u"easeinquad")
        return p * p;
    if (name == u"easeoutquad")
        return 1 - (1 - p) * (1 - p);
    if (name == u"easeinoutquad")
        return p < 0.5 ? 2 * p * p : 1 - std::pow(2 - 2 * p, 2) / 2;
    if (name == u"easeincubic")
        return p * p * p;
    if (name == u"easeoutcubic")
        return 1 - std::pow(1 - p, 3);
    if (name == u"easeinoutcubic")
        return p < 0.5 ? 4 * p * p * p : 1 - std::pow(2 - 2 * p, 3) / 2;
    if (name == u"easeoutback")
        return 1 + 2.70158 * std::pow(p - 1, 3) + 1.70158 * std::pow(p - 1, 2);
    if (name == u"easeoutbounce") {
        const double n = 7.5625, d = 2.75;
        if (p < 1 / d)
            return n * p * p;
        if (p < 2 / d)
            return n * std::pow(p - 1.5 / d, 2) + 0.75;
        if (p < 2.5 / d)
            return n * std::pow(p - 2.25 / d, 2) + 0.9375;
        return n * std::pow(p - 2.625 / d, 2) + 0.984375;
    }
    return p;
}

TVelAnimationManager::TVelAnimationManager() : FClock(TickCount)
{
    FTimer.setInterval(16);
    connect(&FTimer, &QTimer::timeout, this, [this] { ProcessAt(FClock()); });
}

TVelAnimationManager::~TVelAnimationManager() = default;

void TVelAnimationManager::RemoveObjectKind(QWidget* Obj, TVelAnimationKind Kind)
{
    std::erase_if(FItems, [&](const auto& i) { return i->Obj == Obj && i->Kind == Kind; });
}

void TVelAnimationManager::UpdateTimer()
{
    if (FItems.empty())
        FTimer.stop();
    else if (!FTimer.isActive())
        FTimer.start();
}

void TVelAnimationManager::Animate(QWidget* AObject, TVelAnimationKind AKind, double ATargetA, double ATargetB,
    quint32 ADuration, quint32 ADelay, const QString& AEasing, const QString& AAnimationID, const QString& ACallback)
{
    if (!AObject)
        return;
    RemoveObjectKind(AObject, AKind);
    connect(AObject, &QObject::destroyed, this, &TVelAnimationManager::ObjectDestroyed, Qt::UniqueConnection);
    auto item = std::make_unique<TItem>();
    item->Obj = AObject;
    item->Kind = AKind;
    item->AnimationID = AAnimationID.trimmed();
    item->CallbackName = ACallback.trimmed();
    item->EasingName = AEasing.trimmed();
    item->StartTick = FClock();
    item->Duration = ADuration;
    item->Delay = ADelay;
    item->TargetA = ATargetA;
    item->TargetB = ATargetB;
    switch (AKind) {
    case TVelAnimationKind::nakMove:
        item->StartA = AObject->x();
        item->StartB = AObject->y();
        break;
    case TVelAnimationKind::nakSize:
        item->StartA = AObject->width();
        item->StartB = AObject->height();
        break;
    case TVelAnimationKind::nakOpacity:
    case TVelAnimationKind::nakScale:
        if (!ReadIntProperty(*AObject, PropertyOf(AKind), item->StartA))
            return;
        break;
    }
    FItems.push_back(std::move(item));
    UpdateTimer();
}

void TVelAnimationManager::AnimateMoveFrom(QWidget* AObject, double ASourceLeft, double ASourceTop, quint32 ADuration,
    quint32 ADelay, const QString& AEasing, const QString& AAnimationID, const QString& ACallback)
{
    if (!AObject)
        return;
    const QPoint target = AObject->pos();
    RemoveObjectKind(AObject, TVelAnimationKind::nakMove);
    AObject->move(int(Rnd(ASourceLeft)), int(Rnd(ASourceTop)));
    Animate(AObject, TVelAnimationKind::nakMove, target.x(), target.y(), ADuration, ADelay, AEasing, AAnimationID,
        ACallback);
}

void TVelAnimationManager::Apply(TItem& Item, double P)
{
    if (!Item.Obj)
        return;
    const double e = AnimationEasing(Item.EasingName, P);
    const qint64 a = Rnd(Item.StartA + (Item.TargetA - Item.StartA) * e);
    const qint64 b = Rnd(Item.StartB + (Item.TargetB - Item.StartB) * e);
    auto toInt = [](qint64 v) { return int(std::clamp<qint64>(v, -1000000000, 1000000000)); };
    QWidget& obj = *Item.Obj;
    switch (Item.Kind) {
    case TVelAnimationKind::nakMove:
        obj.setGeometry(toInt(a), toInt(b), obj.width(), obj.height());
        break;
    case TVelAnimationKind::nakSize:
        obj.setGeometry(obj.x(), obj.y(), toInt(std::max<qint64>(1, a)), toInt(std::max<qint64>(1, b)));
        break;
    case TVelAnimationKind::nakOpacity:
        obj.setProperty("Opacity", int(std::clamp<qint64>(a, 0, 255)));
        break;
    case TVelAnimationKind::nakScale:
        obj.setProperty("ScalePercent", toInt(std::max<qint64>(1, a)));
        break;
    }
}

void TVelAnimationManager::ProcessAt(quint64 ANowTick)
{
    struct TCompletion {
        QString AnimationID, ObjectName, CallbackName;
    };
    std::vector<TCompletion> reports;
    for (size_t k = FItems.size(); k-- > 0;) {
        TItem& item = *FItems[k];
        if (item.Paused || item.StartTick > ANowTick)
            continue;
        const quint64 elapsed = ANowTick - item.StartTick;
        if (elapsed < item.Delay)
            continue;
        const double p = item.Duration == 0 ? 1.0 : double(elapsed - item.Delay) / item.Duration;
        if (p >= 1) {
            Apply(item, 1);
            reports.push_back({ item.AnimationID, item.Obj ? item.Obj->objectName() : QString(), item.CallbackName });
            FItems.erase(FItems.begin() + qsizetype(k));
        } else {
            Apply(item, p);
        }
    }
    UpdateTimer();
    if (!FOnComplete)
        return;
    const TVelAnimationCompleteEvent handler = FOnComplete;
    for (const auto& r : reports)
        handler(r.AnimationID, r.ObjectName, r.CallbackName, QStringLiteral("Completed"));
}

void TVelAnimationManager::Stop(const QString& AAnimationID, bool AJumpToEnd)
{
    for (size_t k = FItems.size(); k-- > 0;) {
        if (!FItems[k]->Matches(AAnimationID))
            continue;
        if (AJumpToEnd)
            Apply(*FItems[k], 1);
        FItems.erase(FItems.begin() + qsizetype(k));
    }
    UpdateTimer();
}

void TVelAnimationManager::Pause(const QString& AAnimationID)
{
    const quint64 now = FClock();
    for (auto& i : FItems)
        if (i->Matches(AAnimationID) && !i->Paused) {
            i->Paused = true;
            i->PauseTick = now;
        }
}

void TVelAnimationManager::Resume(const QString& AAnimationID)
{
    const quint64 now = FClock();
    for (auto& i : FItems)
        if (i->Matches(AAnimationID) && i->Paused) {
            i->StartTick += now - i->PauseTick;
            i->Paused = false;
        }
    UpdateTimer();
}

void TVelAnimationManager::CancelAll()
{
    FTimer.stop();
    FItems.clear();
}

bool TVelAnimationManager::IsRunning(const QString& AAnimationID) const
{
    return std::any_of(FItems.begin(), FItems.end(), [&](const auto& i) { return i->Matches(AAnimationID); });
}

void TVelAnimationManager::ObjectDestroyed(QObject* Obj)
{
    std::erase_if(FItems, [&](const auto& i) { return i->Obj == Obj; });
    UpdateTimer();
}

TVelAnimationManager& AnimationManager()
{
    if (!TheManager)
        TheManager = std::make_unique<TVelAnimationManager>();
    return *TheManager;
}

void CancelAllAnimations()
{
    if (TheManager)
        TheManager->CancelAll();
}

void FreeAnimationManager()
{
    TheManager.reset();
}
