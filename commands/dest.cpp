// The "dest:" library.
#include <hpdf_destination.h>

#include "compat/compat.h"
#include "binding/method.h"

namespace {

// libHaru stores a destination's numbers as reals of at most 32767 either
// way; beyond, it records an error without raising it, answers success and
// writes a number from memory it never set. Such a number (NaN included)
// is refused after libHaru's check of the destination and before anything
// is changed, so the destination keeps its view.
template <auto F>
struct StorableOnly;
template <class... A, HPDF_STATUS (*F)(HPDF_Destination, A...)>
struct StorableOnly<F> {
    static HPDF_STATUS Call(HPDF_Destination dest, A... values) {
        if (HPDF_Destination_Validate(dest) && !(WithinRealLimit(values) && ...))
            return RaiseThroughDestination(dest, HPDF_REAL_OUT_OF_RANGE);
        return F(dest, values...);
    }
};

// libHaru refuses a negative position and a zoom outside 0.08 to 32 before
// it changes anything; then only a position can be beyond what it stores.
// A number that is not finite reaches it as a negative one (NonFiniteAs),
// which it refuses.
HPDF_STATUS SetXYZ(HPDF_Destination dest, HPDF_REAL left, HPDF_REAL top, HPDF_REAL zoom) {
    if (left < 0 || top < 0 || !(zoom >= 0.08 && zoom <= 32)) return HPDF_Destination_SetXYZ(dest, left, top, zoom);
    return StorableOnly<HPDF_Destination_SetXYZ>::Call(dest, left, top, zoom);
}

template <auto F>
constexpr TessaryMethod Fit = Thin<StorableOnly<F>::Call, DEST>;

constexpr MethodRow kDestMethods[] = {
    {"SetXYZ", Thin<NonFiniteAs<SetXYZ>::Call, DEST>, "status=dest:SetXYZ(left,top,zoom) -- define page appearance"},
    {"SetFit", Thin<HPDF_Destination_SetFit, DEST>, "status=dest:SetFit() -- fit page within window"},
    {"SetFitH", Fit<HPDF_Destination_SetFitH>, "status=dest:SetFitH(top) -- fit page width to window"},
    {"SetFitV", Fit<HPDF_Destination_SetFitV>, "status=dest:SetFitV(left) -- fit page height to window"},
    {"SetFitR", Fit<HPDF_Destination_SetFitR>, "status=dest:SetFitR(left,bottom,right,top) -- fit page to rectangle"},
    {"SetFitB", Thin<HPDF_Destination_SetFitB, DEST>, "status=dest:SetFitB() -- fit bounding box of page within window"},
    {"SetFitBH", Fit<HPDF_Destination_SetFitBH>, "status=dest:SetFitBH(top) -- fit bounding box width to window"},
    {"SetFitBV", Fit<HPDF_Destination_SetFitBV>, "status=dest:SetFitBV(left) -- fit bounding box height to window"},
};

}  // namespace

const LibraryTable kDestLibrary = LibraryOf<kDestMethods>("dest:");
