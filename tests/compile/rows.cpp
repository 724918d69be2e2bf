// Rows that must not build (binding/casters.h, binding/method.h,
// binding/library.h), compiled by the suite once for each ROW: 0 is a row
// that builds, so a failure of the others is their own.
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
#elif ROW == 4
// A hand-written body that does not say what it takes and answers.
int NewBody(Call &call) { return static_cast<int>(call.Integer(2)); }
constexpr MethodRow kRows[] = {{"NewBody", Method<NewBody>, "n=rows:NewBody(x) -- x"}};
#elif ROW == 5
// Numbers handed to libHaru, without the range libHaru checks them against.
constexpr MethodRow kRows[] = {{"SetTextLeading", Thin<HPDF_Page_SetTextLeading, PAGE, OutOfRangeAs{-1}>, "x"}};
#elif ROW == 6
// A help text that names another count of arguments than the row takes.
constexpr MethodRow kRows[] = {
    {"TextOut", Thin<HPDF_Page_TextOut, PAGE>, "status=page:TextOut(xpos,ypos) -- print text at position"}};
#elif ROW == 7
// A help text that names another count of results than the row answers.
constexpr MethodRow kRows[] = {{"LineTo", Thin<HPDF_Page_LineTo, PAGE>, "page:LineTo(x,y) -- append line to path"}};
#endif

}  // namespace

extern const LibraryTable kRowsLibrary;
const LibraryTable kRowsLibrary = LibraryOf<kRows>("rows:");
