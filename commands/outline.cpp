// The "outline:" library.
#include "binding/method.h"

namespace {

// libHaru checks the destination's kind but not its document: one of
// another document would be written as a jump to a page of no document.
constexpr HandleRule kOwnDestination = LibOwn(Kind::Dest, HPDF_INVALID_DESTINATION);

}  // namespace

template <>
inline constexpr LeafpressValue kArgumentNote<HPDF_Outline_SetOpened, 1> = describe::Value(LEAFPRESS_FLAG);

namespace {

constexpr MethodRow kOutlineMethods[] = {
    {"SetOpened", Thin<HPDF_Outline_SetOpened, OUTLINE>, "status=outline:SetOpened(opened) -- set node's open mode"},
    {"SetDestination", Thin<HPDF_Outline_SetDestination, OUTLINE, kOwnDestination>, "status=outline:SetDestination(dst) -- set destination object"},
};

}  // namespace

const LibraryTable kOutlineLibrary = LibraryOf<kOutlineMethods>("outline:");
