#pragma once
// The object commands of the modern objects (ImageV2..., ModernContainer..., ModernTabs...,
// ModernProgress...), dispatched by the main window's object-command service.

#include <QString>
#include <QtGlobal>

inline constexpr qint32 CMD_ImageV2SetFile = 255;
inline constexpr qint32 CMD_ImageV2SetLayout = 256;
inline constexpr qint32 CMD_ImageV2SetOpacity = 257;
inline constexpr qint32 CMD_ImageV2SetScale = 258;
inline constexpr qint32 CMD_ImageV2SetCentered = 259;
inline constexpr qint32 CMD_ModernContainerScrollTo = 294;
inline constexpr qint32 CMD_ModernContainerScrollBy = 295;
inline constexpr qint32 CMD_ModernContainerEnsureVisible = 296;
inline constexpr qint32 CMD_ModernContainerGetPosition = 297;
inline constexpr qint32 CMD_ModernContainerSetContentSize = 298;
inline constexpr qint32 CMD_ModernTabsSelect = 299;
inline constexpr qint32 CMD_ModernTabsNext = 300;
inline constexpr qint32 CMD_ModernTabsPrevious = 301;
inline constexpr qint32 CMD_ModernTabsGetSelected = 302;
inline constexpr qint32 CMD_ModernTabsEnableTab = 303;
inline constexpr qint32 CMD_ModernTabsShowTab = 304;
inline constexpr qint32 CMD_ModernProgressSetValue = 305;
inline constexpr qint32 CMD_ModernProgressSetRange = 306;
inline constexpr qint32 CMD_ModernProgressGetValue = 307;
inline constexpr qint32 CMD_ModernCalendarSetDate = 311;
inline constexpr qint32 CMD_ModernCalendarGetDate = 312;
inline constexpr qint32 CMD_ModernCalendarSetRange = 313;
inline constexpr qint32 CMD_ModernFileDropClear = 314;
inline constexpr qint32 CMD_ModernFileDropGetFiles = 315;
inline constexpr qint32 CMD_ModernCalendarAddDays = 316;
inline constexpr qint32 CMD_ModernCalendarAddMonths = 317;
inline constexpr qint32 CMD_ModernCalendarAddYears = 318;

class TVelloraObj;

// "True" or "Yes" in any case, or exactly "1".
bool IsYesText(const QString& Text);
// The command when Obj is a modern object (true, also for ids the class ignores); false
// otherwise.
bool ModernObjectCommand(TVelloraObj& Obj, qint32 Id, const QString& Param1, const QString& Param2);
