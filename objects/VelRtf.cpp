#include "objects/VelRtf.h"

#include "pictures/VL_ImageLib.h"
#include "platform/CodePages.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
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

enum TDest : quint8 { dNormal, dSkip, dFontTable, dColorTable, dFieldInst, dPict, dBookmark };

struct TCharState {
    int Font = -1;
    int HalfPoints = 0; // 0: not given
    int Fore = 0, Back = 0; // colour table entries, 0 automatic
    quint8 VAlign = 0;      // 1 subscript, 2 superscript
    bool Bold = false, Italic = false, Underline = false, Strike = false, Hidden = false;
    bool operator==(const TCharState&) const = default;
};

struct TParaState {
    int Align = 0; // 0 left, 1 centre, 2 right, 3 justified
    int Left = 0, Right = 0, First = 0, Before = 0, After = 0, Line = 0;
    bool LineMult = false;
    bool InTable = false;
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
};

struct TFontEntry {
    QString Name;
    int CharSet = 1;
};

struct TField {
    QString Inst;
    // Parsed from Inst when the result starts.
    bool Parsed = false;
    QString Href, Name;
};

struct TPicture {
    int Kind = 0; // pftPNG, pftJPEG, pftBMP (device-independent bits), pftWMF, pftEMF
    int PicW = 0, PicH = 0, GoalW = 0, GoalH = 0, ScaleX = 100, ScaleY = 100;
    QByteArray Data;
    bool HalfByte = false;
    char Pending = 0;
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
    }
}

// Destinations without "\*" whose text is not part of the document.
bool IsSkippedDestination(const QByteArray& Word)
{
    static const QList<QByteArray> words = { "stylesheet", "info", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf", "footnote", "object", "nonshppict", "xe", "tc", "txe", "rxe",
        "private", "pgdsctbl", "listtable", "listoverridetable", "revtbl", "filetbl", "author", "operator",
        "title", "comment", "doccomm" };
    return words.contains(Word);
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
        const char* p = FData.constData();
        const qsizetype n = FData.size();
        qsizetype pos = 0;
        bool started = false;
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
        FlushBytes();
        FlushRun();
        ApplyBlockFormat();
        // A picture or field cut off by the end of the data still ends.
        while (FStates.size() > 1)
            Pop();
        FlushRun();
        TrimTable();
    }

private:
    TState& S() { return FStates.back(); }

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
        if (closing.Pict >= 0 && parent.Pict != closing.Pict)
            InsertPicture(closing);
        if (closing.Char != parent.Char || closing.Field != parent.Field || closing.Result != parent.Result)
            FlushRunIfChanged();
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
        const bool on = !HasParam || Param != 0;
        TCharState& ch = s.Char;
        TParaState& pa = s.Para;

        // Destinations.
        if (W == "fonttbl") { s.Dest = dFontTable; return; }
        if (W == "colortbl") { s.Dest = dColorTable; FColorParts = -1; return; }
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
        if (W == "shppict" || W == "listtext")
            return;
        if (IsSkippedDestination(W) || (star && !IsKnownWord(W))) {
            s.Dest = dSkip;
            return;
        }
        if (s.Dest == dPict && s.Pict >= 0) {
            PictureWord(FPictures[size_t(s.Pict)], W, Param);
            return;
        }

        if (s.Dest == dFontTable) {
            if (W == "f") {
                FFontNumber = Param;
                FFonts[FFontNumber] = TFontEntry();
                FFontName.clear();
            } else if (W == "fcharset") {
                FFonts[FFontNumber].CharSet = Param;
            }
            return;
        }
        if (s.Dest == dColorTable) {
            if (FColorParts < 0)
                FColorParts = 0, FColor = QColor(0, 0, 0);
            if (W == "red") FColor.setRed(std::clamp(Param, 0, 255));
            else if (W == "green") FColor.setGreen(std::clamp(Param, 0, 255));
            else if (W == "blue") FColor.setBlue(std::clamp(Param, 0, 255));
            ++FColorParts;
            return;
        }

        // Document settings.
        if (W == "ansicpg") { FAnsiCodePage = Param; return; }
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
            Text(QString(QChar(char16_t(quint16(qint16(Param))))));
            FSkipChars = s.Uc;
            return;
        }

        // Special characters.
        if (W == "par" || W == "sect") { Paragraph(); return; }
        if (W == "line") { Text(QString(QChar(QChar::LineSeparator))); return; }
        if (W == "tab") { Text(QStringLiteral("\t")); return; }
        if (W == "emdash") { Text(QString(QChar(0x2014))); return; }
        if (W == "endash") { Text(QString(QChar(0x2013))); return; }
        if (W == "bullet") { Text(QString(QChar(0x2022))); return; }
        if (W == "lquote") { Text(QString(QChar(0x2018))); return; }
        if (W == "rquote") { Text(QString(QChar(0x2019))); return; }
        if (W == "ldblquote") { Text(QString(QChar(0x201C))); return; }
        if (W == "rdblquote") { Text(QString(QChar(0x201D))); return; }
        if (W == "cell") { Cell(); return; }
        if (W == "row") { Row(); return; }
        if (W == "trowd") { FCellX.clear(); return; }
        if (W == "cellx") {
            if (FCellX.size() < MaxColumns)
                FCellX << Param;
            return;
        }

        // Character formats.
        if (W == "plain") { ch = TCharState(); ch.Font = FDefaultFont; return; }
        if (W == "f") { ch.Font = Param; return; }
        if (W == "fs") { ch.HalfPoints = std::clamp(Param, 0, 3276); return; }
        if (W == "b") { ch.Bold = on; return; }
        if (W == "i") { ch.Italic = on; return; }
        if (W == "ul") { ch.Underline = on; return; }
        if (W == "ulnone") { ch.Underline = false; return; }
        if (W.startsWith("ul") && W != "ulc" && W.size() > 2) { ch.Underline = on; return; }
        if (W == "strike" || W == "striked") { ch.Strike = on; return; }
        if (W == "sub") { ch.VAlign = 1; return; }
        if (W == "super") { ch.VAlign = 2; return; }
        if (W == "nosupersub") { ch.VAlign = 0; return; }
        if (W == "v") { ch.Hidden = on; return; }
        if (W == "cf") { ch.Fore = std::max(Param, 0); return; }
        if (W == "cb" || W == "highlight" || W == "chcbpat") { ch.Back = std::max(Param, 0); return; }

        // Paragraph formats.
        if (W == "pard") { pa = TParaState(); return; }
        if (W == "intbl") { pa.InTable = true; return; }
        if (W == "ql") { pa.Align = 0; return; }
        if (W == "qc") { pa.Align = 1; return; }
        if (W == "qr") { pa.Align = 2; return; }
        if (W == "qj") { pa.Align = 3; return; }
        if (W == "li") { pa.Left = Param; return; }
        if (W == "ri") { pa.Right = Param; return; }
        if (W == "fi") { pa.First = Param; return; }
        if (W == "sb") { pa.Before = Param; return; }
        if (W == "sa") { pa.After = Param; return; }
        if (W == "sl") { pa.Line = Param; return; }
        if (W == "slmult") { pa.LineMult = Param != 0; return; }
        if (W == "tqr") { pa.NextTab = QTextOption::RightTab; return; }
        if (W == "tqc") { pa.NextTab = QTextOption::CenterTab; return; }
        if (W == "tqdec") { pa.NextTab = QTextOption::DelimiterTab; return; }
        if (W == "tx") {
            if (pa.Tabs.size() < 64)
                pa.Tabs << QTextOption::Tab(Param / TwipsPerPixel, pa.NextTab,
                    pa.NextTab == QTextOption::DelimiterTab ? QChar(u'.') : QChar());
            pa.NextTab = QTextOption::LeftTab;
            return;
        }
    }

    // Words that may follow "\*" and that the reader knows.
    static bool IsKnownWord(const QByteArray& W)
    {
        return W == "fldinst" || W == "bkmkstart" || W == "shppict" || W == "pict";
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

    // ---- Text ----

    // A byte of the text as written: ASCII goes straight through, others wait for their page.
    void Byte(unsigned char B)
    {
        if (B >= 0x80 || (!FBytes.isEmpty() && IsDoubleBytePage(FBytesPage))) {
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
        QString decoded = CodePages::Decode(FBytes, FBytesPage);
        if (decoded.isEmpty())
            decoded = CodePages::DecodeAnsi(FBytes);
        FBytes.clear();
        Text(decoded);
    }

    int CurrentCodePage() const
    {
        const TState& s = FStates.back();
        const int font = s.Dest == dFontTable ? FFontNumber : s.Char.Font;
        const auto it = FFonts.constFind(font);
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
                    FFonts[FFontNumber].Name = FFontName.trimmed();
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
        case dSkip: return;
        }
        EnterParagraph();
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

    // Text or a break arrives: a table ends before a paragraph outside it, and a table row
    // starts before a paragraph inside it.
    void EnterParagraph()
    {
        const bool inTable = S().Para.InTable;
        if (FTable && !inTable) {
            FlushRun();
            ApplyBlockFormat();
            TrimTable();
            FCursor = QTextCursor(FTable->document());
            FCursor.setPosition(FTable->lastPosition() + 1);
            FTable = nullptr;
        } else if (inTable && !FTable) {
            FlushRun();
            ApplyBlockFormat();
            QTextTableFormat tf;
            tf.setBorder(0);
            tf.setCellPadding(0);
            tf.setCellSpacing(0);
            tf.setColumnWidthConstraints(ColumnWidths());
            // The table is made whole, with the rows it will have: Qt adds rows to a table
            // one cell at a time, each at a cost that grows with the table.
            FTable = FCursor.insertTable(TableRowsAhead(FData.constData(), FData.size(), FPos),
                std::clamp<int>(int(FCellX.size()), 1, MaxColumns), tf);
            FRow = 0;
            FCol = 0;
            FNewRow = false;
        } else if (inTable && FNewRow) {
            // Rows beyond the first look ahead come in batches that double: each change of a
            // table's shape makes it lay out its grid again.
            if (FRow + 1 >= FTable->rows())
                FTable->appendRows(std::max(1, FTable->rows()));
            ++FRow;
            FCol = 0;
            FNewRow = false;
            FCursor = FTable->cellAt(FRow, 0).firstCursorPosition();
        } else if (inTable && FCol >= FTable->columns()) {
            // More cells than the row defined: a column more, up to a limit.
            if (FTable->columns() < MaxColumns)
                FTable->appendColumns(1);
            FCol = FTable->columns() - 1;
            FCursor = FTable->cellAt(FRow, FCol).firstCursorPosition();
        }
    }

    QList<QTextLength> ColumnWidths() const
    {
        QList<QTextLength> widths;
        int left = 0;
        for (const int x : FCellX) {
            widths << QTextLength(QTextLength::FixedLength, std::max(0, x - left) / TwipsPerPixel);
            left = x;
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
        if (!pa.Tabs.isEmpty())
            f.setTabPositions(pa.Tabs);
        // Most paragraphs, and every cell of a long table, keep the format they have.
        if (f != was)
            FCursor.setBlockFormat(f);
    }

    void Paragraph()
    {
        EnterParagraph();
        FlushRun();
        ApplyBlockFormat();
        FCursor.insertBlock(QTextBlockFormat());
    }

    void Cell()
    {
        if (!S().Para.InTable)
            S().Para.InTable = true;
        EnterParagraph();
        FlushRun();
        ApplyBlockFormat();
        if (!FTable)
            return;
        ++FCol;
        if (FCol < FTable->columns())
            FCursor = FTable->cellAt(FRow, FCol).firstCursorPosition();
    }

    // The rows of the last batch that no row took.
    void TrimTable()
    {
        if (FTable && FTable->rows() > FRow + 1)
            FTable->removeRows(FRow + 1, FTable->rows() - FRow - 1);
    }

    void Row()
    {
        if (!FTable)
            return;
        FlushRun();
        FNewRow = true;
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
    // Where in the data the reader is: the start of what it reads now.
    qsizetype FPos = 0;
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
    std::vector<TField> FFields;
    std::vector<TPicture> FPictures;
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
    QList<int> FCellX;
    QTextTable* FTable = nullptr;
    int FRow = 0, FCol = 0;
    bool FNewRow = false;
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
        for (int r = 0; r < Table.rows(); ++r) {
            FBody += "\\trowd";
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
            FBody += "\\tx" + twips(tab.position);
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
