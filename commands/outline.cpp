// The "outline:" library.
#include "binding/method.h"

namespace {

constexpr MethodRow kOutlineMethods[] = {
    {"SetOpened", Todo<"outline:SetOpened">, "status=outline:SetOpened(opened) -- set node's open mode"},
    {"SetDestination", Todo<"outline:SetDestination">, "status=outline:SetDestination(dst) -- set destination object"},
};

}  // namespace

const LibraryTable kOutlineLibrary = LibraryOf<kOutlineMethods>("outline:");
