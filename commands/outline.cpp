// The "outline:" library.
#include "binding/method.h"
#include "plugin/plugin.h"

namespace {

constexpr MethodRow kOutlineMethods[] = {
    {"SetOpened", Todo<"outline:SetOpened">, "status=outline:SetOpened(opened) -- set node's open mode"},
    {"SetDestination", Todo<"outline:SetDestination">, "status=outline:SetDestination(dst) -- set destination object"},
};

constexpr auto kOutlineTables = MakeTables(kOutlineMethods);

}  // namespace

const LibraryTable kOutlineLibrary = {"outline:", kOutlineTables.commands.data(), kOutlineTables.help.data(),
                                   std::size(kOutlineMethods)};
