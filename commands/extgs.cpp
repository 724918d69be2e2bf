// The "extgs:" library.
#include "binding/method.h"

namespace {

// libHaru lets 12, its end marker, through and writes a name from past its
// table. It is refused as libHaru refuses the values above it: for every
// value outside the blend modes one that libHaru rejects is passed, so
// libHaru still checks the object (a handle of another kind, a state already
// in use) first and raises its own range error otherwise, and no enum ever
// holds a value outside its range.
int SetBlendMode(Call &call) {
    const Ref ref = call.Handle(1, EXTGS);
    int32_t mode = call.Integer(2);
    auto state = call.Object<HPDF_ExtGState>(ref);
    if (mode < HPDF_BM_NORMAL || mode >= HPDF_BM_EOF) mode = HPDF_BM_EOF + 1;
    const HPDF_STATUS status = HPDF_ExtGState_SetBlendMode(state, static_cast<HPDF_BlendMode>(mode));
    PushStatus(call.L, status);
    return 1;
}

}  // namespace

using namespace describe;

template <>
inline constexpr describe::Range kLibHaruRange<HPDF_ExtGState_SetAlphaStroke> = Between(0, 1);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_ExtGState_SetAlphaFill> = Between(0, 1);
template <>
inline constexpr auto kDescribed<SetBlendMode> =
    Describe(Takes(Integer(Constants("HPDF_BM_NORMAL", HPDF_BM_NORMAL, HPDF_BM_EXCLUSHON, true))), Answers(Status()));

namespace {

constexpr MethodRow kExtGStateMethods[] = {
    {"SetAlphaStroke", Thin<HPDF_ExtGState_SetAlphaStroke, EXTGS, OutOfRangeAs{-1}>, "status=extgs:SetAlphaStroke(value) -- set stroking transparency"},
    {"SetAlphaFill", Thin<HPDF_ExtGState_SetAlphaFill, EXTGS, OutOfRangeAs{-1}>, "status=extgs:SetAlphaFill(value) -- set filling transparency"},
    {"SetBlendMode", Method<SetBlendMode>, "status=extgs:SetBlendMode(bmode) -- set blend mode"},
};

}  // namespace

const LibraryTable kExtGStateLibrary = LibraryOf<kExtGStateMethods>("extgs:");
