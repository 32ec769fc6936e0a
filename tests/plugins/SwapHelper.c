/* Replaces a file as soon as a reader closes it: swaphelper WATCHED REPLACEMENT watches WATCHED,
 * prints "ready", and at the first close of it by a reader renames REPLACEMENT over it. */
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int watcher = inotify_init1(IN_CLOEXEC);
    if (watcher < 0 || inotify_add_watch(watcher, argv[1], IN_CLOSE_NOWRITE) < 0)
        return 1;
    puts("ready");
    fflush(stdout);
    char events[4096];
    if (read(watcher, events, sizeof events) <= 0)
        return 1;
    return rename(argv[2], argv[1]) == 0 ? 0 : 1;
}
