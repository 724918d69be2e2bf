// The "annot:" library.
#include <cstring>
#include <type_traits>

#include "compat/compat.h"
#include "binding/method.h"

namespace {

// ---------------------------------------------------------------------------
// What libHaru does not check
//
// Five of libHaru's annotation functions check their annotation (and its
// subtype) themselves. The others look at nothing: a null annotation
// crashes them, another object they fill with annotation entries, and they
// write whatever values they are given. So those rows take only annotation
// handles (kAnnot) and their values pass Guarded first, which answers as
// libHaru's checking functions do for no annotation, and refuses through
// the annotation's document, before anything is written:
//
// - a number libHaru could not write: NaN, which it writes as bytes no
//   reader accepts, or one beyond its limit of 32767, which it keeps as an
//   unset value with its code recorded and success answered;
// - a text longer than libHaru's limit, which it drops with a code that
//   does not say why;
// - an index beyond libHaru's table of names (intent, line ending, caption
//   position), which it reads past.

constexpr HandleRule kAnnot = Only(Kind::Annot);
// A popup of another document would be a reference into that document.
constexpr HandleRule kPopup = Own(Kind::Annot, HPDF_INVALID_OBJECT);

bool IsWritable(HPDF_REAL value) { return value >= HPDF_LIMIT_MIN_REAL && value <= HPDF_LIMIT_MAX_REAL; }

// The last index of the libHaru name tables that enumerations index.
template <class T>
constexpr int kLastName = -1; // no table
template <>
constexpr int kLastName<HPDF_AnnotIntent> = HPDF_ANNOT_INTENT_POLYGONDIMENSION;
template <>
constexpr int kLastName<HPDF_LineAnnotEndingStyle> = HPDF_LINE_ANNOT_SLASH;
template <>
constexpr int kLastName<HPDF_LineAnnotCapPosition> = HPDF_LINE_ANNOT_CAP_TOP;

// Enumerations are read as int, and checked before they become one.
template <class T>
using ArgOf = std::conditional_t<std::is_enum_v<T>, int, T>;

struct Refusal {
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = 0;
};

template <class T>
Refusal RefusalOf(ArgOf<T> value) {
    if constexpr (std::is_same_v<T, HPDF_REAL>) {
        if (!IsWritable(value)) return {HPDF_REAL_OUT_OF_RANGE};
    } else if constexpr (std::is_same_v<T, HPDF_Point>) {
        if (!IsWritable(value.x) || !IsWritable(value.y)) return {HPDF_REAL_OUT_OF_RANGE};
    } else if constexpr (std::is_same_v<T, HPDF_Rect>) {
        if (!IsWritable(value.left) || !IsWritable(value.bottom) || !IsWritable(value.right) ||
            !IsWritable(value.top))
            return {HPDF_REAL_OUT_OF_RANGE};
    } else if constexpr (std::is_same_v<T, HPDF_RGBColor>) {
        if (!IsWritable(value.r) || !IsWritable(value.g) || !IsWritable(value.b)) return {HPDF_REAL_OUT_OF_RANGE};
    } else if constexpr (std::is_same_v<T, HPDF_CMYKColor>) {
        if (!IsWritable(value.c) || !IsWritable(value.m) || !IsWritable(value.y) || !IsWritable(value.k))
            return {HPDF_REAL_OUT_OF_RANGE};
    } else if constexpr (std::is_same_v<T, const char *>) {
        if (std::strlen(value) > HPDF_LIMIT_MAX_STRING_LEN) return {HPDF_STRING_OUT_OF_RANGE};
    } else if constexpr (std::is_enum_v<T> && kLastName<T> >= 0) {
        if (value < 0 || value > kLastName<T>) return {HPDF_INVALID_PARAMETER, static_cast<HPDF_STATUS>(value)};
    }
    return {};
}

template <auto F>
struct Guarded;
template <class... A, HPDF_STATUS (*F)(HPDF_Annotation, A...)>
struct Guarded<F> {
    static HPDF_STATUS Call(HPDF_Annotation annot, ArgOf<A>... values) {
        if (annot == nullptr) return HPDF_INVALID_ANNOTATION;
        Refusal refusal;
        ((refusal.code == HPDF_OK ? void(refusal = RefusalOf<A>(values)) : void()), ...);
        if (refusal.code != HPDF_OK) return RaiseThroughAnnotation(annot, refusal.code, refusal.detail);
        return F(annot, static_cast<A>(values)...);
    }
};

// ---------------------------------------------------------------------------
// Methods with a rule of their own

// libHaru refuses a negative width after its check of the annotation; a
// width it could not write is handed over as one it refuses.
HPDF_STATUS SetLinkBorderStyle(HPDF_Annotation annot, HPDF_REAL width, HPDF_UINT16 dashOn, HPDF_UINT16 dashOff) {
    return HPDF_LinkAnnot_SetBorderStyle(annot, IsWritable(width) ? width : -1.0f, dashOn, dashOff);
}

// A border style's dash array has no phase: libHaru writes the dash-off
// value in its place. The pattern is written shifted by the phase instead,
// which draws the same dashes. A pattern of no dash and no gap is no dash
// array at all (a reader refuses it), and one libHaru could not write is
// refused as any such number.
HPDF_STATUS SetBorderStyle(HPDF_Annotation annot, int subtype, HPDF_REAL width, HPDF_UINT16 dashOn,
                           HPDF_UINT16 dashOff, HPDF_UINT16 phase) {
    const bool dashed = subtype == HPDF_BS_DASHED;
    if (dashed && dashOn == 0 && dashOff == 0) return RaiseThroughAnnotation(annot, HPDF_INVALID_PARAMETER);
    if (dashed && (dashOn > HPDF_LIMIT_MAX_REAL || dashOff > HPDF_LIMIT_MAX_REAL))
        return RaiseThroughAnnotation(annot, HPDF_REAL_OUT_OF_RANGE);
    const HPDF_STATUS status =
        HPDF_Annotation_SetBorderStyle(annot, static_cast<HPDF_BSSubtype>(subtype), width, dashOn, dashOff, 0);
    const unsigned period = dashOn + dashOff;
    const unsigned shift = dashed ? phase % period : 0;
    if (status != HPDF_OK || shift == 0) return status;
    // Begun inside a dash: the rest of it, the gap, and the part skipped,
    // joined to the next dash by a gap of 0. Begun inside the gap: a dash of
    // 0, the rest of the gap, the dash, and the part of the gap skipped.
    const HPDF_REAL inDash[4] = {static_cast<HPDF_REAL>(dashOn - shift), static_cast<HPDF_REAL>(dashOff),
                                 static_cast<HPDF_REAL>(shift), 0};
    const HPDF_REAL inGap[4] = {0, static_cast<HPDF_REAL>(period - shift), static_cast<HPDF_REAL>(dashOn),
                                static_cast<HPDF_REAL>(shift - dashOn)};
    return SetBorderDashPattern(annot, shift < dashOn ? inDash : inGap, 4);
}

// A date libHaru would write as the digits of another number is handed
// over as one it refuses, so it answers as for every date it refuses.
HPDF_STATUS SetCreationDate(HPDF_Annotation annot, HPDF_Date date) {
    if (!IsWritableDate(date)) date.month = 0;
    return HPDF_MarkupAnnot_SetCreationDate(annot, date);
}

constexpr MethodRow kAnnotMethods[] = {
    {"SetLinkAnnotHighlightMode", Thin<HPDF_LinkAnnot_SetHighlightMode, ANNOT>, "status=annot:SetLinkAnnotHighlightMode(mode) -- set highlight appearance"},
    {"SetLinkAnnotBorderStyle", Thin<SetLinkBorderStyle, ANNOT>, "status=annot:SetLinkAnnotBorderStyle(width,dashon,dashoff) -- set annotation border style"},
    {"SetBorderStyle", Thin<Guarded<SetBorderStyle>::Call, kAnnot>, "status=annot:SetBorderStyle(subtype,width,dashon,dashoff,dashphase) -- set appearance of text annotation"},
    {"SetTextAnnotIcon", Thin<HPDF_TextAnnot_SetIcon, ANNOT>, "status=annot:SetTextAnnotIcon(icon) -- set annotation icon"},
    {"SetTextAnnotOpened", Thin<HPDF_TextAnnot_SetOpened, ANNOT>, "status=annot:SetTextAnnotOpened(open) -- set visibility state of text annotation"},
    {"SetRGBColor", Thin<Guarded<HPDF_Annot_SetRGBColor>::Call, kAnnot>, "status=annot:SetRGBColor(rgb) -- set RGB color"},
    {"SetCMYKColor", Thin<Guarded<HPDF_Annot_SetCMYKColor>::Call, kAnnot>, "status=annot:SetCMYKColor(cmyk) -- set CMYK color"},
    {"SetGrayColor", Thin<Guarded<HPDF_Annot_SetGrayColor>::Call, kAnnot>, "status=annot:SetGrayColor(gray) -- set gray color"},
    {"SetNoColor", Thin<Guarded<HPDF_Annot_SetNoColor>::Call, kAnnot>, "status=annot:SetNoColor() -- set no color"},
    {"SetMarkupAnnotTitle", Thin<Guarded<HPDF_MarkupAnnot_SetTitle>::Call, kAnnot>, "status=annot:SetMarkupAnnotTitle(name) -- set markup annotation title"},
    {"SetMarkupAnnotSubject", Thin<Guarded<HPDF_MarkupAnnot_SetSubject>::Call, kAnnot>, "status=annot:SetMarkupAnnotSubject(subj) -- set markup annotation subject"},
    {"SetMarkupAnnotCreationDate", Thin<Guarded<SetCreationDate>::Call, kAnnot>, "status=annot:SetMarkupAnnotCreationDate(value) -- set markup annotation creation date"},
    {"SetMarkupAnnotTransparency", Thin<Guarded<HPDF_MarkupAnnot_SetTransparency>::Call, kAnnot>, "status=annot:SetMarkupAnnotTransparency(value) -- set markup annotation transparency"},
    {"SetMarkupAnnotIntent", Thin<Guarded<HPDF_MarkupAnnot_SetIntent>::Call, kAnnot>, "status=annot:SetMarkupAnnotIntent(intent) -- set markup annotation intent"},
    {"SetMarkupAnnotPopup", Thin<Guarded<HPDF_MarkupAnnot_SetPopup>::Call, kAnnot, kPopup>, "status=annot:SetMarkupAnnotPopup(popup) -- set markup annotation popup"},
    {"SetMarkupAnnotRectDiff", Thin<Guarded<HPDF_MarkupAnnot_SetRectDiff>::Call, kAnnot>, "status=annot:SetMarkupAnnotRectDiff(rect) -- set markup annotation rect diff"},
    {"SetMarkupAnnotCloudEffect", Thin<Guarded<HPDF_MarkupAnnot_SetCloudEffect>::Call, kAnnot>, "status=annot:SetMarkupAnnotCloudEffect(cloudintensity) -- set markup annotation cloud effect"},
    {"SetMarkupAnnotInteriorRGBColor", Thin<Guarded<HPDF_MarkupAnnot_SetInteriorRGBColor>::Call, kAnnot>, "status=annot:SetMarkupAnnotInteriorRGBColor(rgb) -- set markup annotation interior RGB color"},
    {"SetMarkupAnnotInteriorCMYKColor", Thin<Guarded<HPDF_MarkupAnnot_SetInteriorCMYKColor>::Call, kAnnot>, "status=annot:SetMarkupAnnotInteriorCMYKColor(cmyk) -- set markup annotation interior CMYK color"},
    {"SetMarkupAnnotInteriorGrayColor", Thin<Guarded<HPDF_MarkupAnnot_SetInteriorGrayColor>::Call, kAnnot>, "status=annot:SetMarkupAnnotInteriorGrayColor(gray) -- set markup annotation interior gray color"},
    {"SetMarkupAnnotInteriorTransparent", Thin<Guarded<HPDF_MarkupAnnot_SetInteriorTransparent>::Call, kAnnot>, "status=annot:SetMarkupAnnotInteriorTransparent() -- set markup annotation interior transparent"},
    {"SetMarkupAnnotQuadPoints", Thin<Guarded<HPDF_TextMarkupAnnot_SetQuadPoints>::Call, kAnnot>, "status=annot:SetMarkupAnnotQuadPoints(lb,rb,rt,lt) -- set markup annotation quad points"},
    {"SetFreeTextAnnotLineEndingStyle", Thin<Guarded<HPDF_FreeTextAnnot_SetLineEndingStyle>::Call, kAnnot>, "status=annot:SetFreeTextAnnotLineEndingStyle(startstyle,endstyle) -- set free text annotation line ending style"},
    {"SetFreeTextAnnot3PointCalloutLine", Thin<Guarded<HPDF_FreeTextAnnot_Set3PointCalloutLine>::Call, kAnnot>, "status=annot:SetFreeTextAnnot3PointCalloutLine(startpoint,kneepoint,endpoint) -- set free text annotation three point callout line"},
    {"SetFreeTextAnnot2PointCalloutLine", Thin<Guarded<HPDF_FreeTextAnnot_Set2PointCalloutLine>::Call, kAnnot>, "status=annot:SetFreeTextAnnot2PointCalloutLine(startpoint,endpoint) -- set free text annotation two point callout line"},
    {"SetFreeTextAnnotDefaultStyle", Thin<Guarded<HPDF_FreeTextAnnot_SetDefaultStyle>::Call, kAnnot>, "status=annot:SetFreeTextAnnotDefaultStyle(style) -- set free text annotation default style"},
    {"SetLineAnnotPosition", Thin<Guarded<HPDF_LineAnnot_SetPosition>::Call, kAnnot>, "status=annot:SetLineAnnotPosition(startpoint,startstyle,endpoint,endstyle) -- set line annotation position"},
    {"SetLineAnnotLeader", Thin<Guarded<HPDF_LineAnnot_SetLeader>::Call, kAnnot>, "status=annot:SetLineAnnotLeader(len,extlen,offsetlen) -- set line annotation leader"},
    {"SetLineAnnotCaption", Thin<Guarded<HPDF_LineAnnot_SetCaption>::Call, kAnnot>, "status=annot:SetLineAnnotCaption(show,pos,horz,vert) -- set line annotation caption"},
    {"SetPopupAnnotOpened", Thin<HPDF_PopupAnnot_SetOpened, ANNOT>, "status=annot:SetPopupAnnotOpened(open) -- set visibility state of popup annotation"},
};

}  // namespace

const LibraryTable kAnnotLibrary = LibraryOf<kAnnotMethods>("annot:");
