#pragma once
// The printing commands: pages, picture files and text files, the print dialog and the paper
// orientation. Before pages and pictures print, the print dialog asks for the copies unless
// the publication bypasses it.

// The print dialog's step: true at once when the publication bypasses the dialog and it is
// not forced; otherwise the dialog's answer, PrintCopies taking its copies.
bool AskPrintCopies(bool ForceDialog);

// Installs their handlers.
void InstallPrintCommands();
