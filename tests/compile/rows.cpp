// Rows the casters must not build (binding/casters.h), compiled by the suite
// once for each ROW: 0 is a row that builds, so a failure of the others is
// their own.
#include "binding/method.h"

namespace {

#if ROW == 0
// A page operator that takes a number, its graphics modes written down.
constexpr MethodRow kRows[] = {{"SetTextRise", Thin<HPDF_Page_SetTextRise, PAGE>, "x"}};
#elif ROW == 1
// The same operator under its older name, with no graphics modes.
constexpr MethodRow kRows[] = {{"SetTextRaise", Thin<HPDF_Page_SetTextRaise, PAGE>, "x"}};
#elif ROW == 2
// Enumerations no rule was written for.
constexpr MethodRow kRows[] = {{"SetSize", Thin<HPDF_Page_SetSize, PAGE>, "x"}};
#elif ROW == 3
// A point libHaru fills is no handle.
constexpr MethodRow kRows[] = {{"GetCurrentPos", Thin<HPDF_Page_GetCurrentPos2, PAGE, PAGE>, "x"}};
#endif

}  // namespace

extern const LibraryTable kRowsLibrary;
const LibraryTable kRowsLibrary = LibraryOf<kRows>("rows:");
