#pragma once
// The classic internet commands: links, the connection state, downloads, size and existence
// queries, form posts and e-mail.

void InstallInternetCommands();
