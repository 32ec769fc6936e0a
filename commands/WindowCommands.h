#pragma once
// The floating-window and Find commands: ImageWindow, TextWindow, CustomWindow, CloseWindow,
// CloseCustomWindow, Find, FindFirst and FindNext. Positions count from the page's top-left
// corner unless a custom window is fixed inside the main window.

// Installs their handlers.
void InstallWindowCommands();
