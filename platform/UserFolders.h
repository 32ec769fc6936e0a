#pragma once
// The per-user folders of the runtime. Folder results end with "/".

#include <QString>

namespace UserFolders {

// Name of the runtime's own folder under the per-user folders.
inline constexpr const char* RuntimeFolderName = "KavorinWin";

// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is known. An XDG variable
// holding a relative path is ignored; without $HOME the password database names the home.
QString LocalAppDataFolder();
// $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is known (same rules).
QString ConfigFolder();
// $TMPDIR, else /tmp.
QString TempFolder();
// LocalAppDataFolder() + "KavorinWin/", created (0700) on demand when create is true.
QString RuntimeDataFolder(bool create = false);
// A user-private (0700) folder for local sockets: $XDG_RUNTIME_DIR/KavorinWin/, else
// RuntimeDataFolder() + "run/". Created on demand; empty when it cannot be made private
// (it is a symlink, not a folder, or owned by another user).
QString PrivateRuntimeFolder();
// A user-private (0700) folder for files extracted from a publication's library:
// RuntimeDataFolder() + "extract/" + the given sub-folder name. Created on demand; empty
// when it cannot be made private, or when the name is not one plain folder name.
QString PrivateExtractionFolder(const QString& subFolder);

// The running executable: the target of /proc/self/exe, and its folder (ending with "/").
QString ExecutablePath();
QString ExecutableFolder();

// Creates the folder and its parents with mode 0700 for the new ones; true when it exists afterwards.
bool MakePrivateFolder(const QString& path);
// The same, and the folder must be ours alone: a real folder (no symlink) owned by this user;
// group and other access is taken away. False when it cannot be made so.
bool EnsurePrivateFolder(const QString& path);

} // namespace UserFolders
