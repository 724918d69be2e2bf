/* Preloaded into a benchmark run: right after each HPDF_SaveToFile, while
 * the document is still whole, copies /proc/self/smaps to the file
 * $BENCH_SMAPS and adds the process's peak so far ("VmHWM: N kB"), so that
 * bench/memory can say where the resident memory of each program goes.
 *   cc -shared -fPIC -o smaps.so bench/smaps.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <hpdf.h>

static void copy_line(FILE *from, FILE *to, const char *prefix) {
    char line[512];
    while (fgets(line, sizeof line, from) != NULL)
        if (prefix == NULL || strncmp(line, prefix, strlen(prefix)) == 0) fputs(line, to);
}

HPDF_STATUS HPDF_SaveToFile(HPDF_Doc doc, const char *name) {
    /* libHaru's own, which a plugin's library may hold out of the global scope. */
    void *library = dlopen("libhpdf-2.3.0.so", RTLD_LAZY | RTLD_NOLOAD);
    HPDF_STATUS (*save)(HPDF_Doc, const char *) =
        (HPDF_STATUS(*)(HPDF_Doc, const char *))dlsym(library != NULL ? library : RTLD_NEXT, "HPDF_SaveToFile");
    if (library != NULL) dlclose(library);
    const HPDF_STATUS status = save(doc, name);
    const char *target = getenv("BENCH_SMAPS");
    FILE *to = target != NULL ? fopen(target, "w") : NULL;
    if (to == NULL) return status;
    FILE *maps = fopen("/proc/self/smaps", "r");
    FILE *state = fopen("/proc/self/status", "r");
    if (maps != NULL) copy_line(maps, to, NULL);
    if (state != NULL) copy_line(state, to, "VmHWM:");
    if (maps != NULL) fclose(maps);
    if (state != NULL) fclose(state);
    fclose(to);
    return status;
}
