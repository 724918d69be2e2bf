// The plugin's tables, as the entry points hand them to the host: the ten
// libraries (binding/library.h) and the constants.
#pragma once

#include "binding/library.h"

// The named constants of library 0, closed by a record of zeros.
extern const TessaryConstant kConstantTable[];
