/* Prints each descriptor it was started with beyond the standard three, one line each as
 * "N -> what it refers to": what a program started by a test inherited. Small and quick, so a
 * test can start it thousands of times. */
#include <stdio.h>
#include <unistd.h>

int main(void) {
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64];
        char target[4096];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(link, target, sizeof(target) - 1);
        if (length > 0) {
            target[length] = '\0';
            printf("%d -> %s\n", fd, target);
        }
    }
    return 0;
}
