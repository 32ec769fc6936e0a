#pragma once
// The script commands that act on a page object by name: showing, hiding, enabling, moving,
// sizing, the common properties, the information query and the movement along a path; and the
// object commands (refresh, focus, handle, front and back, and those of the object's class),
// which go to the main window's Obj_Command. The main window does the work; the handlers
// translate the parameters.

#include <QString>

// Ids of the built-in commands this module handles.
inline constexpr qint32 CMD_ShowObject = 62;
inline constexpr qint32 CMD_HideObject = 63;
inline constexpr qint32 CMD_DisableObject = 64;
inline constexpr qint32 CMD_EnableObject = 65;
inline constexpr qint32 CMD_GetObjectInfo = 66;
inline constexpr qint32 CMD_MoveObject = 67;
inline constexpr qint32 CMD_SizeObject = 68;
inline constexpr qint32 CMD_RefreshObject = 69;
inline constexpr qint32 CMD_BrowserGoTo = 80;
inline constexpr qint32 CMD_BrowserBack = 81;
inline constexpr qint32 CMD_BrowserForward = 82;
inline constexpr qint32 CMD_BrowserHome = 83;
inline constexpr qint32 CMD_BrowserSearch = 84;
inline constexpr qint32 CMD_BrowserPrint = 85;
inline constexpr qint32 CMD_BrowserStop = 86;
inline constexpr qint32 CMD_TimerStart = 89;
inline constexpr qint32 CMD_TimerStop = 90;
inline constexpr qint32 CMD_ListBoxGetItem = 91;
inline constexpr qint32 CMD_ListBoxAddItem = 92;
inline constexpr qint32 CMD_ListBoxDeleteItem = 93;
inline constexpr qint32 CMD_ListBoxChangeItem = 94;
inline constexpr qint32 CMD_ListBoxSize = 95;
inline constexpr qint32 CMD_ListBoxFindItem = 96;
inline constexpr qint32 CMD_ListBoxSort = 97;
inline constexpr qint32 CMD_ListBoxMoveItem = 98;
inline constexpr qint32 CMD_TrackBarSetMin = 99;
inline constexpr qint32 CMD_TrackBarSetMax = 100;
inline constexpr qint32 CMD_FocusObject = 107;
inline constexpr qint32 CMD_GetObjectHandle = 108;
inline constexpr qint32 CMD_ArticleJumpTo = 116;
inline constexpr qint32 CMD_PictureMagnify = 122;
inline constexpr qint32 CMD_ObjectToFront = 124;
inline constexpr qint32 CMD_ObjectToBack = 125;
inline constexpr qint32 CMD_SetObjectFill = 156;
inline constexpr qint32 CMD_SetObjectLine = 157;
inline constexpr qint32 CMD_SetObjectFont = 158;
inline constexpr qint32 CMD_SetObjectCaption = 159;
inline constexpr qint32 CMD_SetObjectFileName = 160;
inline constexpr qint32 CMD_BrowserExport = 132;
inline constexpr qint32 CMD_FlashPlay = 138;
inline constexpr qint32 CMD_FlashStop = 139;
inline constexpr qint32 CMD_FlashRewind = 140;
inline constexpr qint32 CMD_FlashGotoFrame = 141;
inline constexpr qint32 CMD_FlashForward = 170;
inline constexpr qint32 CMD_FlashBack = 171;
inline constexpr qint32 CMD_FlashGetVar = 172;
inline constexpr qint32 CMD_FlashSetVar = 173;
inline constexpr qint32 CMD_FlashPause = 180;
inline constexpr qint32 CMD_BrowserFind = 163;
inline constexpr qint32 CMD_MoveObjectAlongPath = 164;
inline constexpr qint32 CMD_StopMovingObject = 165;
inline constexpr qint32 CMD_BrowserLoadFromStr = 187;
inline constexpr qint32 CMD_BrowserExecScript = 199;
inline constexpr qint32 CMD_BrowserGetElement = 200;
inline constexpr qint32 CMD_BrowserSetElement = 201;
inline constexpr qint32 CMD_BrowserV2GoTo = 243;
inline constexpr qint32 CMD_BrowserV2Back = 244;
inline constexpr qint32 CMD_BrowserV2Forward = 245;
inline constexpr qint32 CMD_BrowserV2Refresh = 246;
inline constexpr qint32 CMD_BrowserV2Stop = 247;
inline constexpr qint32 CMD_BrowserV2ExecScript = 248;
inline constexpr qint32 CMD_BrowserV2GetURL = 249;
inline constexpr qint32 CMD_BrowserV2GetTitle = 250;
inline constexpr qint32 CMD_BrowserV2CanGoBack = 251;
inline constexpr qint32 CMD_BrowserV2CanGoForward = 252;
inline constexpr qint32 CMD_BrowserV2LoadFromStr = 253;
inline constexpr qint32 CMD_BrowserV2PostMessage = 254;
inline constexpr qint32 CMD_BrowserV2PostJSON = 260;
inline constexpr qint32 CMD_BrowserV2ClearCache = 323;
inline constexpr qint32 CMD_BrowserV2ClearCookies = 324;
inline constexpr qint32 CMD_BrowserV2SetDataFolder = 325;
inline constexpr qint32 CMD_BrowserV2GetDataFolder = 326;

// Installs the handlers of the commands above.
void InstallObjectCommands();
