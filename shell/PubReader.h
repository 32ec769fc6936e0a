#pragma once
// The reader of the classic publication text: the library entry RUNTIME.PUB (stored raw,
// compressed, or as the LEGC section of a KRPUB2 container) read line by line in chunks,
// each line decoded, looked up in the keyword dictionary and applied to the main window's
// settings, its pages and page surfaces, the objects on them, the menus and the language texts.

#include "base/Global.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TWorkForm;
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

// Reads the library entry EntryName into Form. False when the entry is missing (Error empty)
// or when reading failed; the failure has then been reported (ReportException) and Error holds
// its message. Pages and objects made before a failure remain.
bool LoadPublication(TWorkForm& Form, const QString& EntryName, QString& Error);

// Reads publication text from Stream (Size bytes from its current position), as the library
// entry reader does after opening the entry; raises on failure.
void ReadPublicationText(TWorkForm& Form, QIODevice& Stream, qint64 Size);
