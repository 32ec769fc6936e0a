// The built-in command table: every command word a script may use without a plug-in,
// with its fixed id, parameter counts and parameter type codes, entered into the registry
// as the group "_VLK". Handlers are installed per id by the modules that own them.

#include "script/ActionManager.h"
#include "script/MimeStreams.h"
#include "script/Vars.h"

#include <algorithm>
#include <iterator>

namespace {

// One command as constant data, from which RegisterBuiltinCommands builds an ActionRec. It holds
// only plain values and a pointer to a literal, so the whole table can be constexpr and the checks
// below can read it at compile time. Fields are filled by position, so changing their order means
// changing every row.
struct TBuiltinRow {
    // Doubles as the index into RowIndexById and Handlers, so it must lie between 0 and
    // MaxBuiltinId and occur once. Gaps are allowed: 32 has no row, for example.
    qint32 Id;
    // A null-terminated UTF-16 literal; the registry gets a QString made from it at registration.
    const char16_t* Name;
    // With fewer parameters than this, ParseActionParams fails with -2 and reports this number.
    // Menu has 3 to 5, so a line with two parameters gives -2 with the count 3.
    quint8 MinParams;
    // Upper limit of the count check, and also the number of codes handed to AddCommand. It must
    // not exceed MaxActionParams (10); HTTPAsyncStart and ModernToast use all ten.
    quint8 MaxParams;
    // Positions a row leaves out become 0, which is PT_None: substitution only. The compiler
    // accepts a list shorter than MaxParams, so a forgotten code would silently switch off
    // arithmetic or file-name handling for that parameter. When adding a parameter, extend this
    // list together with MaxParams.
    TActionParamTypeArray Codes;
    // TBuiltinCommandFlag bits joined with "|"; Web | Obj, for example, is 1 + 8 = 9.
    quint8 Flags;
};

// Web: refused for scripts from web pages, i.e. every command that touches files, folders,
// the registry, other programs, the network, plug-ins or the variables file, or that reads or
// changes another document, or that reads or sets the files of the clipboard.
constexpr quint8 Web = CF_WebBarred;
// The handler of such a row receives the texts as split, so "[name]" arrives as those characters
// and not as the variable's value. It has to expand each parameter itself, for instance with
// ExpandRawParam, choosing the code and the flags there.
constexpr quint8 Raw = CF_RawParams;
// Carried by the slide show commands 161, 162 and 195 as well as by the page commands. GotoLine
// does not carry it.
constexpr quint8 Nav = CF_PageNavigation;
// An object parameter (code 8) does not imply this flag: ShowObject, MoveObject and the other rows
// from 62 to 68 take an object but have no flags. Decide it by where the command is carried out,
// not by its parameter codes.
constexpr quint8 Obj = CF_ObjectCommand;
// Lifts only the upper limit of the count check: Call without any parameter still fails with -2,
// since its minimum is 1. The splitter's limit of ten texts stays, which leaves room for nine
// after the first.
constexpr quint8 Extra = CF_ExtraParams;

// Codes: 1 text, 2 message, 3 number, 4 operand, 5 file path, 6 output variable,
// 7 data-file name, 8 object, 9 menu item.
constexpr TBuiltinRow BuiltinRows[] = {
    { 1, u"AlertBox", 2, 2, { 2, 2 }, 0 },
    { 2, u"Balloon", 1, 4, { 2, 3, 3, 3 }, 0 },
    { 3, u"CloseWindow", 1, 1, { 1 }, 0 },
    { 4, u"Delay", 1, 1, { 3 }, 0 },
    { 5, u"DOSCommand", 3, 3, { 1, 1, 1 }, Web },
    { 6, u"ExecuteAddOn", 2, 2, { 1, 1 }, Web },
    { 7, u"Exit", 2, 2, { 2, 2 }, 0 },
    { 8, u"FileCopy", 2, 2, { 1, 1 }, Web },
    { 9, u"FileDelLine", 2, 2, { 7, 3 }, Web },
    { 10, u"FileErase", 1, 1, { 1 }, Web },
    { 11, u"FileExists", 2, 2, { 1, 6 }, Web },
    { 12, u"FileInsLine", 2, 2, { 7, 3 }, Web },
    { 13, u"FileRead", 3, 3, { 7, 3, 6 }, Web },
    { 14, u"FileLen", 2, 2, { 7, 6 }, Web },
    { 15, u"FileWrite", 3, 3, { 7, 3, 1 }, Web },
    { 16, u"Find", 1, 1, { 1 }, 0 },
    { 17, u"GotoPage", 1, 1, { 1 }, Nav },
    { 18, u"GotoFirstPage", 0, 0, {}, Nav },
    { 19, u"GotoLastPage", 0, 0, {}, Nav },
    { 20, u"GotoPrevPage", 0, 0, {}, Nav },
    { 21, u"GotoNextPage", 0, 0, {}, Nav },
    { 22, u"GotoLine", 1, 1, { 4 }, 0 },
    { 23, u"If", 3, 3, { 4, 1, 4 }, 0 },
    { 24, u"ImageWindow", 4, 4, { 2, 3, 3, 5 }, 0 },
    { 25, u"InternetLink", 1, 1, { 1 }, Web },
    { 26, u"Math", 3, 3, { 3, 3, 6 }, Raw },
    { 27, u"MCICommand", 1, 1, { 1 }, Web },
    { 28, u"Menu", 3, 5, { 3, 3, 2, 3, 3 }, 0 },
    { 29, u"MenuEx", 4, 6, { 3, 3, 2, 6, 3, 3 }, 0 },
    { 30, u"MessageBox", 4, 4, { 2, 2, 2, 6 }, 0 },
    { 31, u"PlayCartoonFile", 8, 8, { 3, 3, 3, 3, 5, 3, 3, 1 }, Web },
    { 33, u"PlaySoundFile", 2, 2, { 5, 1 }, Web },
    { 34, u"PlayTone", 1, 1, { 3 }, 0 },
    { 35, u"PlayVideoFile", 6, 6, { 3, 3, 3, 3, 5, 1 }, Web },
    { 36, u"PopUpImage", 6, 6, { 3, 3, 5, 3, 1, 3 }, 0 },
    { 37, u"PrintDataFile", 3, 3, { 2, 2, 5 }, Web },
    { 38, u"PrintImageFile", 2, 2, { 5, 3 }, Web },
    { 39, u"PrintPage", 1, 2, { 1, 1 }, 0 },
    { 40, u"PrintSetup", 1, 1, { 6 }, 0 },
    { 41, u"PrintTextFile", 3, 3, { 2, 2, 5 }, Web },
    { 42, u"Random", 2, 2, { 3, 6 }, 0 },
    { 43, u"ReturnToPage", 0, 0, {}, Nav },
    { 44, u"SearchStr", 3, 4, { 1, 1, 6, 1 }, 0 },
    { 45, u"SendKeys", 2, 2, { 1, 1 }, Web },
    { 46, u"SetVar", 2, 2, { 6, 4 }, Raw },
    { 47, u"SoundBuzzer", 0, 0, {}, 0 },
    { 48, u"StickyNote", 4, 4, { 3, 3, 2, 3 }, 0 },
    { 49, u"StopMedia", 1, 1, { 1 }, 0 },
    { 50, u"StrDel", 4, 4, { 1, 3, 3, 6 }, 0 },
    { 51, u"StrIns", 4, 4, { 1, 1, 3, 6 }, 0 },
    { 52, u"StrLen", 2, 2, { 1, 6 }, 0 },
    { 53, u"SubStr", 4, 4, { 1, 3, 3, 6 }, 0 },
    { 54, u"SystemInfo", 2, 2, { 1, 6 }, 0 },
    { 55, u"TextWindow", 7, 7, { 2, 3, 3, 3, 3, 5, 1 }, Web },
    { 56, u"While", 3, 3, { 4, 1, 4 }, 0 },
    { 57, u"StrUpper", 2, 2, { 1, 6 }, 0 },
    { 58, u"StrLower", 2, 2, { 1, 6 }, 0 },
    { 59, u"StrReplace", 4, 5, { 1, 1, 1, 6, 1 }, 0 },
    { 60, u"SetVolume", 2, 2, { 1, 3 }, 0 },
    { 61, u"GetVolume", 2, 2, { 1, 6 }, 0 },
    { 62, u"ShowObject", 3, 3, { 8, 3, 3 }, 0 },
    { 63, u"HideObject", 3, 3, { 8, 3, 3 }, 0 },
    { 64, u"DisableObject", 1, 1, { 8 }, 0 },
    { 65, u"EnableObject", 1, 1, { 8 }, 0 },
    { 66, u"GetObjectInfo", 3, 3, { 8, 1, 6 }, 0 },
    { 67, u"MoveObject", 3, 3, { 8, 3, 3 }, 0 },
    { 68, u"SizeObject", 3, 3, { 8, 3, 3 }, 0 },
    { 69, u"RefreshObject", 1, 1, { 8 }, Obj },
    { 70, u"Call", 1, 1, { 1 }, Raw | Extra },
    { 71, u"FileOpenBox", 5, 5, { 2, 1, 1, 6, 1 }, 0 },
    { 72, u"FileSaveBox", 4, 4, { 2, 1, 1, 6 }, 0 },
    { 73, u"SaveVariables", 1, 1, { 1 }, Web },
    { 74, u"LoadVariables", 1, 1, { 1 }, Web },
    { 75, u"ClearVariables", 0, 1, { 6 }, 0 },
    { 76, u"ExtractFilePath", 2, 2, { 1, 6 }, 0 },
    { 77, u"ExtractFileName", 2, 2, { 1, 6 }, 0 },
    { 78, u"ExtractFileExt", 2, 2, { 1, 6 }, 0 },
    { 79, u"ExtractFileDrive", 2, 2, { 1, 6 }, 0 },
    { 80, u"BrowserGoTo", 2, 2, { 8, 5 }, Obj },
    { 81, u"BrowserBack", 1, 1, { 8 }, Obj },
    { 82, u"BrowserForward", 1, 1, { 8 }, Obj },
    { 83, u"BrowserHome", 1, 1, { 8 }, Obj },
    { 84, u"BrowserSearch", 1, 1, { 8 }, Obj },
    { 85, u"BrowserPrint", 1, 2, { 8, 1 }, Obj },
    { 86, u"BrowserStop", 1, 1, { 8 }, Obj },
    { 87, u"GIFPlay", 2, 2, { 8, 3 }, Obj },
    { 88, u"GIFStop", 1, 1, { 8 }, Obj },
    { 89, u"TimerStart", 2, 2, { 8, 3 }, Obj },
    { 90, u"TimerStop", 1, 1, { 8 }, Obj },
    { 91, u"ListBoxGetItem", 3, 3, { 8, 3, 6 }, Obj },
    { 92, u"ListBoxAddItem", 3, 3, { 8, 3, 1 }, Obj },
    { 93, u"ListBoxDeleteItem", 2, 2, { 8, 3 }, Obj },
    { 94, u"ListBoxChangeItem", 3, 3, { 8, 3, 1 }, Obj },
    { 95, u"ListBoxSize", 2, 2, { 8, 6 }, Obj },
    { 96, u"ListBoxFindItem", 3, 3, { 8, 1, 6 }, Obj },
    { 97, u"ListBoxSort", 1, 2, { 8, 1 }, Obj },
    { 98, u"ListBoxMoveItem", 3, 3, { 8, 3, 3 }, Obj },
    { 99, u"TrackBarSetMin", 2, 2, { 8, 3 }, Obj },
    { 100, u"TrackBarSetMax", 2, 2, { 8, 3 }, Obj },
    { 101, u"MediaPlayerPlay", 1, 1, { 8 }, Obj },
    { 102, u"MediaPlayerStop", 1, 1, { 8 }, Obj },
    { 103, u"MediaPlayerPause", 1, 1, { 8 }, Obj },
    { 104, u"MediaPlayerRewind", 1, 1, { 8 }, Obj },
    { 105, u"CreateFolder", 1, 1, { 1 }, Web },
    { 106, u"InputBox", 3, 3, { 2, 2, 6 }, 0 },
    { 107, u"FocusObject", 1, 1, { 8 }, Obj },
    { 108, u"GetObjectHandle", 2, 2, { 8, 6 }, Obj },
    { 109, u"HelpTopic", 1, 1, { 1 }, 0 },
    { 110, u"FindFirst", 2, 2, { 2, 1 }, 0 },
    { 111, u"FindNext", 0, 0, {}, 0 },
    { 112, u"RegistryRead", 3, 3, { 1, 1, 6 }, Web },
    { 113, u"RegistryWrite", 3, 3, { 1, 1, 1 }, Web },
    { 114, u"SystemSound", 1, 1, { 1 }, 0 },
    { 115, u"SendMail", 5, 6, { 1, 1, 2, 2, 1, 1 }, Web },
    { 116, u"ArticleJumpTo", 2, 2, { 8, 1 }, Obj },
    { 117, u"ExtractFile", 2, 2, { 5, 1 }, Web },
    { 118, u"GoSub", 1, 1, { 1 }, 0 },
    { 119, u"Return", 0, 0, {}, 0 },
    { 120, u"StrParse", 4, 4, { 1, 1, 6, 6 }, 0 },
    { 121, u"DeleteArray", 2, 2, { 6, 3 }, 0 },
    { 122, u"PictureMagnify", 2, 2, { 8, 3 }, Obj },
    { 123, u"Loop", 3, 3, { 3, 3, 6 }, 0 },
    { 124, u"ObjectToFront", 1, 1, { 8 }, Obj },
    { 125, u"ObjectToBack", 1, 1, { 8 }, Obj },
    { 126, u"FolderBox", 2, 2, { 2, 6 }, 0 },
    { 127, u"SetMousePos", 2, 2, { 3, 3 }, 0 },
    { 128, u"ClickMouse", 0, 0, {}, Web },
    { 129, u"Run", 3, 5, { 1, 1, 1, 1, 6 }, Web },
    { 130, u"RemoveFolder", 1, 1, { 1 }, Web },
    { 131, u"GetMousePos", 2, 2, { 6, 6 }, 0 },
    { 132, u"BrowserExport", 2, 2, { 8, 6 }, Web | Obj },
    { 133, u"PrintImageFileWH", 3, 3, { 5, 3, 3 }, Web },
    { 134, u"Suspend", 1, 1, { 1 }, Web },
    { 135, u"CustomWindow", 5, 5, { 2, 3, 3, 8, 1 }, 0 },
    { 136, u"CloseCustomWindow", 1, 1, { 8 }, 0 },
    { 137, u"RunVellora", 2, 2, { 1, 1 }, Web },
    { 138, u"FlashPlay", 2, 2, { 8, 1 }, Obj },
    { 139, u"FlashStop", 1, 1, { 8 }, Obj },
    { 140, u"FlashRewind", 1, 1, { 8 }, Obj },
    { 141, u"FlashGotoFrame", 2, 2, { 8, 3 }, Obj },
    { 142, u"DefineVar", 5, 5, { 6, 1, 1, 1, 4 }, Raw },
    { 143, u"SetPrinterOrientation", 1, 1, { 1 }, 0 },
    { 144, u"CloseApp", 2, 2, { 1, 1 }, Web },
    { 145, u"IsAppRunning", 2, 2, { 1, 6 }, Web },
    { 146, u"SendMenuCommand", 2, 2, { 1, 1 }, Web },
    { 147, u"DropFile", 2, 2, { 1, 1 }, Web },
    { 148, u"SetWindowPos", 5, 5, { 1, 3, 3, 3, 3 }, Web },
    { 149, u"GetWindowPos", 5, 5, { 1, 6, 6, 6, 6 }, Web },
    { 150, u"BringAppToFront", 1, 1, { 1 }, Web },
    { 151, u"SendAppToBack", 1, 1, { 1 }, Web },
    { 152, u"DisableApp", 1, 1, { 1 }, Web },
    { 153, u"EnableApp", 1, 1, { 1 }, Web },
    { 154, u"RunInRectangle", 6, 6, { 8, 1, 1, 1, 1, 6 }, Web },
    { 155, u"WhileEx", 1, 1, { 1 }, Raw },
    { 156, u"SetObjectFill", 4, 4, { 8, 1, 1, 1 }, 0 },
    { 157, u"SetObjectLine", 4, 4, { 8, 1, 1, 1 }, 0 },
    { 158, u"SetObjectFont", 5, 6, { 8, 1, 1, 1, 1, 1 }, 0 },
    { 159, u"SetObjectCaption", 2, 2, { 8, 1 }, 0 },
    { 160, u"SetObjectFileName", 2, 2, { 8, 5 }, 0 },
    { 161, u"StartSlideShow", 4, 4, { 1, 1, 1, 1 }, Nav },
    { 162, u"StopSlideShow", 0, 0, {}, Nav },
    { 163, u"BrowserFind", 1, 1, { 8 }, Obj },
    { 164, u"MoveObjectAlongPath", 4, 5, { 8, 1, 1, 1, 1 }, 0 },
    { 165, u"StopMovingObject", 1, 1, { 8 }, 0 },
    { 166, u"ShowErrors", 1, 1, { 1 }, 0 },
    { 167, u"IfEx", 1, 1, { 1 }, Raw },
    { 168, u"ExitLoop", 0, 0, {}, 0 },
    { 169, u"ExitWhile", 0, 0, {}, 0 },
    { 170, u"FlashForward", 1, 1, { 8 }, Obj },
    { 171, u"FlashBack", 1, 1, { 8 }, Obj },
    { 172, u"FlashGetVar", 3, 3, { 8, 1, 6 }, Obj },
    { 173, u"FlashSetVar", 3, 3, { 8, 1, 1 }, Obj },
    { 174, u"CheckInternetConnection", 1, 1, { 6 }, Web },
    { 175, u"ConnectToInternet", 1, 1, { 6 }, Web },
    { 176, u"DisconnectFromInternet", 0, 0, {}, Web },
    { 177, u"DownloadFile", 3, 3, { 1, 1, 1 }, Web },
    { 178, u"InternetFileExists", 2, 3, { 1, 6, 1 }, Web },
    { 179, u"InternetFileSize", 2, 3, { 1, 6, 1 }, Web },
    { 180, u"FlashPause", 1, 1, { 8 }, Obj },
    { 181, u"ShowMenuItem", 1, 1, { 9 }, 0 },
    { 182, u"HideMenuItem", 1, 1, { 9 }, 0 },
    { 183, u"EnableMenuItem", 1, 1, { 9 }, 0 },
    { 184, u"DisableMenuItem", 1, 1, { 9 }, 0 },
    { 185, u"DateToNum", 3, 3, { 1, 1, 6 }, 0 },
    { 186, u"NumToDate", 3, 3, { 3, 1, 6 }, 0 },
    { 187, u"BrowserLoadFromStr", 2, 2, { 8, 1 }, Web | Obj },
    { 188, u"DebugBreakPoint", 1, 1, { 1 }, 0 },
    { 189, u"FileList", 3, 3, { 1, 1, 6 }, Web },
    { 190, u"FolderExists", 2, 2, { 1, 6 }, Web },
    { 191, u"ChangeFileExt", 3, 3, { 1, 1, 6 }, 0 },
    { 192, u"LoadIcon", 2, 2, { 5, 1 }, Web },
    { 193, u"GotoPageNum", 1, 1, { 3 }, Nav },
    { 194, u"GetArrayInfo", 4, 4, { 6, 6, 6, 6 }, 0 },
    { 195, u"PauseSlideShow", 0, 0, {}, Nav },
    { 196, u"FileToVar", 2, 2, { 7, 6 }, Web },
    { 197, u"InternetPost", 3, 4, { 1, 1, 6, 1 }, Web },
    { 198, u"InternetGet", 3, 3, { 1, 6, 1 }, Web },
    { 199, u"BrowserExecScript", 3, 3, { 8, 1, 1 }, Web | Obj },
    { 200, u"BrowserGetElement", 3, 3, { 8, 1, 6 }, Web | Obj },
    { 201, u"BrowserSetElement", 3, 3, { 8, 1, 1 }, Web | Obj },
    { 202, u"FileSize", 2, 2, { 1, 6 }, Web },
    { 203, u"SetPageBackground", 6, 6, { 1, 1, 1, 1, 5, 1 }, 0 },
    { 204, u"SetPageEffect", 3, 3, { 1, 1, 1 }, 0 },
    { 205, u"ShowMasterPage", 1, 1, { 1 }, 0 },
    { 206, u"HideMasterPage", 1, 1, { 1 }, 0 },
    { 207, u"PopulateStr", 2, 2, { 1, 6 }, 0 },
    { 212, u"PlayAction", 1, 1, { 1 }, 0 },
    { 213, u"FileRename", 2, 2, { 1, 1 }, Web },
    { 214, u"StrRegexIsMatch", 3, 3, { 1, 1, 6 }, 0 },
    { 215, u"StrRegexPos", 3, 3, { 1, 1, 6 }, Web },
    { 216, u"StrRegexList", 4, 4, { 1, 1, 1, 6 }, Web },
    { 217, u"StrRegexSplit", 4, 4, { 1, 1, 1, 6 }, 0 },
    { 218, u"StrRegexReplace", 5, 5, { 1, 1, 1, 1, 6 }, 0 },
    { 219, u"StrRegexSubstitute", 4, 4, { 1, 1, 1, 6 }, 0 },
    { 220, u"IniWrite", 4, 4, { 1, 1, 1, 1 }, Web },
    { 221, u"IniRead", 5, 5, { 1, 1, 1, 1, 6 }, Web },
    { 222, u"IniKeyDel", 3, 3, { 1, 1, 1 }, Web },
    { 223, u"IniReadKeyList", 3, 3, { 1, 1, 6 }, Web },
    { 224, u"IniReadSectionList", 2, 2, { 1, 6 }, Web },
    { 225, u"ZipString", 7, 7, { 1, 1, 1, 1, 1, 1, 6 }, Web },
    { 226, u"ZipFiles", 8, 8, { 1, 1, 1, 1, 1, 1, 1, 6 }, Web },
    { 227, u"UnZipToString", 4, 4, { 1, 1, 1, 6 }, Web },
    { 228, u"UnZipToFiles", 6, 6, { 1, 1, 1, 1, 1, 6 }, Web },
    { 229, u"UnZipToMimeStream", 4, 4, { 1, 1, 1, 6 }, Web },
    { 230, u"ZipFileList", 6, 6, { 1, 1, 1, 1, 6, 6 }, Web },
    { 231, u"ZipRenameFile", 4, 4, { 1, 1, 1, 6 }, Web },
    { 232, u"ZipDeleteFiles", 4, 4, { 1, 1, 1, 6 }, Web },
    { 233, u"FileToMimeStream", 2, 2, { 7, 6 }, Web },
    { 234, u"ZipGetComment", 3, 3, { 1, 1, 6 }, Web },
    { 235, u"ZipSetComment", 4, 4, { 1, 1, 1, 6 }, Web },
    { 236, u"ZipMimeStream", 7, 7, { 1, 1, 1, 1, 1, 1, 6 }, Web },
    { 237, u"HashString", 3, 3, { 1, 1, 6 }, 0 },
    { 238, u"HashFile", 3, 3, { 1, 1, 6 }, Web },
    { 239, u"GUID", 1, 1, { 6 }, 0 },
    { 240, u"RegistryKeyDel", 3, 3, { 1, 1, 6 }, Web },
    { 241, u"RegistryReadKeyList", 3, 3, { 1, 1, 6 }, Web },
    { 242, u"RegistryReadSectionList", 3, 3, { 1, 1, 6 }, Web },
    { 243, u"BrowserV2GoTo", 2, 2, { 8, 1 }, Obj },
    { 244, u"BrowserV2Back", 1, 1, { 8 }, Obj },
    { 245, u"BrowserV2Forward", 1, 1, { 8 }, Obj },
    { 246, u"BrowserV2Refresh", 1, 1, { 8 }, Obj },
    { 247, u"BrowserV2Stop", 1, 1, { 8 }, Obj },
    { 248, u"BrowserV2ExecScript", 2, 3, { 8, 1, 6 }, Web | Obj },
    { 249, u"BrowserV2GetURL", 2, 2, { 8, 6 }, Obj },
    { 250, u"BrowserV2GetTitle", 2, 2, { 8, 6 }, Obj },
    { 251, u"BrowserV2CanGoBack", 2, 2, { 8, 6 }, Obj },
    { 252, u"BrowserV2CanGoForward", 2, 2, { 8, 6 }, Obj },
    { 253, u"BrowserV2LoadFromStr", 2, 2, { 8, 1 }, Web | Obj },
    { 254, u"BrowserV2PostMessage", 2, 2, { 8, 1 }, Obj },
    { 255, u"ImageV2SetFile", 2, 2, { 8, 1 }, Obj },
    { 256, u"ImageV2SetLayout", 2, 2, { 8, 1 }, Obj },
    { 257, u"ImageV2SetOpacity", 2, 2, { 8, 3 }, Obj },
    { 258, u"ImageV2SetScale", 2, 2, { 8, 3 }, Obj },
    { 259, u"ImageV2SetCentered", 2, 2, { 8, 1 }, Obj },
    { 260, u"BrowserV2PostJSON", 2, 2, { 8, 1 }, Obj },
    { 261, u"JSONValidate", 2, 3, { 1, 6, 6 }, 0 },
    { 262, u"JSONFormat", 2, 3, { 1, 6, 6 }, 0 },
    { 263, u"JSONGet", 3, 4, { 1, 1, 6, 6 }, 0 },
    { 264, u"JSONType", 3, 4, { 1, 1, 6, 6 }, 0 },
    { 265, u"JSONLength", 3, 4, { 1, 1, 6, 6 }, 0 },
    { 266, u"JSONKeys", 3, 4, { 1, 1, 6, 6 }, 0 },
    { 267, u"JSONSet", 5, 6, { 1, 1, 1, 1, 6, 6 }, 0 },
    { 268, u"JSONDelete", 3, 4, { 1, 1, 6, 6 }, 0 },
    { 269, u"JSONMinify", 2, 3, { 1, 6, 6 }, 0 },
    { 270, u"JSONEncodeString", 2, 2, { 1, 6 }, 0 },
    { 271, u"JSONDecodeString", 2, 3, { 1, 6, 6 }, 0 },
    { 272, u"HTTPRequest", 9, 9, { 1, 1, 1, 1, 1, 3, 1, 3, 6 }, Web },
    { 273, u"HTTPAsyncStart", 10, 10, { 1, 1, 1, 1, 1, 6, 6, 1, 1, 1 }, Web },
    { 274, u"HTTPAsyncCancel", 1, 2, { 1, 6 }, Web },
    { 275, u"HTTPAsyncCancelAll", 0, 0, {}, Web },
    { 276, u"HTTPAsyncActiveCount", 1, 1, { 6 }, Web },
    { 283, u"AnimateMove", 8, 8, { 8, 4, 4, 3, 1, 3, 1, 1 }, 0 },
    { 284, u"AnimateSize", 8, 8, { 8, 4, 4, 3, 1, 3, 1, 1 }, 0 },
    { 285, u"AnimateOpacity", 7, 7, { 8, 3, 3, 1, 3, 1, 1 }, 0 },
    { 286, u"AnimateScale", 7, 7, { 8, 3, 3, 1, 3, 1, 1 }, 0 },
    { 287, u"AnimationStop", 1, 2, { 1, 1 }, 0 },
    { 288, u"AnimationPause", 1, 1, { 1 }, 0 },
    { 289, u"AnimationResume", 1, 1, { 1 }, 0 },
    { 290, u"AnimationIsRunning", 2, 2, { 1, 6 }, 0 },
    { 291, u"AnimateMoveFrom", 8, 8, { 8, 4, 4, 3, 1, 3, 1, 1 }, 0 },
    { 292, u"ModernMessageBox", 6, 7, { 2, 2, 1, 1, 1, 6, 2 }, 0 },
    { 293, u"ModernToast", 10, 10, { 2, 2, 1, 1, 3, 1, 3, 1, 1, 1 }, 0 },
    { 294, u"ModernContainerScrollTo", 3, 3, { 8, 3, 3 }, Obj },
    { 295, u"ModernContainerScrollBy", 3, 3, { 8, 3, 3 }, Obj },
    { 296, u"ModernContainerEnsureVisible", 2, 3, { 8, 8, 3 }, Obj },
    { 297, u"ModernContainerGetPosition", 3, 3, { 8, 6, 6 }, Obj },
    { 298, u"ModernContainerSetContentSize", 3, 3, { 8, 3, 3 }, Obj },
    { 299, u"ModernTabsSelect", 2, 2, { 8, 1 }, Obj },
    { 300, u"ModernTabsNext", 1, 2, { 8, 1 }, Obj },
    { 301, u"ModernTabsPrevious", 1, 2, { 8, 1 }, Obj },
    { 302, u"ModernTabsGetSelected", 3, 3, { 8, 6, 6 }, Obj },
    { 303, u"ModernTabsEnableTab", 3, 3, { 8, 1, 1 }, Obj },
    { 304, u"ModernTabsShowTab", 3, 3, { 8, 1, 1 }, Obj },
    { 305, u"ModernProgressSetValue", 2, 2, { 8, 3 }, Obj },
    { 306, u"ModernProgressSetRange", 3, 3, { 8, 3, 3 }, Obj },
    { 307, u"ModernProgressGetValue", 2, 2, { 8, 6 }, Obj },
    { 311, u"ModernCalendarSetDate", 2, 2, { 8, 1 }, Obj },
    { 312, u"ModernCalendarGetDate", 2, 3, { 8, 6, 1 }, Obj },
    { 313, u"ModernCalendarSetRange", 3, 3, { 8, 1, 1 }, Obj },
    { 314, u"ModernFileDropClear", 1, 1, { 8 }, Obj },
    { 315, u"ModernFileDropGetFiles", 3, 3, { 8, 6, 6 }, Obj },
    { 316, u"ModernCalendarAddDays", 2, 2, { 8, 3 }, Obj },
    { 317, u"ModernCalendarAddMonths", 2, 2, { 8, 3 }, Obj },
    { 318, u"ModernCalendarAddYears", 2, 2, { 8, 3 }, Obj },
    { 323, u"BrowserV2ClearCache", 1, 2, { 8, 6 }, Obj },
    { 324, u"BrowserV2ClearCookies", 1, 2, { 8, 6 }, Obj },
    { 325, u"BrowserV2SetDataFolder", 2, 2, { 8, 5 }, Web | Obj },
    { 326, u"BrowserV2GetDataFolder", 2, 2, { 8, 6 }, Obj },
    { 327, u"ClipboardSetImage", 1, 3, { 5, 6, 6 }, Web },
    { 328, u"ClipboardSaveImage", 1, 3, { 5, 6, 6 }, Web },
    { 329, u"ClipboardSetFiles", 1, 3, { 1, 6, 6 }, Web },
    { 330, u"ClipboardGetFiles", 1, 4, { 6, 1, 6, 6 }, Web },
    { 331, u"IfMatch", 2, 3, { 1, 1, 1 }, Raw },
    { 332, u"FontBox", 6, 6, { 6, 6, 6, 6, 6, 6 }, 0 },
    { 333, u"ColorBox", 2, 2, { 6, 6 }, 0 },
    { 334, u"PasswordBox", 4, 4, { 2, 2, 6, 6 }, 0 },
};

// Must be at least the highest id in the table, because it sizes both arrays indexed by id. Raise
// it when adding a row beyond it; otherwise the compile-time fill of RowIndexById would write past
// its end, and the build stops there.
constexpr qint32 MaxBuiltinId = 334;

// Row index by id (-1: no row), built at compile time so ids can be checked there too.
constexpr auto RowIndexById = [] {
    // Ids count from 0 to MaxBuiltinId inclusive, hence the + 1: 335 slots for a highest id of
    // 334. A qint16 has room for every row index and for -1.
    std::array<qint16, MaxBuiltinId + 1> index{};
    // Needed before the rows are entered: the array starts as zeros, and 0 is a real row index
    // (AlertBox), so every unused id would pass for that command.
    index.fill(-1);
    // Id and row index are not a fixed distance apart. AlertBox, id 1, is row 0, but
    // PlaySoundFile, id 33, is row 31 because 32 is missing. A repeated id would overwrite the
    // earlier index without notice here; IdsUnique catches that.
    for (size_t i = 0; i < std::size(BuiltinRows); ++i)
        index[size_t(BuiltinRows[i].Id)] = qint16(i);
    // Returned by value into a constexpr variable, so the finished map is a constant and needs no
    // setup at program start.
    return index;
}();

// Compares the number of filled slots with the number of rows. Two rows with the same id share one
// slot, so 316 rows with one repeated id would fill only 315 slots and the result would be False.
constexpr bool IdsUnique()
{
    size_t used = 0;
    // Runs over the stored row indexes, not over the ids; -1 marks an id without a row and adds
    // nothing.
    for (qint16 i : RowIndexById)
        used += i >= 0 ? 1 : 0;
    return used == std::size(BuiltinRows);
}

// Pins the size of the table, so a row lost or added by accident stops the build. The figure is
// the highest id less the gaps: 334 minus 18 (32, 208 to 211, 277 to 282, 308 to 310 and 319 to
// 322). Adjust it together with the table.
static_assert(std::size(BuiltinRows) == 316);
// Two commands with one id would share one slot in Handlers, so installing the handler of one
// would replace the handler of the other.
static_assert(IdsUnique());

// Installed handlers by id; zero until a module installs one.
std::array<ActionHandler, MaxBuiltinId + 1> Handlers{};

// The check in front of each access to Handlers by a caller's id. It tells whether the table has a
// row for the id, not whether a handler has been installed for it.
bool IsBuiltinId(qint32 Id)
{
    // The range tests must come first, since the last test indexes the array; a negative id would
    // turn into a huge size_t. Id 335 stops at the second test, while 32 is in range but finds -1,
    // so it is refused too.
    return Id >= 0 && Id <= MaxBuiltinId && RowIndexById[size_t(Id)] >= 0;
}

} // namespace

// Starts the registry anew. Calling it again also drops the plug-in groups, and ActionPtr and
// ActionGroupPtr values obtained earlier must not be used afterwards. Installed handlers survive,
// because they are kept by id in Handlers and not in the rows; modules may therefore install them
// before or after this call.
void RegisterBuiltinCommands()
{
    RegisterPictureVariables();
    // The hook is empty until the plug-in control host sets it, and calling an empty std::function
    // throws.
    if (SetCustomControlHook)
        SetCustomControlHook(true);
    // Comes before the new group is made, so that "_VLK" stands first in the list and no older
    // copy of it remains. FindCommand searches in list order, so a built-in word is found before a
    // plug-in command of the same name.
    FreeAllGroups();
    // No DLL name and no module: the group's code is part of the program itself.
    ActionGroupPtr group = NewActionGroup(QStringLiteral("_VLK"), QString(), 0, AGF_Internal);
    // AddCommand appends, so NextCommand later walks the commands in the order of the table, which
    // is also the order of their ids.
    for (const TBuiltinRow& row : BuiltinRows) {
        // The span is cut to MaxParams, so only the codes that count are passed; for
        // GotoFirstPage, with a maximum of 0, it is empty. The returned row can be used without a
        // test because AddCommand gives nil only for a nil group.
        ActionPtr action = AddCommand(group, row.Id, QString::fromUtf16(row.Name),
                                      std::span(row.Codes.data(), row.MaxParams), row.MinParams,
                                      row.MaxParams);
        // AddCommand has no argument for the flags, so they are set on the new row. Without this
        // step the Web, Raw, Nav, Obj and Extra marks of the table would never reach the dispatch
        // or ParseActionParams, which read them from the ActionRec.
        action->Flags = row.Flags;
    }
}

// Tells an unknown id from a known command without a handler: the first gives nullptr, the second
// a handler that can be called like any other. A caller that keeps the result should keep
// BuiltinHandlerStamp with it and ask again once the stamp differs.
ActionHandler BuiltinHandler(qint32 Id)
{
    // Also keeps the array access below within bounds.
    if (!IsBuiltinId(Id))
        return nullptr;
    // The fallback is chosen at each lookup and not stored, so a handler installed later takes
    // effect at the next lookup.
    return Handlers[size_t(Id)] ? Handlers[size_t(Id)] : CommandNotAvailable;
}

// The last installation for an id wins. Passing nullptr for a valid id empties the slot, after
// which BuiltinHandler gives CommandNotAvailable for it again.
bool SetBuiltinHandler(qint32 Id, ActionHandler Handler)
{
    // A refused id leaves both the slots and the stamp unchanged, so handlers kept by callers
    // remain valid.
    if (!IsBuiltinId(Id))
        return false;
    Handlers[size_t(Id)] = Handler;
    // Advances even when the same handler is installed again, and one stamp serves all ids, so
    // each installation makes every kept handler due for a fresh lookup. It is a plain counter,
    // which relies on the registry being used from the GUI thread only.
    ++BuiltinHandlerStamp;
    return true;
}

// Kept apart from the handler so that other code can produce the same wording for a command.
QString NotAvailableText(const QString& CommandName)
{
    // For "Suspend" the result is "Suspend is not available in this version."; an empty name
    // leaves the text beginning with a blank.
    return QStringLiteral("%1 is not available in this version.").arg(CommandName);
}

// Does not call Ctx.Fail, so ScriptError stays as it was and the script is not ended by this
// command. The parameters are ignored, and a variable named for output gets no value; a script can
// notice the case only through LastError.
void CommandNotAvailable(TActionContext& Ctx, const QStringList&)
{
    // Action may be nullptr in a context that was not filled for a row, and the name is then left
    // empty. Otherwise the name comes from the command's row, so it has the table's spelling
    // whatever the script line used.
    SetLastErrorVar(NotAvailableText(Ctx.Action ? Ctx.Action->Name : QString()));
}
