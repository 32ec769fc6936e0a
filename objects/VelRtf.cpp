#include "objects/VelRtf.h"

#include "objects/SymbolFonts.h"
#include "pictures/VL_ImageLib.h"
#include "platform/CodePages.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Deeper groups share the state of the deepest one kept: the nesting costs no memory.
constexpr int MaxDepth = 512;
// Inline pictures larger than this are not decoded (their headers may claim any size).
constexpr qint64 MaxPicturePixels = 4096LL * 4096LL;
constexpr int MaxPictureSide = 8192;
constexpr double TwipsPerPixel = 15.0;
constexpr int MaxColumns = 64;

int CharSetCodePage(int CharSet, int AnsiCodePage)
{
    switch (CharSet) {
    case 0: return 1252;
    case 1: return AnsiCodePage;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 1252;
    }
}

bool IsLetter(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

// A quick look ahead from a table's first paragraph at the rows it will have: the "\row" words
// until a paragraph outside the table ("\pard" without a later "\intbl", then text or "\par").
// Groups and destinations are not followed: the figure only sizes the table once, and a
// table that outgrows it grows in batches.
int TableRowsAhead(const char* P, qsizetype N, qsizetype Pos)
{
    int rows = 1;
    bool inTable = true;
    while (Pos < N) {
        const char c = P[Pos++];
        if (c == '{' || c == '}' || c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            if (!inTable)
                break;
            continue;
        }
        if (Pos >= N)
            break;
        if (!IsLetter(P[Pos])) {
            // A symbol: an escaped character or hex byte is text; the others are marks.
            const char symbol = P[Pos++];
            if (!inTable && (symbol == '\\' || symbol == '{' || symbol == '}' || symbol == '\''))
                break;
            continue;
        }
        const qsizetype start = Pos;
        while (Pos < N && Pos - start < 32 && IsLetter(P[Pos]))
            ++Pos;
        const QByteArrayView word(P + start, Pos - start);
        if (Pos < N && P[Pos] == '-')
            ++Pos;
        while (Pos < N && P[Pos] >= '0' && P[Pos] <= '9')
            ++Pos;
        if (Pos < N && P[Pos] == ' ')
            ++Pos;
        if (word == "row") {
            if (rows == INT_MAX)
                break;
            ++rows;
        } else if (word == "pard") {
            inTable = false;
        } else if (word == "intbl") {
            inTable = true;
        } else if ((word == "par" && !inTable) || word == "bin") {
            break;
        }
    }
    return rows;
}

bool IsDoubleBytePage(int CodePage)
{
    return CodePage == 932 || CodePage == 936 || CodePage == 949 || CodePage == 950;
}

enum TDest : quint8 {
    dNormal,
    dSkip,
    dFontTable,
    dColorTable,
    dStyleSheet,
    dFieldInst,
    dPict,
    dBookmark,
    dDrawing,      // an embedded object, a shape or a drawing: only the parts that show are text
    dShapeName,    // the name of a shape's property
    dListNumber,   // the numbering of an old-style list
    dNumberBefore, // the text before the number
    dNumberAfter,  // the text after it
};

constexpr int MaxTableDepth = 16;
constexpr int MaxStyles = 4096;
constexpr int MaxStyleWords = 256;
constexpr int MaxStyleBases = 8;
constexpr int MaxShapes = 65536;
constexpr int MaxShapeDepth = 8;
constexpr int MaxNotes = 65536;

struct TCharState {
    int Font = -1;
    int HalfPoints = 0; // 0: not given
    int Fore = 0, Back = 0; // colour table entries, 0 automatic
    quint8 VAlign = 0;      // 1 subscript, 2 superscript
    TSymbolFont Symbol = TSymbolFont::None; // what the font is, looked up when it is chosen
    bool Bold = false, Italic = false, Underline = false, Strike = false, Hidden = false;
    bool operator==(const TCharState&) const = default;
};

struct TParaState {
    int Align = 0; // 0 left, 1 centre, 2 right, 3 justified
    int Left = 0, Right = 0, First = 0, Before = 0, After = 0, Line = 0;
    bool LineMult = false;
    bool InTable = false;
    int Itap = 0;               // the table depth written, 0 when not written
    int List = 0, ListLevel = 0; // the list the paragraph belongs to
    QList<QTextOption::Tab> Tabs;
    QTextOption::TabType NextTab = QTextOption::LeftTab;
};

struct TState {
    TCharState Char;
    TParaState Para;
    TDest Dest = dNormal;
    int Uc = 1;
    int Field = -1;      // the field whose group this is
    bool Result = false; // inside the field's result
    int Pict = -1;
    int Shape = -1;         // the shape whose group this is
    int Note = -1;          // the foot- or endnote whose group this is
    bool ListText = false;  // inside the text a list number is written as
    bool NestProps = false; // inside the definition of a nested table's row
};

struct TFontEntry {
    QString Name;
    int CharSet = 1;
    int CodePage = 0; // given by the font itself, 0 when its character set decides
    TSymbolFont Symbol = TSymbolFont::None;
};

struct TField {
    QString Inst;
    // Parsed from Inst when the result starts.
    bool Parsed = false;
    QString Href, Name;
    QString Display; // what a macro button shows when the field has no result
    bool HadResult = false;
};

struct TPicture {
    int Kind = 0; // pftPNG, pftJPEG, pftBMP (device-independent bits), pftWMF, pftEMF
    int PicW = 0, PicH = 0, GoalW = 0, GoalH = 0, ScaleX = 100, ScaleY = 100;
    QByteArray Data;
    bool HalfByte = false;
    char Pending = 0;
};

// A border as a table row or cell defines it.
struct TBorder {
    bool Set = false;
    quint8 Style = 0; // 0 none, then QTextFrameFormat::BorderStyle + 1
    int Width = 0;    // twips
    int Color = 0;    // colour table entry, 0 automatic
};

enum TMerge : quint8 { mFirst = 1, mNext = 2, mVFirst = 4, mVNext = 8 };

struct TCellDef {
    int X = 0;
    TBorder Sides[4]; // top, left, bottom, right
    quint8 Merge = 0;
};

struct TRowDef {
    QList<TCellDef> Cells;
    TCellDef Next;    // the cell being defined
    TBorder Sides[6]; // top, left, bottom, right, between rows, between columns
    int Gap = 0;      // half the space between the cells' texts, twips
};

struct TTableLevel {
    QTextTable* Table = nullptr;
    int Row = 0, Col = 0;
    bool NewRow = false;
    bool Widths = false;   // the column widths are set
    TRowDef Nested;        // a nested table's rows are defined after their cells
    QList<int> MergeFrom;  // per column, the row a vertical merge starts at (-1: none)
};

struct TShape {
    int Wrap = 0, WrapSide = 0, Left = 0, Right = 0;
    bool Read = false; // its own properties were read: its fallback result is not needed
    QTextFrame* Frame = nullptr;
    std::vector<TTableLevel> Tables; // the tables around the shape, while its frame is open
};

// The control words the reader acts on: the others change nothing, and pass quickly.
bool IsReaderWord(const QByteArray& Word)
{
    static const QSet<QByteArray> words = {
        "ansicpg", "author", "b", "bkmkstart", "blue", "box", "brdrb", "brdrbar", "brdrbtw", "brdrcf", "brdrdb",
        "brdrdot", "brdremboss", "brdrengrave", "brdrhair", "brdrinset", "brdrl", "brdrnil", "brdrnone", "brdroutset",
        "brdrr", "brdrs", "brdrsh", "brdrt", "brdrth", "brdrtriple", "brdrw", "brdrwavy", "bullet", "cb", "cell",
        "cellx", "cf", "chcbpat", "chftn", "clbrdrb", "clbrdrl", "clbrdrr", "clbrdrt", "clmgf", "clmrg", "clvmgf",
        "clvmrg", "colortbl", "column", "comment", "cpg", "cs", "deff", "dibitmap", "do", "doccomm", "dptxbxtext",
        "ds", "emdash", "emfblip", "endash", "f", "fcharset", "fi", "field", "filetbl", "fldinst", "fldrslt",
        "fonttbl", "footer", "footerf", "footerl", "footerr", "footnote", "fs", "green", "header", "headerf",
        "headerl", "headerr", "highlight", "i", "ilvl", "info", "intbl", "itap", "jpegblip", "ldblquote", "li",
        "line", "listoverridetable", "listtable", "listtext", "lquote", "ls", "mac", "nestcell", "nestrow",
        "nesttableprops", "nonesttables", "nonshppict", "nosupersub", "object", "operator", "page", "par", "pard",
        "pc", "pca", "pgdsctbl", "pich", "pichgoal", "picscalex", "picscaley", "pict", "picw", "picwgoal", "plain",
        "pn", "pndec", "pnf", "pngblip", "pnlcltr", "pnlcrm", "pnlvlblt", "pnlvlcont", "pnstart", "pntext", "pntxta",
        "pntxtb", "pnucltr", "pnucrm", "private", "qc", "qj", "ql", "qr", "rdblquote", "red", "result", "revtbl",
        "ri", "row", "rquote", "rxe", "s", "sa", "sb", "sbasedon", "sect", "shp", "shpgrp", "shpinst", "shpleft",
        "shppict", "shpright", "shprslt", "shptxt", "shpwr", "shpwrk", "sl", "slmult", "sn", "strike", "striked",
        "stylesheet", "sub", "super", "sv", "tab", "tc", "title", "tqc", "tqdec", "tqr", "trbrdrb", "trbrdrh",
        "trbrdrl", "trbrdrr", "trbrdrt", "trbrdrv", "trgaph", "trowd", "ts", "tx", "txe", "u", "uc", "ul", "ulnone",
        "v", "wmetafile", "xe"
    };
    return words.contains(Word) || Word.startsWith("ul") || Word.startsWith("brdr") || Word.startsWith("ftn")
        || Word.startsWith("aftn");
}

// A number as a list writes it.
QString ListNumberText(int Number, int Style)
{
    if (Style == 1 || Style == 2) {
        QString letters;
        for (int n = Number; n > 0; n = (n - 1) / 26)
            letters.prepend(QChar(u'A' + (n - 1) % 26));
        return Style == 2 ? letters.toLower() : letters;
    }
    if ((Style == 3 || Style == 4) && Number > 0 && Number < 4000) {
        static const struct {
            int Value;
            const char* Digits;
        } roman[] = { { 1000, "M" }, { 900, "CM" }, { 500, "D" }, { 400, "CD" }, { 100, "C" }, { 90, "XC" },
            { 50, "L" }, { 40, "XL" }, { 10, "X" }, { 9, "IX" }, { 5, "V" }, { 4, "IV" }, { 1, "I" } };
        QString out;
        int n = Number;
        for (const auto& r : roman)
            for (; n >= r.Value; n -= r.Value)
                out += QLatin1String(r.Digits);
        return Style == 4 ? out.toLower() : out;
    }
    return QString::number(Number);
}

struct TNote {
    qsizetype From = 0, To = -1;
    bool End = false; // an endnote
    int Number = 0;
};

// How the document numbers its foot- or endnotes.
struct TNoteNumbering {
    int Style = 0; // as list numbers: 0 decimal, 1 upper letters, 2 lower letters, 3 upper Roman, 4 lower Roman
    int Start = 1;
    int Count = 0;
    QString Text(int Number) const { return ListNumberText(Number, Style); }
};

struct TListNumber {
    QString Before, After;
    int Style = 0; // 0 decimal, 1 upper letters, 2 lower letters, 3 upper Roman, 4 lower Roman, 5 bullet, 6 none
    int Start = 1;
    bool Pending = false;
};

struct TStyleWord {
    QByteArray Word;
    bool HasParam = false;
    int Param = 0;
};

struct TStyle {
    int BasedOn = -1;
    std::vector<TStyleWord> Words;
};

// A style as it applies: the formats its words (and those of the styles it is based on) give.
struct TResolvedStyle {
    TCharState Char;
    TParaState Para;
};

// The text of a quoted field argument (backslash escapes the next character), or the next
// word when unquoted; Pos moves past it.
QString FieldArgument(const QString& Inst, qsizetype& Pos)
{
    while (Pos < Inst.size() && Inst[Pos].isSpace())
        ++Pos;
    QString arg;
    if (Pos < Inst.size() && Inst[Pos] == u'"') {
        for (++Pos; Pos < Inst.size() && Inst[Pos] != u'"'; ++Pos) {
            if (Inst[Pos] == u'\\' && Pos + 1 < Inst.size())
                ++Pos;
            arg += Inst[Pos];
        }
        ++Pos;
        return arg;
    }
    while (Pos < Inst.size() && !Inst[Pos].isSpace())
        arg += Inst[Pos++];
    return arg;
}

void ParseField(TField& F)
{
    F.Parsed = true;
    qsizetype pos = 0;
    const QString kind = FieldArgument(F.Inst, pos).toUpper();
    if (kind == u"HYPERLINK") {
        QString arg = FieldArgument(F.Inst, pos);
        // A link to a place in the document is a bookmark jump.
        if (arg == u"\\l")
            arg = QLatin1Char(':') + FieldArgument(F.Inst, pos);
        F.Href = arg;
    } else if (kind == u"MERGEFIELD") {
        F.Name = FieldArgument(F.Inst, pos);
    } else if (kind == u"MACROBUTTON") {
        FieldArgument(F.Inst, pos); // the macro's name
        F.Display = F.Inst.mid(pos).trimmed();
    }
}

// Destinations without "\*" whose text is not part of the document.
bool IsSkippedDestination(const QByteArray& Word)
{
    static const QList<QByteArray> words = { "info", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "nonshppict", "xe", "tc", "txe", "rxe", "private", "pgdsctbl", "listtable",
        "listoverridetable", "revtbl", "filetbl", "author", "operator", "title", "comment", "doccomm",
        "nonesttables" };
    return words.contains(Word);
}

// Where a style's formats differ from the defaults, they replace the current ones.
void ApplyResolved(const TResolvedStyle& Style, TCharState& Char, TParaState* Para)
{
    const TCharState none;
    const TCharState& c = Style.Char;
    if (c.Font != none.Font) {
        Char.Font = c.Font;
        Char.Symbol = c.Symbol;
    }
    if (c.HalfPoints) Char.HalfPoints = c.HalfPoints;
    if (c.Fore) Char.Fore = c.Fore;
    if (c.Back) Char.Back = c.Back;
    if (c.VAlign) Char.VAlign = c.VAlign;
    Char.Bold |= c.Bold;
    Char.Italic |= c.Italic;
    Char.Underline |= c.Underline;
    Char.Strike |= c.Strike;
    Char.Hidden |= c.Hidden;
    if (!Para)
        return;
    const TParaState& p = Style.Para;
    if (p.Align) Para->Align = p.Align;
    if (p.Left) Para->Left = p.Left;
    if (p.Right) Para->Right = p.Right;
    if (p.First) Para->First = p.First;
    if (p.Before) Para->Before = p.Before;
    if (p.After) Para->After = p.After;
    if (p.Line) {
        Para->Line = p.Line;
        Para->LineMult = p.LineMult;
    }
    if (!p.Tabs.isEmpty()) Para->Tabs = p.Tabs;
}

class TRtfReader {
public:
    TRtfReader(const QByteArray& Data, QTextCursor& Cursor) : FData(Data), FCursor(Cursor)
    {
        FStates.reserve(64);
        FStates.emplace_back();
    }

    void Run()
    {
        Parse(0, FData.size(), true);
        FlushBytes();
        FlushRun();
        ApplyBlockFormat();
        // A picture, field or shape cut off by the end of the data still ends.
        while (FStates.size() > 1)
            Pop();
        FlushRun();
        while (!FTables.empty())
            CloseTable();
        AppendNotes();
    }

private:
    TState& S() { return FStates.back(); }

    // Reads the bytes From up to To; the document's own group is opened by its first brace.
    void Parse(qsizetype From, qsizetype To, bool Document)
    {
        const char* p = FData.constData();
        const qsizetype n = To;
        qsizetype pos = From;
        bool started = !Document;
        while (pos < n) {
            FPos = pos;
            const char c = p[pos];
            if (c == '{') {
                FlushBytes();
                ++pos;
                if (!started) {
                    started = true;
                    continue;
                }
                Push();
            } else if (c == '}') {
                FlushBytes();
                ++pos;
                if (FExtraDepth == 0 && FStates.size() == 1)
                    break; // the document's own group ends
                Pop();
            } else if (c == '\\') {
                pos = ControlWord(p, n, pos + 1);
            } else if (c == '\r' || c == '\n') {
                ++pos;
            } else {
                if (FSkipChars > 0)
                    --FSkipChars;
                else
                    Byte(static_cast<unsigned char>(c));
                ++pos;
            }
        }
    }

    // The foot- and endnotes follow the document's end, each in the paragraphs it holds, with
    // the number its mark shows.
    void AppendNotes()
    {
        FInNotes = true;
        // Footnotes first, then the endnotes.
        std::stable_sort(FNotes.begin(), FNotes.end(), [](const TNote& A, const TNote& B) { return !A.End && B.End; });
        for (const TNote& note : FNotes) {
            if (note.To <= note.From)
                continue;
            FNoteNumber = (note.End ? FEndnoteNumbering : FFootnoteNumbering).Text(note.Number);
            if (FCursor.block().length() > 1)
                FCursor.insertBlock(QTextBlockFormat());
            TState root;
            root.Char.Font = FDefaultFont;
            root.Char.Symbol = FontSymbol(FDefaultFont);
            FStates.assign(1, root);
            FExtraDepth = 0;
            FSkipChars = 0;
            Push();
            Parse(note.From, note.To, false);
            FlushBytes();
            FlushRun();
            ApplyBlockFormat();
            while (FStates.size() > 1)
                Pop();
            FlushRun();
            while (!FTables.empty())
                CloseTable();
        }
    }

    void Push()
    {
        FSkipChars = 0;
        if (int(FStates.size()) >= MaxDepth) {
            ++FExtraDepth;
            return;
        }
        TState copy = FStates.back();
        FStates.push_back(std::move(copy));
    }

    void Pop()
    {
        FSkipChars = 0;
        if (FExtraDepth > 0) {
            --FExtraDepth;
            return;
        }
        if (FStates.size() <= 1)
            return;
        const TState closing = FStates.back();
        FStates.pop_back();
        const TState& parent = FStates.back();
        if (closing.Dest == dBookmark && parent.Dest != dBookmark) {
            if (!FBookmarkName.isEmpty())
                FPendingBookmarks << FBookmarkName.trimmed();
            FBookmarkName.clear();
        }
        if (closing.Dest == dListNumber && parent.Dest != dListNumber)
            FListNumber.Pending = true;
        if (closing.Note >= 0 && parent.Note != closing.Note)
            FNotes[size_t(closing.Note)].To = FPos;
        if (closing.Pict >= 0 && parent.Pict != closing.Pict)
            InsertPicture(closing);
        if (closing.Field >= 0 && parent.Field != closing.Field)
            EndField(FFields[size_t(closing.Field)]);
        if (closing.Shape >= 0 && parent.Shape != closing.Shape)
            CloseShape(FShapes[size_t(closing.Shape)]);
        if (closing.Char != parent.Char || closing.Field != parent.Field || closing.Result != parent.Result)
            FlushRunIfChanged();
    }

    // A macro button without a result shows its text.
    void EndField(TField& F)
    {
        if (!F.Parsed)
            ParseField(F);
        if (!F.HadResult && !F.Display.isEmpty() && S().Dest == dNormal)
            Text(F.Display);
    }

    // ---- Control words ----

    qsizetype ControlWord(const char* p, qsizetype n, qsizetype pos)
    {
        if (pos >= n)
            return pos;
        const char c = p[pos];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return ControlSymbol(p, n, pos);
        const qsizetype start = pos;
        while (pos < n && pos - start < 32 && ((p[pos] >= 'a' && p[pos] <= 'z') || (p[pos] >= 'A' && p[pos] <= 'Z')))
            ++pos;
        const QByteArray word(p + start, pos - start);
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        if (pos < n && p[pos] == '-' && pos + 1 < n && p[pos + 1] >= '0' && p[pos + 1] <= '9') {
            negative = true;
            ++pos;
        }
        int digits = 0;
        while (pos < n && p[pos] >= '0' && p[pos] <= '9') {
            if (digits < 10)
                param = param * 10 + (p[pos] - '0');
            ++digits;
            ++pos;
            hasParam = true;
        }
        if (pos < n && p[pos] == ' ')
            ++pos;
        param = std::clamp<qint64>(negative ? -param : param, INT32_MIN, INT32_MAX);
        if (word == "bin") {
            // Binary data: the count is taken as far as the data reaches.
            const qsizetype count = std::min<qsizetype>(hasParam ? qsizetype(std::max<qint64>(param, 0)) : 0, n - pos);
            if (S().Dest == dPict && S().Pict >= 0)
                FPictures[size_t(S().Pict)].Data.append(p + pos, count);
            return pos + count;
        }
        FlushBytes();
        FWordEnd = pos;
        Word(word, hasParam, int(param));
        return pos;
    }

    qsizetype ControlSymbol(const char* p, qsizetype n, qsizetype pos)
    {
        const char c = p[pos++];
        switch (c) {
        case '\'': {
            int value = 0, got = 0;
            while (got < 2 && pos < n) {
                const int d = QChar::fromLatin1(p[pos]).isDigit() ? p[pos] - '0'
                    : (p[pos] >= 'a' && p[pos] <= 'f')             ? p[pos] - 'a' + 10
                    : (p[pos] >= 'A' && p[pos] <= 'F')             ? p[pos] - 'A' + 10
                                                                    : -1;
                if (d < 0)
                    break;
                value = value * 16 + d;
                ++got;
                ++pos;
            }
            if (FSkipChars > 0)
                --FSkipChars;
            else if (got > 0)
                CodeByte(static_cast<unsigned char>(value));
            break;
        }
        case '\\':
        case '{':
        case '}':
            if (FSkipChars > 0)
                --FSkipChars;
            else
                Byte(static_cast<unsigned char>(c));
            break;
        case '~': FlushBytes(); Text(QString(QChar(0x00A0))); break;
        case '_': FlushBytes(); Text(QString(QChar(0x2011))); break;
        case '*': FStarPending = true; break;
        case '\r':
        case '\n': FlushBytes(); Paragraph(); break;
        case '\t': FlushBytes(); Text(QStringLiteral("\t")); break;
        default: break; // "\-" optional hyphen, "\|", "\:" and the rest show nothing
        }
        return pos;
    }

    void Word(const QByteArray& W, bool HasParam, int Param)
    {
        TState& s = S();
        const bool star = FStarPending;
        FStarPending = false;
        if (s.Dest == dSkip)
            return;
        if (!IsReaderWord(W)) {
            if (star)
                s.Dest = dSkip;
            return;
        }

        // Destinations.
        if (W == "fonttbl") { s.Dest = dFontTable; return; }
        if (W == "colortbl") { s.Dest = dColorTable; FColorParts = -1; return; }
        if (W == "stylesheet") { s.Dest = dStyleSheet; FStyleEntry = TStyleEntry(); return; }
        if (W == "field") { s.Field = int(FFields.size()); FFields.emplace_back(); s.Result = false; return; }
        if (W == "fldinst") { s.Dest = s.Field >= 0 ? dFieldInst : dSkip; return; }
        if (W == "fldrslt") { s.Result = true; s.Dest = dNormal; return; }
        if (W == "bkmkstart") { s.Dest = dBookmark; FBookmarkName.clear(); return; }
        if (W == "pict") {
            s.Dest = dPict;
            s.Pict = int(FPictures.size());
            FPictures.emplace_back();
            return;
        }
        if (W == "shppict")
            return;
        if (W == "listtext" || W == "pntext") { s.ListText = true; return; }
        if (DrawingWord(s, W))
            return;
        if (W == "footnote") {
            if (FInNotes || FNotes.size() >= size_t(MaxNotes)) {
                s.Dest = dSkip;
                return;
            }
            // Read after the document's end, where it shows.
            s.Dest = dSkip;
            s.Note = int(FNotes.size());
            const bool end = EndnoteWordsAt(FWordEnd);
            TNoteNumbering& numbering = end ? FEndnoteNumbering : FFootnoteNumbering;
            FNotes.push_back({ FWordEnd, -1, end, numbering.Start + numbering.Count++ });
            return;
        }
        if (W == "nesttableprops") { s.NestProps = true; return; }
        if (W == "pn") { s.Dest = dListNumber; FListNumber = TListNumber(); return; }
        if (IsSkippedDestination(W) || (star && !IsKnownWord(W))) {
            s.Dest = dSkip;
            return;
        }
        switch (s.Dest) {
        case dPict:
            if (s.Pict >= 0)
                PictureWord(FPictures[size_t(s.Pict)], W, Param);
            return;
        case dFontTable:
            if (W == "f") {
                FFontNumber = Param;
                FFonts[FFontNumber] = TFontEntry();
                FFontName.clear();
            } else if (W == "fcharset") {
                FFonts[FFontNumber].CharSet = Param;
            } else if (W == "cpg") {
                FFonts[FFontNumber].CodePage = Param;
            }
            return;
        case dColorTable:
            if (FColorParts < 0)
                FColorParts = 0, FColor = QColor(0, 0, 0);
            if (W == "red") FColor.setRed(std::clamp(Param, 0, 255));
            else if (W == "green") FColor.setGreen(std::clamp(Param, 0, 255));
            else if (W == "blue") FColor.setBlue(std::clamp(Param, 0, 255));
            ++FColorParts;
            return;
        case dStyleSheet: StyleWord(W, HasParam, Param); return;
        case dListNumber:
        case dNumberBefore:
        case dNumberAfter: ListNumberWord(s, W, HasParam, Param); return;
        case dDrawing:
        case dShapeName: ShapeWord(s, W, Param); return;
        default: break;
        }

        // Document settings.
        if (W == "ansicpg") { FAnsiCodePage = Param; return; }
        if (W == "mac") { FAnsiCodePage = 10000; return; }
        if (W == "pc") { FAnsiCodePage = CodePages::UsOem; return; }
        if (W == "pca") { FAnsiCodePage = 850; return; }
        if (W == "deff") {
            // Text without a font of its own is in the default font.
            FDefaultFont = Param;
            for (TState& st : FStates)
                if (st.Char.Font < 0)
                    st.Char.Font = Param;
            return;
        }
        if (W == "uc") { s.Uc = std::clamp(Param, 0, 16); return; }
        if (W == "u") {
            FlushBytes();
            Text(QString(QChar(UnicodeChar(char16_t(quint16(qint16(Param)))))));
            FSkipChars = s.Uc;
            return;
        }

        // Special characters.
        if (W == "par" || W == "sect" || W == "page" || W == "column") { Paragraph(); return; }
        if (W == "line") { Text(QString(QChar(QChar::LineSeparator))); return; }
        if (W == "tab") { Text(QStringLiteral("\t")); return; }
        if (W == "emdash") { Text(QString(QChar(0x2014))); return; }
        if (W == "endash") { Text(QString(QChar(0x2013))); return; }
        if (W == "bullet") { Text(QString(QChar(0x2022))); return; }
        if (W == "lquote") { Text(QString(QChar(0x2018))); return; }
        if (W == "rquote") { Text(QString(QChar(0x2019))); return; }
        if (W == "ldblquote") { Text(QString(QChar(0x201C))); return; }
        if (W == "rdblquote") { Text(QString(QChar(0x201D))); return; }
        if (W == "chftn") {
            // In a note, its own number; in the text, that of the note that follows.
            if (FInNotes) {
                Text(FNoteNumber);
            } else {
                const TNoteNumbering& numbering = EndnoteAhead(FWordEnd) ? FEndnoteNumbering : FFootnoteNumbering;
                Text(numbering.Text(numbering.Start + numbering.Count));
            }
            return;
        }
        if (NoteNumberingWord(W, Param))
            return;
        if (W == "cell" || W == "nestcell") { Cell(); return; }
        if (W == "row") { Row(false); return; }
        if (W == "nestrow") { Row(true); return; }
        if (TableWord(W, Param))
            return;

        // Styles, lists and the paragraph's own formats.
        if (W == "s") { ApplyStyle(Param, false); return; }
        if (W == "cs") { ApplyStyle(Param, true); return; }
        if (W == "ls") { s.Para.List = std::max(Param, 0); return; }
        if (W == "ilvl") { s.Para.ListLevel = std::clamp(Param, 0, 8); return; }
        if (W == "plain") {
            s.Char = TCharState();
            s.Char.Font = FDefaultFont;
            s.Char.Symbol = FontSymbol(FDefaultFont);
            return;
        }
        if (W == "pard") {
            // The paragraph a list number is written in is the list's own.
            if (!s.ListText)
                s.Para = TParaState();
            return;
        }
        if (W == "intbl") { s.Para.InTable = true; return; }
        if (W == "itap") { s.Para.Itap = std::clamp(Param, 0, MaxTableDepth); return; }
        FormatWord(s.Char, s.Para, W, HasParam, Param);
    }

    // An endnote's words start with "\\ftnalt".
    bool EndnoteWordsAt(qsizetype At) const
    {
        const QByteArrayView rest = QByteArrayView(FData).sliced(std::min(At, FData.size()));
        return rest.first(std::min<qsizetype>(24, rest.size())).indexOf("\\ftnalt") >= 0;
    }

    // Whether the note that follows a mark (its "\\footnote" close behind it) is an endnote.
    bool EndnoteAhead(qsizetype At) const
    {
        const QByteArrayView rest = QByteArrayView(FData).sliced(std::min(At, FData.size()));
        const qsizetype note = rest.first(std::min<qsizetype>(64, rest.size())).indexOf("\\footnote");
        return note >= 0 && EndnoteWordsAt(At + note + 9);
    }

    bool NoteNumberingWord(const QByteArray& W, int Param)
    {
        const bool end = W.startsWith("aftn");
        if (!end && !W.startsWith("ftn"))
            return false;
        TNoteNumbering& numbering = end ? FEndnoteNumbering : FFootnoteNumbering;
        const QByteArrayView rest = QByteArrayView(W).sliced(end ? 4 : 3);
        static const char* const styles[] = { "nar", "nauc", "nalc", "nruc", "nrlc" };
        for (int i = 0; i < 5; ++i)
            if (rest == styles[i]) {
                numbering.Style = i;
                return true;
            }
        if (rest == "start") {
            numbering.Start = std::clamp(Param, 0, 1 << 20);
            return true;
        }
        return false;
    }

    // Character and paragraph formats; true when W is one.
    bool FormatWord(TCharState& ch, TParaState& pa, const QByteArray& W, bool HasParam, int Param)
    {
        const bool on = !HasParam || Param != 0;
        if (W == "f") { ch.Font = Param; ch.Symbol = FontSymbol(Param); return true; }
        if (W == "fs") { ch.HalfPoints = std::clamp(Param, 0, 3276); return true; }
        if (W == "b") { ch.Bold = on; return true; }
        if (W == "i") { ch.Italic = on; return true; }
        if (W == "ul") { ch.Underline = on; return true; }
        if (W == "ulnone") { ch.Underline = false; return true; }
        if (W.startsWith("ul") && W != "ulc" && W.size() > 2) { ch.Underline = on; return true; }
        if (W == "strike" || W == "striked") { ch.Strike = on; return true; }
        if (W == "sub") { ch.VAlign = 1; return true; }
        if (W == "super") { ch.VAlign = 2; return true; }
        if (W == "nosupersub") { ch.VAlign = 0; return true; }
        if (W == "v") { ch.Hidden = on; return true; }
        if (W == "cf") { ch.Fore = std::max(Param, 0); return true; }
        if (W == "cb" || W == "highlight" || W == "chcbpat") { ch.Back = std::max(Param, 0); return true; }

        if (W == "ql") { pa.Align = 0; return true; }
        if (W == "qc") { pa.Align = 1; return true; }
        if (W == "qr") { pa.Align = 2; return true; }
        if (W == "qj") { pa.Align = 3; return true; }
        if (W == "li") { pa.Left = Param; return true; }
        if (W == "ri") { pa.Right = Param; return true; }
        if (W == "fi") { pa.First = Param; return true; }
        if (W == "sb") { pa.Before = Param; return true; }
        if (W == "sa") { pa.After = Param; return true; }
        if (W == "sl") { pa.Line = Param; return true; }
        if (W == "slmult") { pa.LineMult = Param != 0; return true; }
        if (W == "tqr") { pa.NextTab = QTextOption::RightTab; return true; }
        if (W == "tqc") { pa.NextTab = QTextOption::CenterTab; return true; }
        if (W == "tqdec") { pa.NextTab = QTextOption::DelimiterTab; return true; }
        if (W == "tx") {
            // Kept in twips from the text's left edge until the paragraph's indents are known.
            if (pa.Tabs.size() < 64)
                pa.Tabs << QTextOption::Tab(Param, pa.NextTab,
                    pa.NextTab == QTextOption::DelimiterTab ? QChar(u'.') : QChar());
            pa.NextTab = QTextOption::LeftTab;
            return true;
        }
        return false;
    }

    // Words that may follow "\*" and that the reader knows.
    static bool IsKnownWord(const QByteArray& W)
    {
        return W == "fldinst" || W == "bkmkstart" || W == "shppict" || W == "pict" || W == "shpinst" || W == "do"
            || W == "nesttableprops" || W == "pn" || W == "cs" || W == "footnote";
    }

    // A character by its code. The private-use codes U+F020 to U+F0FF name a symbol font's
    // bytes; writers put them in other fonts too, where no font here draws them: there they
    // are read as in the Symbol font, or where it has nothing, as the font's own byte.
    char16_t UnicodeChar(char16_t Code)
    {
        const TSymbolFont symbol = S().Char.Symbol;
        if (symbol != TSymbolFont::None || Code < 0xF020 || Code > 0xF0FF)
            return SymbolFontCode(symbol, Code);
        const char16_t c = SymbolFontCode(TSymbolFont::Symbol, Code);
        if (c != Code)
            return c;
        const QString decoded = CodePages::Decode(QByteArray(1, char(Code - 0xF000)), std::max(CurrentCodePage(), 0));
        return decoded.size() == 1 && decoded[0] != QChar::ReplacementCharacter ? decoded[0].unicode() : Code;
    }

    TSymbolFont FontSymbol(int Font) const
    {
        const auto it = FFonts.constFind(Font);
        return it == FFonts.constEnd() ? TSymbolFont::None : it->Symbol;
    }

    void PictureWord(TPicture& P, const QByteArray& W, int Param)
    {
        if (W == "pngblip") P.Kind = pftPNG;
        else if (W == "jpegblip") P.Kind = pftJPEG;
        else if (W == "dibitmap") P.Kind = pftBMP;
        else if (W == "wmetafile") P.Kind = pftWMF;
        else if (W == "emfblip") P.Kind = pftEMF;
        else if (W == "picw") P.PicW = Param;
        else if (W == "pich") P.PicH = Param;
        else if (W == "picwgoal") P.GoalW = Param;
        else if (W == "pichgoal") P.GoalH = Param;
        else if (W == "picscalex") P.ScaleX = Param;
        else if (W == "picscaley") P.ScaleY = Param;
    }

    // ---- Styles ----

    struct TStyleEntry {
        int Kind = 1; // 0 not kept (table and section styles), 1 paragraph, 2 character
        int Number = 0;
        TStyle Style;
    };

    void StyleWord(const QByteArray& W, bool HasParam, int Param)
    {
        if (W == "s" || W == "cs") {
            FStyleEntry.Kind = W == "s" ? 1 : 2;
            FStyleEntry.Number = Param;
        } else if (W == "ds" || W == "ts") {
            FStyleEntry.Kind = 0;
        } else if (W == "sbasedon") {
            FStyleEntry.Style.BasedOn = Param;
        } else if (FStyleEntry.Style.Words.size() < size_t(MaxStyleWords)) {
            FStyleEntry.Style.Words.push_back({ W, HasParam, Param });
        }
    }

    void EndStyleEntry()
    {
        TStyleEntry entry = std::exchange(FStyleEntry, TStyleEntry());
        QHash<int, TStyle>& styles = entry.Kind == 2 ? FCharStyles : FParaStyles;
        if (entry.Kind != 0 && styles.size() < MaxStyles)
            styles.insert(entry.Number, std::move(entry.Style));
    }

    // The formats of style N, with those of the styles it is based on beneath them.
    const TResolvedStyle* ResolvedStyle(int N, bool Character, int Depth = 0)
    {
        QHash<int, TResolvedStyle>& resolved = Character ? FResolvedChar : FResolvedPara;
        if (const auto it = resolved.constFind(N); it != resolved.constEnd())
            return &*it;
        const QHash<int, TStyle>& styles = Character ? FCharStyles : FParaStyles;
        const auto it = styles.constFind(N);
        if (it == styles.constEnd())
            return nullptr;
        TResolvedStyle style;
        if (it->BasedOn >= 0 && it->BasedOn != N && Depth < MaxStyleBases)
            if (const TResolvedStyle* base = ResolvedStyle(it->BasedOn, Character, Depth + 1))
                style = *base;
        for (const TStyleWord& w : it->Words)
            FormatWord(style.Char, style.Para, w.Word, w.HasParam, w.Param);
        return &*resolved.insert(N, style);
    }

    void ApplyStyle(int N, bool Character)
    {
        if (const TResolvedStyle* style = ResolvedStyle(N, Character))
            ApplyResolved(*style, S().Char, Character ? nullptr : &S().Para);
    }

    // ---- Lists ----

    void ListNumberWord(TState& s, const QByteArray& W, bool HasParam, int Param)
    {
        if (W == "pntxtb") s.Dest = dNumberBefore;
        else if (W == "pntxta") s.Dest = dNumberAfter;
        else if (W == "pndec") FListNumber.Style = 0;
        else if (W == "pnucltr") FListNumber.Style = 1;
        else if (W == "pnlcltr") FListNumber.Style = 2;
        else if (W == "pnucrm") FListNumber.Style = 3;
        else if (W == "pnlcrm") FListNumber.Style = 4;
        else if (W == "pnlvlblt") FListNumber.Style = 5;
        else if (W == "pnlvlcont") FListNumber.Style = 6;
        else if (W == "pnstart") FListNumber.Start = std::clamp(Param, 0, 1 << 20);
        else if (W == "pnf") FormatWord(s.Char, s.Para, "f", HasParam, Param);
    }

    // The number a list's definition gives a paragraph whose own number text is empty.
    QString GeneratedNumber()
    {
        const TListNumber& n = FListNumber;
        if (n.Style == 6)
            return QString();
        QString text = n.Before;
        if (n.Style != 5) {
            const TParaState& pa = S().Para;
            const qint64 key = qint64(pa.List) * 16 + pa.ListLevel;
            const auto it = FListCounters.find(key);
            const int number = it == FListCounters.end() ? n.Start : std::min(*it + 1, 1 << 20);
            FListCounters.insert(key, number);
            text += ListNumberText(number, n.Style);
        }
        return text + n.After + u'\t';
    }

    // ---- Objects, shapes and drawings ----

    // An embedded object shows its result; a shape its picture and its text, and the
    // drawing Word writes beside it only where the shape itself was not read.
    bool DrawingWord(TState& s, const QByteArray& W)
    {
        if (W[0] != 'o' && W[0] != 'd' && W[0] != 'r' && W[0] != 's')
            return false;
        if (W == "object" || W == "do") { s.Dest = dDrawing; return true; }
        if (W == "result" || W == "dptxbxtext" || W == "shptxt") {
            if (s.Dest == dDrawing)
                s.Dest = dNormal;
            return true;
        }
        if (W == "shp" || W == "shpgrp") {
            if (FShapes.size() < size_t(MaxShapes)) {
                s.Shape = int(FShapes.size());
                FShapes.emplace_back();
            }
            // The shape's text has paragraphs and tables of its own.
            s.Para.InTable = false;
            s.Para.Itap = 0;
            return true;
        }
        if (W == "shpinst") {
            if (s.Shape >= 0)
                FShapes[size_t(s.Shape)].Read = true;
            s.Dest = dDrawing;
            return true;
        }
        if (W == "shprslt") {
            if (s.Shape >= 0 && FShapes[size_t(s.Shape)].Read)
                s.Dest = dSkip;
            return true;
        }
        if (W == "sn") {
            s.Dest = dShapeName;
            FShapeProperty.clear();
            return true;
        }
        if (W == "sv") {
            // Of the pictures a shape has, the one it shows; fills and lines are left out.
            s.Dest = FShapeProperty.trimmed() == u"pib" ? dDrawing : dSkip;
            return true;
        }
        return false;
    }

    void ShapeWord(TState& s, const QByteArray& W, int Param)
    {
        if (s.Shape < 0)
            return;
        TShape& sh = FShapes[size_t(s.Shape)];
        if (W == "shpwr") sh.Wrap = Param;
        else if (W == "shpwrk") sh.WrapSide = Param;
        else if (W == "shpleft") sh.Left = Param;
        else if (W == "shpright") sh.Right = Param;
    }

    // The shape's content goes into a frame of its own at its anchor, floated to the side
    // when text wraps around it.
    void EnsureShapeFrame(TShape& Shape)
    {
        // Shapes in shapes deeper than a few stand in the frame of the last one kept.
        if (Shape.Frame || FOpenFrames >= MaxShapeDepth)
            return;
        FlushRun();
        QTextFrameFormat f;
        f.setBorder(0);
        f.setPadding(0);
        f.setMargin(0);
        if (Shape.Wrap == 2 || Shape.Wrap == 4) {
            // Wrapped on one side only, it stands on the other; on both, on the side its
            // middle is nearer to (the middle of a page's text).
            const bool right = Shape.WrapSide == 1
                || (Shape.WrapSide != 2 && (qint64(Shape.Left) + Shape.Right) / 2 > 4680);
            f.setPosition(right ? QTextFrameFormat::FloatRight : QTextFrameFormat::FloatLeft);
            if (Shape.Right > Shape.Left)
                f.setWidth(QTextLength(QTextLength::FixedLength,
                    std::min((qint64(Shape.Right) - Shape.Left) / TwipsPerPixel, double(MaxPictureSide))));
        }
        Shape.Tables = std::exchange(FTables, {});
        Shape.Frame = FCursor.insertFrame(f);
        ++FOpenFrames;
    }

    void CloseShape(TShape& Shape)
    {
        if (!Shape.Frame)
            return;
        FlushRun();
        while (!FTables.empty())
            CloseTable();
        QTextFrame* frame = std::exchange(Shape.Frame, nullptr);
        --FOpenFrames;
        // The break after the box's last paragraph leaves an empty one.
        QTextCursor last(FCursor.document());
        last.setPosition(frame->lastPosition());
        const QTextBlock block = last.block();
        if (block.length() == 1 && block.position() > frame->firstPosition()) {
            const QTextCursor before(block.previous());
            if (!before.currentTable() && before.currentFrame() == frame)
                last.deletePreviousChar();
        }
        FCursor.setPosition(frame->lastPosition() + 1);
        FTables = std::move(Shape.Tables);
    }

    // ---- Table definitions ----

    // The row being defined: a nested table's rows are defined inside their own group.
    TRowDef& RowDef() { return S().NestProps && FTables.size() > 1 ? FTables.back().Nested : FRowDef; }

    bool TableWord(const QByteArray& W, int Param)
    {
        // Row, cell and border words; the others pass quickly.
        if (W[0] != 't' && W[0] != 'c' && W[0] != 'b')
            return false;
        if (W == "trowd") {
            RowDef() = TRowDef();
            FBorderTarget = -1;
            return true;
        }
        if (W == "cellx") {
            TRowDef& def = RowDef();
            if (def.Cells.size() < MaxColumns) {
                def.Next.X = Param;
                def.Cells << def.Next;
            }
            def.Next = TCellDef();
            FBorderTarget = -1;
            return true;
        }
        if (W == "trgaph") { RowDef().Gap = std::clamp(Param, 0, 1440); return true; }
        static const QByteArray targets[] = { "clbrdrt", "clbrdrl", "clbrdrb", "clbrdrr", "trbrdrt", "trbrdrl",
            "trbrdrb", "trbrdrr", "trbrdrh", "trbrdrv" };
        for (int i = 0; i < 10; ++i)
            if (W == targets[i]) {
                FBorderTarget = i;
                Border() = TBorder();
                Border().Set = true;
                return true;
            }
        if (W == "brdrt" || W == "brdrl" || W == "brdrb" || W == "brdrr" || W == "box" || W == "brdrbtw"
            || W == "brdrbar") {
            FBorderTarget = -1; // a paragraph's border, not drawn
            return true;
        }
        if (W.startsWith("brdr")) {
            if (FBorderTarget >= 0)
                BorderWord(Border(), W, Param);
            return true;
        }
        if (W == "clmgf") { RowDef().Next.Merge |= mFirst; return true; }
        if (W == "clmrg") { RowDef().Next.Merge |= mNext; return true; }
        if (W == "clvmgf") { RowDef().Next.Merge |= mVFirst; return true; }
        if (W == "clvmrg") { RowDef().Next.Merge |= mVNext; return true; }
        return false;
    }

    TBorder& Border()
    {
        TRowDef& def = RowDef();
        return FBorderTarget < 4 ? def.Next.Sides[std::max(FBorderTarget, 0)] : def.Sides[FBorderTarget - 4];
    }

    void BorderWord(TBorder& B, const QByteArray& W, int Param)
    {
        if (W == "brdrw") B.Width = std::clamp(Param, 0, 1440);
        else if (W == "brdrcf") B.Color = std::max(Param, 0);
        else if (W == "brdrnone" || W == "brdrnil") B.Style = 0;
        else if (W == "brdrdb" || W == "brdrtriple") B.Style = QTextFrameFormat::BorderStyle_Double + 1;
        else if (W == "brdrdot") B.Style = QTextFrameFormat::BorderStyle_Dotted + 1;
        else if (W.startsWith("brdrdash")) B.Style = QTextFrameFormat::BorderStyle_Dashed + 1;
        else if (W == "brdrinset") B.Style = QTextFrameFormat::BorderStyle_Inset + 1;
        else if (W == "brdroutset") B.Style = QTextFrameFormat::BorderStyle_Outset + 1;
        else if (W == "brdrs" || W == "brdrth" || W == "brdrsh" || W == "brdrhair" || W.startsWith("brdrth")
            || W.startsWith("brdrtn") || W == "brdrwavy" || W == "brdremboss" || W == "brdrengrave")
            B.Style = QTextFrameFormat::BorderStyle_Solid + 1;
    }

    // ---- Text ----

    // A byte of the text as written: ASCII goes straight through, others wait for their page.
    void Byte(unsigned char B)
    {
        if (B >= 0x80 || (!FBytes.isEmpty() && IsDoubleBytePage(FBytesPage)) || SymbolText()) {
            CodeByte(B);
            return;
        }
        if (!FBytes.isEmpty())
            FlushBytes(); // the bytes before it come first
        if (S().Dest == dPict) {
            PictureHex(char(B));
            return;
        }
        FAscii += QChar(B);
        if (FAscii.size() >= 4096)
            FlushBytes();
    }

    // Text in a symbol font: its letters too are the font's pictures.
    bool SymbolText() const
    {
        const TState& s = FStates.back();
        return s.Char.Symbol != TSymbolFont::None
            && (s.Dest == dNormal || s.Dest == dNumberBefore || s.Dest == dNumberAfter);
    }

    void CodeByte(unsigned char B)
    {
        const int page = CurrentCodePage();
        if (!FAscii.isEmpty()) {
            const QString ascii = std::exchange(FAscii, QString());
            Text(ascii);
        }
        if (!FBytes.isEmpty() && page != FBytesPage)
            FlushBytes();
        FBytesPage = page;
        FBytes.append(char(B));
    }

    void FlushBytes()
    {
        if (!FAscii.isEmpty()) {
            const QString ascii = std::exchange(FAscii, QString());
            Text(ascii);
        }
        if (FBytes.isEmpty())
            return;
        QString decoded;
        if (FBytesPage < 0) {
            for (const char b : std::as_const(FBytes))
                decoded += QChar(SymbolFontChar(TSymbolFont(-FBytesPage), static_cast<unsigned char>(b)));
        } else {
            decoded = CodePages::Decode(FBytes, FBytesPage);
            if (decoded.isEmpty())
                decoded = CodePages::DecodeAnsi(FBytes);
        }
        FBytes.clear();
        Text(decoded);
    }

    // The page the current font's bytes are in; a symbol font's is its kind, negated.
    int CurrentCodePage() const
    {
        if (SymbolText())
            return -int(FStates.back().Char.Symbol);
        const TState& s = FStates.back();
        const int font = s.Dest == dFontTable ? FFontNumber : s.Char.Font;
        const auto it = FFonts.constFind(font);
        if (it != FFonts.constEnd() && it->CodePage > 0)
            return it->CodePage;
        return CharSetCodePage(it == FFonts.constEnd() ? 1 : it->CharSet, FAnsiCodePage);
    }

    void PictureHex(char C)
    {
        TState& s = S();
        if (s.Pict < 0)
            return;
        TPicture& pic = FPictures[size_t(s.Pict)];
        const int d = (C >= '0' && C <= '9') ? C - '0'
            : (C >= 'a' && C <= 'f')         ? C - 'a' + 10
            : (C >= 'A' && C <= 'F')         ? C - 'A' + 10
                                             : -1;
        if (d < 0)
            return;
        if (pic.HalfByte)
            pic.Data.append(char(pic.Pending << 4 | d));
        else
            pic.Pending = char(d);
        pic.HalfByte = !pic.HalfByte;
    }

    void Text(const QString& T)
    {
        TState& s = S();
        switch (s.Dest) {
        case dNormal: break;
        case dFontTable: {
            for (const QChar c : T) {
                if (c == u';') {
                    TFontEntry& font = FFonts[FFontNumber];
                    font.Name = FFontName.trimmed();
                    font.Symbol = SymbolFontKind(font.Name, font.CharSet);
                    FFontName.clear();
                } else {
                    FFontName += c;
                }
            }
            return;
        }
        case dColorTable:
            for (const QChar c : T) {
                if (c != u';')
                    continue;
                FColors << (FColorParts > 0 ? FColor : QColor());
                FColorParts = -1;
            }
            return;
        case dStyleSheet:
            for (const QChar c : T)
                if (c == u';')
                    EndStyleEntry();
            return;
        case dFieldInst:
            if (s.Field >= 0 && FFields[size_t(s.Field)].Inst.size() < 65536)
                FFields[size_t(s.Field)].Inst += T;
            return;
        case dBookmark:
            if (FBookmarkName.size() < 256)
                FBookmarkName += T;
            return;
        case dPict:
            for (const QChar c : T)
                if (c.unicode() < 0x80)
                    PictureHex(char(c.unicode()));
            return;
        case dShapeName:
            if (FShapeProperty.size() < 64)
                FShapeProperty += T;
            return;
        case dNumberBefore:
        case dNumberAfter: {
            QString& text = s.Dest == dNumberBefore ? FListNumber.Before : FListNumber.After;
            if (text.size() < 32)
                text += T.left(32);
            return;
        }
        case dSkip:
        case dDrawing:
        case dListNumber: return;
        }
        if (s.Shape >= 0)
            EnsureShapeFrame(FShapes[size_t(s.Shape)]);
        EnterParagraph();
        if (s.ListText) {
            if (FListTextFrom < 0) {
                FlushRun();
                FListTextFrom = FCursor.position();
            }
            if (!T.trimmed().isEmpty())
                FListTextShown = true;
        } else if (FListNumber.Pending) {
            // Numbering that only the list's definition holds.
            FListNumber.Pending = false;
            if (!FListTextShown) {
                const QString number = GeneratedNumber();
                FlushRun();
                // Only within the paragraph: a table or frame may have started since.
                if (FListTextFrom >= FCursor.block().position() && FListTextFrom <= FCursor.position()) {
                    QTextCursor written(FCursor);
                    written.setPosition(FListTextFrom, QTextCursor::KeepAnchor);
                    written.removeSelectedText();
                }
                if (!number.isEmpty())
                    Text(number);
            }
        }
        if (TField* f = CurrentField())
            f->HadResult = true;
        if (!(s.Char == FRunChar) || CurrentLink() != FRunLink || CurrentFieldName() != FRunField
            || !FPendingBookmarks.isEmpty())
            FlushRun();
        if (FRun.isEmpty()) {
            FRunChar = s.Char;
            FRunLink = CurrentLink();
            FRunField = CurrentFieldName();
            if (!FPendingBookmarks.isEmpty()) {
                // A bookmark marks the character that follows it.
                FRunBookmarks = std::exchange(FPendingBookmarks, QStringList());
                FRun = T.left(1);
                FlushRun();
                if (T.size() > 1)
                    Text(T.mid(1));
                return;
            }
        }
        FRun += T;
    }

    TField* CurrentField()
    {
        const TState& s = S();
        if (s.Field < 0 || !s.Result)
            return nullptr;
        TField& f = FFields[size_t(s.Field)];
        if (!f.Parsed)
            ParseField(f);
        return &f;
    }
    QString CurrentLink()
    {
        const TField* f = CurrentField();
        return f ? f->Href : QString();
    }
    QString CurrentFieldName()
    {
        const TField* f = CurrentField();
        return f ? f->Name : QString();
    }

    void FlushRunIfChanged()
    {
        if (!FRun.isEmpty())
            FlushRun();
    }

    QTextCharFormat RunFormat()
    {
        QTextCharFormat f;
        const TCharState& c = FRunChar;
        if (const auto it = FFonts.constFind(c.Font); it != FFonts.constEnd() && !it->Name.isEmpty()) {
            f.setFontFamilies({ it->Name });
            f.setProperty(RtfCharSet, it->CharSet);
        }
        if (c.HalfPoints > 0)
            f.setFontPointSize(c.HalfPoints / 2.0);
        if (c.Bold)
            f.setFontWeight(QFont::Bold);
        if (c.Italic)
            f.setFontItalic(true);
        if (c.Underline)
            f.setFontUnderline(true);
        if (c.Strike)
            f.setFontStrikeOut(true);
        if (c.VAlign)
            f.setVerticalAlignment(c.VAlign == 1 ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignSuperScript);
        if (c.Fore > 0 && c.Fore < FColors.size() && FColors[c.Fore].isValid())
            f.setForeground(FColors[c.Fore]);
        if (c.Back > 0 && c.Back < FColors.size() && FColors[c.Back].isValid())
            f.setBackground(FColors[c.Back]);
        if (!FRunLink.isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(FRunLink);
        }
        if (!FRunField.isEmpty()) {
            f.setProperty(RtfFieldName, FRunField);
            f.setProperty(RtfFieldId, ++FFieldCount);
        }
        if (!FRunBookmarks.isEmpty())
            f.setAnchorNames(std::exchange(FRunBookmarks, QStringList()));
        return f;
    }

    void FlushRun()
    {
        if (FRun.isEmpty())
            return;
        const QString run = std::exchange(FRun, QString());
        QTextCharFormat f = RunFormat();
        if (FRunChar.Hidden) {
            f.setObjectType(RtfHiddenObject);
            f.setProperty(RtfHiddenText, run);
            FCursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
            return;
        }
        FCursor.insertText(run, f);
    }

    // ---- Paragraphs and tables ----

    // The depth of tables the current paragraph stands in.
    int TableLevel()
    {
        const TParaState& pa = S().Para;
        if (pa.Itap > 0)
            return pa.Itap;
        return pa.InTable ? 1 : 0;
    }

    // Text or a break arrives: the tables the paragraph is not in end before it, those it is
    // in start, and a table row starts before a paragraph inside it.
    void EnterParagraph()
    {
        const int level = TableLevel();
        while (int(FTables.size()) > level)
            CloseTable();
        while (int(FTables.size()) < level)
            OpenTable();
        if (FTables.empty())
            return;
        TTableLevel& t = FTables.back();
        if (t.NewRow) {
            // Rows beyond the first look ahead come in batches that double: each change of a
            // table's shape makes it lay out its grid again.
            if (t.Row + 1 >= t.Table->rows())
                t.Table->appendRows(std::max(1, t.Table->rows()));
            ++t.Row;
            t.Col = 0;
            t.NewRow = false;
            FCursor = t.Table->cellAt(t.Row, 0).firstCursorPosition();
        } else if (t.Col >= t.Table->columns()) {
            // More cells than the row defined: a column more, up to a limit.
            if (t.Table->columns() < MaxColumns)
                t.Table->appendColumns(1);
            t.Col = t.Table->columns() - 1;
            FCursor = t.Table->cellAt(t.Row, t.Col).firstCursorPosition();
        }
    }

    void OpenTable()
    {
        FlushRun();
        ApplyBlockFormat();
        const bool outer = FTables.empty();
        QTextTableFormat tf;
        tf.setBorder(0);
        tf.setCellPadding(outer ? FRowDef.Gap / TwipsPerPixel : 0);
        tf.setCellSpacing(0);
        TTableLevel t;
        int rows = 1, columns = 1;
        if (outer) {
            // The table is made whole, with the rows it will have: Qt adds rows to a table
            // one cell at a time, each at a cost that grows with the table. A nested table's
            // rows are defined after their cells: it grows as they come.
            rows = TableRowsAhead(FData.constData(), FData.size(), FPos);
            columns = std::clamp<int>(int(FRowDef.Cells.size()), 1, MaxColumns);
            tf.setColumnWidthConstraints(ColumnWidths(FRowDef));
            t.Widths = !FRowDef.Cells.isEmpty();
        }
        t.Table = FCursor.insertTable(rows, columns, tf);
        FTables.push_back(std::move(t));
    }

    // The table ends, without the rows of the last batch that no row took; the text goes on
    // after it.
    void CloseTable()
    {
        FlushRun();
        QTextTable* table = FTables.back().Table;
        const int used = FTables.back().Row + 1;
        FTables.pop_back();
        if (table->rows() > used)
            table->removeRows(used, table->rows() - used);
        FCursor = QTextCursor(table->document());
        FCursor.setPosition(table->lastPosition() + 1);
    }

    static QList<QTextLength> ColumnWidths(const TRowDef& Def)
    {
        QList<QTextLength> widths;
        int left = 0;
        for (const TCellDef& cell : Def.Cells) {
            widths << QTextLength(QTextLength::FixedLength, std::max(0, cell.X - left) / TwipsPerPixel);
            left = cell.X;
        }
        return widths;
    }

    void ApplyBlockFormat()
    {
        const TParaState& pa = S().Para;
        const QTextBlockFormat was = FCursor.blockFormat();
        QTextBlockFormat f = was;
        if (pa.Align)
            f.setAlignment(pa.Align == 1 ? Qt::AlignHCenter : pa.Align == 2 ? Qt::AlignRight : Qt::AlignJustify);
        if (pa.Left)
            f.setLeftMargin(pa.Left / TwipsPerPixel);
        if (pa.Right)
            f.setRightMargin(pa.Right / TwipsPerPixel);
        if (pa.First)
            f.setTextIndent(pa.First / TwipsPerPixel);
        if (pa.Before)
            f.setTopMargin(pa.Before / TwipsPerPixel);
        if (pa.After)
            f.setBottomMargin(pa.After / TwipsPerPixel);
        if (pa.Line > 0 && pa.LineMult)
            f.setLineHeight(pa.Line * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (pa.Line > 0)
            f.setLineHeight(pa.Line / TwipsPerPixel, QTextBlockFormat::MinimumHeight);
        else if (pa.Line < 0)
            f.setLineHeight(-pa.Line / TwipsPerPixel, QTextBlockFormat::FixedHeight);
        if (!pa.Tabs.isEmpty() || pa.First < 0)
            f.setTabPositions(TabStops(pa));
        // Most paragraphs, and every cell of a long table, keep the format they have.
        if (f != was)
            FCursor.setBlockFormat(f);
    }

    // Tab stops are written from the text's left edge; the layout measures them from where
    // the line starts. A hanging indent is a stop of its own: the tab after a list number
    // reaches the paragraph's text.
    static QList<QTextOption::Tab> TabStops(const TParaState& Para)
    {
        const double lineStart = double(Para.Left) + Para.First;
        QList<QTextOption::Tab> stops;
        for (QTextOption::Tab tab : Para.Tabs) {
            tab.position = (tab.position - lineStart) / TwipsPerPixel;
            if (tab.position > 0)
                stops << tab;
        }
        if (Para.First < 0) {
            const double hanging = -Para.First / TwipsPerPixel;
            if (std::none_of(stops.cbegin(), stops.cend(),
                    [hanging](const QTextOption::Tab& T) { return std::abs(T.position - hanging) < 0.5; }))
                stops << QTextOption::Tab(hanging, QTextOption::LeftTab);
        }
        std::sort(stops.begin(), stops.end(),
            [](const QTextOption::Tab& A, const QTextOption::Tab& B) { return A.position < B.position; });
        return stops;
    }

    // What a paragraph's list number was written as belongs to that paragraph only.
    void EndParagraphState()
    {
        FListTextFrom = -1;
        FListTextShown = false;
        FListNumber.Pending = false;
    }

    void Paragraph()
    {
        if (S().Dest != dNormal)
            return;
        if (S().Shape >= 0)
            EnsureShapeFrame(FShapes[size_t(S().Shape)]);
        EnterParagraph();
        FlushRun();
        ApplyBlockFormat();
        FCursor.insertBlock(QTextBlockFormat());
        EndParagraphState();
    }

    void Cell()
    {
        if (!S().Para.InTable)
            S().Para.InTable = true;
        EnterParagraph();
        FlushRun();
        ApplyBlockFormat();
        EndParagraphState();
        if (FTables.empty())
            return;
        TTableLevel& t = FTables.back();
        ++t.Col;
        if (t.Col < t.Table->columns())
            FCursor = t.Table->cellAt(t.Row, t.Col).firstCursorPosition();
    }

    // A row ends: "\row" that of the outermost table, "\nestrow" that of the innermost.
    void Row(bool Nested)
    {
        if (Nested && FTables.size() < 2)
            return;
        if (!Nested)
            while (FTables.size() > 1)
                CloseTable();
        if (FTables.empty())
            return;
        FlushRun();
        TTableLevel& t = FTables.back();
        FinishRow(t, Nested ? t.Nested : FRowDef);
        t.NewRow = true;
    }

    // The row's definition, complete now, gives its cells their borders and merges them.
    void FinishRow(TTableLevel& T, const TRowDef& Def)
    {
        QTextTable* table = T.Table;
        if (!T.Widths && !Def.Cells.isEmpty()) {
            QTextTableFormat f = table->format();
            f.setColumnWidthConstraints(ColumnWidths(Def));
            table->setFormat(f);
            T.Widths = true;
        }
        const int columns = std::min<int>(int(Def.Cells.size()), table->columns());
        for (int c = 0; c < columns; ++c) {
            const TCellDef& cell = Def.Cells[c];
            const TBorder sides[4] = {
                cell.Sides[0].Set ? cell.Sides[0] : Def.Sides[T.Row == 0 ? 0 : 4],
                cell.Sides[1].Set ? cell.Sides[1] : Def.Sides[c == 0 ? 1 : 5],
                cell.Sides[2].Set ? cell.Sides[2] : Def.Sides[2],
                cell.Sides[3].Set ? cell.Sides[3] : Def.Sides[c == columns - 1 ? 3 : 5],
            };
            if (std::none_of(std::begin(sides), std::end(sides), [](const TBorder& B) { return B.Style != 0; }))
                continue;
            QTextTableCell qcell = table->cellAt(T.Row, c);
            if (qcell.row() != T.Row || qcell.column() != c)
                continue; // covered by a merged cell
            QTextTableCellFormat f = qcell.format().toTableCellFormat();
            static constexpr int widths[4] = { QTextFormat::TableCellTopBorder, QTextFormat::TableCellLeftBorder,
                QTextFormat::TableCellBottomBorder, QTextFormat::TableCellRightBorder };
            static constexpr int styles[4] = { QTextFormat::TableCellTopBorderStyle,
                QTextFormat::TableCellLeftBorderStyle, QTextFormat::TableCellBottomBorderStyle,
                QTextFormat::TableCellRightBorderStyle };
            static constexpr int brushes[4] = { QTextFormat::TableCellTopBorderBrush,
                QTextFormat::TableCellLeftBorderBrush, QTextFormat::TableCellBottomBorderBrush,
                QTextFormat::TableCellRightBorderBrush };
            for (int i = 0; i < 4; ++i) {
                const TBorder& b = sides[i];
                if (b.Style == 0) {
                    f.setProperty(widths[i], 0.0);
                    continue;
                }
                f.setProperty(widths[i], std::max(1.0, b.Width / TwipsPerPixel));
                f.setProperty(styles[i], b.Style - 1);
                const QColor color = b.Color > 0 && b.Color < FColors.size() && FColors[b.Color].isValid()
                    ? FColors[b.Color]
                    : QColor(Qt::black);
                f.setProperty(brushes[i], QBrush(color));
            }
            qcell.setFormat(f);
        }
        if (T.MergeFrom.size() < columns)
            T.MergeFrom.resize(columns, -1);
        for (int c = 0; c < columns;) {
            const quint8 merge = Def.Cells[c].Merge;
            int span = 1;
            if (merge & mFirst)
                while (c + span < columns && (Def.Cells[c + span].Merge & mNext))
                    ++span;
            if (merge & mVFirst)
                T.MergeFrom[c] = T.Row;
            else if (!(merge & mVNext))
                T.MergeFrom[c] = -1;
            const int from = T.MergeFrom[c];
            if ((merge & mVNext) && from >= 0 && from < T.Row)
                table->mergeCells(from, c, T.Row - from + 1, span);
            else if (span > 1)
                table->mergeCells(T.Row, c, 1, span);
            c += span;
        }
    }

    // ---- Pictures ----

    void InsertPicture(const TState& Closing)
    {
        TPicture& pic = FPictures[size_t(Closing.Pict)];
        QByteArray data = std::exchange(pic.Data, QByteArray());
        if (data.isEmpty() || pic.Kind == 0)
            return;
        if (pic.Kind == pftBMP && !AddBitmapFileHeader(data))
            return;
        if (pic.Kind == pftWMF)
            AddPlaceableHeader(data, pic);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        TVLImageView view;
        if (!view.GetInfoFromStream(buffer))
            return;
        const qint64 w = view.Params().Width, h = view.Params().Height;
        const bool meta = view.Params().FileType == pftWMF || view.Params().FileType == pftEMF;
        if (!meta && (w <= 0 || h <= 0 || w * h > MaxPicturePixels))
            return;
        buffer.seek(0);
        view.LoadFromStream(buffer);
        if (view.BadImage())
            return;
        // The shown size: the goal size scaled, else the picture's own.
        double showW = pic.GoalW > 0 ? pic.GoalW / TwipsPerPixel : view.ImageWidth();
        double showH = pic.GoalH > 0 ? pic.GoalH / TwipsPerPixel : view.ImageHeight();
        showW = std::clamp(showW * std::clamp(pic.ScaleX, 1, 1000) / 100.0, 1.0, double(MaxPictureSide));
        showH = std::clamp(showH * std::clamp(pic.ScaleY, 1, 1000) / 100.0, 1.0, double(MaxPictureSide));
        QImage image = PictureImage(view, int(std::lround(showW)), int(std::lround(showH)));
        if (image.isNull())
            return;
        if (S().Shape >= 0)
            EnsureShapeFrame(FShapes[size_t(S().Shape)]);
        EnterParagraph();
        FlushRun();
        const QString name = QStringLiteral("rtfpict:%1").arg(++FPictureCount);
        FCursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
        QTextImageFormat f;
        f.setName(name);
        f.setWidth(showW);
        f.setHeight(showH);
        FCursor.insertImage(f);
    }

    static QImage PictureImage(TVLImageView& View, int W, int H)
    {
        if (View.IsMeta()) {
            // Drawn at the shown size; the metafile's own size may be anything.
            const qint64 pixels = qint64(W) * H;
            if (pixels > MaxPicturePixels)
                return QImage();
            QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            View.StretchDrawTo(painter, nullptr, QRect(0, 0, W, H), 255, false);
            return image;
        }
        const TVLBitmap* alpha = View.AlphaChannel();
        const bool withAlpha = alpha && alpha->Width() == View.Bitmap().Width() && alpha->Height() == View.Bitmap().Height();
        QImage image = View.Bitmap().Image().convertToFormat(withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (withAlpha) {
            const QImage a = alpha->Image().convertToFormat(QImage::Format_Grayscale8);
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                const uchar* arow = a.constScanLine(y);
                for (int x = 0; x < image.width(); ++x)
                    row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), arow[x]);
            }
        }
        return image;
    }

    // Device-independent bits start with their header; the file header is put before it.
    static bool AddBitmapFileHeader(QByteArray& Data)
    {
        if (Data.size() < 40)
            return false;
        const auto u32 = [&Data](int At) {
            return quint32(quint8(Data[At])) | quint32(quint8(Data[At + 1])) << 8 | quint32(quint8(Data[At + 2])) << 16
                | quint32(quint8(Data[At + 3])) << 24;
        };
        const quint32 headerSize = u32(0);
        if (headerSize < 40 || headerSize > quint32(Data.size()))
            return false;
        const int bits = quint8(Data[14]) | quint8(Data[15]) << 8;
        quint32 colours = u32(32);
        if (colours == 0 && bits <= 8)
            colours = 1u << bits;
        const quint64 offset = 14 + quint64(headerSize) + quint64(std::min<quint32>(colours, 256)) * 4;
        QByteArray head(14, '\0');
        head[0] = 'B';
        head[1] = 'M';
        const quint64 total = 14 + quint64(Data.size());
        for (int i = 0; i < 4; ++i) {
            head[2 + i] = char(quint8(total >> (8 * i)));
            head[10 + i] = char(quint8(offset >> (8 * i)));
        }
        Data.prepend(head);
        return true;
    }

    // A metafile in rich text has no placeable header; it is made from the picture's size.
    static void AddPlaceableHeader(QByteArray& Data, const TPicture& P)
    {
        const int w = std::clamp(P.GoalW > 0 ? P.GoalW : P.PicW, 1, 32767);
        const int h = std::clamp(P.GoalH > 0 ? P.GoalH : P.PicH, 1, 32767);
        QByteArray head(22, '\0');
        const auto put16 = [&head](int At, int V) {
            head[At] = char(quint8(V));
            head[At + 1] = char(quint8(V >> 8));
        };
        put16(0, 0xCDD7);
        put16(2, 0x9AC6);
        put16(10, w);
        put16(12, h);
        put16(14, 1440);
        quint16 sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum ^= quint16(quint8(head[i]) | quint8(head[i + 1]) << 8);
        put16(20, sum);
        Data.prepend(head);
    }

    const QByteArray& FData;
    // Where in the data the reader is: the start of what it reads now, and the end of the
    // last control word.
    qsizetype FPos = 0;
    qsizetype FWordEnd = 0;
    QTextCursor& FCursor;
    std::vector<TState> FStates;
    int FExtraDepth = 0;
    int FSkipChars = 0;
    bool FStarPending = false;
    int FAnsiCodePage = 1252;
    int FDefaultFont = -1;
    QHash<int, TFontEntry> FFonts;
    int FFontNumber = 0;
    QString FFontName;
    QList<QColor> FColors;
    QColor FColor;
    int FColorParts = -1;
    TStyleEntry FStyleEntry;
    QHash<int, TStyle> FParaStyles, FCharStyles;
    QHash<int, TResolvedStyle> FResolvedPara, FResolvedChar;
    std::vector<TField> FFields;
    std::vector<TPicture> FPictures;
    std::vector<TShape> FShapes;
    int FOpenFrames = 0;
    QString FShapeProperty;
    std::vector<TNote> FNotes;
    TNoteNumbering FFootnoteNumbering, FEndnoteNumbering;
    bool FInNotes = false;
    QString FNoteNumber; // the number of the note being read after the text
    TListNumber FListNumber;
    QHash<qint64, int> FListCounters;
    int FListTextFrom = -1;      // where the current paragraph's list number text starts
    bool FListTextShown = false; // that text shows more than blanks
    QString FBookmarkName;
    QStringList FPendingBookmarks;
    QString FAscii;
    QByteArray FBytes;
    int FBytesPage = 1252;
    QString FRun;
    TCharState FRunChar;
    QString FRunLink, FRunField;
    QStringList FRunBookmarks;
    int FFieldCount = 0;
    int FPictureCount = 0;
    TRowDef FRowDef;
    int FBorderTarget = -1; // the border "\brdr" words describe: 0-3 the cell's sides, 4-9 the row's
    std::vector<TTableLevel> FTables; // the tables the text is in, the outermost first
};

// ---- Writer ----

class TRtfWriter {
public:
    explicit TRtfWriter(const QTextDocument& Doc) : FDoc(Doc) {}

    QByteArray Write(int From, int To)
    {
        FFrom = From;
        FTo = To < 0 ? FDoc.characterCount() : To;
        WriteFrame(FDoc.rootFrame());
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc0";
        if (!FFonts.isEmpty()) {
            out += "{\\fonttbl";
            for (qsizetype i = 0; i < FFonts.size(); ++i)
                out += "{\\f" + QByteArray::number(i) + "\\fcharset" + QByteArray::number(FFontCharSets[i]) + ' '
                    + Escape(FFonts[i]) + ";}";
            out += '}';
        }
        if (!FColors.isEmpty()) {
            out += "{\\colortbl;";
            for (const QColor& c : FColors)
                out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
                    + QByteArray::number(c.blue()) + ';';
            out += '}';
        }
        out += FBody;
        out += '}';
        return out;
    }

private:
    // Blocks and tables in document order; the last block written ends without a break.
    void WriteFrame(QTextFrame* Frame)
    {
        for (auto it = Frame->begin(); !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                if (auto* table = qobject_cast<QTextTable*>(child);
                    table && table->firstPosition() >= FFrom && table->lastPosition() < FTo)
                    WriteTable(*table);
                continue;
            }
            const QTextBlock block = it.currentBlock();
            if (block.position() + block.length() <= FFrom || block.position() >= FTo)
                continue;
            if (FPendingBreak)
                FBody += "\\par\n";
            WriteBlock(block, false);
            FPendingBreak = true;
        }
    }

    void WriteTable(QTextTable& Table)
    {
        // The paragraph before a table ends where the table starts: the reader makes the
        // table in the paragraph that follows the last break.
        FPendingBreak = false;
        const QList<QTextLength> widths = Table.format().columnWidthConstraints();
        const long gap = std::lround(Table.format().cellPadding() * TwipsPerPixel);
        for (int r = 0; r < Table.rows(); ++r) {
            FBody += "\\trowd";
            if (gap > 0)
                FBody += "\\trgaph" + QByteArray::number(qint64(gap));
            double right = 0;
            for (int c = 0; c < Table.columns(); ++c) {
                right += c < widths.size() ? widths[c].rawValue() : 0;
                FBody += "\\cellx" + QByteArray::number(std::lround(right * TwipsPerPixel));
            }
            FBody += '\n';
            for (int c = 0; c < Table.columns(); ++c) {
                const QTextTableCell cell = Table.cellAt(r, c);
                bool first = true;
                for (auto it = cell.begin(); !it.atEnd(); ++it) {
                    if (!it.currentBlock().isValid())
                        continue;
                    if (!first)
                        FBody += "\\par\n";
                    first = false;
                    WriteBlock(it.currentBlock(), true);
                }
                FBody += "\\cell\n";
            }
            FBody += "\\row\n";
        }
        FBody += "\\pard\n";
        FPendingBreak = false;
    }

    void WriteBlock(const QTextBlock& Block, bool InTable)
    {
        const QTextBlockFormat f = Block.blockFormat();
        FBody += "\\pard";
        if (InTable)
            FBody += "\\intbl";
        if (f.hasProperty(QTextFormat::BlockAlignment)) {
            const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
            FBody += a & Qt::AlignHCenter ? "\\qc" : a & Qt::AlignRight ? "\\qr" : a & Qt::AlignJustify ? "\\qj" : "\\ql";
        }
        const auto twips = [](double Px) { return QByteArray::number(std::lround(Px * TwipsPerPixel)); };
        if (f.hasProperty(QTextFormat::BlockLeftMargin))
            FBody += "\\li" + twips(f.leftMargin());
        if (f.hasProperty(QTextFormat::BlockRightMargin))
            FBody += "\\ri" + twips(f.rightMargin());
        if (f.hasProperty(QTextFormat::TextIndent))
            FBody += "\\fi" + twips(f.textIndent());
        if (f.hasProperty(QTextFormat::BlockTopMargin))
            FBody += "\\sb" + twips(f.topMargin());
        if (f.hasProperty(QTextFormat::BlockBottomMargin))
            FBody += "\\sa" + twips(f.bottomMargin());
        if (f.hasProperty(QTextFormat::LineHeight)) {
            switch (f.lineHeightType()) {
            case QTextBlockFormat::ProportionalHeight:
                FBody += "\\sl" + QByteArray::number(std::lround(f.lineHeight() * 240.0 / 100.0)) + "\\slmult1";
                break;
            case QTextBlockFormat::MinimumHeight: FBody += "\\sl" + twips(f.lineHeight()) + "\\slmult0"; break;
            case QTextBlockFormat::FixedHeight: FBody += "\\sl-" + twips(f.lineHeight()) + "\\slmult0"; break;
            default: break;
            }
        }
        for (const QTextOption::Tab& tab : f.tabPositions()) {
            if (tab.type == QTextOption::RightTab)
                FBody += "\\tqr";
            else if (tab.type == QTextOption::CenterTab)
                FBody += "\\tqc";
            else if (tab.type == QTextOption::DelimiterTab)
                FBody += "\\tqdec";
            // Written from the text's left edge, as the reader reads them.
            FBody += "\\tx" + twips(tab.position + f.leftMargin() + f.textIndent());
        }
        FBody += ' ';
        for (auto it = Block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int start = std::max(frag.position(), FFrom);
            const int end = std::min(frag.position() + frag.length(), FTo);
            if (end <= start)
                continue;
            WriteFragment(frag.charFormat(), frag.text().mid(start - frag.position(), end - start));
        }
    }

    void WriteFragment(const QTextCharFormat& F, const QString& Text)
    {
        for (const QString& name : F.anchorNames())
            FBody += "{\\*\\bkmkstart " + Escape(name) + "}{\\*\\bkmkend " + Escape(name) + '}';
        const QString field = F.property(RtfFieldName).toString();
        const QString href = F.isAnchor() ? F.anchorHref() : QString();
        if (!field.isEmpty())
            FBody += "{\\field{\\*\\fldinst MERGEFIELD " + Escape(Quoted(field)) + "}{\\fldrslt ";
        else if (!href.isEmpty())
            FBody += "{\\field{\\*\\fldinst HYPERLINK " + Escape(Quoted(href)) + "}{\\fldrslt ";
        FBody += '{';
        const bool properties = CharProperties(F);
        if (F.isImageFormat()) {
            for (qsizetype i = 0; i < Text.size(); ++i)
                Picture(F.toImageFormat());
        } else if (F.objectType() == RtfHiddenObject) {
            FBody += "\\v ";
            for (qsizetype i = 0; i < Text.size(); ++i)
                FBody += Escape(F.property(RtfHiddenText).toString());
        } else {
            if (properties)
                FBody += ' ';
            FBody += Escape(Text);
        }
        FBody += '}';
        if (!field.isEmpty() || !href.isEmpty())
            FBody += "}}";
    }

    // True when it wrote a control word (the text then needs a delimiter).
    bool CharProperties(const QTextCharFormat& F)
    {
        const qsizetype start = FBody.size();
        const QStringList families = F.fontFamilies().toStringList();
        if (!families.isEmpty()) {
            const int charSet = F.hasProperty(RtfCharSet) ? F.property(RtfCharSet).toInt() : 1;
            qsizetype index = -1;
            for (qsizetype i = 0; i < FFonts.size(); ++i)
                if (FFonts[i] == families.first() && FFontCharSets[i] == charSet)
                    index = i;
            if (index < 0) {
                index = FFonts.size();
                FFonts << families.first();
                FFontCharSets << charSet;
            }
            FBody += "\\f" + QByteArray::number(index);
        }
        if (F.hasProperty(QTextFormat::FontPointSize))
            FBody += "\\fs" + QByteArray::number(std::lround(F.fontPointSize() * 2));
        if (F.hasProperty(QTextFormat::FontWeight) && F.fontWeight() >= QFont::Bold)
            FBody += "\\b";
        if (F.fontItalic())
            FBody += "\\i";
        if (F.fontUnderline())
            FBody += "\\ul";
        if (F.fontStrikeOut())
            FBody += "\\strike";
        if (F.verticalAlignment() == QTextCharFormat::AlignSubScript)
            FBody += "\\sub";
        else if (F.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            FBody += "\\super";
        if (F.hasProperty(QTextFormat::ForegroundBrush))
            FBody += "\\cf" + QByteArray::number(ColorIndex(F.foreground().color()));
        if (F.hasProperty(QTextFormat::BackgroundBrush))
            FBody += "\\cb" + QByteArray::number(ColorIndex(F.background().color()));
        return FBody.size() > start;
    }

    int ColorIndex(const QColor& C)
    {
        const QColor opaque = QColor(C.red(), C.green(), C.blue());
        qsizetype i = FColors.indexOf(opaque);
        if (i < 0) {
            i = FColors.size();
            FColors << opaque;
        }
        return int(i) + 1;
    }

    void Picture(const QTextImageFormat& F)
    {
        const QImage image = FDoc.resource(QTextDocument::ImageResource, QUrl(F.name())).value<QImage>();
        if (image.isNull())
            return;
        TVLImageView view;
        TVLBitmap bitmap;
        bitmap.SetImage(image.convertToFormat(QImage::Format_RGB888));
        view.Assign(bitmap);
        if (image.hasAlphaChannel()) {
            auto alpha = std::make_unique<TVLBitmap>();
            alpha->SetImage(image.convertToFormat(QImage::Format_Alpha8).convertToFormat(QImage::Format_Grayscale8));
            view.SetAlphaChannel(std::move(alpha));
        }
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        view.SaveToStream(png, pftPNGOut);
        FBody += "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich"
            + QByteArray::number(image.height());
        if (F.hasProperty(QTextFormat::ImageWidth))
            FBody += "\\picwgoal" + QByteArray::number(std::lround(F.width() * TwipsPerPixel));
        if (F.hasProperty(QTextFormat::ImageHeight))
            FBody += "\\pichgoal" + QByteArray::number(std::lround(F.height() * TwipsPerPixel));
        FBody += '\n';
        const QByteArray hex = png.data().toHex();
        for (qsizetype i = 0; i < hex.size(); i += 128)
            FBody += hex.mid(i, 128) + '\n';
        FBody += '}';
    }

    static QString Quoted(const QString& Text)
    {
        QString q = QStringLiteral("\"");
        for (const QChar c : Text) {
            if (c == u'"' || c == u'\\')
                q += u'\\';
            q += c;
        }
        return q + u'"';
    }

    static QByteArray Escape(const QString& Text)
    {
        QByteArray out;
        out.reserve(Text.size());
        for (const QChar c : Text) {
            const char16_t u = c.unicode();
            if (u == u'\\' || u == u'{' || u == u'}') {
                out += '\\';
                out += char(u);
            } else if (u == u'\t') {
                out += "\\tab ";
            } else if (u == QChar::LineSeparator) {
                out += "\\line ";
            } else if (u == 0x00A0) {
                out += "\\~";
            } else if (u >= 0x20 && u < 0x7F) {
                out += char(u);
            } else if (u >= 0x80) {
                out += "\\u" + QByteArray::number(qint16(u)) + ' ';
            }
        }
        return out;
    }

    const QTextDocument& FDoc;
    int FFrom = 0, FTo = 0;
    bool FPendingBreak = false;
    QByteArray FBody;
    QStringList FFonts;
    QList<int> FFontCharSets;
    QList<QColor> FColors;
};

} // namespace

bool IsRtfData(const QByteArray& Data)
{
    return Data.size() >= 5 && Data[0] == '{' && Data[1] == '\\' && QByteArray(Data.constData() + 2, 3).toLower() == "rtf";
}

void ReadRtf(const QByteArray& Data, QTextDocument& Doc)
{
    const bool undo = Doc.isUndoRedoEnabled();
    Doc.setUndoRedoEnabled(false);
    Doc.clear();
    QTextCursor cursor(&Doc);
    InsertRtf(Data, cursor);
    Doc.setUndoRedoEnabled(undo);
}

void InsertRtf(const QByteArray& Data, QTextCursor& Cursor)
{
    Cursor.beginEditBlock();
    TRtfReader(Data, Cursor).Run();
    Cursor.endEditBlock();
}

QByteArray WriteRtf(const QTextDocument& Doc, int From, int To)
{
    return TRtfWriter(Doc).Write(From, To);
}
