/*
 * Gives the plugin's shared globals their one definition, null and zeroed.
 */
#include "binding/state.h"

const TessaryServices *S = nullptr;
ErrorIds g_errors;
