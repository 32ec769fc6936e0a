/*
 * Knows the keywords of the publication text and turns their values into numbers and truths.
 * BuildPubKeywords fills two shared structures from the fixed list and the language element names:
 * a hash from key to kind and code, and an array from code to kind. It must run before the
 * lookups, since empty structures make FindPubKeyword return null and PubKeywordKind answer text.
 * The kind of a key then tells whether its value goes through PubKeywordToInt or PubKeywordToBool.
 */
#include "library/PubKeywords.h"

#include "base/Global.h"

#include <QHash>

#include <vector>

namespace {

struct KeywordEntry {
    // The key as the text has it, with the equals sign when a value follows. The sign is part of
    // the lookup: X= is found, X alone is not.
    const char* Key;
    // Decides how a value is read: an integer goes through PubKeywordToInt, a boolean through
    // PubKeywordToBool, and text stays as it is.
    TPubKeywordKind Kind;
    TPubKeywordCode Id;
};

// The rows are grouped by kind, but their order has no effect, as kind and code stand in each row.
// The kind cannot be told from the name: MIN= and MAX= are integers while PROGRESSMIN= and
// PROGRESSMAX= are texts, and CHANGINGACTION= is an integer where OBJACTION= is a text. A new row
// needs a key of its own, because a repeated key replaces the earlier one in the table.
constexpr KeywordEntry Keywords[] = {
    { "GROUPBEGIN", pkMarker, kwGROUPBEGIN },
    { "GROUPEND", pkMarker, kwGROUPEND },
    { "MASTERPAGE", pkMarker, kwMASTERPAGE },
    { "CONTAINERBEGIN", pkMarker, kwCONTAINERBEGIN },
    { "CONTAINEREND", pkMarker, kwCONTAINEREND },
    { "MENUBEGIN", pkMarker, kwMENUBEGIN },
    { "MENUEND", pkMarker, kwMENUEND },
    { "TRAYMENUBEGIN", pkMarker, kwTRAYMENUBEGIN },
    { "NEWPAGE=", pkText, kwNEWPAGE },
    { "PAL=", pkText, kwPAL },
    { "FONT=", pkText, kwFONT },
    { "FILENAME=", pkText, kwFILENAME },
    { "TEXT=", pkText, kwTEXT },
    { "OBJACTION=", pkText, kwOBJACTION },
    { "PAGEWALLPAPER=", pkText, kwPAGEWALLPAPER },
    { "AUTHOR=", pkText, kwAUTHOR },
    { "PGENTERACTION=", pkText, kwPGENTERACTION },
    { "PAGEPALETTE=", pkText, kwPAGEPALETTE },
    { "VARNAME=", pkText, kwVARNAME },
    { "PAGEEFFECT=", pkText, kwPAGEEFFECT },
    { "EFFECTSPEED=", pkText, kwEFFECTSPEED },
    { "TITLE=", pkText, kwTITLE },
    { "VELLORAVER=", pkText, kwVELLORAVER },
    { "EXITPASSWORD=", pkText, kwEXITPASSWORD },
    { "ICON=", pkText, kwICON },
    { "RETURNACTION=", pkText, kwRETURNACTION },
    { "EXTRACTDIR=", pkText, kwEXTRACTDIR },
    { "PGEXITACTION=", pkText, kwPGEXITACTION },
    { "APPCURSOR=", pkText, kwAPPCURSOR },
    { "HOTSPOTCURSOR=", pkText, kwHOTSPOTCURSOR },
    { "SPLASHSCREEN=", pkText, kwSPLASHSCREEN },
    { "NAME=", pkText, kwNAME },
    { "HINT=", pkText, kwHINT },
    { "OBJENTERACTION=", pkText, kwOBJENTERACTION },
    { "OBJEXITACTION=", pkText, kwOBJEXITACTION },
    { "DROPACTION=", pkText, kwDROPACTION },
    { "DRAGCURSOR=", pkText, kwDRAGCURSOR },
    { "DROPTARGET=", pkText, kwDROPTARGET },
    { "BUSYCURSOR=", pkText, kwBUSYCURSOR },
    { "DBLCLICK=", pkText, kwDBLCLICK },
    { "OBJSETFOCUSACTION=", pkText, kwOBJSETFOCUSACTION },
    { "OBJLOSEFOCUSACTION=", pkText, kwOBJLOSEFOCUSACTION },
    { "UPIMAGE=", pkText, kwUPIMAGE },
    { "DOWNIMAGE=", pkText, kwDOWNIMAGE },
    { "OVERIMAGE=", pkText, kwOVERIMAGE },
    { "LIBIMAGE=", pkText, kwLIBIMAGE },
    { "OBJRACTION=", pkText, kwOBJRACTION },
    { "THUMBIMAGE=", pkText, kwTHUMBIMAGE },
    { "TRACKIMAGE=", pkText, kwTRACKIMAGE },
    { "EDITMASK=", pkText, kwEDITMASK },
    { "EDITCHARS=", pkText, kwEDITCHARS },
    { "TITLEVARNAME=", pkText, kwTITLEVARNAME },
    { "URLVARNAME=", pkText, kwURLVARNAME },
    { "NAVCOMPACTION=", pkText, kwNAVCOMPACTION },
    { "OBJDONEACTION=", pkText, kwOBJDONEACTION },
    { "OBJCANCELACTION=", pkText, kwOBJCANCELACTION },
    { "OBJPLAYACTION=", pkText, kwOBJPLAYACTION },
    { "POINTS=", pkText, kwPOINTS },
    { "STARTUPACTION=", pkText, kwSTARTUPACTION },
    { "SHUTDOWNACTION=", pkText, kwSHUTDOWNACTION },
    { "ACTIVATEACTION=", pkText, kwACTIVATEACTION },
    { "DEACTIVATEACTION=", pkText, kwDEACTIVATEACTION },
    { "PAGECHANGEACTION=", pkText, kwPAGECHANGEACTION },
    { "HELPFILE=", pkText, kwHELPFILE },
    { "SHAPEFILE=", pkText, kwSHAPEFILE },
    { "STARTPASSWORD=", pkText, kwSTARTPASSWORD },
    { "ALERTBOXIMAGE=", pkText, kwALERTBOXIMAGE },
    { "MSGBOXIMAGE=", pkText, kwMSGBOXIMAGE },
    { "CUSTOMFONTNAME=", pkText, kwCUSTOMFONTNAME },
    { "WINDOWREGKEY=", pkText, kwWINDOWREGKEY },
    { "SUBROUTINEACTION=", pkText, kwSUBROUTINEACTION },
    { "EXITBOXIMAGE=", pkText, kwEXITBOXIMAGE },
    { "EMBEDDEDFILES=", pkText, kwEMBEDDEDFILES },
    { "PUBVERSION=", pkText, kwPUBVERSION },
    { "RESIZEDACTION=", pkText, kwRESIZEDACTION },
    { "MENUNAME=", pkText, kwMENUNAME },
    { "MENUTEXT=", pkText, kwMENUTEXT },
    { "MENUACTION=", pkText, kwMENUACTION },
    { "MENUIMAGE=", pkText, kwMENUIMAGE },
    { "SCROLLACTION=", pkText, kwSCROLLACTION },
    { "TABDATA=", pkText, kwTABDATA },
    { "TABMEMBERS=", pkText, kwTABMEMBERS },
    { "ACTIVETAB=", pkText, kwACTIVETAB },
    { "TABCHANGEACTION=", pkText, kwTABCHANGEACTION },
    { "PROGRESSMIN=", pkText, kwPROGRESSMIN },
    { "PROGRESSMAX=", pkText, kwPROGRESSMAX },
    { "PROGRESSVALUE=", pkText, kwPROGRESSVALUE },
    { "PROGRESSINITIAL=", pkText, kwPROGRESSINITIAL },
    { "PROGRESSTEXTFORMAT=", pkText, kwPROGRESSTEXTFORMAT },
    { "PROGRESSVAR=", pkText, kwPROGRESSVAR },
    { "PROGRESSACTION=", pkText, kwPROGRESSACTION },
    { "CALENDARDATE=", pkText, kwCALENDARDATE },
    { "CALENDARMIN=", pkText, kwCALENDARMIN },
    { "CALENDARMAX=", pkText, kwCALENDARMAX },
    { "CALENDARVAR=", pkText, kwCALENDARVAR },
    { "CALENDARACTION=", pkText, kwCALENDARACTION },
    { "FILEDROPPROMPT=", pkText, kwFILEDROPPROMPT },
    { "FILEDROPRESULT=", pkText, kwFILEDROPRESULT },
    { "FILEDROPCOUNT=", pkText, kwFILEDROPCOUNT },
    { "FILEDROPDELIMITER=", pkText, kwFILEDROPDELIMITER },
    { "FILEDROPACTION=", pkText, kwFILEDROPACTION },
    { "MODERNPLUGINID=", pkText, kwMODERNPLUGINID },
    { "MODERNCONTROLTYPE=", pkText, kwMODERNCONTROLTYPE },
    { "MODERNCONTROLDISPLAY=", pkText, kwMODERNCONTROLDISPLAY },
    { "MODERNCONTROLPROPS=", pkText, kwMODERNCONTROLPROPS },
    { "MODERNCONTROLEVENTS=", pkText, kwMODERNCONTROLEVENTS },
    { "MODERNFONT=", pkText, kwMODERNFONT },
    { "SCREENCOLORS=", pkInteger, kwSCREENCOLORS },
    { "SCREENWIDTH=", pkInteger, kwSCREENWIDTH },
    { "SCREENHEIGHT=", pkInteger, kwSCREENHEIGHT },
    { "OBJECTTYPE=", pkInteger, kwOBJECTTYPE },
    { "X=", pkInteger, kwX },
    { "Y=", pkInteger, kwY },
    { "W=", pkInteger, kwW },
    { "H=", pkInteger, kwH },
    { "LINECOLOR=", pkInteger, kwLINECOLOR },
    { "LINEWIDTH=", pkInteger, kwLINEWIDTH },
    { "LINESTYLE=", pkInteger, kwLINESTYLE },
    { "FILLCOLOR=", pkInteger, kwFILLCOLOR },
    { "FILLPATTERN=", pkInteger, kwFILLPATTERN },
    { "TEXTCOLOR=", pkInteger, kwTEXTCOLOR },
    { "PAGECOLOR=", pkInteger, kwPAGECOLOR },
    { "PAGESTYLE=", pkInteger, kwPAGESTYLE },
    { "ALIGN=", pkInteger, kwALIGN },
    { "RETURNTIME=", pkInteger, kwRETURNTIME },
    { "KEY=", pkInteger, kwKEY },
    { "FONTSIZE=", pkInteger, kwFONTSIZE },
    { "FONTSTYLE=", pkInteger, kwFONTSTYLE },
    { "INITSTATE=", pkInteger, kwINITSTATE },
    { "WINDOWSTYLE=", pkInteger, kwWINDOWSTYLE },
    { "WINDOWORDER=", pkInteger, kwWINDOWORDER },
    { "WINDOWPROPS=", pkInteger, kwWINDOWPROPS },
    { "EXTRACTOP=", pkInteger, kwEXTRACTOP },
    { "TABORDER=", pkInteger, kwTABORDER },
    { "FONTCHARSET=", pkInteger, kwFONTCHARSET },
    { "ANCHOR=", pkInteger, kwANCHOR },
    { "DRAGMODE=", pkInteger, kwDRAGMODE },
    { "PAGEGRADIENT1=", pkInteger, kwPAGEGRADIENT1 },
    { "PAGEGRADIENT2=", pkInteger, kwPAGEGRADIENT2 },
    { "PAGEGRADIENTDIR=", pkInteger, kwPAGEGRADIENTDIR },
    { "WALLPAPERSTYLE=", pkInteger, kwWALLPAPERSTYLE },
    { "SPLASHPROPS=", pkInteger, kwSPLASHPROPS },
    { "IMAGESTYLE=", pkInteger, kwIMAGESTYLE },
    { "UPTRANSCOLOR=", pkInteger, kwUPTRANSCOLOR },
    { "DOWNTRANSCOLOR=", pkInteger, kwDOWNTRANSCOLOR },
    { "OVERTRANSCOLOR=", pkInteger, kwOVERTRANSCOLOR },
    { "BEVELWIDTH=", pkInteger, kwBEVELWIDTH },
    { "MIN=", pkInteger, kwMIN },
    { "MAX=", pkInteger, kwMAX },
    { "THUMBSIZE=", pkInteger, kwTHUMBSIZE },
    { "TRACKSIZE=", pkInteger, kwTRACKSIZE },
    { "THUMBTRANSCOLOR=", pkInteger, kwTHUMBTRANSCOLOR },
    { "TRACKTRANSCOLOR=", pkInteger, kwTRACKTRANSCOLOR },
    { "CHANGINGACTION=", pkInteger, kwCHANGINGACTION },
    { "VALIGN=", pkInteger, kwVALIGN },
    { "HMARGIN=", pkInteger, kwHMARGIN },
    { "VMARGIN=", pkInteger, kwVMARGIN },
    { "EDITLEN=", pkInteger, kwEDITLEN },
    { "EDITCASE=", pkInteger, kwEDITCASE },
    { "PICTSTYLE=", pkInteger, kwPICTSTYLE },
    { "PICTTRANSCOLOR=", pkInteger, kwPICTTRANSCOLOR },
    { "PICTZOOMFACTOR=", pkInteger, kwPICTZOOMFACTOR },
    { "OPACITYEX=", pkInteger, kwOPACITYEX },
    { "INTERVAL=", pkInteger, kwINTERVAL },
    { "VARTYPE=", pkInteger, kwVARTYPE },
    { "LINKPOS=", pkInteger, kwLINKPOS },
    { "X1=", pkInteger, kwX1 },
    { "Y1=", pkInteger, kwY1 },
    { "X2=", pkInteger, kwX2 },
    { "Y2=", pkInteger, kwY2 },
    { "ENDCAPS=", pkInteger, kwENDCAPS },
    { "BKNDCOLOR=", pkInteger, kwBKNDCOLOR },
    { "SHAPETRANSCOLOR=", pkInteger, kwSHAPETRANSCOLOR },
    { "CUSTOMFONTSIZE=", pkInteger, kwCUSTOMFONTSIZE },
    { "CUSTOMFONTSTYLE=", pkInteger, kwCUSTOMFONTSTYLE },
    { "LINKCOLOR=", pkInteger, kwLINKCOLOR },
    { "CUSTOMCHARSET=", pkInteger, kwCUSTOMCHARSET },
    { "CACHESIZE=", pkInteger, kwCACHESIZE },
    { "WINDOWPOS=", pkInteger, kwWINDOWPOS },
    { "MINPUBWIDTH=", pkInteger, kwMINPUBWIDTH },
    { "MINPUBHEIGHT=", pkInteger, kwMINPUBHEIGHT },
    { "BIDIMODE=", pkInteger, kwBIDIMODE },
    { "LOOPTIMES=", pkInteger, kwLOOPTIMES },
    { "MENUSTATE=", pkInteger, kwMENUSTATE },
    { "MENUKEY=", pkInteger, kwMENUKEY },
    { "MENUVAR=", pkInteger, kwMENUVAR },
    { "MENUIMTRANSCLR=", pkInteger, kwMENUIMTRANSCLR },
    { "SCROLLHMODE=", pkInteger, kwSCROLLHMODE },
    { "SCROLLVMODE=", pkInteger, kwSCROLLVMODE },
    { "CONTENTWIDTH=", pkInteger, kwCONTENTWIDTH },
    { "CONTENTHEIGHT=", pkInteger, kwCONTENTHEIGHT },
    { "INITIALSCROLLX=", pkInteger, kwINITIALSCROLLX },
    { "INITIALSCROLLY=", pkInteger, kwINITIALSCROLLY },
    { "WHEELSTEP=", pkInteger, kwWHEELSTEP },
    { "TABPOSITION=", pkInteger, kwTABPOSITION },
    { "TABSTRIPSIZE=", pkInteger, kwTABSTRIPSIZE },
    { "TABACTIVECOLOR=", pkInteger, kwTABACTIVECOLOR },
    { "TABINACTIVECOLOR=", pkInteger, kwTABINACTIVECOLOR },
    { "TABACTIVETEXT=", pkInteger, kwTABACTIVETEXT },
    { "TABINACTIVETEXT=", pkInteger, kwTABINACTIVETEXT },
    { "TABBORDERCOLOR=", pkInteger, kwTABBORDERCOLOR },
    { "PROGRESSORIENT=", pkInteger, kwPROGRESSORIENT },
    { "PROGRESSCOLOR=", pkInteger, kwPROGRESSCOLOR },
    { "PROGRESSTRACK=", pkInteger, kwPROGRESSTRACK },
    { "FILEDROPKIND=", pkInteger, kwFILEDROPKIND },
    { "CORNERRADIUS=", pkInteger, kwCORNERRADIUS },
    { "SNAPPOSITION=", pkInteger, kwSNAPPOSITION },
    { "MODERNFONTSIZE=", pkInteger, kwMODERNFONTSIZE },
    { "MODERNFONTSTYLE=", pkInteger, kwMODERNFONTSTYLE },
    { "MODERNFONTCHARSET=", pkInteger, kwMODERNFONTCHARSET },
    { "MODERNTEXTCOLOR=", pkInteger, kwMODERNTEXTCOLOR },
    { "FILLMODE=", pkBoolean, kwFILLMODE },
    { "WORDWRAP=", pkBoolean, kwWORDWRAP },
    { "SHOWMASTERPAGE=", pkBoolean, kwSHOWMASTERPAGE },
    { "ALLOWESC=", pkBoolean, kwALLOWESC },
    { "ALLOWPAGEUPDN=", pkBoolean, kwALLOWPAGEUPDN },
    { "AUTORETURN=", pkBoolean, kwAUTORETURN },
    { "MOUSEEXIT=", pkBoolean, kwMOUSEEXIT },
    { "SHOWERRORS=", pkBoolean, kwSHOWERRORS },
    { "SHOWMARQUEE=", pkBoolean, kwSHOWMARQUEE },
    { "SSPREVIEW=", pkBoolean, kwSSPREVIEW },
    { "BYPASSPRINTDLG=", pkBoolean, kwBYPASSPRINTDLG },
    { "VISIBLE=", pkBoolean, kwVISIBLE },
    { "ENABLED=", pkBoolean, kwENABLED },
    { "SCROLLBAR=", pkBoolean, kwSCROLLBAR },
    { "AUTOSTART=", pkBoolean, kwAUTOSTART },
    { "OVERLAYTEXT=", pkBoolean, kwOVERLAYTEXT },
    { "XPTHEME=", pkBoolean, kwXPTHEME },
    { "DEPRESSEFFECT=", pkBoolean, kwDEPRESSEFFECT },
    { "TEXTSCROLLBAR=", pkBoolean, kwTEXTSCROLLBAR },
    { "EDITMULTILINE=", pkBoolean, kwEDITMULTILINE },
    { "EDITSCROLLBAR=", pkBoolean, kwEDITSCROLLBAR },
    { "EDITPASSWORD=", pkBoolean, kwEDITPASSWORD },
    { "EDITNUMBER=", pkBoolean, kwEDITNUMBER },
    { "PICTMOUSEPAN=", pkBoolean, kwPICTMOUSEPAN },
    { "CENTERED=", pkBoolean, kwCENTERED },
    { "RESAMPLE=", pkBoolean, kwRESAMPLE },
    { "RUNONCE=", pkBoolean, kwRUNONCE },
    { "AUTOSTOP=", pkBoolean, kwAUTOSTOP },
    { "SORTED=", pkBoolean, kwSORTED },
    { "MULTISELECT=", pkBoolean, kwMULTISELECT },
    { "ALLOWCOPY=", pkBoolean, kwALLOWCOPY },
    { "OVERRIDEFONT=", pkBoolean, kwOVERRIDEFONT },
    { "CONTEXTMENU=", pkBoolean, kwCONTEXTMENU },
    { "SILENTMODE=", pkBoolean, kwSILENTMODE },
    { "TRAPPOPUPS=", pkBoolean, kwTRAPPOPUPS },
    { "SHOWTOOLBAR=", pkBoolean, kwSHOWTOOLBAR },
    { "SHOWSTATUSBAR=", pkBoolean, kwSHOWSTATUSBAR },
    { "ENHSECURITY=", pkBoolean, kwENHSECURITY },
    { "SHOWCONTROLS=", pkBoolean, kwSHOWCONTROLS },
    { "LOOPPLAYBACK=", pkBoolean, kwLOOPPLAYBACK },
    { "USEUPDATETIMER=", pkBoolean, kwUSEUPDATETIMER },
    { "NOCTRLALTDEL=", pkBoolean, kwNOCTRLALTDEL },
    { "NOPRINTSCRN=", pkBoolean, kwNOPRINTSCRN },
    { "SCREENAUTOSIZE=", pkBoolean, kwSCREENAUTOSIZE },
    { "AUTOSIZE=", pkBoolean, kwAUTOSIZE },
    { "AUTOREWIND=", pkBoolean, kwAUTOREWIND },
    { "USEBKNDCOLOR=", pkBoolean, kwUSEBKNDCOLOR },
    { "USEINTERNALLOOP=", pkBoolean, kwUSEINTERNALLOOP },
    { "IE7COMPMODE=", pkBoolean, kwIE7COMPMODE },
    { "AUTOEXPANDCONTENT=", pkBoolean, kwAUTOEXPANDCONTENT },
    { "TABSHOWBORDER=", pkBoolean, kwTABSHOWBORDER },
    { "PROGRESSSHOWTEXT=", pkBoolean, kwPROGRESSSHOWTEXT },
    { "CALENDARWEEKS=", pkBoolean, kwCALENDARWEEKS },
    { "FILEDROPMULTIPLE=", pkBoolean, kwFILEDROPMULTIPLE },
};

// Keyed by the ASCII upper-cased key.
QHash<QString, TPubKeywordRec>& Table()
{
    static QHash<QString, TPubKeywordRec> table;
    return table;
}

// By code: the kind of the key that has it.
std::vector<TPubKeywordKind>& Kinds()
{
    // Lets PubKeywordKind answer from a code alone, without a search through the keys. Places
    // between used codes hold pkText.
    static std::vector<TPubKeywordKind> kinds;
    return kinds;
}

// The value of an ASCII digit in Base (10 or 16); -1 for anything else.
int DigitValue(QChar Ch, int Base)
{
    // Both cases of the letters are taken, as values are not upper-cased before they come here. In
    // base 10 a letter gives -1, which ends the number in PubKeywordToInt.
    const char16_t c = Ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (Base == 16 && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (Base == 16 && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

// Enters a key, or replaces the one that is equal but for ASCII case. When several keys share a
// code, the kind given last holds for that code.
void AddPubKeyword(const QString& Key, TPubKeywordKind Kind, qint32 Id)
{
    // Folded in the same way as FindPubKeyword folds the key it looks for; with a different
    // folding here the entry would not be found.
    Table().insert(UpperCaseAscii(Key), TPubKeywordRec { Kind, Id });
    // A negative code cannot be an index. Its key can still be found, but PubKeywordKind answers
    // pkText for the code.
    if (Id < 0)
        return;
    std::vector<TPubKeywordKind>& kinds = Kinds();
    // Grows the array just as far as this code needs. With 10 places and code 12 it becomes 13
    // long: 10 and 11 are filled with pkText, and 12 gets its kind below.
    if (size_t(Id) >= kinds.size())
        kinds.resize(size_t(Id) + 1, pkText);
    kinds[size_t(Id)] = Kind;
}

// Starts again from empty structures, so it may be called more than once. Keys added in between
// through AddPubKeyword are then gone, and pointers got from FindPubKeyword no longer hold.
void BuildPubKeywords()
{
    Table().clear();
    Kinds().clear();
    for (const KeywordEntry& e : Keywords)
        AddPubKeyword(QLatin1String(e.Key), e.Kind, e.Id);
    // A name's place in the list makes its code: the third one gets kwLanguageFirst + 2, so moving
    // a name changes its code. The names come without the equals sign, which is added here. Being
    // entered last, they would replace a fixed key of the same spelling.
    for (size_t i = 0; i < LanguageElementNames.size(); ++i)
        AddPubKeyword(QLatin1String(LanguageElementNames[i]) + u'=', pkText, kwLanguageFirst + qint32(i));
}

// Returns null for an unknown key. The pointer leads into the shared table and holds until a key
// is added or the table is rebuilt.
const TPubKeywordRec* FindPubKeyword(QStringView Key)
{
    // The reader asks once a line: the upper-cased key is made in one kept buffer.
    static QString upper;
    // All calls share this buffer, so two threads must not look up at the same time. It is set to
    // the exact length of the key, because characters left from a longer one would spoil the
    // comparison.
    upper.resize(Key.size());
    QChar* out = upper.data();
    // Folds a to z alone: x= becomes X=, and letters outside ASCII pass unchanged, whatever the
    // locale.
    for (const QChar c : Key)
        *out++ = c >= u'a' && c <= u'z' ? QChar(c.unicode() - (u'a' - u'A')) : c;
    const auto& table = Table();
    const auto it = table.constFind(upper);
    return it == table.constEnd() ? nullptr : &it.value();
}

// Any code may be asked for. Negative ones and those past the end give pkText, so TReader::Record
// leaves the values of such records unconverted.
TPubKeywordKind PubKeywordKind(qint32 Id)
{
    const std::vector<TPubKeywordKind>& kinds = Kinds();
    return Id >= 0 && size_t(Id) < kinds.size() ? kinds[size_t(Id)] : pkText;
}

// Counts different keys, not codes; spellings that differ only in ASCII case count once. It is 0
// until the table is filled.
int PubKeywordCount()
{
    return int(Table().size());
}

// Reads as much of a number as the text begins with: spaces, a sign, a base prefix, then digits.
// $1F, x1F and 0x1F all give 31, -$10 gives -16, and an empty text gives 0. The sign must stand
// before the prefix, so $-5 gives 0.
qint32 PubKeywordToInt(const QString& Value)
{
    qsizetype i = 0;
    const qsizetype n = Value.size();
    while (i < n && Value[i] == u' ')
        ++i;
    bool negative = false;
    // The length is tested before a character is read, so a text of just spaces or just a sign
    // runs through to the 0 returned below.
    if (i < n && (Value[i] == u'-' || Value[i] == u'+')) {
        negative = Value[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (Value[i] == u'$' || Value[i] == u'x' || Value[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && Value[i] == u'0' && (Value[i + 1] == u'x' || Value[i + 1] == u'X')) {
        // Both characters are needed for this prefix: a lone 0 stays a decimal digit, while 0x
        // with nothing behind it has no digits and gives 0.
        base = 16;
        i += 2;
    }
    // Hexadecimal takes the full 32 bits; decimal stops before it would leave the signed range.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    // Kept in 64 bits: the value stays within the limit, so one more multiplication by 16 cannot
    // overflow before it is tested.
    quint64 value = 0;
    bool anyDigit = false;
    for (; i < n; ++i) {
        const int digit = DigitValue(Value[i], base);
        if (digit < 0)
            break;
        const quint64 next = value * quint64(base) + quint64(digit);
        // The digit that would cross the limit is left out, not the whole number: 2147483648 gives
        // 214748364. With a minus in front it fits, as the negative side reaches one further.
        if (next > limit)
            break;
        value = next;
        anyDigit = true;
    }
    if (!anyDigit)
        return 0;
    // -12abc gives 12, and so does -12 with a space behind it; the minus counts only when the
    // digits run to the end of the text.
    if (i < n)
        return qint32(quint32(value)); // stopped early: the digits read, without the sign
    // Hexadecimal wraps into the signed range, so $FFFFFFFF gives -1. The minus is applied in 64
    // bits, where 2147483648 can be negated.
    return negative ? qint32(-qint64(value)) : qint32(quint32(value));
}

// Any text other than Yes is false, among them True, 1 and an empty value. The case of the letters
// does not matter.
bool PubKeywordToBool(const QString& Value)
{
    return TextEqualsNoCaseAscii(Value, QStringLiteral("Yes"));
}
