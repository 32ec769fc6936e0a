#pragma once
// Page printing for the main window: a page rendered at screen resolution and fitted to the
// paper, or printed in final quality with its background, shapes, buttons, texts and
// articles drawn at the printer's resolution. Another page than the current one is switched to for the print,
// without its scripts, and the current one comes back.

class TWorkForm;

// With RenderOnly the picture stays in the main window's EffectBitmap. Nothing for an
// invalid page index; failures are reported.
void Page_Print(TWorkForm& Form, int PageNum, bool RenderOnly);
void Page_PrintHiRez(TWorkForm& Form, int PageNum);
