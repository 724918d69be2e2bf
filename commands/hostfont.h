// Fonts the host knows by name, beside the "doc:" library.
#pragma once

#include "binding/call.h"

// doc:LoadFont(name[,weight,slant,embed]): pushes the name libHaru registered
// the font under, for doc:GetFont.
int LoadFont(Call &call);
