// The "annot:" library.
#include "binding/method.h"
#include "compat/compat.h"

namespace {

// ---------------------------------------------------------------------------
// What libHaru does not check
//
// Five of libHaru's annotation functions check their annotation (and its
// subtype) themselves. The others look at nothing: a null annotation
// crashes them, another object they fill with annotation entries, and they
// write whatever values they are given. So those rows take only annotation
// handles, and answer none as libHaru's checking functions do (kAnnot); their
// values pass the casters of an object's values (binding/casters.h) before
// anything is written.

constexpr HandleRule kAnnot = Unchecked(Kind::Annot, HPDF_INVALID_ANNOTATION);
// A popup of another document would be a reference into that document.
constexpr HandleRule kPopup = Own(Kind::Annot, HPDF_INVALID_OBJECT);

// ---------------------------------------------------------------------------
// Methods with a rule of their own

// A border style's dash array has no phase: libHaru writes the dash-off
// value in its place. The pattern is written shifted by the phase instead,
// which draws the same dashes. A pattern of no dash and no gap is no dash
// array at all (a reader refuses it), and one libHaru could not write is
// refused as any such number.
HPDF_STATUS SetBorderStyle(HPDF_Annotation annot, int subtype, HPDF_REAL width, HPDF_UINT16 dashOn,
                           HPDF_UINT16 dashOff, HPDF_UINT16 phase) {
    const bool dashed = subtype == HPDF_BS_DASHED;
    if (dashed && dashOn == 0 && dashOff == 0) return RaiseThroughAnnotation(annot, HPDF_INVALID_PARAMETER);
    if (dashed && (dashOn > kLargestReal || dashOff > kLargestReal))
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

}  // namespace

// ---------------------------------------------------------------------------
// What the rows take and answer, where their C types do not say it.

using namespace describe;

template <>
inline constexpr describe::Range kLibHaruRange<HPDF_LinkAnnot_SetBorderStyle> = AtLeast(0);
template <>
inline constexpr const char *kCallNote<HPDF_LinkAnnot_SetBorderStyle> =
    "a link has a black border 1 point wide until this is set; a width of 0 draws none";
template <>
inline constexpr LeafpressValue kArgumentNote<SetBorderStyle, 1> =
    Note(Ranged(Constants("HPDF_BS_SOLID", HPDF_BS_SOLID, HPDF_BS_UNDERLINED, true)),
         "another is answered with HPDF_ANNOT_INVALID_BORDER_STYLE (4211), not raised");
template <>
inline constexpr const char *kCallNote<SetBorderStyle> = "the dash values count only for HPDF_BS_DASHED";
template <>
inline constexpr LeafpressValue kArgumentNote<HPDF_TextAnnot_SetOpened, 1> = Value(LEAFPRESS_FLAG);
template <>
inline constexpr LeafpressValue kArgumentNote<HPDF_LineAnnot_SetCaption, 1> = Value(LEAFPRESS_FLAG);
template <>
inline constexpr LeafpressValue kArgumentNote<HPDF_PopupAnnot_SetOpened, 1> = Value(LEAFPRESS_FLAG);

namespace {

constexpr MethodRow kAnnotMethods[] = {
    {"SetLinkAnnotHighlightMode", Thin<HPDF_LinkAnnot_SetHighlightMode, ANNOT>, "status=annot:SetLinkAnnotHighlightMode(mode) -- set highlight appearance"},
    {"SetLinkAnnotBorderStyle", Thin<HPDF_LinkAnnot_SetBorderStyle, ANNOT, OutOfRangeAs{-1}>, "status=annot:SetLinkAnnotBorderStyle(width,dashon,dashoff) -- set annotation border style"},
    {"SetBorderStyle", Thin<SetBorderStyle, kAnnot>, "status=annot:SetBorderStyle(subtype,width,dashon,dashoff,dashphase) -- set appearance of text annotation"},
    {"SetTextAnnotIcon", Thin<HPDF_TextAnnot_SetIcon, ANNOT>, "status=annot:SetTextAnnotIcon(icon) -- set annotation icon"},
    {"SetTextAnnotOpened", Thin<HPDF_TextAnnot_SetOpened, ANNOT>, "status=annot:SetTextAnnotOpened(open) -- set visibility state of text annotation"},
    {"SetRGBColor", Thin<HPDF_Annot_SetRGBColor, kAnnot>, "status=annot:SetRGBColor(rgb) -- set RGB color"},
    {"SetCMYKColor", Thin<HPDF_Annot_SetCMYKColor, kAnnot>, "status=annot:SetCMYKColor(cmyk) -- set CMYK color"},
    {"SetGrayColor", Thin<HPDF_Annot_SetGrayColor, kAnnot>, "status=annot:SetGrayColor(gray) -- set gray color"},
    {"SetNoColor", Thin<HPDF_Annot_SetNoColor, kAnnot>, "status=annot:SetNoColor() -- set no color"},
    {"SetMarkupAnnotTitle", Thin<HPDF_MarkupAnnot_SetTitle, kAnnot>, "status=annot:SetMarkupAnnotTitle(name) -- set markup annotation title"},
    {"SetMarkupAnnotSubject", Thin<HPDF_MarkupAnnot_SetSubject, kAnnot>, "status=annot:SetMarkupAnnotSubject(subj) -- set markup annotation subject"},
    {"SetMarkupAnnotCreationDate", Thin<HPDF_MarkupAnnot_SetCreationDate, kAnnot>, "status=annot:SetMarkupAnnotCreationDate(value) -- set markup annotation creation date"},
    {"SetMarkupAnnotTransparency", Thin<HPDF_MarkupAnnot_SetTransparency, kAnnot>, "status=annot:SetMarkupAnnotTransparency(value) -- set markup annotation transparency"},
    {"SetMarkupAnnotIntent", Thin<HPDF_MarkupAnnot_SetIntent, kAnnot>, "status=annot:SetMarkupAnnotIntent(intent) -- set markup annotation intent"},
    {"SetMarkupAnnotPopup", Thin<HPDF_MarkupAnnot_SetPopup, kAnnot, kPopup>, "status=annot:SetMarkupAnnotPopup(popup) -- set markup annotation popup"},
    {"SetMarkupAnnotRectDiff", Thin<HPDF_MarkupAnnot_SetRectDiff, kAnnot>, "status=annot:SetMarkupAnnotRectDiff(rect) -- set markup annotation rect diff"},
    {"SetMarkupAnnotCloudEffect", Thin<HPDF_MarkupAnnot_SetCloudEffect, kAnnot>, "status=annot:SetMarkupAnnotCloudEffect(cloudintensity) -- set markup annotation cloud effect"},
    {"SetMarkupAnnotInteriorRGBColor", Thin<HPDF_MarkupAnnot_SetInteriorRGBColor, kAnnot>, "status=annot:SetMarkupAnnotInteriorRGBColor(rgb) -- set markup annotation interior RGB color"},
    {"SetMarkupAnnotInteriorCMYKColor", Thin<HPDF_MarkupAnnot_SetInteriorCMYKColor, kAnnot>, "status=annot:SetMarkupAnnotInteriorCMYKColor(cmyk) -- set markup annotation interior CMYK color"},
    {"SetMarkupAnnotInteriorGrayColor", Thin<HPDF_MarkupAnnot_SetInteriorGrayColor, kAnnot>, "status=annot:SetMarkupAnnotInteriorGrayColor(gray) -- set markup annotation interior gray color"},
    {"SetMarkupAnnotInteriorTransparent", Thin<HPDF_MarkupAnnot_SetInteriorTransparent, kAnnot>, "status=annot:SetMarkupAnnotInteriorTransparent() -- set markup annotation interior transparent"},
    {"SetMarkupAnnotQuadPoints", Thin<HPDF_TextMarkupAnnot_SetQuadPoints, kAnnot>, "status=annot:SetMarkupAnnotQuadPoints(lb,rb,rt,lt) -- set markup annotation quad points"},
    {"SetFreeTextAnnotLineEndingStyle", Thin<HPDF_FreeTextAnnot_SetLineEndingStyle, kAnnot>, "status=annot:SetFreeTextAnnotLineEndingStyle(startstyle,endstyle) -- set free text annotation line ending style"},
    {"SetFreeTextAnnot3PointCalloutLine", Thin<HPDF_FreeTextAnnot_Set3PointCalloutLine, kAnnot>, "status=annot:SetFreeTextAnnot3PointCalloutLine(startpoint,kneepoint,endpoint) -- set free text annotation three point callout line"},
    {"SetFreeTextAnnot2PointCalloutLine", Thin<HPDF_FreeTextAnnot_Set2PointCalloutLine, kAnnot>, "status=annot:SetFreeTextAnnot2PointCalloutLine(startpoint,endpoint) -- set free text annotation two point callout line"},
    {"SetFreeTextAnnotDefaultStyle", Thin<HPDF_FreeTextAnnot_SetDefaultStyle, kAnnot>, "status=annot:SetFreeTextAnnotDefaultStyle(style) -- set free text annotation default style"},
    {"SetLineAnnotPosition", Thin<HPDF_LineAnnot_SetPosition, kAnnot>, "status=annot:SetLineAnnotPosition(startpoint,startstyle,endpoint,endstyle) -- set line annotation position"},
    {"SetLineAnnotLeader", Thin<HPDF_LineAnnot_SetLeader, kAnnot>, "status=annot:SetLineAnnotLeader(len,extlen,offsetlen) -- set line annotation leader"},
    {"SetLineAnnotCaption", Thin<HPDF_LineAnnot_SetCaption, kAnnot>, "status=annot:SetLineAnnotCaption(show,pos,horz,vert) -- set line annotation caption"},
    {"SetPopupAnnotOpened", Thin<HPDF_PopupAnnot_SetOpened, ANNOT>, "status=annot:SetPopupAnnotOpened(open) -- set visibility state of popup annotation"},
};

}  // namespace

const LibraryTable kAnnotLibrary = LibraryOf<kAnnotMethods>("annot:");
