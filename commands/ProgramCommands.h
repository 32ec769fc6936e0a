#pragma once
// The commands that start and control other programs: Run, DOSCommand, RunInRectangle,
// ExecuteAddOn, CloseApp, IsAppRunning, SendMenuCommand, DropFile, SetWindowPos,
// GetWindowPos, BringAppToFront, SendAppToBack, DisableApp, EnableApp and SendKeys.

// Installs their handlers.
void InstallProgramCommands();
