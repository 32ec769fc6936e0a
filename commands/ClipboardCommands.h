#pragma once
// The clipboard commands for pictures and file lists; each maps its optional output
// variables and LastError onto the clipboard services.

// Installs their handlers.
void InstallClipboardCommands();
