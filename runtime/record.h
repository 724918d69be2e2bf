// The service record InitPlugin kept: the plugin's one road to the host.
#pragma once

#include "runtime/services.h"

// Null until InitPlugin keeps a record, and again once ClosePlugin has
// run. Every host call goes through it.
extern const TessaryServices *S;
