// The "annot:" library.
#include "binding/method.h"

namespace {

constexpr MethodRow kAnnotMethods[] = {
    {"SetLinkAnnotHighlightMode", Todo<"annot:SetLinkAnnotHighlightMode">, "status=annot:SetLinkAnnotHighlightMode(mode) -- set highlight appearance"},
    {"SetLinkAnnotBorderStyle", Todo<"annot:SetLinkAnnotBorderStyle">, "status=annot:SetLinkAnnotBorderStyle(width,dashon,dashoff) -- set annotation border style"},
    {"SetBorderStyle", Todo<"annot:SetBorderStyle">, "status=annot:SetBorderStyle(subtype,width,dashon,dashoff,dashphase) -- set appearance of text annotation"},
    {"SetTextAnnotIcon", Todo<"annot:SetTextAnnotIcon">, "status=annot:SetTextAnnotIcon(icon) -- set annotation icon"},
    {"SetTextAnnotOpened", Todo<"annot:SetTextAnnotOpened">, "status=annot:SetTextAnnotOpened(open) -- set visibility state of text annotation"},
    {"SetRGBColor", Todo<"annot:SetRGBColor">, "status=annot:SetRGBColor(rgb) -- set RGB color"},
    {"SetCMYKColor", Todo<"annot:SetCMYKColor">, "status=annot:SetCMYKColor(cmyk) -- set CMYK color"},
    {"SetGrayColor", Todo<"annot:SetGrayColor">, "status=annot:SetGrayColor(gray) -- set gray color"},
    {"SetNoColor", Todo<"annot:SetNoColor">, "status=annot:SetNoColor() -- set no color"},
    {"SetMarkupAnnotTitle", Todo<"annot:SetMarkupAnnotTitle">, "status=annot:SetMarkupAnnotTitle(name) -- set markup annotation title"},
    {"SetMarkupAnnotSubject", Todo<"annot:SetMarkupAnnotSubject">, "status=annot:SetMarkupAnnotSubject(subj) -- set markup annotation subject"},
    {"SetMarkupAnnotCreationDate", Todo<"annot:SetMarkupAnnotCreationDate">, "status=annot:SetMarkupAnnotCreationDate(value) -- set markup annotation creation date"},
    {"SetMarkupAnnotTransparency", Todo<"annot:SetMarkupAnnotTransparency">, "status=annot:SetMarkupAnnotTransparency(value) -- set markup annotation transparency"},
    {"SetMarkupAnnotIntent", Todo<"annot:SetMarkupAnnotIntent">, "status=annot:SetMarkupAnnotIntent(intent) -- set markup annotation intent"},
    {"SetMarkupAnnotPopup", Todo<"annot:SetMarkupAnnotPopup">, "status=annot:SetMarkupAnnotPopup(popup) -- set markup annotation popup"},
    {"SetMarkupAnnotRectDiff", Todo<"annot:SetMarkupAnnotRectDiff">, "status=annot:SetMarkupAnnotRectDiff(rect) -- set markup annotation rect diff"},
    {"SetMarkupAnnotCloudEffect", Todo<"annot:SetMarkupAnnotCloudEffect">, "status=annot:SetMarkupAnnotCloudEffect(cloudintensity) -- set markup annotation cloud effect"},
    {"SetMarkupAnnotInteriorRGBColor", Todo<"annot:SetMarkupAnnotInteriorRGBColor">, "status=annot:SetMarkupAnnotInteriorRGBColor(rgb) -- set markup annotation interior RGB color"},
    {"SetMarkupAnnotInteriorCMYKColor", Todo<"annot:SetMarkupAnnotInteriorCMYKColor">, "status=annot:SetMarkupAnnotInteriorCMYKColor(cmyk) -- set markup annotation interior CMYK color"},
    {"SetMarkupAnnotInteriorGrayColor", Todo<"annot:SetMarkupAnnotInteriorGrayColor">, "status=annot:SetMarkupAnnotInteriorGrayColor(gray) -- set markup annotation interior gray color"},
    {"SetMarkupAnnotInteriorTransparent", Todo<"annot:SetMarkupAnnotInteriorTransparent">, "status=annot:SetMarkupAnnotInteriorTransparent() -- set markup annotation interior transparent"},
    {"SetMarkupAnnotQuadPoints", Todo<"annot:SetMarkupAnnotQuadPoints">, "status=annot:SetMarkupAnnotQuadPoints(lb,rb,rt,lt) -- set markup annotation quad points"},
    {"SetFreeTextAnnotLineEndingStyle", Todo<"annot:SetFreeTextAnnotLineEndingStyle">, "status=annot:SetFreeTextAnnotLineEndingStyle(startstyle,endstyle) -- set free text annotation line ending style"},
    {"SetFreeTextAnnot3PointCalloutLine", Todo<"annot:SetFreeTextAnnot3PointCalloutLine">, "status=annot:SetFreeTextAnnot3PointCalloutLine(startpoint,kneepoint,endpoint) -- set free text annotation three point callout line"},
    {"SetFreeTextAnnot2PointCalloutLine", Todo<"annot:SetFreeTextAnnot2PointCalloutLine">, "status=annot:SetFreeTextAnnot2PointCalloutLine(startpoint,endpoint) -- set free text annotation two point callout line"},
    {"SetFreeTextAnnotDefaultStyle", Todo<"annot:SetFreeTextAnnotDefaultStyle">, "status=annot:SetFreeTextAnnotDefaultStyle(style) -- set free text annotation default style"},
    {"SetLineAnnotPosition", Todo<"annot:SetLineAnnotPosition">, "status=annot:SetLineAnnotPosition(startpoint,startstyle,endpoint,endstyle) -- set line annotation position"},
    {"SetLineAnnotLeader", Todo<"annot:SetLineAnnotLeader">, "status=annot:SetLineAnnotLeader(len,extlen,offsetlen) -- set line annotation leader"},
    {"SetLineAnnotCaption", Todo<"annot:SetLineAnnotCaption">, "status=annot:SetLineAnnotCaption(show,pos,horz,vert) -- set line annotation caption"},
    {"SetPopupAnnotOpened", Todo<"annot:SetPopupAnnotOpened">, "status=annot:SetPopupAnnotOpened(open) -- set visibility state of popup annotation"},
};

}  // namespace

const LibraryTable kAnnotLibrary = LibraryOf<kAnnotMethods>("annot:");
