#pragma once
// The script commands that act on a page object by name: showing, hiding, enabling, moving,
// sizing, reordering, the common properties, the information query and the movement along a
// path; and of the per-class commands, those of the classes this build has. The main window does the
// work; the handlers translate the parameters.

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
inline constexpr qint32 CMD_FocusObject = 107;
inline constexpr qint32 CMD_GetObjectHandle = 108;
inline constexpr qint32 CMD_PictureMagnify = 122;
inline constexpr qint32 CMD_ObjectToFront = 124;
inline constexpr qint32 CMD_ObjectToBack = 125;
inline constexpr qint32 CMD_SetObjectFill = 156;
inline constexpr qint32 CMD_SetObjectLine = 157;
inline constexpr qint32 CMD_SetObjectFont = 158;
inline constexpr qint32 CMD_SetObjectCaption = 159;
inline constexpr qint32 CMD_SetObjectFileName = 160;
inline constexpr qint32 CMD_MoveObjectAlongPath = 164;
inline constexpr qint32 CMD_StopMovingObject = 165;

// Installs the handlers of the commands above.
void InstallObjectCommands();
