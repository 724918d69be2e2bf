// The service record InitPlugin kept: the plugin's one road to the host.
#pragma once

#include "runtime/services.h"

// Null until InitPlugin keeps a record, and again once ClosePlugin has
// run. Every host call goes through it.
extern const TessaryServices *S;

// What the host offers beyond the documented record, learnt when the record
// is kept (LearnAdditions); each is null when the host lacks it, and the
// plugin then takes the documented road (README, "On a host with the
// documented services only").
struct HostAdditions {
    void *(*testUdata)(VmState *L, int index, const char *type_name, size_t *size);
    int (*discard)(HostFile *file);
    long (*blockSize)(const void *address);
};
extern HostAdditions g_additions;
// Asks the host which additions its record holds; S must be kept first.
void LearnAdditions();

// The host's file services that libHaru's files go to, taken from the
// record once, when it is kept: all six, or none when the record lacks
// any of them (libHaru's files then stay with the C library). A routed
// call tests its own pointer instead of the whole record.
struct HostFileServices {
    HostFile *(*open)(const char *name, int mode);
    int (*close)(HostFile *file);
    long (*seek)(HostFile *file, long position, int mode);
    long (*read)(HostFile *file, void *buffer, long bytes);
    long (*write)(HostFile *file, const void *buffer, long bytes);
    int (*eof)(HostFile *file);
};
extern HostFileServices g_files;

// Keeps a record (S), learns its additions and takes its file services.
void KeepRecord(const TessaryServices *services);
// Forgets the record and all that was taken from it.
void ForgetRecord();

// Whether the host offers every JPEG compression service.
bool HostHasJpeg();
