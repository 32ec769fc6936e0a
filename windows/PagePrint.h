#pragma once
// Page printing of the publication: a page rendered at screen resolution and fitted to the
// paper, or printed in final quality with its background, shapes, buttons, texts and
// articles drawn at the printer's resolution. Another page than the current one is switched to for the print,
// without its scripts, and the current one comes back.

#include <QImage>

// Nothing for an invalid page index; failures are reported.
void Page_Print(int PageNum);
// The page as Page_Print prints it, without printing; a null picture for an invalid index.
QImage Page_Render(int PageNum);
void Page_PrintHiRez(int PageNum);
