#pragma once
// The commands that ask the user something or show a short-lived message: query, input,
// password and folder boxes, sticky notes, pop-up pictures, balloons, pop-up menus, the
// modern message box and toasts.

// Installs their handlers and the handler told when a toast closes.
void InstallDialogCommands();
