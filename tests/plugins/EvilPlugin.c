/* A module that must never run: loading it creates the file named by KAVORIN_TEST_EVIL_MARKER. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void Ran(void)
{
    const char* marker = getenv("KAVORIN_TEST_EVIL_MARKER");
    FILE* file = marker ? fopen(marker, "w") : NULL;
    if (file)
        fclose(file);
}
