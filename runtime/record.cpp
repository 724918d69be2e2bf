#include "runtime/record.h"

const TessaryServices *S = nullptr;
