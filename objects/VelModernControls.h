#pragma once
// The modern controls of the page: the progress bar, the calendar and the file drop. Each can
// be bound to variables that it writes and follows, and runs a script when its value changes.

#include "objects/VelloraObjects.h"

#include <QDate>

#include <algorithm>

// The text read with a point as decimal separator, else with the separator in force, else
// Default.
double ParseFloatFlexible(const QString& Text, double Default);
// Up to 15 significant digits, a point as decimal separator.
QString FloatToInvariantText(double Value);
// Both names in bracketed form, compared without regard to case; false when either is empty.
bool VarNameMatches(const QString& Name, const QString& Text);

// The modern progress bar (object type 29): a rounded track filled for a value between a
// minimum and a maximum.
enum TVelModernOrientation : quint8 { moHorizontal = 0, moVertical = 1 };

class TVelloraModernProgressBar : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraModernProgressBar(QWidget* AOwner);

    double Minimum() const { return FMinimum; }
    void SetMinimum(double Value);
    double Maximum() const { return FMaximum; }
    void SetMaximum(double Value);
    double Value() const { return FValue; }
    // Clamped to the range; an effective change repaints, writes the bound variable and runs
    // the change script.
    void SetValue(double Value);
    // Ignored unless Min < Max.
    void SetRange(double Min, double Max);
    TVelModernOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TVelModernOrientation Value);
    TColor ProgressColor() const { return FProgressColor; }
    void SetProgressColor(TColor Value);
    TColor TrackColor() const { return FTrackColor; }
    void SetTrackColor(TColor Value);
    QString VariableName() const { return FVariableName; }
    void SetVariableName(const QString& Value) { SetBoundVariable(FVariableName, Value); }
    // The text drawn on the bar: "%p" the percentage, "%v", "%min", "%max" the numbers.
    QString FormatProgressText() const;
    // How much of the range the value covers, 0 to 1 for any range.
    double DoneFraction() const;

    double InitialValue = 0;
    bool ShowText = true;
    QString TextFormat = QStringLiteral("%p%");
    QString ChangeAction;

    bool HearsVarChanges() const override { return !FVariableName.isEmpty(); }
    qint32 EffectiveCornerRadius() const override;

protected:
    void DrawShape(QPainter& Canvas) override;
    void FillChanged() override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;

private:
    double ClampValue(double X) const { return std::clamp(X, FMinimum, FMaximum); }

    double FMinimum = 0;
    double FMaximum = 100;
    double FValue = 0;
    TVelModernOrientation FOrientation = moHorizontal;
    TColor FProgressColor = 0xD77800;
    TColor FTrackColor = 0xE1E1E1;
    QString FVariableName;
};

// The modern file drop (object type 32): files and folders dropped from the desktop's file
// manager (as a text/uri-list), filtered by kind; their paths joined into a result variable,
// their number into a count variable, then the drop script.
enum TVelModernFileDropKind : quint8 { fdkFiles = 0, fdkFolders = 1, fdkFilesAndFolders = 2 };

class TVelloraModernFileDrop : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraModernFileDrop(QWidget* AOwner);

    QString Prompt() const { return FPrompt; }
    void SetPrompt(const QString& Value);
    QString ResultVariable() const { return FResultVariable; }
    void SetResultVariable(const QString& Value) { SetBoundVariable(FResultVariable, Value); }
    QString CountVariable() const { return FCountVariable; }
    void SetCountVariable(const QString& Value) { SetBoundVariable(FCountVariable, Value); }
    void SetEnabledState(bool Value) override;

    // The last drop forgotten; the variables receive an empty text and "0".
    void Clear();
    // A drop of these native paths, as the desktop delivers it.
    void DropPaths(const QStringList& Paths);
    QString LastFiles() const { return FLastFiles; }
    qint32 LastCount() const { return FLastCount; }

    TVelModernFileDropKind DropKind = fdkFilesAndFolders;
    bool AllowMultiple = true;
    QString Delimiter = QStringLiteral("|");
    QString DropAction;

protected:
    void DrawShape(QPainter& Canvas) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    QString FPrompt = QStringLiteral("Drop files or folders here");
    QString FResultVariable;
    QString FCountVariable;
    QString FLastFiles;
    qint32 FLastCount = 0;
};

class QCalendarWidget;

// The modern calendar (object type 31): one selected day in an optional range, each given as
// an ISO date or a bracketed variable holding one, evaluated again at publication load and on
// a change of a variable they name; the day is published as "yyyy-mm-dd".
class TVelloraModernCalendar : public TVelloraObj {
    Q_OBJECT
public:
    explicit TVelloraModernCalendar(QWidget* AOwner);

    static QString DateToISO(const QDate& Date);
    // Characters 1-4, 6-7 and 9-10 of the trimmed text (at least 10 long) as year, month and
    // day; the rest is not examined. True when that day exists.
    static bool TryISOToDate(const QString& Text, QDate& Date);
    static bool IsDateExpression(const QString& Text, bool AllowEmpty, QDate& Literal);

    QDate SelectedDate() const { return FSelectedDate; }
    // Clamped into the range; a change of day syncs the control, writes the bound variable
    // and runs the change script.
    void SetSelectedDate(const QDate& Value);
    // An invalid date is no bound.
    QDate MinimumDate() const { return FMinimumDate; }
    void SetMinimumDate(const QDate& Value);
    QDate MaximumDate() const { return FMaximumDate; }
    void SetMaximumDate(const QDate& Value);
    // Ignored when both are set and Min is after Max.
    void SetDateRange(const QDate& Min, const QDate& Max);
    bool ShowWeekNumbers() const { return FShowWeekNumbers; }
    void SetShowWeekNumbers(bool Value);
    QString VariableName() const { return FVariableName; }
    void SetVariableName(const QString& Value) { SetBoundVariable(FVariableName, Value); }
    QCalendarWidget* Calendar() const { return FCalendar; }
    void SetEnabledState(bool Value) override;
    void ReevaluateExpressions();

    QString SelectedDateExpression, MinimumDateExpression, MaximumDateExpression;
    QString ChangeAction;

    bool HearsVarChanges() const override { return true; }

protected:
    void FillChanged() override;
    void resizeEvent(QResizeEvent* Event) override;
    void RuntimeMessage(TRuntimeMessageEvent& Message) override;

private:
    QDate ClampDate(const QDate& X) const;
    QDate EvaluateDateExpression(const QString& Expression, const QDate& Default) const;
    void SyncCalendar();

    QCalendarWidget* FCalendar = nullptr;
    QDate FSelectedDate;
    QDate FMinimumDate, FMaximumDate;
    bool FShowWeekNumbers = false;
    QString FVariableName;
    bool FUpdating = false;
};
