#pragma once
// Our reader and writer of the rich text that publications carry (RTF), over QTextDocument.
// The reader takes character formats (fonts with their character sets and code pages, symbol
// fonts as the characters they draw, colours, sizes, bold, italic, underline, strike-out,
// sub- and superscript, hidden text), paragraph formats (alignment, indents, spacing, tabs),
// the style sheet, Unicode and code-page characters, line, paragraph, page and column breaks,
// tabs, hyperlink, merge and macro-button fields, bookmarks, pictures (PNG, JPEG, bitmaps and
// metafiles through the picture library), the results of embedded objects, shapes and
// drawings (their pictures and text in frames at their anchors), list numbers, tables with
// their borders and merged cells, tables in tables, and foot- and endnotes (after the text).
// Headers, footers, page sizes and margins and the default tab stop are left out, as are the
// other destinations. It works on a byte buffer, never raises and never recurses: bad or
// truncated data ends with the text read so far. The writer writes the text, character and
// paragraph formats, fields, bookmarks, pictures and tables (without borders and merges), so
// reading what it wrote gives the same document for those.

#include <QByteArray>
#include <QTextFormat>

class QTextCursor;
class QTextDocument;

// Properties of ours on the document's formats.
enum TRtfProperty : int {
    RtfCharSet = QTextFormat::UserProperty + 1, // character set of the character's font
    RtfHiddenText,                              // the text of a hidden-text object
    RtfFieldName,                               // a live field: its name ("[SCORE]")
    RtfFieldId,                                 // a live field: its number, unique in the document
};

// Hidden text is one zero-width object character that keeps the text.
inline constexpr int RtfHiddenObject = QTextFormat::UserObject + 1;

// True when Data starts as rich text does: "{\rtf", the letters in any case.
bool IsRtfData(const QByteArray& Data);

// Replaces Doc's content by the document Data holds.
void ReadRtf(const QByteArray& Data, QTextDocument& Doc);
// Inserts the document Data holds at Cursor (its paragraphs continue the cursor's one).
void InsertRtf(const QByteArray& Data, QTextCursor& Cursor);

// The document, or the characters From up to To (-1: the end) of it, as rich text.
QByteArray WriteRtf(const QTextDocument& Doc, int From = 0, int To = -1);
