#include "objects/VelRichText.h"

#include "base/Global.h"
#include "base/VelUnicodeText.h"
#include "base/VelWin.h"
#include "library/RT_Lib.h"
#include "objects/VelDragObj.h"
#include "objects/VelRtf.h"
#include "platform/CodePages.h"
#include "platform/HeapReserve.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "platform/TextCompare.h"
#include "script/Vars.h"
#include "library/PubRecords.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

// What a field shows for an empty value, so that the field keeps a character.
const QChar EmptyFieldMark(0x200B);
// Each line of a word longer than the line measures the rest of the word again, so a text
// with a word longer than this would take time in the square of its length: such a text
// breaks anywhere at the line's end.
constexpr int LongestWord = 1000;
constexpr qint32 MaxUtf8Bytes = 16777216;
// A plain text longer than two steps of this many characters arrives in steps: the first
// screens show at once and no step keeps the reader waiting.
constexpr qsizetype LoadStep = 128 * 1024;
// How long the steps of one turn of the event loop may take before input is let in.
constexpr qint64 LoadSliceMs = 20;
// A paragraph longer than this keeps its shaped lines after its layout: shaped again for every
// paint, it would cost about as much as its layout each time. Kept for this many characters of
// a text at most (some 25 bytes each).
constexpr int LongParagraph = 128 * 1024;
constexpr qsizetype MaxShapedKept = 4 * 1024 * 1024;

void SetWrapMode(QTextEdit& View, bool Anywhere)
{
    View.setWordWrapMode(Anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

bool IsField(const QTextCharFormat& F)
{
    return F.hasProperty(RtfFieldName);
}

template <typename Visit>
void ForEachFragmentOf(const QTextBlock& Block, Visit visit)
{
    for (auto it = Block.begin(); !it.atEnd(); ++it)
        visit(it.fragment());
}

// Every block of the document (table cells included) in position order.
template <typename Visit>
void ForEachFragment(const QTextDocument& Doc, Visit visit)
{
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next())
        ForEachFragmentOf(b, visit);
}

// Whether any character of Doc has a format that Test accepts: the document's table of
// formats is short, so a long text without such characters is not walked.
template <typename Test>
bool AnyCharFormat(const QTextDocument& Doc, Test test)
{
    const QList<QTextFormat> formats = Doc.allFormats();
    return std::any_of(formats.cbegin(), formats.cend(),
        [&](const QTextFormat& F) { return F.isCharFormat() && test(F.toCharFormat()); });
}

// Removes the fields and hidden text of Doc and forgets its bookmarks.
void StripForCopy(QTextDocument& Doc)
{
    QList<std::pair<int, int>> cut;
    QList<std::pair<int, int>> marks;
    ForEachFragment(Doc, [&](const QTextFragment& F) {
        const QTextCharFormat f = F.charFormat();
        if (IsField(f) || f.objectType() == RtfHiddenObject)
            cut << std::pair(F.position(), F.position() + F.length());
        else if (!f.anchorNames().isEmpty())
            marks << std::pair(F.position(), F.position() + F.length());
    });
    QTextCursor c(&Doc);
    for (const auto& [from, to] : marks) {
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        QTextCharFormat f = c.charFormat();
        f.clearProperty(QTextFormat::AnchorName);
        c.setCharFormat(f);
    }
    for (auto it = cut.crbegin(); it != cut.crend(); ++it) {
        c.setPosition(it->first);
        c.setPosition(it->second, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
}

// What SetPlainText needs to know of a plain text, found in one pass over it.
struct TPlainTextShape {
    bool Returns = false, Brackets = false;
    int LongestRun = 0;
    qsizetype Paragraphs = 1, LastBreak = -1;
};

// The pass stops at a CR: the text is rewritten and looked at again.
TPlainTextShape ShapeOf(const QString& Text)
{
    TPlainTextShape shape;
    int run = 0;
    const char16_t* const chars = reinterpret_cast<const char16_t*>(Text.constData());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = chars[i];
        if (c == u'\n') {
            shape.LastBreak = i;
            run = 0;
            ++shape.Paragraphs;
            continue;
        }
        if (c == u'\r') {
            shape.Returns = true;
            return shape;
        }
        shape.Brackets = shape.Brackets || c == u'[';
        run = QChar::isSpace(c) ? 0 : run + 1;
        shape.LongestRun = std::max(shape.LongestRun, run);
    }
    return shape;
}

// The plain text of a copy: pictures leave no placeholder character.
QString CopyText(const QTextDocument& Doc)
{
    return Doc.toPlainText().remove(QChar::ObjectReplacementCharacter);
}

} // namespace

TSpecialWPRichText::TSpecialWPRichText(QWidget* AOwner) : QTextEdit(AOwner)
{
    setReadOnly(true);
    setFrameStyle(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A word longer than the line breaks where the line ends.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Transparent: the owner's fill and the page show beneath the text.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    setPalette(p);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    document()->setDocumentMargin(0);
    FViewCursor = ScreenCursors().value(crAppCursor, QCursor(Qt::ArrowCursor));
    FLinkCursor = ScreenCursors().value(crHotSpot, QCursor(Qt::PointingHandCursor));
    viewport()->setCursor(FViewCursor);
    SetScrollBars(rsbVertical);
    connect(this, &QTextEdit::copyAvailable, this, [this](bool Marked) {
        if (OnEditState)
            OnEditState(Marked);
    });
    // Any change after a plain text was set may bring references.
    connect(document(), &QTextDocument::contentsChange, this, [this] { FPlainRevision = -1; });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
        [this] {
            UpdateVScrollBar();
            ApplyPendingTop();
        });
    // Where the reader scrolls to wins over a top still waiting.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { FPendingTop = -1; });
}

// ---- Content ----

void TSpecialWPRichText::LoadTextData(const QByteArray& Data)
{
    if (IsRtfData(Data)) {
        SetAsString(Data);
        return;
    }
    QString text;
    if (Data.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(Data.mid(3));
    else if (Data.startsWith("\xFF\xFE"))
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(Data.constData() + 2), (Data.size() - 2) / 2);
    else if (Data.startsWith("\xFE\xFF")) {
        QByteArray swapped = Data.mid(2);
        for (qsizetype i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(swapped.constData()), swapped.size() / 2);
    } else if (QtPrivate::isAscii(QLatin1StringView(Data))) {
        // ASCII reads the same as UTF-8 and in every code page: widened, without a decoder.
        text = QString::fromLatin1(Data);
    } else if (!TryUtf8ToString(Data, text, MaxUtf8Bytes)) {
        text = CodePages::DecodeAnsi(Data);
    }
    SetPlainText(std::move(text));
}

void TSpecialWPRichText::SetPlainText(QString Text)
{
    // What the text wrapped into minimal rich text reads as: paragraphs of unformatted runs,
    // CR LF, CR and LF each ending one. Inserted without writing and parsing it, so that a
    // long text shows as fast as the document can take it. Only a text holding a CR is
    // rewritten (in place, as the paragraph ends never make it longer): a caption shared
    // with its object is not copied.
    QString text = std::move(Text);
    TPlainTextShape shape = ShapeOf(text);
    if (shape.Returns) {
        char16_t* const start = reinterpret_cast<char16_t*>(text.data());
        const char16_t* const end = start + text.size();
        char16_t* out = start;
        for (const char16_t* in = start; in < end; ++in) {
            if (*in != u'\r') {
                *out++ = *in;
                continue;
            }
            *out++ = u'\n';
            if (in + 1 < end && in[1] == u'\n')
                ++in;
        }
        text.truncate(out - start);
        shape = ShapeOf(text);
    }
    CancelPending();
    // The way lines break is settled before the text is laid out the first time.
    SetWrapMode(*this, shape.LongestRun > LongestWord);
    // Each paragraph takes a line at least, and the characters fill lines of the view's width.
    const QRect area = TextArea();
    const QFontMetricsF metrics(document()->defaultFont());
    const qreal filled = area.width() > 0 ? text.size() * metrics.averageCharWidth() / area.width() : 0;
    SetExpectTall(!isVisible() && std::max(qreal(shape.Paragraphs), filled) * metrics.lineSpacing() > 2 * area.height());
    QTextDocument& doc = *document();
    doc.clear();
    FShapedKept = 0;
    // A text whose first step would hold it whole goes in at once, without a copy for the step.
    if (text.size() > 2 * LoadStep && shape.LastBreak >= LoadStep) {
        FPendingText = std::move(text);
        FPendingAt = 0;
        AppendPending(LoadStep);
        if (!FPendingTimer) {
            FPendingTimer = new QTimer(this);
            connect(FPendingTimer, &QTimer::timeout, this, [this] {
                QElapsedTimer clock;
                clock.start();
                while (Loading() && clock.elapsed() < LoadSliceMs)
                    AppendPending(LoadStep);
            });
        }
        // A text whose first break past the step ends it has come whole.
        if (Loading())
            FPendingTimer->start(0);
    } else {
        const bool undo = doc.isUndoRedoEnabled();
        doc.setUndoRedoEnabled(false);
        // One edit, as the document's own load of plain text: outside one, the inserting
        // cursor would look for its line in a paragraph not laid out yet.
        QTextCursor c(&doc);
        c.beginEditBlock();
        c.insertText(text, QTextCharFormat());
        c.endEditBlock();
        doc.setUndoRedoEnabled(undo);
        KeepLongParagraphsShaped(0);
    }
    // Until the text changes again, the search for references can pass it by.
    FPlainRevision = shape.Brackets ? -1 : doc.revision();
}

void TSpecialWPRichText::AppendPending(qsizetype Chars) const
{
    // Whole paragraphs: one that grew would be laid out again.
    qsizetype end = FPendingText.size();
    if (FPendingAt + Chars < end) {
        const qsizetype lineEnd = FPendingText.indexOf(u'\n', FPendingAt + Chars);
        if (lineEnd >= 0)
            end = lineEnd + 1;
    }
    QTextDocument& doc = *document();
    const bool plain = FPlainRevision >= 0 && FPlainRevision == doc.revision();
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    // What the text arrived with so far (a font applied to it meanwhile included), but
    // never a field's own properties.
    QTextCharFormat format;
    if (!doc.isEmpty()) {
        c.setPosition(1);
        format = c.charFormat();
        format.clearProperty(RtfFieldName);
        format.clearProperty(RtfFieldId);
    }
    c.movePosition(QTextCursor::End);
    const int from = c.position();
    const QStringView step = QStringView(FPendingText).mid(FPendingAt, end - FPendingAt);
    // One edit: the step, its fields and their values are laid out once.
    c.beginEditBlock();
    c.insertText(step.toString(), format);
    // A step ends with its paragraph, and a reference never leaves its paragraph: the step
    // takes its fields whole, as the text before it did.
    if (FPendingFields && step.contains(u'[')) {
        FieldsFromReferences(step, from);
        if (FPendingMerge)
            MergeFields(0, from);
    }
    c.endEditBlock();
    doc.setUndoRedoEnabled(undo);
    KeepLongParagraphsShaped(from);
    if (plain)
        FPlainRevision = doc.revision();
    FPendingAt = end;
    if (end >= FPendingText.size())
        CancelPending();
}

void TSpecialWPRichText::KeepLongParagraphsShaped(int From) const
{
    for (QTextBlock b = document()->findBlock(From); b.isValid(); b = b.next()) {
        if (b.length() <= LongParagraph || b.layout()->cacheEnabled())
            continue;
        if (FShapedKept + b.length() > MaxShapedKept)
            return;
        b.layout()->setCacheEnabled(true);
        FShapedKept += b.length();
    }
}

void TSpecialWPRichText::FinishLoading() const
{
    if (Loading())
        AppendPending(FPendingText.size());
}

void TSpecialWPRichText::CancelPending() const
{
    FPendingText.clear();
    FPendingAt = 0;
    FPendingFields = false;
    FPendingMerge = false;
    if (FPendingTimer)
        FPendingTimer->stop();
}

void TSpecialWPRichText::LoadTextStream(QIODevice& Stream)
{
    Stream.seek(0);
    LoadTextData(Stream.readAll());
}

bool TSpecialWPRichText::LoadTextFile(const QString& FileName)
{
    QByteArray data;
    if (LibraryFileToStream(FileName, data) == 0) {
        LoadTextData(data);
        return true;
    }
    QFile file;
    if (!RegularFile::OpenForReading(file, NativePath::ToNative(FileName)))
        return false;
    LoadTextData(file.readAll());
    return true;
}

QByteArray TSpecialWPRichText::AsString() const
{
    FinishLoading();
    return WriteRtf(*document());
}

void TSpecialWPRichText::SetAsString(const QByteArray& Rtf)
{
    CancelPending();
    SetExpectTall(false);
    ReadRtf(Rtf, *document());
    FShapedKept = 0;
    KeepLongParagraphsShaped(0);
    ApplyLinkStyle();
    UpdateWrapMode();
}

void TSpecialWPRichText::UpdateWrapMode()
{
    bool overlong = false;
    for (QTextBlock b = document()->begin(); b.isValid() && !overlong; b = b.next()) {
        if (b.length() <= LongestWord)
            continue;
        const QString text = b.text();
        int run = 0;
        for (const QChar c : text) {
            run = c.isSpace() ? 0 : run + 1;
            if (run > LongestWord) {
                overlong = true;
                break;
            }
        }
    }
    SetWrapMode(*this, overlong);
}

void TSpecialWPRichText::Clear()
{
    CancelPending();
    document()->clear();
    FShapedKept = 0;
}

void TSpecialWPRichText::LoadFlowText(const QByteArray& Rtf)
{
    QTextCursor c(document());
    c.setPosition(0);
    InsertRtf(Rtf, c);
    KeepLongParagraphsShaped(0);
    ApplyLinkStyle();
    UpdateWrapMode();
}

// Hyperlinks show in the publication's link colour, underlined in it.
void TSpecialWPRichText::ApplyLinkStyle()
{
    const auto isLink = [](const QTextCharFormat& F) { return F.isAnchor() && !F.anchorHref().isEmpty(); };
    if (!AnyCharFormat(*document(), isLink))
        return;
    QList<std::pair<int, int>> links;
    ForEachFragment(*document(), [&](const QTextFragment& F) {
        if (F.charFormat().isAnchor() && !F.charFormat().anchorHref().isEmpty())
            links << std::pair(F.position(), F.position() + F.length());
    });
    if (links.isEmpty())
        return;
    QTextCharFormat style;
    style.setForeground(ObjColor(TColor(LinkColor)));
    style.setFontUnderline(true);
    style.setUnderlineColor(ObjColor(TColor(LinkColor)));
    QTextCursor c(document());
    for (const auto& [from, to] : links) {
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        c.mergeCharFormat(style);
    }
}

// ---- Live fields ----

QList<TSpecialWPRichText::TField> TSpecialWPRichText::Fields(int From) const
{
    QList<TField> fields;
    const QTextDocument& doc = *document();
    if (!AnyCharFormat(doc, IsField))
        return fields;
    QHash<QString, int> tags;
    int lastId = -1;
    for (QTextBlock b = From > 0 ? doc.findBlock(From) : doc.begin(); b.isValid(); b = b.next())
        ForEachFragmentOf(b, [&](const QTextFragment& F) {
            const QTextCharFormat f = F.charFormat();
            if (!IsField(f)) {
                lastId = -1;
                return;
            }
            const int id = f.property(RtfFieldId).toInt();
            if (id == lastId && !fields.isEmpty() && fields.last().End == F.position()) {
                fields.last().End = F.position() + F.length();
                return;
            }
            lastId = id;
            TField field;
            field.Start = F.position();
            field.End = F.position() + F.length();
            field.Name = f.property(RtfFieldName).toString();
            auto tag = tags.constFind(field.Name);
            if (tag == tags.cend())
                tag = tags.insert(field.Name, int(tags.size()) + 1);
            field.Tag = *tag;
            fields << field;
        });
    return fields;
}

void TSpecialWPRichText::ReplaceVariables()
{
    // The text still arriving takes its fields as it comes.
    if (Loading())
        FPendingFields = true;
    QTextDocument& doc = *document();
    if (FPlainRevision < 0 || FPlainRevision != doc.revision()) {
        QTextCursor c(&doc);
        c.beginEditBlock();
        FieldsFromReferences(doc.toRawText(), 0);
        c.endEditBlock();
    }
    UpdateVScrollBar();
}

void TSpecialWPRichText::FieldsFromReferences(QStringView Raw, int Offset) const
{
    QTextDocument& doc = *document();
    int nextId = 0;
    for (const QTextFormat& f : doc.allFormats())
        if (f.isCharFormat() && IsField(f.toCharFormat()))
            nextId = std::max(nextId, f.property(RtfFieldId).toInt());
    // Only the paragraphs that hold a "[" are looked at; Raw's positions are the document's
    // from Offset on until a name longer than its reference (upper-cased) moves them on.
    int moved = Offset;
    QTextCursor c(&doc);
    for (qsizetype at = Raw.indexOf(u'['); at >= 0;) {
        const QTextBlock b = doc.findBlock(int(at) + moved);
        if (!b.isValid())
            break;
        const int blockEnd = b.position() + b.length() - moved;
        const QString text = b.text();
        const int before = b.length();
        qsizetype i = 0;
        while ((i = text.indexOf(u'[', i)) >= 0) {
            qsizetype j = text.indexOf(u']', i);
            if (j < 0)
                break;
            // Balanced: [A[B]] is one reference.
            while (j >= 0 && text.mid(i, j - i + 1).count(u'[') > text.mid(i, j - i + 1).count(u']'))
                j = text.indexOf(u']', j + 1);
            if (j < 0) {
                ++i;
                continue;
            }
            const int grown = b.length() - before;
            const int from = b.position() + int(i) + grown, to = b.position() + int(j) + 1 + grown;
            c.setPosition(from + 1);
            QTextCharFormat f = c.charFormat();
            const QString match = text.mid(i, j - i + 1);
            bool plain = !IsField(f) && !f.isImageFormat() && f.objectType() != RtfHiddenObject
                && !match.contains(QChar::ObjectReplacementCharacter);
            if (!plain) {
                i = j + 1;
                continue;
            }
            const QString name = match.toUpper();
            f.setProperty(RtfFieldName, name);
            f.setProperty(RtfFieldId, ++nextId);
            c.setPosition(from);
            c.setPosition(to, QTextCursor::KeepAnchor);
            c.insertText(name, f);
            i = j + 1;
        }
        moved += b.length() - before;
        at = Raw.indexOf(u'[', blockEnd);
    }
}

int TSpecialWPRichText::FindVar(const QString& Str, int After) const
{
    for (const TField& f : Fields())
        if (f.Tag > After && f.Name.contains(Str))
            return f.Tag;
    return 0;
}

void TSpecialWPRichText::MergeText()
{
    // The fields still arriving show their values as they come.
    if (Loading())
        FPendingMerge = true;
    MergeFields(0);
}

void TSpecialWPRichText::MergeTextFor(int Tag)
{
    if (Tag > 0)
        MergeFields(Tag);
}

void TSpecialWPRichText::MergeFields(int Tag, int From) const
{
    const QList<TField> fields = Fields(From);
    // An empty edit would still count as a change of the text.
    if (fields.isEmpty())
        return;
    QTextCursor c(document());
    c.beginEditBlock();
    for (auto it = fields.crbegin(); it != fields.crend(); ++it) {
        if (Tag && it->Tag != Tag)
            continue;
        QString value = SubstituteVariables(it->Name);
        // A field stays in its paragraph.
        value.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        value.replace(QLatin1Char('\r'), QChar::LineSeparator);
        value.replace(QLatin1Char('\n'), QChar::LineSeparator);
        if (value.isEmpty())
            value = EmptyFieldMark;
        c.setPosition(it->Start);
        c.setPosition(it->End, QTextCursor::KeepAnchor);
        if (c.selectedText() == value)
            continue;
        c.setPosition(it->Start + 1);
        const QTextCharFormat f = c.charFormat();
        c.setPosition(it->Start);
        c.setPosition(it->End, QTextCursor::KeepAnchor);
        c.insertText(value, f);
    }
    c.endEditBlock();
}

QString TSpecialWPRichText::FieldText(int Tag) const
{
    for (const TField& f : Fields()) {
        if (f.Tag != Tag)
            continue;
        QTextCursor c(document());
        c.setPosition(f.Start);
        c.setPosition(f.End, QTextCursor::KeepAnchor);
        QString text = c.selectedText();
        return text == EmptyFieldMark ? QString() : text;
    }
    return QString();
}

int TSpecialWPRichText::FieldCount() const
{
    return int(Fields().size());
}

// ---- Formatting ----

void TSpecialWPRichText::ChangeFont(const QFont& F, int CharSet, bool OverrideStyle)
{
    QTextCursor c(document());
    c.beginEditBlock();
    QList<std::pair<int, int>> ranges;
    ForEachFragment(*document(), [&](const QTextFragment& Frag) {
        ranges << std::pair(Frag.position(), Frag.position() + Frag.length());
    });
    for (const auto& [from, to] : ranges) {
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        QTextCharFormat f = c.charFormat();
        f.setFontFamilies({ F.family() });
        f.setProperty(RtfCharSet, CharSet);
        f.setFontPointSize(F.pointSizeF() > 0 ? F.pointSizeF() : 10);
        if (OverrideStyle) {
            f.setFontWeight(F.bold() ? QFont::Bold : QFont::Normal);
            f.setFontItalic(F.italic());
            f.setFontUnderline(F.underline());
            f.setFontStrikeOut(F.strikeOut());
        } else {
            if (F.bold())
                f.setFontWeight(QFont::Bold);
            if (F.italic())
                f.setFontItalic(true);
            if (F.underline())
                f.setFontUnderline(true);
            if (F.strikeOut())
                f.setFontStrikeOut(true);
        }
        c.setCharFormat(f);
    }
    c.endEditBlock();
}

void TSpecialWPRichText::SetDefaultFont(const QFont& F)
{
    document()->setDefaultFont(F);
}

void TSpecialWPRichText::SetTextColor(const QColor& Color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, Color);
    setPalette(p);
}

void TSpecialWPRichText::SetScrollBars(TRichScrollBars Value)
{
    FScrollBars = Value;
    setHorizontalScrollBarPolicy(Value == rsbBoth ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    UpdateVScrollBar();
}

void TSpecialWPRichText::SetHideUnusableVScrollBar(bool Value)
{
    FHideUnusableVScrollBar = Value;
    UpdateVScrollBar();
}

void TSpecialWPRichText::UpdateVScrollBar()
{
    if (FScrollBars == rsbNone) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return;
    }
    const Qt::ScrollBarPolicy needed = FExpectTall ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    if (!FHideUnusableVScrollBar) {
        setVerticalScrollBarPolicy(needed);
        return;
    }
    int m = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (m <= 0)
        m = 16;
    setVerticalScrollBarPolicy(height() < 2 * m + 2 ? Qt::ScrollBarAlwaysOff : needed);
}

void TSpecialWPRichText::SetExpectTall(bool Value)
{
    if (Value == FExpectTall)
        return;
    FExpectTall = Value;
    UpdateVScrollBar();
}

void TSpecialWPRichText::SetNoBlockMarking(bool Value)
{
    FNoBlockMarking = Value;
    setTextInteractionFlags(Value ? Qt::NoTextInteraction : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Value ? Qt::NoFocus : Qt::StrongFocus);
    if (Value) {
        QTextCursor c = textCursor();
        c.clearSelection();
        setTextCursor(c);
    }
}

void TSpecialWPRichText::SetXOffset(int Pixels)
{
    setViewportMargins(Pixels, 0, 0, 0);
}

void TSpecialWPRichText::SetViewCursor(const QCursor& Cursor)
{
    FViewCursor = Cursor;
    viewport()->setCursor(Cursor);
}

// ---- Selection ----

QString TSpecialWPRichText::GetSelectedText(bool PlaceOnClipboard)
{
    try {
        if (!PlaceOnClipboard) {
            QTextDocument copy;
            SelectionForCopy(copy);
            return CopyText(copy);
        }
        QApplication::clipboard()->setMimeData(createMimeDataFromSelection());
    } catch (const std::exception& e) {
        ReportException(&e);
    }
    return QString();
}

void TSpecialWPRichText::SelectionForCopy(QTextDocument& Copy) const
{
    // A selection to the end of a text still arriving grows with it: the copy takes it whole.
    if (Loading() && textCursor().selectionEnd() >= document()->characterCount() - 1)
        FinishLoading();
    Copy.setUndoRedoEnabled(false);
    QTextCursor c(&Copy);
    c.insertFragment(textCursor().selection());
    StripForCopy(Copy);
}

QMimeData* TSpecialWPRichText::createMimeDataFromSelection() const
{
    // Whatever way the reader copies (menu, keys, dragging), the same text.
    QTextDocument copy;
    SelectionForCopy(copy);
    auto* mime = new QMimeData;
    mime->setText(CopyText(copy));
    mime->setData(QStringLiteral("text/rtf"), WriteRtf(copy));
    return mime;
}

void TSpecialWPRichText::CopyToClipboard()
{
    GetSelectedText(true);
}

// ---- Positions ----

bool TSpecialWPRichText::FindText(const QString& Pattern, int From, int& FoundPos, int& FoundLen) const
{
    const QStringList pieces = Pattern.split(u'*', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    FinishLoading();
    From = qMax(0, From);
    for (QTextBlock b = document()->findBlock(From); b.isValid(); b = b.next()) {
        // The paragraph's searchable characters, upper-cased, with their positions.
        QString text;
        QList<int> at;
        ForEachFragmentOf(b, [&](const QTextFragment& F) {
            if (F.charFormat().objectType() == RtfHiddenObject)
                return;
            const QString s = F.text();
            for (qsizetype i = 0; i < s.size(); ++i)
                if (F.position() + int(i) >= From) {
                    text += s.at(i).toUpper();
                    at << F.position() + int(i);
                }
        });
        const qsizetype start = text.indexOf(pieces.first());
        if (start < 0)
            continue;
        qsizetype end = start + pieces.first().size();
        bool matched = true;
        for (qsizetype p = 1; p < pieces.size() && matched; ++p) {
            const qsizetype next = text.indexOf(pieces.at(p), end);
            matched = next >= 0;
            end = next + pieces.at(p).size();
        }
        if (!matched)
            continue;
        FoundPos = at.at(start);
        FoundLen = at.at(end - 1) + 1 - FoundPos;
        return true;
    }
    return false;
}

int TSpecialWPRichText::FindNextBookmark(const QString& Name, int From) const
{
    int found = -1;
    ForEachFragment(*document(), [&](const QTextFragment& F) {
        if (found >= 0 || F.position() < From)
            return;
        for (const QString& n : F.charFormat().anchorNames())
            if (TextEqualsNoCase(n, Name))
                found = F.position();
    });
    return found;
}

void TSpecialWPRichText::ShowPositionAtTop(int Pos)
{
    QTextCursor c(document());
    c.setPosition(std::clamp(Pos, 0, document()->characterCount() - 1));
    setTextCursor(c);
    const QTextBlock block = c.block();
    const QRectF r = document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    qreal top = r.top();
    if (layout && layout->lineCount() > 0)
        top += layout->lineForTextPosition(Pos - block.position()).y();
    // Blocks in tables lie in their cells: the frame's place is added.
    if (QTextTable* table = c.currentTable())
        top = document()->documentLayout()->frameBoundingRect(table).top() + r.top();
    SetTopOffset(int(top));
}

int TSpecialWPRichText::TopOffset() const
{
    return verticalScrollBar()->value();
}

void TSpecialWPRichText::SetTopOffset(int Value)
{
    FPendingTop = Value;
    // The top needs the text laid out down to it; a long text shown from its start lays
    // itself out, and arrives, while it is read.
    if (Value > 0) {
        FinishLoading();
        document()->documentLayout()->documentSize();
    }
    ApplyPendingTop();
}

void TSpecialWPRichText::ShowFromStart(int TopOffset)
{
    setTextCursor(QTextCursor(document()));
    SetTopOffset(TopOffset);
}

void TSpecialWPRichText::ApplyPendingTop()
{
    if (FPendingTop < 0)
        return;
    // The scroll bar's range follows the layout later: the top waits until it fits in, or
    // until the range of the whole text laid out at the shown width cannot hold it.
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(FPendingTop);
    if (bar->value() == FPendingTop
        || (isVisible()
            && bar->maximum() >= document()->documentLayout()->documentSize().toSize().height() - viewport()->height()))
        FPendingTop = -1;
}

int TSpecialWPRichText::GetVertTextSize() const
{
    FinishLoading();
    QTextDocument& doc = *document();
    doc.setTextWidth(TextArea().width());
    return int(std::ceil(doc.documentLayout()->documentSize().height()));
}

QByteArray TSpecialWPRichText::TakeOverflow()
{
    FinishLoading();
    QTextDocument& doc = *document();
    const QRect area = TextArea();
    doc.setTextWidth(area.width());
    const qreal height = area.height();
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    int split = -1;
    for (QTextBlock b = doc.begin(); b.isValid() && split < 0; b = b.next()) {
        QTextCursor at(b);
        if (QTextTable* table = at.currentTable()) {
            // A table moves whole; the box keeps it only when all of it fits.
            if (layout->frameBoundingRect(table).bottom() > height)
                split = table->firstPosition() - 1;
            b = doc.findBlock(table->lastPosition());
            continue;
        }
        const QRectF r = layout->blockBoundingRect(b);
        if (r.bottom() <= height)
            continue;
        const QTextLayout* lines = b.layout();
        for (int i = 0; lines && i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            if (r.top() + line.y() + line.height() > height) {
                split = b.position() + line.textStart();
                break;
            }
        }
        if (split < 0)
            split = b.position();
    }
    if (split < 0)
        return QByteArray();
    const int end = doc.characterCount() - 1;
    const QByteArray rest = WriteRtf(doc, split, end);
    QTextCursor c(&doc);
    // A paragraph that moves whole takes its break along.
    c.setPosition(split > 0 && doc.findBlock(split).position() == split ? split - 1 : split);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    return rest;
}

QRect TSpecialWPRichText::TextArea() const
{
    // Taken from the geometry: a view on a page that is not shown has no laid-out viewport.
    QRect area = contentsRect().marginsRemoved(viewportMargins());
    if (verticalScrollBar()->isVisible())
        area.setWidth(area.width() - verticalScrollBar()->width());
    return area;
}

// ---- Input ----

QString TSpecialWPRichText::LinkTextAt(int Pos) const
{
    const QTextBlock block = document()->findBlock(Pos);
    QList<QTextFragment> frags;
    qsizetype at = -1;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (Pos >= f.position() && Pos < f.position() + f.length())
            at = frags.size();
        frags << f;
    }
    if (at < 0)
        return QString();
    // The link's text runs over the neighbouring pieces of the same link.
    const QString href = frags[at].charFormat().anchorHref();
    const auto same = [&](qsizetype I) { return frags[I].charFormat().isAnchor() && frags[I].charFormat().anchorHref() == href; };
    qsizetype first = at, last = at;
    while (first > 0 && same(first - 1))
        --first;
    while (last + 1 < frags.size() && same(last + 1))
        ++last;
    QString text;
    for (qsizetype i = first; i <= last; ++i)
        text += frags[i].text();
    return text;
}

bool TSpecialWPRichText::ForwardToOwner(QMouseEvent* Event, bool Release)
{
    auto* owner = qobject_cast<TVelloraDragObj*>(parentWidget());
    if (!owner || owner->DropBusy())
        return false;
    const bool clickScript = (Event->button() == Qt::RightButton && !owner->RClickAction.isEmpty())
        || (Event->button() == Qt::LeftButton && !owner->ClickAction().isEmpty());
    if (!owner->CanDrag() && !(Release && clickScript))
        return false;
    const QPointF at = viewport()->mapTo(owner, Event->position().toPoint());
    QMouseEvent mapped(Event->type(), at, Event->globalPosition(), Event->button(), Event->buttons(),
        Event->modifiers());
    if (Event->type() == QEvent::MouseButtonPress)
        owner->DragMousePress(&mapped);
    else if (Event->type() == QEvent::MouseMove)
        owner->DragMouseMove(&mapped);
    else
        owner->DragMouseRelease(&mapped);
    return true;
}

void TSpecialWPRichText::mousePressEvent(QMouseEvent* Event)
{
    const QString href = anchorAt(Event->position().toPoint());
    FPressedLink = Event->button() == Qt::LeftButton ? href : QString();
    if (href.isEmpty() && ForwardToOwner(Event, false)) {
        Event->accept();
        return;
    }
    QTextEdit::mousePressEvent(Event);
    // What the view does not hand on explicitly never reaches its owner as well: the owner
    // would take the same press or click a second time.
    Event->accept();
}

void TSpecialWPRichText::mouseMoveEvent(QMouseEvent* Event)
{
    QTextEdit::mouseMoveEvent(Event);
    viewport()->setCursor(anchorAt(Event->position().toPoint()).isEmpty() ? FViewCursor : FLinkCursor);
    if (Event->buttons() & Qt::LeftButton)
        ForwardToOwner(Event, false);
    Event->accept();
}

void TSpecialWPRichText::mouseReleaseEvent(QMouseEvent* Event)
{
    QTextEdit::mouseReleaseEvent(Event);
    const QString href = anchorAt(Event->position().toPoint());
    if (Event->button() == Qt::LeftButton && !href.isEmpty() && href == FPressedLink) {
        FPressedLink.clear();
        if (OnHyperlink)
            OnHyperlink(LinkTextAt(cursorForPosition(Event->position().toPoint()).position()), href);
    } else {
        FPressedLink.clear();
        ForwardToOwner(Event, true);
    }
    Event->accept();
}

void TSpecialWPRichText::keyPressEvent(QKeyEvent* Event)
{
    if (ArrowKeysScroll && !(Event->modifiers() & Qt::ShiftModifier)
        && (Event->key() == Qt::Key_Up || Event->key() == Qt::Key_Down)) {
        verticalScrollBar()->triggerAction(
            Event->key() == Qt::Key_Up ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
        return;
    }
    QTextEdit::keyPressEvent(Event);
}

void TSpecialWPRichText::enterEvent(QEnterEvent* Event)
{
    QTextEdit::enterEvent(Event);
    if (isEnabled() && !ObjectEventsSuppressed && OnMouseEnter)
        OnMouseEnter();
}

void TSpecialWPRichText::leaveEvent(QEvent* Event)
{
    QTextEdit::leaveEvent(Event);
    if (isEnabled() && !ObjectEventsSuppressed && OnMouseLeave)
        OnMouseLeave();
}

void TSpecialWPRichText::focusInEvent(QFocusEvent* Event)
{
    QTextEdit::focusInEvent(Event);
    if (OnFocusChanged && (focusPolicy() & Qt::TabFocus))
        OnFocusChanged(true);
}

void TSpecialWPRichText::focusOutEvent(QFocusEvent* Event)
{
    QTextEdit::focusOutEvent(Event);
    if (OnFocusChanged && (focusPolicy() & Qt::TabFocus))
        OnFocusChanged(false);
}

void TSpecialWPRichText::resizeEvent(QResizeEvent* Event)
{
    // The view lays its text out at its new width here; a long paragraph takes about forty
    // bytes a character, in a few large blocks.
    const THeapReserve room(std::size_t(document()->characterCount()) * 48, THeapReserve::TBlocks::LargeToo);
    QTextEdit::resizeEvent(Event);
    UpdateVScrollBar();
}

void TSpecialWPRichText::showEvent(QShowEvent* Event)
{
    // The view shows at the offset its owner asked for: the text edit's own first show would
    // lay the caret's line out once more only to scroll to it.
    QAbstractScrollArea::showEvent(Event);
    SetExpectTall(false);
    ApplyPendingTop();
}

bool TSpecialWPRichText::event(QEvent* Event)
{
    if (Event->type() == QEvent::ToolTip && toolTip().contains(QLatin1Char('['))) {
        const QString saved = toolTip();
        setToolTip(SubstituteVariables(saved));
        const bool done = QTextEdit::event(Event);
        setToolTip(saved);
        return done;
    }
    return QTextEdit::event(Event);
}
