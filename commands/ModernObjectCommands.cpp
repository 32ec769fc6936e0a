/*
 * Turns a command number and up to two text parameters into calls on containers, tabs, calendars,
 * file drops, progress bars and images. ModernObjectCommand picks a function by the object's
 * class, and that function acts on the number. The parameters hold values when something is set
 * and variable names when something is read back. Text that is not a number is replaced by a
 * default, in several cases the object's present value. A number that a class does not know has no
 * effect.
 */
#include "commands/ModernObjectCommands.h"

#include "base/Global.h"
#include "base/VelWin.h"
#include "commands/ObjectCommands.h"
#include "objects/VelModernContainerObject.h"
#include "objects/VelModernControls.h"
#include "objects/VelModernImageObject.h"
#include "objects/VelModernTabsObject.h"
#include "script/DateTimeText.h"
#include "script/FloatFormat.h"
#include "script/Vars.h"
#include "script/ActionParams.h"

#include <QCalendarWidget>

#include <algorithm>
#include <cmath>

namespace {

void ImageCommand(TVelloraModernImage& Image, qint32 Id, const QString& Param1)
{
    switch (Id) {
    case CMD_RefreshObject:
        Image.RefreshSourceReference(true);
        break;
    case CMD_ImageV2SetFile:
        Image.LoadFromReference(Param1);
        break;
    case CMD_ImageV2SetLayout: {
        // The words must stand in the order of TVelModernImageLayout, because the index found is
        // cast to it: "Fill" gives 1. An unknown word leaves the layout unchanged.
        static const char* const words[] = { "Fit", "Fill", "Original", "Stretch" };
        for (int i = 0; i < 4; ++i)
            if (TextEqualsNoCase(Param1, QLatin1String(words[i])))
                Image.SetLayout(TVelModernImageLayout(i));
        break;
    }
    case CMD_ImageV2SetOpacity:
        // Percent is scaled to 255 and rounded: 100 gives 255 and 50 gives 127.5, so 128. In the
        // default rounding mode halves go to the even number, so 30 gives 76.5 and then 76. No
        // limit is applied here.
        Image.SetOpacity(int(std::nearbyint(double(TextToInt(Param1, 100)) * 255 / 100)));
        break;
    case CMD_ImageV2SetScale:
        Image.SetScalePercent(TextToInt(Param1, 100));
        break;
    case CMD_ImageV2SetCentered:
        Image.SetCentered(IsYesText(Param1));
        break;
    default:
        break;
    }
}

// Numbers with a point as decimal separator; Default when a parameter is not one.
double DotNumber(const QString& Text, double Default)
{
    long double value = 0;
    return TryTextToFloatDot(Text, value) ? double(value) : Default;
}

void ProgressCommand(TVelloraModernProgressBar& Bar, qint32 Id, const QString& Param1, const QString& Param2)
{
    switch (Id) {
    // An unreadable number sets the present value again, so the bar stays where it is.
    case CMD_ModernProgressSetValue: Bar.SetValue(DotNumber(Param1, Bar.Value())); break;
    case CMD_ModernProgressSetRange:
        // Each bound falls back on its own: with a range of 0 to 100, an empty Param1 and "200" in
        // Param2 give 0 to 200.
        Bar.SetRange(DotNumber(Param1, Bar.Minimum()), DotNumber(Param2, Bar.Maximum()));
        break;
    case CMD_ModernProgressGetValue: SetVariable(Param1, FloatToInvariantText(Bar.Value())); break;
    default: break;
    }
}

void CalendarCommand(TVelloraModernCalendar& C, qint32 Id, const QString& Param1, const QString& Param2)
{
    QDate date;
    switch (Id) {
    case CMD_FocusObject:
        // Focus and handle concern the inner QCalendarWidget and not the object around it, which
        // is why calendars do not share HolderCommand.
        if (C.IsVisible())
            C.Calendar()->setFocus(Qt::OtherFocusReason);
        break;
    case CMD_GetObjectHandle: SetVariable(Param1, QString::number(SyntheticWindowHandle(C.Calendar()))); break;
    case CMD_ModernCalendarSetDate:
        // Text that is no ISO date leaves the selected day alone.
        if (TVelloraModernCalendar::TryISOToDate(Param1, date))
            C.SetSelectedDate(date);
        break;
    case CMD_ModernCalendarGetDate: {
        QString text;
        // Param2 is an optional format. The formatter takes a date with a time, so the start of
        // the day is supplied; if the format is blank or yields nothing, the ISO form is stored
        // instead.
        if (!Param2.trimmed().isEmpty())
            text = FormatDateTimeText(Param2, C.SelectedDate().startOfDay());
        SetVariable(Param1, text.isEmpty() ? TVelloraModernCalendar::DateToISO(C.SelectedDate()) : text);
        break;
    }
    case CMD_ModernCalendarSetRange: {
        // The present limits are the starting values, so an empty parameter keeps its limit. A
        // parameter that is filled but unreadable cancels the whole change, including the other
        // limit.
        QDate min = C.MinimumDate(), max = C.MaximumDate();
        if ((!Param1.isEmpty() && !TVelloraModernCalendar::TryISOToDate(Param1, min))
            || (!Param2.isEmpty() && !TVelloraModernCalendar::TryISOToDate(Param2, max)))
            break;
        C.SetDateRange(min, max);
        break;
    }
    case CMD_ModernCalendarAddDays: C.SetSelectedDate(C.SelectedDate().addDays(TextToInt(Param1, 0))); break;
    // When the target month is too short, Qt takes its last day: 31 January plus one month is 28
    // or 29 February.
    case CMD_ModernCalendarAddMonths: C.SetSelectedDate(C.SelectedDate().addMonths(TextToInt(Param1, 0))); break;
    // Years are added as months, computed in 64 bits so that the product cannot overflow:
    // 2000000000 years would be 24000000000 months and is cut to 1200000, or 100000 years, which
    // fits an int. 29 February plus one year gives 28 February.
    case CMD_ModernCalendarAddYears: {
        // Far enough for any calendar; an out-of-range day is ignored by the setter.
        const qint64 months = std::clamp<qint64>(12 * qint64(TextToInt(Param1, 0)), -1200000, 1200000);
        C.SetSelectedDate(C.SelectedDate().addMonths(int(months)));
        break;
    }
    default: break;
    }
}

// Focus and window handle, as the containers and the tabs answer them.
bool HolderCommand(TVelloraObj& Obj, qint32 Id, const QString& Param1)
{
    // A hidden object takes no focus, but the answer is still true: it says that the command is
    // known here. Both callers ignore it, as this is their last resort.
    if (Id == CMD_FocusObject) {
        if (Obj.isVisible())
            Obj.setFocus(Qt::OtherFocusReason);
    } else if (Id == CMD_GetObjectHandle) {
        SetVariable(Param1, QString::number(SyntheticWindowHandle(&Obj)));
    } else {
        return false;
    }
    return true;
}

void ContainerCommand(TVelloraModernContainer& C, qint32 Id, const QString& Param1, const QString& Param2)
{
    switch (Id) {
    case CMD_RefreshObject: C.RefreshScrollBars(); break;
    // A coordinate that is not a number keeps its present value, so an empty Param1 with "300"
    // scrolls only vertically. For ScrollBy the neutral value is 0.
    case CMD_ModernContainerScrollTo: C.ScrollTo(TextToInt(Param1, C.ScrollX()), TextToInt(Param2, C.ScrollY())); break;
    case CMD_ModernContainerScrollBy: C.ScrollBy(TextToInt(Param1, 0), TextToInt(Param2, 0)); break;
    case CMD_ModernContainerEnsureVisible: C.EnsureObjectVisible(Param1, TextToInt(Param2, 8)); break;
    case CMD_ModernContainerGetPosition:
        SetVariable(Param1, QString::number(C.ScrollX()));
        SetVariable(Param2, QString::number(C.ScrollY()));
        break;
    case CMD_ModernContainerSetContentSize:
        // Either measure may be left empty to keep the content's present width or height.
        C.SetVirtualSize(TextToInt(Param1, C.ContentWidth()), TextToInt(Param2, C.ContentHeight()));
        break;
    default: HolderCommand(C, Id, Param1); break;
    }
}

void TabsCommand(TVelloraModernTabs& T, qint32 Id, const QString& Param1, const QString& Param2)
{
    switch (Id) {
    case CMD_RefreshObject: T.RefreshTabs(); break;
    case CMD_ModernTabsSelect: T.SelectTab(Param1); break;
    // The first argument is the direction, true for next and false for previous; the second comes
    // from Param1, and empty text counts as no.
    case CMD_ModernTabsNext: T.SelectNext(true, IsYesText(Param1)); break;
    case CMD_ModernTabsPrevious: T.SelectNext(false, IsYesText(Param1)); break;
    case CMD_ModernTabsGetSelected:
        SetVariable(Param1, QString::number(T.ActiveTabIndex()));
        SetVariable(Param2, T.ActiveTab());
        break;
    case CMD_ModernTabsEnableTab: T.EnableTab(Param1, IsYesText(Param2)); break;
    case CMD_ModernTabsShowTab: T.ShowTab(Param1, IsYesText(Param2)); break;
    default: HolderCommand(T, Id, Param1); break;
    }
}

void FileDropCommand(TVelloraModernFileDrop& D, qint32 Id, const QString& Param1, const QString& Param2)
{
    if (Id == CMD_ModernFileDropClear) {
        D.Clear();
    } else if (Id == CMD_ModernFileDropGetFiles) {
        SetVariable(Param1, D.LastFiles());
        SetVariable(Param2, QString::number(D.LastCount()));
    }
}

} // namespace

// Anything else counts as no, including empty text. The digit is compared exactly, so "01" or " 1"
// is not a yes.
bool IsYesText(const QString& Text)
{
    return TextEqualsNoCase(Text, QStringLiteral("True")) || TextEqualsNoCase(Text, QStringLiteral("Yes"))
        || Text == u"1";
}

// True means that the class was recognised, whether or not the number was. qobject_cast also
// accepts derived classes, so a class derived from one tested here would have to be tested before
// it. False leaves the object to the caller.
bool ModernObjectCommand(TVelloraObj& Obj, qint32 Id, const QString& Param1, const QString& Param2)
{
    if (auto* container = qobject_cast<TVelloraModernContainer*>(&Obj)) {
        ContainerCommand(*container, Id, Param1, Param2);
        return true;
    }
    if (auto* tabs = qobject_cast<TVelloraModernTabs*>(&Obj)) {
        TabsCommand(*tabs, Id, Param1, Param2);
        return true;
    }
    if (auto* calendar = qobject_cast<TVelloraModernCalendar*>(&Obj)) {
        CalendarCommand(*calendar, Id, Param1, Param2);
        return true;
    }
    if (auto* drop = qobject_cast<TVelloraModernFileDrop*>(&Obj)) {
        FileDropCommand(*drop, Id, Param1, Param2);
        return true;
    }
    if (auto* bar = qobject_cast<TVelloraModernProgressBar*>(&Obj)) {
        ProgressCommand(*bar, Id, Param1, Param2);
        return true;
    }
    if (auto* image = qobject_cast<TVelloraModernImage*>(&Obj)) {
        ImageCommand(*image, Id, Param1);
        return true;
    }
    return false;
}
