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
// Whether the host offers every JPEG compression service.
bool HostHasJpeg();
