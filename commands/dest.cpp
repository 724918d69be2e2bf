// The "dest:" library.
#include "binding/method.h"

namespace {

constexpr MethodRow kDestMethods[] = {
    {"SetXYZ", Todo<"dest:SetXYZ">, "status=dest:SetXYZ(left,top,zoom) -- define page appearance"},
    {"SetFit", Todo<"dest:SetFit">, "status=dest:SetFit() -- fit page within window"},
    {"SetFitH", Todo<"dest:SetFitH">, "status=dest:SetFitH(top) -- fit page width to window"},
    {"SetFitV", Todo<"dest:SetFitV">, "status=dest:SetFitV(left) -- fit page height to window"},
    {"SetFitR", Todo<"dest:SetFitR">, "status=dest:SetFitR(left,bottom,right,top) -- fit page to rectangle"},
    {"SetFitB", Todo<"dest:SetFitB">, "status=dest:SetFitB() -- fit bounding box of page within window"},
    {"SetFitBH", Todo<"dest:SetFitBH">, "status=dest:SetFitBH(top) -- fit bounding box width to window"},
    {"SetFitBV", Todo<"dest:SetFitBV">, "status=dest:SetFitBV(left) -- fit bounding box height to window"},
};

}  // namespace

const LibraryTable kDestLibrary = LibraryOf<kDestMethods>("dest:");
