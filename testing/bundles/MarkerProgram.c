/* The sample bundle's programs (the desktop application, the update helper,
 * the product): each appends its command-line arguments as one line to
 * "<home>/<MARKER_NAME>.marker" and exits. The home is the console user's
 * (TRV_CONSOLE_HOME, else HOME): a program started de-elevated cannot write
 * the system root. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef MARKER_NAME
#error "MARKER_NAME names the marker file"
#endif

int main(int argc, char** argv) {
    const char* home = getenv("TRV_CONSOLE_HOME");
    if (!home || !*home) home = getenv("HOME");
    if (!home || !*home) return 1;
    char path[4096];
    if (snprintf(path, sizeof path, "%s/%s.marker", home, MARKER_NAME) >= (int)sizeof path) return 1;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    for (int i = 1; i < argc; ++i) {
        if (i > 1 && write(fd, " ", 1) != 1) break;
        if (write(fd, argv[i], strlen(argv[i])) < 0) break;
    }
    int ok = write(fd, "\n", 1) == 1;
    close(fd);
    return ok ? 0 : 1;
}
