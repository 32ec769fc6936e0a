/*
 * Keeps the menus and settings a publication text fills in, and passes each record to one object
 * class's keys, chosen from a table sorted by rank.
 */
#include "library/PubRecords.h"

#include <map>

bool ShowMarquee = false;
qint32 LinkColor = 16711680;
QStringList TestRunFileMap;
TPubMenu PubMainMenu;
TPubMenu PubTrayMenu;

std::function<TVelloraObj*(quint8 ObjType, QWidget* AParent)> PubObjectFactory;

namespace {

struct ClassKeys {
    TPubClassTest IsInstance;
    TPubClassKeys Apply;
};

// By rank: the order in which an object's class is tested.
std::multimap<int, ClassKeys>& ClassKeyTables()
{
    // Built on first call, so static initialisers elsewhere may register classes in any order.
    static std::multimap<int, ClassKeys> tables;
    return tables;
}

} // namespace

void RegisterPubClassKeys(int Rank, TPubClassTest IsInstance, TPubClassKeys Apply)
{
    ClassKeyTables().emplace(Rank, ClassKeys { std::move(IsInstance), std::move(Apply) });
}

void ApplyPubClassKeys(TVelloraObj& Obj, const TPubRecord& Rec)
{
    for (const auto& [rank, keys] : ClassKeyTables())
        if (keys.IsInstance(Obj)) {
            // A false result is dropped: no later class gets the record.
            keys.Apply(Obj, Rec);
            return;
        }
}
