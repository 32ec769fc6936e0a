#pragma once
// The Windows fonts that publications name, each given the installed face nearest to it in
// width. Arial, Times New Roman, Courier New, Calibri and Cambria need nothing here: their
// metric twins (Liberation, Carlito, Caladea) are what fontconfig answers for their names.

// Makes every font request for one of those names take its face. Called once, after the
// application object exists and before the first text is laid out.
void InstallWindowsFontSubstitutes();
