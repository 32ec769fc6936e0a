// The modern calendar's dates, range and expressions, and the file drop's filtering and
// joining of dropped items.

#include "objects/VelModernControls.h"

#include "base/RuntimeMessages.h"
#include "commands/ModernObjectCommands.h"
#include "script/Vars.h"
#include "tests/objects/ObjectFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDir>
#include <QMimeData>
#include <QUrl>

namespace {

// Goes through the parser under test. A bad string is reported with its text but does not stop the
// test, and the caller gets the date as the parser left it.
QDate D(const char* Iso)
{
    QDate d;
    EXPECT_TRUE(TVelloraModernCalendar::TryISOToDate(QString::fromLatin1(Iso), d)) << Iso;
    return d;
}

} // namespace

TEST(ModernCalendar, IsoDates)
{
    QDate d;
    EXPECT_TRUE(TVelloraModernCalendar::TryISOToDate("2024-02-29", d));
    // Outer spaces, slashes and a time after the date are accepted.
    EXPECT_TRUE(TVelloraModernCalendar::TryISOToDate(" 2024/02/29 10:00", d));
    EXPECT_EQ(d, QDate(2024, 2, 29));
    EXPECT_FALSE(TVelloraModernCalendar::TryISOToDate("2023-02-29", d));
    EXPECT_FALSE(TVelloraModernCalendar::TryISOToDate("24-2-29", d));
    QDate literal;
    // A variable in brackets counts as an expression although its day is not known, so literal
    // stays invalid. Blank text passes with true as the second argument; a plain word does not.
    EXPECT_TRUE(TVelloraModernCalendar::IsDateExpression("[Day]", false, literal));
    EXPECT_FALSE(literal.isValid());
    EXPECT_TRUE(TVelloraModernCalendar::IsDateExpression(" ", true, literal));
    EXPECT_FALSE(TVelloraModernCalendar::IsDateExpression("soon", true, literal));
}

TEST(ModernCalendar, RangeCommandsAndTheBoundVariable)
{
    QWidget page;
    // A child of page that lives on the stack: declared later, it is destroyed first and leaves
    // its parent, which would otherwise try to delete it.
    TVelloraModernCalendar cal(&page);
    EXPECT_EQ(cal.SelectedDate(), QDate::currentDate());
    cal.SetVariableName("CalDay");
    cal.SetDateRange(D("2024-03-01"), D("2024-03-31"));
    // 15 April lies past the maximum, so the day is clamped to 31 March, and the variable and the
    // inner calendar get the clamped day.
    ModernObjectCommand(cal, CMD_ModernCalendarSetDate, "2024-04-15", QString());
    EXPECT_EQ(cal.SelectedDate(), D("2024-03-31"));
    EXPECT_EQ(GetVariable("CalDay"), "2024-03-31");
    EXPECT_EQ(cal.Calendar()->selectedDate(), D("2024-03-31"));
    ModernObjectCommand(cal, CMD_ModernCalendarSetDate, "no date", QString());
    EXPECT_EQ(cal.SelectedDate(), D("2024-03-31"));

    ModernObjectCommand(cal, CMD_ModernCalendarSetRange, "", "2024-12-31");
    EXPECT_EQ(cal.MinimumDate(), D("2024-03-01")) << "an empty bound keeps the current one";
    EXPECT_EQ(cal.MaximumDate(), D("2024-12-31"));
    ModernObjectCommand(cal, CMD_ModernCalendarSetRange, "2024-12-01", "2024-01-01");
    EXPECT_EQ(cal.MinimumDate(), D("2024-03-01")) << "minimum after maximum is ignored";

    // Invalid dates lift both bounds, so the steps below are not clamped. One month after 31
    // January 2024 is 29 February, the last day of that month; a year on it is 28 February, and 28
    // days back from there is 31 January.
    cal.SetDateRange(QDate(), QDate());
    ModernObjectCommand(cal, CMD_ModernCalendarSetDate, "2024-01-31", QString());
    ModernObjectCommand(cal, CMD_ModernCalendarAddMonths, "1", QString());
    EXPECT_EQ(cal.SelectedDate(), D("2024-02-29"));
    ModernObjectCommand(cal, CMD_ModernCalendarAddYears, "1", QString());
    EXPECT_EQ(cal.SelectedDate(), D("2025-02-28"));
    ModernObjectCommand(cal, CMD_ModernCalendarAddDays, "-28", QString());
    EXPECT_EQ(cal.SelectedDate(), D("2025-01-31"));
    ModernObjectCommand(cal, CMD_ModernCalendarGetDate, "Out", "");
    EXPECT_EQ(GetVariable("Out"), "2025-01-31");

    cal.SetMinimumDate(D("2025-01-01"));
    cal.SetMaximumDate(QDate());
    EXPECT_FALSE(cal.MinimumDate().isValid()) << "clearing the maximum clears the minimum";
}

TEST(ModernCalendar, ExpressionsFollowTheirVariablesWithoutTheChangeScript)
{
    QWidget page;
    TVelloraModernCalendar cal(&page);
    cal.SetVariableName("Picked");
    cal.SelectedDateExpression = "2024-06-15";
    cal.MinimumDateExpression = "[FirstDay]";
    SetVariable("FirstDay", "2024-06-01");
    SetVariable("Picked", "not a date");
    TRuntimeMessageEvent loaded(WM_OBJ_INIT);
    // sendEvent returns after the handler has run, so the results can be checked at once. The
    // variables are set before it because the expressions are evaluated on this event.
    QCoreApplication::sendEvent(&cal, &loaded);
    EXPECT_EQ(cal.SelectedDate(), D("2024-06-15"));
    EXPECT_EQ(GetVariable("Picked"), "2024-06-15") << "a variable without a date receives the day";

    SetVariable("Picked", "x");
    SetVariable("FirstDay", "2024-07-01");
    // The name arrives in capitals while the expression says [FirstDay], so names have to match
    // without regard to case. The new minimum, 1 July, lies after 15 June and moves the selected
    // day forward.
    TRuntimeMessageEvent changed(WM_OBJ_VARCHANGED, QStringLiteral("[FIRSTDAY]"), QStringLiteral("2024-07-01"));
    QCoreApplication::sendEvent(&cal, &changed);
    EXPECT_EQ(cal.MinimumDate(), D("2024-07-01"));
    EXPECT_EQ(cal.SelectedDate(), D("2024-07-01")) << "re-clamped";
    EXPECT_EQ(GetVariable("Picked"), "x") << "the bound variable is not written";
}

TEST(ModernFileDrop, DropsAreFilteredAndJoined)
{
    testsupport::TempDir dir;
    const QString a = dir.write("a.txt", "a"), b = dir.write("b.txt", "b");
    QDir().mkpath(dir.file("folder"));
    const QString folder = dir.file("folder");
    QWidget page;
    TVelloraModernFileDrop drop(&page);
    ModernObjectCommand(drop, CMD_ModernFileDropGetFiles, "F", "N");
    EXPECT_EQ(GetVariable("F"), "");
    EXPECT_EQ(GetVariable("N"), "0");

    // The second row fixes the order: unwanted kinds are removed first and the limit to one item
    // comes after, or the folder in front would leave nothing. A drop without a match still writes
    // an empty list and 0 over the earlier values.
    const struct {
        TVelModernFileDropKind kind;
        bool multiple;
        const char* delimiter;
        QStringList paths;
        QString files;
        int count;
    } cases[] = {
        { fdkFiles, true, "|", { a, folder, b }, a + "|" + b, 2 },
        { fdkFiles, false, "|", { folder, a, b }, a, 1 },
        { fdkFiles, true, "|", { folder }, "", 0 },
        { fdkFolders, true, "|", { a, folder }, folder, 1 },
        { fdkFilesAndFolders, true, "", { a, b }, a + b, 2 },
    };
    for (const auto& c : cases) {
        drop.DropKind = c.kind;
        drop.AllowMultiple = c.multiple;
        drop.Delimiter = QString::fromLatin1(c.delimiter);
        drop.DropPaths(c.paths);
        EXPECT_EQ(GetVariable("Files"), c.files);
        EXPECT_EQ(GetVariable("Count"), QString::number(c.count));
    }
    drop.Clear();
    EXPECT_EQ(drop.LastCount(), 0);
    EXPECT_EQ(GetVariable("Count"), "0");
}
