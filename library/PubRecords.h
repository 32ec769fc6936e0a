#pragma once
// The records of the classic publication text that the reader and the object classes share:
// menu items, one record as the reader hands it on, the settings the text makes for the whole
// runtime, and the registry in which object classes list the keys they take.

#include "base/Global.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TVelloraObj;
class QWidget;

// One menu item as the publication text defines it; the menu module builds the real menu.
struct TPubMenuItem {
    QString Name;          // component name, unique within its menu
    QString Caption;       // variables substituted when CaptionIsVar
    QString RawCaption;    // the caption as written, when it holds variables
    bool CaptionIsVar = false;
    bool HasClickHandler = false; // every item but a "-" separator
    QString Action;
    bool Visible = true;
    bool Enabled = true;
    bool AutoCheck = false;
    bool Checked = false;
    quint16 ShortCut = 0;
    QString VarName;
    QString ImageFile;
    qint32 ImageTransColor = clDefault;
    quint8 Tag = 0;        // 23 main menu, 24 tray menu
    QList<TPubMenuItem> Items;
};

struct TPubMenu {
    bool Present = false;  // the text defined this menu
    QList<TPubMenuItem> Items;
};

// One record of the text, as the reader hands it to the interpreter.
struct TPubRecord {
    QString Value;
    qint32 IntValue = 0;
    bool BoolValue = false;
    qint32 Code = 0; // 0: the line is ignored
};

// ---- Module state the publication sets for other parts of the runtime ----
extern bool ShowMarquee;           // objects draw a focus rectangle when focused
extern qint32 LinkColor;           // hyperlinks in rich text; blue until set
extern QStringList TestRunFileMap; // name=path entries of a test run ("EMBEDDEDFILES=")
extern TPubMenu PubMainMenu;       // the main menu read from the text
extern TPubMenu PubTrayMenu;       // the tray menu (tray publications only)

// Object factory used while reading; the main window's Obj_Add unless replaced (tests).
extern std::function<TVelloraObj*(quint8 ObjType, QWidget* AParent)> PubObjectFactory;

// Keys of one object class, applied when the current object belongs to that class. Rank is
// the class's place in the order in which classes are tested (more derived classes first);
// Apply returns false for keys the class does not take. Object classes register as they land.
using TPubClassTest = std::function<bool(const TVelloraObj& Obj)>;
using TPubClassKeys = std::function<bool(TVelloraObj& Obj, const TPubRecord& Rec)>;
void RegisterPubClassKeys(int Rank, TPubClassTest IsInstance, TPubClassKeys Apply);
// Hands Rec to the keys of the first class, in rank order, that Obj belongs to.
void ApplyPubClassKeys(TVelloraObj& Obj, const TPubRecord& Rec);
