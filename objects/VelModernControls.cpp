/*
 * Implements three controls: a bar that shows a number within a range, an area that takes dropped
 * files, and a month calendar. A handler registered at program start fills each control from its
 * publication records. The bar and the calendar keep a clamped value that is linked both ways to a
 * script variable: setters write the variable and then run the change script, while
 * WM_OBJ_VARCHANGED brings outside writes back through the same setters. New state is stored
 * before the variable is written, so an echoed change finds nothing to do. The drop area only
 * writes its variables and runs its script.
 */
#include "objects/VelModernControls.h"

#include "base/RuntimeMessages.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"
#include "objects/VelButtons.h"
#include "script/ActionParams.h"
#include "script/FloatFormat.h"
#include "script/Vars.h"

#include <QCalendarWidget>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Equality with slack, so that a number that has been through text and back still counts as
// unchanged. Near 1000000 the tolerance is 0.000001; for magnitudes up to 1 it stays at the floor
// of 1e-12, which also makes comparison with zero work.
bool SameValue(double A, double B)
{
    const double tolerance = std::max(1e-12 * std::min(std::fabs(A), std::fabs(B)), 1e-12);
    return std::fabs(A - B) <= tolerance;
}

QString LocaleNumber(double Value)
{
    return FloatToTextGeneral(Value, 15, LocaleDecimalSeparator());
}

bool ApplyProgressKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& p = static_cast<TVelloraModernProgressBar&>(Obj);
    long double number = 0;
    // Text that is not a number yields the current value, so a bad record leaves the property as
    // it was.
    const auto read = [&](double Current) {
        return TryTextToFloatDot(Rec.Value, number) ? double(number) : Current;
    };
    switch (Rec.Code) {
    case kwPROGRESSMIN: p.SetMinimum(read(p.Minimum())); break;
    case kwPROGRESSMAX: p.SetMaximum(read(p.Maximum())); break;
    case kwPROGRESSVALUE: p.SetValue(read(p.Value())); break;
    case kwPROGRESSINITIAL: p.InitialValue = read(p.InitialValue); break;
    case kwPROGRESSORIENT:
        // The range is checked before the cast, so an unknown number keeps the present orientation
        // instead of making an enum value that DrawShape has no case for.
        if (Rec.IntValue >= 0 && Rec.IntValue < 2)
            p.SetOrientation(TVelModernOrientation(Rec.IntValue));
        break;
    case kwPROGRESSCOLOR: p.SetProgressColor(TColor(Rec.IntValue)); break;
    case kwPROGRESSTRACK: p.SetTrackColor(TColor(Rec.IntValue)); break;
    case kwPROGRESSSHOWTEXT: p.ShowText = Rec.BoolValue; break;
    case kwPROGRESSTEXTFORMAT: p.TextFormat = Rec.Value; break;
    case kwPROGRESSVAR: p.SetVariableName(Rec.Value); break;
    case kwPROGRESSACTION: p.ChangeAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return ApplyFontKey(Obj, Rec);
    }
    p.update();
    return true;
}

// The initialiser runs during static initialisation, and the constant exists only to make that
// happen. The test passed here accepts just the objects for which the static_cast in
// ApplyProgressKey is valid.
const bool ProgressKeysRegistered = [] {
    RegisterPubClassKeys(
        29, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraModernProgressBar*>(&Obj) != nullptr; },
        ApplyProgressKey);
    return true;
}();

} // namespace

double ParseFloatFlexible(const QString& Text, double Default)
{
    long double value = 0;
    // The dot form is tried first, so text that both readers accept gets its dot reading. Default
    // is returned only when both fail.
    if (TryTextToFloatDot(Text, value) || TryTextToFloat(Text, value))
        return double(value);
    return Default;
}

// Variables get this form whatever the locale, so ParseFloatFlexible reads them back at its first
// attempt; LocaleNumber is for text shown to the user.
QString FloatToInvariantText(double Value)
{
    return FloatToTextGeneral(Value, 15, u'.');
}

bool VarNameMatches(const QString& Name, const QString& Text)
{
    // An empty name matches nothing, not even another empty one, so a control without a variable
    // ignores every change message.
    if (Name.isEmpty() || Text.isEmpty())
        return false;
    return TextEqualsNoCase(NormalizeVarName(Name), NormalizeVarName(Text));
}

TVelloraModernProgressBar::TVelloraModernProgressBar(QWidget* AOwner) : TVelloraObj(AOwner)
{
    FObjType = 29;
    resize(240, 28);
    SetFillColor(0xE1E1E1);
}

// A minimum at or above the maximum pushes the maximum up: with 0 to 100, setting 150 gives 150 to
// 151. The value is clamped in place, so neither the variable nor the change script hears of it;
// SetRange differs there.
void TVelloraModernProgressBar::SetMinimum(double Value)
{
    FMinimum = Value;
    // For very large numbers adding 1 changes nothing (1e17 + 1 is still 1e17 as a double), so the
    // two ends can stay equal. DoneFraction allows for that.
    if (!(FMinimum < FMaximum))
        FMaximum = FMinimum + 1;
    FValue = ClampValue(FValue);
    update();
}

// The mirror of SetMinimum: with 0 to 100, setting -5 moves the minimum down to -6.
void TVelloraModernProgressBar::SetMaximum(double Value)
{
    FMaximum = Value;
    if (!(FMaximum > FMinimum))
        FMinimum = FMaximum - 1;
    FValue = ClampValue(FValue);
    update();
}

void TVelloraModernProgressBar::SetValue(double Value)
{
    const double v = ClampValue(Value);
    // The clamped number is compared, so asking for 150 on a full 0 to 100 bar is no change and
    // runs no script. This test also ends the round trip when the variable written below comes
    // back as a change message.
    if (SameValue(v, FValue))
        return;
    FValue = v;
    update();
    // The variable is written before the script runs, so the script can read the new value from
    // it.
    if (!FVariableName.isEmpty())
        SetVariable(FVariableName, FloatToInvariantText(FValue));
    if (!ChangeAction.isEmpty())
        RunAction(ChangeAction, 17, 0);
}

// A reversed or empty range is refused whole, where the single setters would move the other end.
// The value goes through SetValue, so being pushed to a new limit does reach the variable and the
// script.
void TVelloraModernProgressBar::SetRange(double Min, double Max)
{
    if (!(Min < Max))
        return;
    FMinimum = Min;
    FMaximum = Max;
    SetValue(FValue);
    // Needed even when the value stays put, because SetValue then returns without repainting: 50
    // fills half of 0 to 100 but only a quarter of 0 to 200.
    update();
}

void TVelloraModernProgressBar::SetOrientation(TVelModernOrientation Value)
{
    if (FOrientation != Value) {
        FOrientation = Value;
        update();
    }
}

void TVelloraModernProgressBar::SetProgressColor(TColor Value)
{
    if (FProgressColor != Value) {
        FProgressColor = Value;
        update();
    }
}

// Track colour and fill colour are kept equal from both sides. This setter passes the colour on to
// the fill only when they differ, and FillChanged copies it back by plain assignment, so the two
// cannot call each other endlessly.
void TVelloraModernProgressBar::SetTrackColor(TColor Value)
{
    if (FTrackColor == Value)
        return;
    FTrackColor = Value;
    if (FillColor() != Value)
        SetFillColor(Value);
    update();
}

void TVelloraModernProgressBar::FillChanged()
{
    FTrackColor = FillColor();
    update();
}

double TVelloraModernProgressBar::DoneFraction() const
{
    // Halved, a range near the ends of the doubles does not overflow; a range too narrow for
    // the doubles to tell its ends apart counts as not begun.
    double f = (FValue / 2 - FMinimum / 2) / (FMaximum / 2 - FMinimum / 2);
    // Equal ends give 0/0 or a division by zero. The result must be caught here, because
    // std::clamp would let a NaN through to the pixel arithmetic.
    if (!std::isfinite(f))
        f = 0;
    return std::clamp(f, 0.0, 1.0);
}

QString TVelloraModernProgressBar::FormatProgressText() const
{
    // In the default rounding mode halves go to the even number: 1 in a range of 0 to 8 is 12.5
    // and shows as 12. If the range overflows or has no width, the result fails the next test and
    // DoneFraction supplies the percentage.
    double percent = std::nearbyint((FValue - FMinimum) * 100 / (FMaximum - FMinimum));
    if (!std::isfinite(percent) || percent < 0 || percent > 100)
        percent = std::nearbyint(DoneFraction() * 100);
    QString text = TextFormat;
    // The marks may be replaced in any order, since none is the beginning of another. Only the
    // number is put in, so a percent sign has to stand in the format itself: "%p%" gives "12%".
    text.replace(QLatin1String("%p"), QString::number(qint64(percent)), Qt::CaseInsensitive);
    text.replace(QLatin1String("%v"), LocaleNumber(FValue), Qt::CaseInsensitive);
    text.replace(QLatin1String("%min"), LocaleNumber(FMinimum), Qt::CaseInsensitive);
    text.replace(QLatin1String("%max"), LocaleNumber(FMaximum), Qt::CaseInsensitive);
    return text;
}

// A radius of 0 means the bar's own default and not square corners: 4 pixels, or half the shorter
// side if that is less, so a bar 6 pixels high gets 3.
qint32 TVelloraModernProgressBar::EffectiveCornerRadius() const
{
    if (FCornerRadius != 0)
        return TVelloraObj::EffectiveCornerRadius();
    return std::min(4, std::min(width(), height()) / 2);
}

void TVelloraModernProgressBar::DrawShape(QPainter& Canvas)
{
    TVelloraObj::DrawShape(Canvas);
    const int lw = std::max(0, FLineWidth);
    const QRect inner = rect().adjusted(lw, lw, -lw, -lw);
    const int r = EffectiveCornerRadius();
    QPainterPath track;
    if (r > 0) {
        // The inner corner shrinks by the line width to run parallel to the outer one: radius 4
        // with a line of 1 gives 3. It does not go below 1, even when the line is thicker than the
        // radius.
        const double corner = std::max(2, 2 * (r - lw)) / 2.0;
        track.addRoundedRect(QRectF(inner), corner, corner);
    } else {
        track.addRect(QRectF(inner));
    }
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, r > 0);
    Canvas.fillPath(track, ObjColor(FTrackColor));
    const double f = DoneFraction();
    QRect progress = inner;
    // QRect's right edge is inclusive, hence the -1: with left 1 and width 100, half done gives
    // right 50, which is 50 pixels. Nothing done gives an empty rectangle, which is skipped below.
    // The vertical bar keeps its bottom edge and grows upwards by moving its top.
    if (FOrientation == moHorizontal)
        progress.setRight(inner.left() + int(std::nearbyint(inner.width() * f)) - 1);
    else
        progress.setTop(inner.top() + inner.height() - int(std::nearbyint(inner.height() * f)));
    if (!progress.isEmpty()) {
        // The done part is a plain rectangle, so clipping it to the track is what gives it the
        // rounded corners.
        Canvas.setClipPath(track, Qt::IntersectClip);
        Canvas.fillRect(progress, ObjColor(FProgressColor));
    }
    Canvas.restore();
    if (ShowText) {
        Canvas.setFont(font());
        Canvas.setPen(palette().color(QPalette::WindowText));
        const QString text = Canvas.fontMetrics().elidedText(FormatProgressText(), Qt::ElideRight, inner.width());
        Canvas.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
}

void TVelloraModernProgressBar::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    if (Message.Msg() == WM_OBJ_INIT) {
        SetValue(InitialValue);
        if (!FVariableName.isEmpty())
            SetValue(ParseFloatFlexible(GetVariable(FVariableName), InitialValue));
    } else if (Message.Msg() == WM_OBJ_VARCHANGED && VarNameMatches(FVariableName, Message.WParam.toString())) {
        // Text that is no number falls back to the current value, which SetValue then treats as no
        // change.
        SetValue(ParseFloatFlexible(GetVariable(FVariableName), FValue));
    }
}

// ---- File drop ----

namespace {

bool ApplyFileDropKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& d = static_cast<TVelloraModernFileDrop&>(Obj);
    switch (Rec.Code) {
    case kwFILEDROPPROMPT: d.SetPrompt(PilcrowsToLineBreaks(Rec.Value)); break;
    case kwFILEDROPRESULT: d.SetResultVariable(Rec.Value); break;
    case kwFILEDROPCOUNT: d.SetCountVariable(Rec.Value); break;
    case kwFILEDROPKIND:
        if (Rec.IntValue >= 0 && Rec.IntValue < 3)
            d.DropKind = TVelModernFileDropKind(Rec.IntValue);
        break;
    case kwFILEDROPMULTIPLE: d.AllowMultiple = Rec.BoolValue; break;
    // Taken literally, while the prompt and the script have their pilcrows turned into line
    // breaks.
    case kwFILEDROPDELIMITER: d.Delimiter = Rec.Value; break;
    case kwFILEDROPACTION: d.DropAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return ApplyFontKey(Obj, Rec);
    }
    return true;
}

const bool FileDropKeysRegistered = [] {
    RegisterPubClassKeys(
        32, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraModernFileDrop*>(&Obj) != nullptr; },
        ApplyFileDropKey);
    return true;
}();

// The local paths of a drop; what is no local file (a web address) is not an item.
QStringList DroppedPaths(const QMimeData& Data)
{
    QStringList paths;
    if (!Data.hasUrls())
        return paths;
    // A drop that mixes files and web addresses keeps only the files, so the list may come out
    // empty although the data had URLs. Each path is cut to 1040 characters.
    for (const QUrl& url : Data.urls())
        if (url.isLocalFile())
            paths << url.toLocalFile().left(1040);
    return paths;
}

// Text word-wrapped and centred in Box: a word wider than the box, and the last line that
// fits when more text follows, end in an ellipsis, so nothing is drawn outside the box.
void DrawWrappedWithEllipsis(QPainter& Canvas, const QRect& Box, const QString& Text)
{
    if (Box.width() <= 0 || Box.height() <= 0)
        return;
    const QFontMetrics fm = Canvas.fontMetrics();
    QStringList lines;
    for (const QString& paragraph : Text.split(u'\n')) {
        QTextLayout layout(paragraph, Canvas.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(Box.width());
            // Trimming removes the space at which the line was broken; left in, it would shift the
            // centred text.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines << QString();
    }
    const int spacing = std::max(1, fm.lineSpacing());
    // At least one line is kept, even in a box lower than a line. A height of 50 with a spacing of
    // 16 fits 3 lines, which take 48 pixels and start 1 pixel below the top.
    const qsizetype fits = std::max(1, Box.height() / spacing);
    if (lines.size() > fits) {
        lines.resize(fits);
        // The added ellipsis can make the line too wide; elidedText shortens it again when it is
        // drawn.
        lines.back() += QChar(0x2026);
    }
    int y = Box.top() + std::max(0, (Box.height() - int(lines.size()) * spacing) / 2);
    Canvas.save();
    Canvas.setClipRect(Box, Qt::IntersectClip);
    for (const QString& line : lines) {
        Canvas.drawText(QRect(Box.left(), y, Box.width(), spacing), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
            fm.elidedText(line, Qt::ElideRight, Box.width()));
        y += spacing;
    }
    Canvas.restore();
}

} // namespace

TVelloraModernFileDrop::TVelloraModernFileDrop(QWidget* AOwner) : TVelloraObj(AOwner)
{
    FObjType = 32;
    resize(280, 120);
    SetBoundVariable(FResultVariable, QStringLiteral("Files"));
    SetBoundVariable(FCountVariable, QStringLiteral("Count"));
    setAcceptDrops(true);
}

void TVelloraModernFileDrop::SetPrompt(const QString& Value)
{
    FPrompt = Value;
    update();
}

// Turning off acceptDrops stops Qt from offering drags to the widget at all; the event handlers
// test the state as well.
void TVelloraModernFileDrop::SetEnabledState(bool Value)
{
    TVelloraObj::SetEnabledState(Value);
    setAcceptDrops(Value);
}

void TVelloraModernFileDrop::Clear()
{
    FLastFiles.clear();
    FLastCount = 0;
    if (!FResultVariable.isEmpty())
        SetVariable(FResultVariable, QString());
    if (!FCountVariable.isEmpty())
        SetVariable(FCountVariable, QStringLiteral("0"));
}

// Filters the paths by kind, publishes the list and the count, then runs the script. Each call
// replaces the previous result: if no path is accepted, the variables become empty and 0 and the
// script does not run.
void TVelloraModernFileDrop::DropPaths(const QStringList& Paths)
{
    QStringList accepted;
    for (const QString& path : Paths) {
        // A path that does not exist is not a directory and therefore counts as a file.
        const bool folder = QFileInfo(path).isDir();
        const bool take = DropKind == fdkFilesAndFolders || (DropKind == fdkFiles && !folder)
            || (DropKind == fdkFolders && folder);
        if (!take)
            continue;
        accepted << QDir::toNativeSeparators(path);
        // The limit applies to accepted paths, not dropped ones: with files only, a folder
        // followed by a file still yields the file.
        if (!AllowMultiple)
            break;
    }
    FLastCount = qint32(accepted.size());
    // Trailing blanks are trimmed while the paths are still joined by line breaks, and only then
    // is the delimiter put in. It stands between paths and never after the last: two paths with ";
    // " give "C:\a; C:\b".
    QString joined = accepted.join(QLatin1String("\r\n"));
    while (!joined.isEmpty() && joined.back() <= u' ')
        joined.chop(1);
    FLastFiles = joined.replace(QLatin1String("\r\n"), Delimiter);
    if (!FResultVariable.isEmpty())
        SetVariable(FResultVariable, FLastFiles);
    if (!FCountVariable.isEmpty())
        SetVariable(FCountVariable, QString::number(FLastCount));
    if (FLastCount > 0 && !DropAction.isEmpty())
        RunAction(DropAction, 21, 0);
}

void TVelloraModernFileDrop::dragEnterEvent(QDragEnterEvent* Event)
{
    // Any URLs will do at this point, web addresses included; DroppedPaths sorts those out after
    // the drop.
    if (FEnabledState && Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TVelloraModernFileDrop::dragMoveEvent(QDragMoveEvent* Event)
{
    if (FEnabledState && Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TVelloraModernFileDrop::dropEvent(QDropEvent* Event)
{
    if (!FEnabledState)
        return;
    Event->acceptProposedAction();
    DropPaths(DroppedPaths(*Event->mimeData()));
}

void TVelloraModernFileDrop::DrawShape(QPainter& Canvas)
{
    TVelloraObj::DrawShape(Canvas);
    // The right and bottom insets are one larger because a one-pixel outline extends a pixel past
    // the QRect it is given. This leaves 4 pixels free on every side.
    const QRect inner = rect().adjusted(4, 4, -5, -5);
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setPen(QPen(ObjColor(FLineColor), 1, Qt::DashLine));
    Canvas.setBrush(Qt::NoBrush);
    const int r = EffectiveCornerRadius();
    if (r <= 0) {
        Canvas.drawRect(inner);
    } else {
        const double corner = std::max(2, 2 * (r - 2)) / 2.0;
        Canvas.drawRoundedRect(QRectF(inner), corner, corner);
    }
    Canvas.restore();
    Canvas.setFont(font());
    Canvas.setPen(palette().color(QPalette::WindowText));
    DrawWrappedWithEllipsis(Canvas, inner, FPrompt);
}

// ---- Calendar ----

namespace {

// The text of a date record is kept even when it is a plain date that can be applied at once.
// ReevaluateExpressions works from these texts at WM_OBJ_INIT, so a date that was clamped to a
// bound during loading is then worked out afresh.
bool ApplyCalendarKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& c = static_cast<TVelloraModernCalendar&>(Obj);
    QDate date;
    const bool iso = TVelloraModernCalendar::TryISOToDate(Rec.Value, date);
    switch (Rec.Code) {
    case kwCALENDARDATE:
        c.SelectedDateExpression = Rec.Value;
        if (iso)
            c.SetSelectedDate(date);
        break;
    case kwCALENDARMIN:
        c.MinimumDateExpression = Rec.Value;
        if (iso)
            c.SetMinimumDate(date);
        break;
    case kwCALENDARMAX:
        c.MaximumDateExpression = Rec.Value;
        if (iso)
            c.SetMaximumDate(date);
        break;
    case kwCALENDARWEEKS: c.SetShowWeekNumbers(Rec.BoolValue); break;
    case kwCALENDARVAR: c.SetVariableName(Rec.Value); break;
    case kwCALENDARACTION: c.ChangeAction = PilcrowsToLineBreaks(Rec.Value); break;
    default: return ApplyFontKey(Obj, Rec);
    }
    return true;
}

const bool CalendarKeysRegistered = [] {
    RegisterPubClassKeys(
        31, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraModernCalendar*>(&Obj) != nullptr; },
        ApplyCalendarKey);
    return true;
}();

// An expression that is exactly one bracketed variable names Name.
bool ExpressionNames(const QString& Expression, const QString& Name)
{
    const QString e = Expression.trimmed();
    // "[Start]" qualifies; "[Year]-01-01" and "[A][B]" do not, so a change of a variable inside
    // such compound texts does not trigger a new evaluation.
    return e.startsWith(u'[') && e.endsWith(u']') && e.count(u'[') == 1 && VarNameMatches(e, Name);
}

} // namespace

namespace {

// The month calendar, whose days outside its range are drawn as unavailable: greyed on the
// month's background, as the platform's calendar draws days that cannot be chosen.
class TMonthCalendar : public QCalendarWidget {
public:
    using QCalendarWidget::QCalendarWidget;

protected:
    void paintCell(QPainter* Painter, const QRect& Rect, QDate Date) const override
    {
        if (Date >= minimumDate() && Date <= maximumDate()) {
            QCalendarWidget::paintCell(Painter, Rect, Date);
            return;
        }
        // The calendar goes on using the painter for other cells, so the pen must not stay
        // changed.
        Painter->save();
        Painter->fillRect(Rect, palette().color(QPalette::Base));
        Painter->setPen(palette().color(QPalette::Disabled, QPalette::Text));
        Painter->drawText(Rect, Qt::AlignCenter, QString::number(Date.day()));
        Painter->restore();
    }
};

} // namespace

TVelloraModernCalendar::TVelloraModernCalendar(QWidget* AOwner) : TVelloraObj(AOwner)
{
    FObjType = 31;
    resize(260, 190);
    FSelectedDate = QDate::currentDate();
    // With today's date as the expression, a calendar that gets no date record evaluates to this
    // same day at WM_OBJ_INIT.
    SelectedDateExpression = DateToISO(FSelectedDate);
    FCalendar = new TMonthCalendar(this);
    FCalendar->setGeometry(rect());
    FCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    connect(FCalendar, &QCalendarWidget::clicked, this, [this](QDate Day) {
        if (!FUpdating)
            SetSelectedDate(Day);
    });
    // Enter and double-click arrive here. If clicked has already reported the same day,
    // SetSelectedDate finds no change and the script does not run again.
    connect(FCalendar, &QCalendarWidget::activated, this, [this](QDate Day) {
        if (!FUpdating)
            SetSelectedDate(Day);
    });
    SyncCalendar();
}

QString TVelloraModernCalendar::DateToISO(const QDate& Date)
{
    return Date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Reads the digits by position and ignores the characters between them and after the tenth, so
// "2024/03/15" and "2024-03-15 10:00" both pass, while "2023-02-29" fails as no real day. Date is
// left untouched on failure.
bool TVelloraModernCalendar::TryISOToDate(const QString& Text, QDate& Date)
{
    const QString t = Text.trimmed();
    if (t.size() < 10)
        return false;
    bool okY = false, okM = false, okD = false;
    const int y = t.mid(0, 4).toInt(&okY), m = t.mid(5, 2).toInt(&okM), d = t.mid(8, 2).toInt(&okD);
    if (!okY || !okM || !okD || !QDate::isValid(y, m, d))
        return false;
    Date = QDate(y, m, d);
    return true;
}

// Tells whether the text can serve as a date setting. Literal is valid only for a plain date; text
// with a bracket is accepted without being evaluated, and Literal then stays invalid.
bool TVelloraModernCalendar::IsDateExpression(const QString& Text, bool AllowEmpty, QDate& Literal)
{
    Literal = QDate();
    if (Text.trimmed().isEmpty())
        return AllowEmpty;
    if (TryISOToDate(Text, Literal))
        return true;
    return Text.contains(u'[');
}

// An invalid bound means there is none on that side.
QDate TVelloraModernCalendar::ClampDate(const QDate& X) const
{
    QDate d = X;
    if (FMinimumDate.isValid() && d < FMinimumDate)
        d = FMinimumDate;
    if (FMaximumDate.isValid() && d > FMaximumDate)
        d = FMaximumDate;
    return d;
}

void TVelloraModernCalendar::SetSelectedDate(const QDate& Value)
{
    if (!Value.isValid())
        return;
    const QDate d = ClampDate(Value);
    if (d == FSelectedDate) {
        // The widget may have moved its own selection to a day that clamps back to the current
        // one, so it is set again even though nothing changed here.
        SyncCalendar();
        return;
    }
    // Stored before the variable is written: the change message that may follow finds the same
    // date and stops at the test above.
    FSelectedDate = d;
    SyncCalendar();
    if (!FVariableName.isEmpty())
        SetVariable(FVariableName, DateToISO(d));
    if (!ChangeAction.isEmpty())
        RunAction(ChangeAction, 18, 0);
}

// A minimum past the maximum takes the maximum along: with a maximum of 2024-06-30, setting
// 2024-07-10 makes both 2024-07-10. Selecting the current date again clamps it and, if it moves,
// writes the variable and runs the script.
void TVelloraModernCalendar::SetMinimumDate(const QDate& Value)
{
    FMinimumDate = Value;
    if (FMaximumDate.isValid() && FMinimumDate.isValid() && FMinimumDate > FMaximumDate)
        FMaximumDate = FMinimumDate;
    SetSelectedDate(FSelectedDate);
}

void TVelloraModernCalendar::SetMaximumDate(const QDate& Value)
{
    FMaximumDate = Value;
    // Clearing the maximum clears the minimum too, as the invalid date is copied over it;
    // SetMinimumDate leaves the maximum alone in that case. SetDateRange can set a minimum with no
    // maximum.
    if (FMinimumDate.isValid() && (!FMaximumDate.isValid() || FMinimumDate > FMaximumDate))
        FMinimumDate = FMaximumDate;
    SetSelectedDate(FSelectedDate);
}

// Either bound may be invalid to leave that side open. A reversed pair is ignored, leaving both
// old bounds in place.
void TVelloraModernCalendar::SetDateRange(const QDate& Min, const QDate& Max)
{
    if (Min.isValid() && Max.isValid() && Min > Max)
        return;
    FMinimumDate = Min;
    FMaximumDate = Max;
    SetSelectedDate(FSelectedDate);
}

void TVelloraModernCalendar::SetShowWeekNumbers(bool Value)
{
    FShowWeekNumbers = Value;
    SyncCalendar();
}

void TVelloraModernCalendar::SetEnabledState(bool Value)
{
    TVelloraObj::SetEnabledState(Value);
    FCalendar->setEnabled(Value);
}

void TVelloraModernCalendar::FillChanged()
{
    SyncCalendar();
}

void TVelloraModernCalendar::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    FCalendar->setGeometry(rect());
}

void TVelloraModernCalendar::SyncCalendar()
{
    // Guards against a call before the constructor has created the widget.
    if (!FCalendar)
        return;
    // While this is set, the click handlers do not take changes made here for the user's.
    FUpdating = true;
    FCalendar->setVerticalHeaderFormat(
        FShowWeekNumbers ? QCalendarWidget::ISOWeekNumbers : QCalendarWidget::NoVerticalHeader);
    // A bound that becomes none stays with the control, as the platform's calendar keeps it.
    if (FMinimumDate.isValid())
        FCalendar->setMinimumDate(FMinimumDate);
    if (FMaximumDate.isValid())
        FCalendar->setMaximumDate(FMaximumDate);
    // The selection comes after the bounds, because QCalendarWidget holds a selected date to the
    // range it has at that moment.
    FCalendar->setSelectedDate(ClampDate(FSelectedDate));
    QPalette palette = FCalendar->palette();
    palette.setColor(QPalette::Base, ObjColor(FillColor()));
    FCalendar->setPalette(palette);
    FUpdating = false;
}

// Variables are expanded only when the text has a bracket. Default is returned for empty text and
// for a result that is no date.
QDate TVelloraModernCalendar::EvaluateDateExpression(const QString& Expression, const QDate& Default) const
{
    QString text = Expression.trimmed();
    if (text.isEmpty())
        return Default;
    if (text.contains(u'[')) {
        bool literal = false;
        ExpandActionParam(text, 1, false, false, literal);
    }
    QDate date;
    return TryISOToDate(text, date) ? date : Default;
}

// Works out bounds and selection from their texts and stores them directly, so unlike
// SetSelectedDate it neither writes the variable nor runs the script.
void TVelloraModernCalendar::ReevaluateExpressions()
{
    // An empty text removes the bound, while a text that gives no date keeps the present one.
    QDate a = MinimumDateExpression.trimmed().isEmpty() ? QDate() : EvaluateDateExpression(MinimumDateExpression, FMinimumDate);
    QDate b = MaximumDateExpression.trimmed().isEmpty() ? QDate() : EvaluateDateExpression(MaximumDateExpression, FMaximumDate);
    if (a.isValid() && b.isValid() && a > b)
        b = a;
    FMinimumDate = a;
    FMaximumDate = b;
    // The new bounds must already be stored, since ClampDate reads them from the fields.
    const QDate selected = ClampDate(EvaluateDateExpression(SelectedDateExpression, FSelectedDate));
    if (selected.isValid())
        FSelectedDate = selected;
    SyncCalendar();
}

void TVelloraModernCalendar::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    QDate date;
    if (Message.Msg() == WM_OBJ_INIT) {
        // The expressions come first, so that a date found in the variable is clamped to the
        // evaluated bounds. If the variable holds no date, it is given the selected one.
        ReevaluateExpressions();
        SyncCalendar();
        if (!FVariableName.isEmpty() && TryISOToDate(GetVariable(FVariableName), date))
            SetSelectedDate(date);
        else if (!FVariableName.isEmpty())
            SetVariable(FVariableName, DateToISO(FSelectedDate));
    } else if (Message.Msg() == WM_OBJ_VARCHANGED) {
        const QString name = Message.WParam.toString();
        // When the control's own variable holds no date, the test falls through, and the name may
        // still match one of the expressions.
        if (VarNameMatches(FVariableName, name) && TryISOToDate(GetVariable(FVariableName), date))
            SetSelectedDate(date);
        else if (ExpressionNames(SelectedDateExpression, name) || ExpressionNames(MinimumDateExpression, name)
            || ExpressionNames(MaximumDateExpression, name))
            ReevaluateExpressions();
    }
}
