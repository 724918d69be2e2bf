// The "extgs:" library.
#include <cmath>

#include "binding/method.h"
#include "plugin/plugin.h"

namespace {

// libHaru's range test of the alphas lets NaN through, to be written into the
// state's dictionary as garbage; it is passed as -1, which libHaru refuses
// with its own code after its checks of the object.
template <HPDF_STATUS (*Set)(HPDF_ExtGState, HPDF_REAL)>
HPDF_STATUS SetAlpha(HPDF_ExtGState state, HPDF_REAL value) {
    return Set(state, std::isnan(value) ? -1.0f : value);
}

// libHaru lets 12, its end marker, through and writes a name from past its
// table. It is refused as libHaru refuses the values above it: for every
// value outside the blend modes one that libHaru rejects is passed, so
// libHaru still checks the object (a handle of another kind, a state already
// in use) first and raises its own range error otherwise, and no enum ever
// holds a value outside its range.
int SetBlendMode(VmState *L) {
    auto state = static_cast<HPDF_ExtGState>(CheckHandle(L, 1));
    int32_t mode = CheckInteger(L, 2);
    if (mode < HPDF_BM_NORMAL || mode >= HPDF_BM_EOF) mode = HPDF_BM_EOF + 1;
    const HPDF_STATUS status = HPDF_ExtGState_SetBlendMode(state, static_cast<HPDF_BlendMode>(mode));
    PushInteger(L, static_cast<int32_t>(static_cast<uint32_t>(status)));
    return 1;
}

constexpr MethodRow kExtGStateMethods[] = {
    {"SetAlphaStroke", Thin<SetAlpha<HPDF_ExtGState_SetAlphaStroke>, EXTGS>, "status=extgs:SetAlphaStroke(value) -- set stroking transparency"},
    {"SetAlphaFill", Thin<SetAlpha<HPDF_ExtGState_SetAlphaFill>, EXTGS>, "status=extgs:SetAlphaFill(value) -- set filling transparency"},
    {"SetBlendMode", Method<SetBlendMode>, "status=extgs:SetBlendMode(bmode) -- set blend mode"},
};

constexpr auto kExtGStateTables = MakeTables(kExtGStateMethods);

}  // namespace

const LibraryTable kExtGStateLibrary = {"extgs:", kExtGStateTables.commands.data(), kExtGStateTables.help.data(),
                                   std::size(kExtGStateMethods)};
