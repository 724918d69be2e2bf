// The "extgs:" library.
#include "binding/method.h"
#include "plugin/plugin.h"

namespace {

constexpr MethodRow kExtGStateMethods[] = {
    {"SetAlphaStroke", Todo<"extgs:SetAlphaStroke">, "status=extgs:SetAlphaStroke(value) -- set stroking transparency"},
    {"SetAlphaFill", Todo<"extgs:SetAlphaFill">, "status=extgs:SetAlphaFill(value) -- set filling transparency"},
    {"SetBlendMode", Todo<"extgs:SetBlendMode">, "status=extgs:SetBlendMode(bmode) -- set blend mode"},
};

constexpr auto kExtGStateTables = MakeTables(kExtGStateMethods);

}  // namespace

const LibraryTable kExtGStateLibrary = {"extgs:", kExtGStateTables.commands.data(), kExtGStateTables.help.data(),
                                   std::size(kExtGStateMethods)};
