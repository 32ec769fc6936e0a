/*
 * Hands the installer of each command family to AddHandlerInstaller, as a function to be called
 * later, so no command handler is registered directly here.
 */
#include "commands/PlayerCommands.h"

#include "commands/AnimationCommands.h"
#include "commands/ClipboardCommands.h"
#include "commands/DialogCommands.h"
#include "commands/MediaCommands.h"
#include "commands/ObjectCommands.h"
#include "commands/PageCommands.h"
#include "commands/PrintCommands.h"
#include "commands/ProgramCommands.h"
#include "commands/SystemCommands.h"
#include "commands/WindowCommands.h"
#include "script/ActionEvaluator.h"

void InstallPlayerCommands()
{
    // A new family needs its header above and a line here, or its installer is not passed on.
    AddHandlerInstaller(InstallPageCommands);
    AddHandlerInstaller(InstallObjectCommands);
    AddHandlerInstaller(InstallWindowCommands);
    AddHandlerInstaller(InstallPrintCommands);
    AddHandlerInstaller(InstallClipboardCommands);
    AddHandlerInstaller(InstallDialogCommands);
    AddHandlerInstaller(InstallMediaCommands);
    AddHandlerInstaller(InstallProgramCommands);
    AddHandlerInstaller(InstallSystemCommands);
    AddHandlerInstaller(InstallAnimationCommands);
}
