/* A C program with data of its own under the name of the legacy logger's exported pointer, as a
 * program written without the legacy interface in mind may have. The library neither writes into
 * it at load nor reads it afterwards: the program sets it to a value of its own, has the library
 * log, and ends normally (the library does not free what the program keeps there). */
#include <stdio.h>

/* Declared here rather than through the legacy header, which declares the library's pointer
 * under the same name. */
void LcSetLogLevel(int level);
void LcSetLrLogPath(const char* folder);

long lrlog;

int main(void) {
    if (lrlog != 0) {
        printf("FAIL: the library wrote %#lx into the program's lrlog\n", (unsigned long)lrlog);
        return 1;
    }
    lrlog = 0x1234;
    LcSetLogLevel(2);
    /* Refused (and logged) by the library's own logger: no folder. */
    LcSetLrLogPath("");
    LcSetLogLevel(3);
    if (lrlog != 0x1234) {
        printf("FAIL: the library changed the program's lrlog\n");
        return 1;
    }
    puts("lrlog namesake ok");
    return 0;
}
