// The "dest:" library.
#include <cmath>

#include <hpdf_destination.h>

#include "binding/method.h"
#include "compat/compat.h"

namespace {

// libHaru refuses a negative position and a zoom outside 0.08 to 32 before
// it changes anything; a number that is not finite reaches it as a negative
// one, which it refuses. Only then can a position be beyond what libHaru
// stores, which is refused as every destination's number is
// (binding/casters.h), after libHaru's check of the destination, and the
// destination keeps its view.
int SetXYZ(Call &call) {
    const Ref ref = call.Handle(1, DEST);
    HPDF_REAL left = call.Real(2);
    HPDF_REAL top = call.Real(3);
    HPDF_REAL zoom = call.Real(4);
    auto dest = call.Object<HPDF_Destination>(ref);
    for (HPDF_REAL *value : {&left, &top, &zoom})
        if (!std::isfinite(*value)) *value = -1;
    const bool libHaruRefuses = left < 0 || top < 0 || !(zoom >= 0.08 && zoom <= 32);
    if (!libHaruRefuses && HPDF_Destination_Validate(dest) && !(IsWritable(left) && IsWritable(top))) {
        PushStatus(call.L, RaiseThroughDestination(dest, HPDF_REAL_OUT_OF_RANGE));
        return 1;
    }
    PushStatus(call.L, HPDF_Destination_SetXYZ(dest, left, top, zoom));
    return 1;
}

}  // namespace

using namespace describe;

template <>
inline constexpr auto kDescribed<SetXYZ> =
    Describe(Takes(Number(Between(0, kLargestReal)), Number(Between(0, kLargestReal)),
                   Note(Number(Above(0.08, 32)), "a factor: 1 is 100 %")),
             Answers(Status()));

namespace {

constexpr MethodRow kDestMethods[] = {
    {"SetXYZ", Method<SetXYZ>, "status=dest:SetXYZ(left,top,zoom) -- define page appearance"},
    {"SetFit", Thin<HPDF_Destination_SetFit, DEST>, "status=dest:SetFit() -- fit page within window"},
    {"SetFitH", Thin<HPDF_Destination_SetFitH, DEST>, "status=dest:SetFitH(top) -- fit page width to window"},
    {"SetFitV", Thin<HPDF_Destination_SetFitV, DEST>, "status=dest:SetFitV(left) -- fit page height to window"},
    {"SetFitR", Thin<HPDF_Destination_SetFitR, DEST>, "status=dest:SetFitR(left,bottom,right,top) -- fit page to rectangle"},
    {"SetFitB", Thin<HPDF_Destination_SetFitB, DEST>, "status=dest:SetFitB() -- fit bounding box of page within window"},
    {"SetFitBH", Thin<HPDF_Destination_SetFitBH, DEST>, "status=dest:SetFitBH(top) -- fit bounding box width to window"},
    {"SetFitBV", Thin<HPDF_Destination_SetFitBV, DEST>, "status=dest:SetFitBV(left) -- fit bounding box height to window"},
};

}  // namespace

const LibraryTable kDestLibrary = LibraryOf<kDestMethods>("dest:");
