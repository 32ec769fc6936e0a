#pragma once
// The command families that drive the player (pages, objects, windows, printing, the
// clipboard, dialogs, media): the main window hands them to the action table at start-up.

// Adds each family's handler installer to the action table (see AddHandlerInstaller).
void InstallPlayerCommands();
