// The "page:" library.
//
// A number that is not finite a page's operators refuse (binding/casters.h):
// libHaru writes NaN into the content stream as garbage bytes, and an
// infinity it clamps where it writes it, but keeps in the page state, where
// the next relative move turns it into NaN. Where libHaru checks a value's
// range, the row hands it a value it refuses instead (OutOfRangeAs), so it
// answers with its own code.
#include <cmath>

#include "binding/errors.h"
#include "binding/method.h"
#include "compat/compat.h"
#include "compat/limits.h"

namespace {

// ---------------------------------------------------------------------------
// Page geometry and state

// Whether the Ref at position 1 names a page that is there to act on: not
// nil, not an object of a freed document, and of the page kind.
bool IsPageToActOn(const Ref &ref, const void *page) { return page != nullptr && ref.kind == Kind::Page; }

// Refuses a value as libHaru refuses it: the error goes through the page's
// document and the code is the status.
int RefuseValue(Call &call, const Ref &ref, HPDF_STATUS code, HPDF_STATUS detail) {
    call.Refuse(LiveDocument(ref), code, detail);
    PushStatus(call.L, code);
    return 1;
}

// libHaru tests the value of these two before it looks at the object and
// reports a bad value through whatever object it was given, so nothing but
// a page may reach it. NaN slips through its range test and is written as
// garbage into the page dictionary: it is refused like any value out of
// range.
template <HPDF_STATUS (*SetEdge)(HPDF_Page, HPDF_REAL)>
int SetPageEdge(Call &call) {
    const Ref ref = call.Handle(1, PAGE);
    const HPDF_REAL value = call.Real(2);
    auto page = call.Object<HPDF_Page>(ref);
    if (!IsPageToActOn(ref, page)) {
        PushStatus(call.L, HPDF_INVALID_PAGE);
        return 1;
    }
    PushStatus(call.L, SetEdge(page, std::isfinite(value) ? value : 0));
    return 1;
}

// libHaru refuses only sizes above its end marker and reads its table of
// paper sizes at any other index; a size outside the table is answered as
// libHaru answers one above the marker.
int SetSize(Call &call) {
    const Ref ref = call.Handle(1, PAGE);
    const int32_t size = call.Integer(2);
    const int32_t direction = call.Integer(3);
    auto page = call.Object<HPDF_Page>(ref);
    if (size >= 0 && size < HPDF_PAGE_SIZE_EOF) {
        PushStatus(call.L, HPDF_Page_SetSize(page, static_cast<HPDF_PageSizes>(size),
                                             static_cast<HPDF_PageDirection>(direction)));
        return 1;
    }
    if (!IsPageToActOn(ref, page)) {
        PushStatus(call.L, HPDF_INVALID_PAGE);
        return 1;
    }
    return RefuseValue(call, ref, HPDF_PAGE_INVALID_SIZE, static_cast<HPDF_STATUS>(direction));
}

// Two numbers, or nothing when libHaru refuses the page.
template <HPDF_STATUS (*GetPosition)(HPDF_Page, HPDF_Point *)>
int PushPosition(Call &call) {
    auto page = call.Object<HPDF_Page>(call.Handle(1, PAGE));
    HPDF_Point point{};
    if (GetPosition(page, &point) != HPDF_OK) return 0;
    S->vm_pushnumber(call.L, point.x);
    S->vm_pushnumber(call.L, point.y);
    return 2;
}

// The dash list is read from element 0 up to the first nil. More than eight
// entries would overrun libHaru's pattern, so they are refused before the
// phase is read. A 0 entry becomes 1 (libHaru refuses 0).
int SetDash(Call &call) {
    const Ref ref = call.Handle(1, PAGE);
    HPDF_UINT16 pattern[8] = {};
    int count = 0;
    HPDF_UINT phase = 0;
    if (!call.IsAbsent(2)) {
        S->vm_checktable(call.L, 2);
        count = CountListItems(call.L, 2);
        if (count > 8) return g_errors.dashTable;
        phase = static_cast<HPDF_UINT>(call.Integer(3));
        for (int i = 0; i < count; ++i) {
            S->vm_rawgeti(call.L, 2, i);
            int32_t entry = ToInteger(call.L, -1);
            S->vm_settop(call.L, -2);
            if (entry == 0) entry = 1;
            pattern[i] = static_cast<HPDF_UINT16>(entry & 0xFFFF);
        }
    }
    auto page = call.Object<HPDF_Page>(ref);
    PushStatus(call.L, HPDF_Page_SetDash(page, pattern, static_cast<HPDF_UINT>(count), phase));
    return 1;
}

// ---------------------------------------------------------------------------
// Text

// The width libHaru stores starts at 0, so a text it does not measure (an
// empty one, a page it refuses) gives 0 and 0.
int MeasureTextOnPage(Call &call) {
    const Ref ref = call.Handle(1, PAGE);
    const char *text = call.Text(2);
    const HPDF_REAL width = call.Real(3);
    const HPDF_BOOL wordWrap = call.Integer(4);
    auto page = call.Object<HPDF_Page>(ref);
    HPDF_REAL realWidth = 0;
    const HPDF_UINT fits = HPDF_Page_MeasureText(page, text, width, wordWrap, &realWidth);
    PushInteger(call.L, static_cast<int32_t>(fits));
    S->vm_pushnumber(call.L, realWidth);
    return 2;
}

// A lead flag that truncates to anything but 0 also sets the leading (TD).
int MoveTextPos(Call &call) {
    const Ref ref = call.Handle(1, PAGE);
    const HPDF_REAL x = call.Real(2);
    const HPDF_REAL y = call.Real(3);
    const int32_t lead = ToInt32(call.OptNumber(4, 0));
    auto page = call.Object<HPDF_Page>(ref);
    if (!std::isfinite(x) || !std::isfinite(y))
        PushStatus(call.L, RefuseOnPage(page, HPDF_GMODE_TEXT_OBJECT, HPDF_INVALID_PARAMETER));
    else PushStatus(call.L, lead == 0 ? HPDF_Page_MoveTextPos(page, x, y) : HPDF_Page_MoveTextPos2(page, x, y));
    return 1;
}

// libHaru's own double-quote operator writes its two spacings as a string
// operand, which no reader accepts. The same effect in three operators it
// writes correctly, with its checks in its order (text object, both ranges,
// a current font) made before anything is written. NaN is out of range.
HPDF_STATUS ShowTextNextLineSpaced(HPDF_Page page, HPDF_REAL wordSpace, HPDF_REAL charSpace, const char *text) {
    HPDF_STATUS status = HPDF_Page_CheckState(page, HPDF_GMODE_TEXT_OBJECT);
    if (status != HPDF_OK) return status;
    if (!(wordSpace >= HPDF_MIN_WORDSPACE && wordSpace <= HPDF_MAX_WORDSPACE) ||
        !(charSpace >= HPDF_MIN_CHARSPACE && charSpace <= HPDF_MAX_CHARSPACE))
        return RaiseThroughPage(page, HPDF_PAGE_OUT_OF_RANGE);
    if (HPDF_Page_GetCurrentFont(page) == nullptr) return RaiseThroughPage(page, HPDF_PAGE_FONT_NOT_FOUND);
    // As libHaru's: an empty text only moves to the next line.
    if (text[0] == '\0') return HPDF_Page_MoveToNextLine(page);
    if ((status = HPDF_Page_SetWordSpace(page, wordSpace)) != HPDF_OK) return status;
    if ((status = HPDF_Page_SetCharSpace(page, charSpace)) != HPDF_OK) return status;
    return HPDF_Page_ShowTextNextLine(page, text);
}

// The count of arguments decides: with both spacings (neither of them -1)
// they are set before the line is shown; a lone word spacing is read but
// not used.
int ShowTextNextLine(Call &call) {
    const Ref ref = call.Handle(1, PAGE);
    const char *text = call.Text(2);
    const int count = call.ArgumentCount();
    bool spaced = false;
    HPDF_REAL wordSpace = 0, charSpace = 0;
    if (count >= 3) wordSpace = call.Real(3);
    if (count >= 4) {
        charSpace = call.Real(4);
        spaced = wordSpace != -1.0f && charSpace != -1.0f;
    }
    auto page = call.Object<HPDF_Page>(ref);
    PushStatus(call.L, spaced ? ShowTextNextLineSpaced(page, wordSpace, charSpace, text)
                                  : HPDF_Page_ShowTextNextLine(page, text));
    return 1;
}

// Status and the count of bytes placed (0 unless libHaru sets it). An
// alignment outside libHaru's four lays the lines out as left alignment
// does, which libHaru would do too.
int TextRect(Call &call) {
    const Ref ref = call.Handle(1, PAGE);
    const HPDF_REAL left = call.Real(2);
    const HPDF_REAL top = call.Real(3);
    const HPDF_REAL right = call.Real(4);
    const HPDF_REAL bottom = call.Real(5);
    const char *text = call.Text(6);
    const int32_t align = call.Integer(7);
    const auto alignment = align >= HPDF_TALIGN_LEFT && align <= HPDF_TALIGN_JUSTIFY
                               ? static_cast<HPDF_TextAlignment>(align)
                               : HPDF_TALIGN_LEFT;
    auto page = call.Object<HPDF_Page>(ref);
    HPDF_UINT placed = 0;
    const HPDF_STATUS status =
        !std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)
            ? RefuseOnPage(page, HPDF_GMODE_TEXT_OBJECT, HPDF_INVALID_PARAMETER)
            : HPDF_Page_TextRect(page, left, top, right, bottom, text, alignment, &placed);
    PushStatus(call.L, status);
    PushInteger(call.L, static_cast<int32_t>(placed));
    return 2;
}

// ---------------------------------------------------------------------------
// Drawing

// libHaru makes the new graphics state before it writes "q" and, when the
// document's recorded error blocks the write, returns without freeing it.
// Such a call is answered as libHaru answers every blocked call: with the
// recorded error, raised again. A full stack it refuses before it makes the
// state, so that refusal stays libHaru's.
HPDF_STATUS UnlessSaveBlocked(HPDF_Page page) {
    const HPDF_STATUS status = HPDF_Page_CheckState(page, HPDF_GMODE_PAGE_DESCRIPTION);
    if (status != HPDF_OK) return status;
    HPDF_STATUS detail = 0;
    const HPDF_STATUS recorded = RecordedPageError(page, &detail);
    if (recorded != HPDF_OK && HPDF_Page_GetGStateDepth(page) < HPDF_LIMIT_MAX_GSTATE)
        return RaiseThroughPage(page, recorded, detail);
    return HPDF_OK;
}

HPDF_STATUS SaveGState(HPDF_Page page) {
    const HPDF_STATUS status = UnlessSaveBlocked(page);
    return status != HPDF_OK ? status : HPDF_Page_GSave(page);
}

// libHaru saves the graphics state first, and only then finds the page's
// images full (compat/limits.h), its "q" and "cm" left open: a 4096th
// image is refused before, as libHaru refuses a full dictionary.
HPDF_STATUS DrawImageSaved(HPDF_Page page, HPDF_Image image, HPDF_REAL x, HPDF_REAL y, HPDF_REAL width,
                           HPDF_REAL height) {
    const HPDF_STATUS status = UnlessSaveBlocked(page);
    if (status != HPDF_OK) return status;
    if (!RoomForImage(page, image)) return RaiseThroughPage(page, HPDF_DICT_COUNT_ERR);
    return HPDF_Page_DrawImage(page, image, x, y, width, height);
}

// libHaru answers a page with 4095 fonts, asked for another, as if the font
// were no font (compat/limits.h); it is refused as a full dictionary.
HPDF_STATUS SetFontAndSize(HPDF_Page page, HPDF_Font font, HPDF_REAL size) {
    if (HPDF_Page_Validate(page) && !RoomForFont(page, font)) return RaiseThroughPage(page, HPDF_DICT_COUNT_ERR);
    return HPDF_Page_SetFontAndSize(page, font, size);
}

}  // namespace

template <>
inline constexpr HPDF_UINT kGraphicsModes<DrawImageSaved> = kGraphicsModes<HPDF_Page_DrawImage>;

namespace {

// libHaru clamps every number it writes to its largest real, so a larger
// radius or angle cannot be drawn as given (IsWritable). Beyond it
// libHaru's sums for a huge radius make NaN, and its loop over the quarters
// of a huge angle never ends.

// libHaru divides by the height of each quarter of the arc, so an arc of no
// length (equal angles, or a radius of 0) would be written as garbage. Such
// an arc is its one point, reached as libHaru starts any arc: with a move,
// or with a line when a path is under construction. libHaru's angles run
// clockwise from the top.
HPDF_STATUS ArcPoint(HPDF_Page page, HPDF_REAL x, HPDF_REAL y, HPDF_REAL radius, HPDF_REAL angle) {
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    const double radians = angle * kRadiansPerDegree;
    const auto px = static_cast<HPDF_REAL>(x + radius * std::sin(radians));
    const auto py = static_cast<HPDF_REAL>(y + radius * std::cos(radians));
    if (HPDF_Page_GetGMode(page) == HPDF_GMODE_PATH_OBJECT) return HPDF_Page_LineTo(page, px, py);
    return HPDF_Page_MoveTo(page, px, py);
}

// libHaru tests the angles before it looks at the object and reports a bad
// span through whatever object it was given, so only a live page reaches
// it: nil (or a page of a freed document) is answered as libHaru answers a
// null page, another kind as libHaru answers a non-page. The values are
// checked after libHaru's checks of the page and its mode, as elsewhere.
int Arc(Call &call) {
    const Ref ref = call.Handle(1, PAGE);
    const HPDF_REAL x = call.Real(2);
    const HPDF_REAL y = call.Real(3);
    const HPDF_REAL radius = call.Real(4);
    const HPDF_REAL from = call.Real(5);
    const HPDF_REAL to = call.Real(6);
    auto page = call.Object<HPDF_Page>(ref);
    HPDF_STATUS status;
    if (page == nullptr)
        status = HPDF_INVALID_OBJECT;
    else if (!IsPageToActOn(ref, page))
        status = HPDF_INVALID_PAGE;
    else if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius) || !std::isfinite(from) ||
             !std::isfinite(to))
        status = RefuseOnPage(page, kPathStart, HPDF_INVALID_PARAMETER);
    else if (!IsWritable(radius) || !IsWritable(from) || !IsWritable(to))
        status = RefuseOnPage(page, kPathStart, HPDF_PAGE_OUT_OF_RANGE);
    else if ((from == to || radius == 0) && std::fabs(to - from) < 360)
        status = ArcPoint(page, x, y, radius, from);
    else
        status = HPDF_Page_Arc(page, x, y, radius, from, to);
    PushStatus(call.L, status);
    return 1;
}

// ---------------------------------------------------------------------------
// Annotations, destinations and transitions

// libHaru refuses a style outside its list itself, after its checks of the
// two times; such a style reaches it as the list's end marker, which it
// refuses alike. A time beyond the largest real it stores is refused after
// its checks of the page and the times, before anything is written.
HPDF_STATUS SetSlideShow(HPDF_Page page, int32_t style, HPDF_REAL display, HPDF_REAL transition) {
    const bool known = style >= HPDF_TS_WIPE_RIGHT && style <= HPDF_TS_REPLACE;
    const HPDF_TransitionStyle type = known ? static_cast<HPDF_TransitionStyle>(style) : HPDF_TS_EOF;
    if (HPDF_Page_Validate(page) && display >= 0 && transition >= 0 &&
        (!IsWritable(display) || !IsWritable(transition)))
        return RaiseThroughPage(page, HPDF_REAL_OUT_OF_RANGE);
    return HPDF_Page_SetSlideShow(page, type, display, transition);
}

// An annotation libHaru does not make: the error goes through the page's
// document, and the creator answers no object.
HPDF_Annotation RefuseAnnot(HPDF_Page page, HPDF_STATUS code) {
    RaiseThroughPage(page, code);
    return nullptr;
}

// libHaru's annotation with what readers need of it and libHaru leaves out:
// a text markup's quad points, a free text's default appearance, a
// projection's empty appearance (CompleteAnnotation).
template <auto Create>
struct Completed;
template <class... A, HPDF_Annotation (*Create)(HPDF_Page, A...)>
struct Completed<Create> {
    static HPDF_Annotation Make(HPDF_Page page, A... values) {
        return CompleteAnnotation(page, Create(page, values...));
    }
};

// libHaru 2.3.0 knows the subtypes up to the projection (the caster refuses
// the others). A sound, an ink, a file attachment and a 3D annotation each
// need an entry no command gives (the sound, the ink paths, the file, the 3D
// stream), without which readers refuse them: they are refused alike.
HPDF_Annotation CreateTextMarkupAnnot(HPDF_Page page, HPDF_Rect rect, const char *text, HPDF_Encoder encoder,
                                      HPDF_AnnotType subtype) {
    if (subtype == HPDF_ANNOT_SOUND || subtype == HPDF_ANNOT_INK || subtype == HPDF_ANNOT_FILE_ATTACHMENT ||
        subtype == HPDF_ANNOT_3D) {
        if (HPDF_Page_Validate(page)) RaiseThroughPage(page, HPDF_INVALID_PARAMETER, subtype);
        return nullptr;
    }
    return CompleteAnnotation(page, HPDF_Page_CreateTextMarkupAnnot(page, rect, text, encoder, subtype));
}

// nil makes a link without destination, which libHaru 2.3.0 refuses to
// make. A destination whose document is gone is no nil: it is refused as
// libHaru refuses an invalid destination, and so is one of another
// document (libHaru would store it and write a link to a page of no
// document). libHaru checks the kind itself.
int CreateLinkAnnot(Call &call) {
    const Ref pageRef = call.Handle(1, PAGE);
    const Ref destRef = call.Handle(3, DEST);
    HPDF_Rect rect;
    ReadRectTable(call.L, &rect, 2);
    auto page = call.Object<HPDF_Page>(pageRef);
    auto dest = call.Object<HPDF_Destination>(destRef);
    HPDF_Annotation annot = nullptr;
    // An object that is no page makes no annotation, as libHaru answers it.
    if (HPDF_Page_Validate(page)) {
        if (!IsWritable(rect))
            RefuseAnnot(page, HPDF_REAL_OUT_OF_RANGE);
        else if (!RoomForAnnotation(page))
            RefuseAnnot(page, HPDF_INVALID_DOCUMENT_STATE);
        else if (!destRef.present())
            annot = CreateLinkAnnotWithoutDestination(page, rect);
        else if (dest == nullptr || !destRef.sameDocument(pageRef))
            RefuseAnnot(page, HPDF_INVALID_DESTINATION);
        else
            annot = HPDF_Page_CreateLinkAnnot(page, rect, dest);
    }
    PushHandle(call.L, annot, Kind::Annot, pageRef);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// What the rows take and answer, where their C types do not say it: the
// bodies above, the ranges libHaru checks where a row hands it the numbers
// the casters refuse, and the constants of plain integers.

using namespace describe;

template <>
inline constexpr auto kDescribed<SetPageEdge<HPDF_Page_SetWidth>> =
    Describe(Takes(Number(Between(HPDF_MIN_PAGE_SIZE, HPDF_MAX_PAGE_SIZE))), Answers(Status()));
template <>
inline constexpr auto kDescribed<SetPageEdge<HPDF_Page_SetHeight>> = kDescribed<SetPageEdge<HPDF_Page_SetWidth>>;
template <>
inline constexpr auto kDescribed<SetSize> =
    Describe(Takes(Integer(Constants("HPDF_PAGE_SIZE_LETTER", 0, HPDF_PAGE_SIZE_COMM10, true)),
                   Integer(Constants("HPDF_PAGE_PORTRAIT", 0, HPDF_PAGE_LANDSCAPE, true))),
             Answers(Status()));
template <>
inline constexpr LeafpressValue kArgumentNote<HPDF_Page_SetRotate, 1> =
    Noted("in degrees, clockwise; libHaru refuses one that is no multiple of 90");
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetZoom> = Above(0.08, 32);
template <>
inline constexpr auto kDescribed<MeasureTextOnPage> =
    Describe(Takes(Text(), Number(), Flag()),
             Answers(Note(Integer(), "the count of the text's bytes that fit into the width"),
                     Note(Number(), "their width")),
             "with wordwrap not 0, the text is cut only between words");
template <>
inline constexpr auto kDescribed<PushPosition<HPDF_Page_GetCurrentPos2>> =
    Describe(Takes(), Answers(Number(), Number()), "nothing is answered when libHaru refuses the page");
template <>
inline constexpr auto kDescribed<PushPosition<HPDF_Page_GetCurrentTextPos2>> =
    kDescribed<PushPosition<HPDF_Page_GetCurrentPos2>>;
template <>
inline constexpr LeafpressValue kResultNote<HPDF_Page_GetGMode> =
    Ranged(Constants("HPDF_GMODE_PAGE_DESCRIPTION", HPDF_GMODE_PAGE_DESCRIPTION, HPDF_GMODE_EXTERNAL_OBJECT, false));
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetLineWidth> = AtLeast(0);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetMiterLimit> = AtLeast(1);
template <>
inline constexpr auto kDescribed<SetDash> = Describe(
    Takes(Opt(Note(List(Between(1, HPDF_MAX_DASH_PATTERN)),
                   "up to 8 dash and gap lengths from element 0, up to the first nil; 0 is taken as 1; nil: a solid "
                   "line")),
          Note(Integer(), "where the pattern starts; not read without a pattern")),
    Answers(Status()), "libHaru refuses a pattern of an odd count other than 1");
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetFlat> = Between(0, 100);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetCharSpace> = Between(HPDF_MIN_CHARSPACE, HPDF_MAX_CHARSPACE);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetWordSpace> = Between(HPDF_MIN_WORDSPACE, HPDF_MAX_WORDSPACE);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetHorizontalScalling> =
    Between(HPDF_MIN_HORIZONTALSCALING, HPDF_MAX_HORIZONTALSCALING);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetFontAndSize> = Above(0, HPDF_MAX_FONTSIZE);
template <>
inline constexpr describe::Range kLibHaruRange<SetFontAndSize> = kLibHaruRange<HPDF_Page_SetFontAndSize>;
template <>
inline constexpr auto kDescribed<MoveTextPos> =
    Describe(Takes(Number(Finite()), Number(Finite()),
                   Opt(Note(Flag(), "whether the move also sets the leading (TD)"), 0)),
             Answers(Status()));
template <>
inline constexpr auto kDescribed<ShowTextNextLine> =
    Describe(Takes(Text(), Opt(Number(Between(HPDF_MIN_WORDSPACE, HPDF_MAX_WORDSPACE))),
                   Opt(Number(Between(HPDF_MIN_CHARSPACE, HPDF_MAX_CHARSPACE)))),
             Answers(Status()), "with both spacings, neither of them -1, both are set before the line is shown");
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetGrayFill> = Between(0, 1);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetGrayStroke> = Between(0, 1);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetRGBFill> = Between(0, 1);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetRGBStroke> = Between(0, 1);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetCMYKFill> = Between(0, 1);
template <>
inline constexpr describe::Range kLibHaruRange<HPDF_Page_SetCMYKStroke> = Between(0, 1);
template <>
inline constexpr auto kDescribed<Arc> =
    Describe(Takes(Number(Finite()), Number(Finite()), Number(Between(-kLargestReal, kLargestReal)),
                   Number(Between(-kLargestReal, kLargestReal)), Number(Between(-kLargestReal, kLargestReal))),
             Answers(Status()),
             "the angles are in degrees, clockwise from the top; libHaru takes the second above the first and less "
             "than 360 degrees beyond it, and two equal angles (or a radius of 0) draw the arc's one point");
template <>
inline constexpr auto kDescribed<TextRect> = Describe(
    Takes(Number(Finite()), Number(Finite()), Number(Finite()), Number(Finite()), Text(),
          Note(Integer(Constants("HPDF_TALIGN_LEFT", HPDF_TALIGN_LEFT, HPDF_TALIGN_JUSTIFY, false)),
               "any other lays the lines out as HPDF_TALIGN_LEFT")),
    Answers(Note(Status(), "HPDF_PAGE_INSUFFICIENT_SPACE (4214) when the text does not fit, after what fits is drawn"),
            Note(Integer(), "the count of the text's bytes placed")));
template <>
inline constexpr LeafpressValue kArgumentNote<SetSlideShow, 1> =
    Ranged(Constants("HPDF_TS_WIPE_RIGHT", HPDF_TS_WIPE_RIGHT, HPDF_TS_REPLACE, true));
template <>
inline constexpr describe::Range kLibHaruRange<SetSlideShow> = AtLeast(0);
template <>
inline constexpr LeafpressValue kArgumentNote<CreateTextMarkupAnnot, 4> =
    Noted("a sound, ink, file attachment or 3D annotation is refused");
template <>
inline constexpr auto kDescribed<CreateLinkAnnot> =
    Describe(Takes(Table(kRectFields, Between(-kLargestReal, kLargestReal)),
                   Note(OrNil(OwnDocument(HandleOf(Kind::Dest))), "nil: a link without destination")),
             Answers(OrNil(HandleOf(Kind::Annot))));

namespace {

// An encoder argument: libHaru refuses another kind itself (and treats none
// as plain bytes), but not an encoder of another document.
constexpr HandleRule kEncoder = LibOwn(Kind::Encoder, HPDF_INVALID_ENCODER);
// The stamp and projection creators check nothing of their encoder.
constexpr HandleRule kOwnEncoder = Own(Kind::Encoder, HPDF_INVALID_ENCODER);
// The popup creator checks nothing of its parent but that there is one.
constexpr HandleRule kOwnParent = Own(Kind::Annot, HPDF_INVALID_OBJECT);

constexpr MethodRow kPageMethods[] = {
    {"SetWidth", Method<SetPageEdge<HPDF_Page_SetWidth>>, "status=page:SetWidth(value) -- set page width"},
    {"SetHeight", Method<SetPageEdge<HPDF_Page_SetHeight>>, "status=page:SetHeight(value) -- set page height"},
    {"SetSize", Method<SetSize>, "status=page:SetSize(size,direction) -- set page size and direction"},
    {"SetRotate", Thin<HPDF_Page_SetRotate, PAGE>, "status=page:SetRotate(angle) -- set page rotation"},
    {"SetZoom", Thin<HPDF_Page_SetZoom, PAGE, OutOfRangeAs{0}>, "status=page:SetZoom(zoom) -- set page zoom"},
    {"TextWidth", Thin<HPDF_Page_TextWidth, PAGE>, "w=page:TextWidth(text) -- get text width"},
    {"MeasureText", Method<MeasureTextOnPage>, "bl,rw=page:MeasureText(text,width,wordwrap) -- get byte length of text"},
    {"GetWidth", Thin<HPDF_Page_GetWidth, PAGE>, "w=page:GetWidth() -- get page width"},
    {"GetHeight", Thin<HPDF_Page_GetHeight, PAGE>, "h=page:GetHeight() -- get page height"},
    {"GetGMode", Thin<HPDF_Page_GetGMode, PAGE>, "mode=page:GetGMode() -- get current graphics mode"},
    {"GetCurrentPos", Method<PushPosition<HPDF_Page_GetCurrentPos2>>, "x,y=page:GetCurrentPos() -- get current path position"},
    {"GetCurrentTextPos", Method<PushPosition<HPDF_Page_GetCurrentTextPos2>>, "x,y=page:GetCurrentTextPos() -- get current text position"},
    {"GetCurrentFont", Make<HPDF_Page_GetCurrentFont, Kind::Font, PAGE>, "font=page:GetCurrentFont() -- get current font"},
    {"GetCurrentFontSize", Thin<HPDF_Page_GetCurrentFontSize, PAGE>, "size=page:GetCurrentFontSize() -- get current font size"},
    {"GetTransMatrix", GetRecord<HPDF_Page_GetTransMatrix, PushMatrixTable, PAGE>, "m=page:GetTransMatrix() -- get current transformation matrix"},
    {"GetLineWidth", Thin<HPDF_Page_GetLineWidth, PAGE>, "w=page:GetLineWidth() -- get line width of page"},
    {"GetLineCap", Thin<HPDF_Page_GetLineCap, PAGE>, "cap=page:GetLineCap() -- get current line cap style"},
    {"GetLineJoin", Thin<HPDF_Page_GetLineJoin, PAGE>, "linejoin=page:GetLineJoin() -- get current line join style"},
    {"GetMiterLimit", Thin<HPDF_Page_GetMiterLimit, PAGE>, "limit=page:GetMiterLimit() -- get current miter limit"},
    {"GetDash", GetRecord<HPDF_Page_GetDash, PushDashModeTable, PAGE>, "t=page:GetDash() -- get current dash pattern"},
    {"GetFlat", Thin<HPDF_Page_GetFlat, PAGE>, "flat=page:GetFlat() -- get current flatness"},
    {"GetCharSpace", Thin<HPDF_Page_GetCharSpace, PAGE>, "charspace=page:GetCharSpace() -- get current character spacing"},
    {"GetWordSpace", Thin<HPDF_Page_GetWordSpace, PAGE>, "wordspace=page:GetWordSpace() -- get current word spacing"},
    {"GetHorizontalScaling", Thin<HPDF_Page_GetHorizontalScalling, PAGE>, "s=page:GetHorizontalScaling() -- get current horizontal scaling"},
    {"GetTextLeading", Thin<HPDF_Page_GetTextLeading, PAGE>, "l=page:GetTextLeading() -- get current line spacing"},
    {"GetTextRenderingMode", Thin<HPDF_Page_GetTextRenderingMode, PAGE>, "mode=page:GetTextRenderingMode() -- get current text rendering mode"},
    {"GetTextRise", Thin<HPDF_Page_GetTextRise, PAGE>, "rise=page:GetTextRise() -- get current text rising"},
    {"GetRGBFill", GetRecord<HPDF_Page_GetRGBFill, PushRGBTable, PAGE>, "t=page:GetRGBFill() -- get current RGB filling color"},
    {"GetRGBStroke", GetRecord<HPDF_Page_GetRGBStroke, PushRGBTable, PAGE>, "t=page:GetRGBStroke() -- get RGB stroking color"},
    {"GetCMYKFill", GetRecord<HPDF_Page_GetCMYKFill, PushCMYKTable, PAGE>, "t=page:GetCMYKFill() -- get CMYK filling color"},
    {"GetCMYKStroke", GetRecord<HPDF_Page_GetCMYKStroke, PushCMYKTable, PAGE>, "t=page:GetCMYKStroke() -- get current CMYK stroking color"},
    {"GetGrayFill", Thin<HPDF_Page_GetGrayFill, PAGE>, "gray=page:GetGrayFill() -- get gray filling color"},
    {"GetGrayStroke", Thin<HPDF_Page_GetGrayStroke, PAGE>, "gray=page:GetGrayStroke() -- get gray stroking color"},
    {"GetStrokingColorSpace", Thin<HPDF_Page_GetStrokingColorSpace, PAGE>, "cs=page:GetStrokingColorSpace() -- get stroking color space"},
    {"GetFillingColorSpace", Thin<HPDF_Page_GetFillingColorSpace, PAGE>, "cs=page:GetFillingColorSpace() -- get filling color space"},
    {"GetTextMatrix", GetRecord<HPDF_Page_GetTextMatrix, PushMatrixTable, PAGE>, "m=page:GetTextMatrix() -- get current text transformation matrix"},
    {"GetGStateDepth", Thin<HPDF_Page_GetGStateDepth, PAGE>, "d=page:GetGStateDepth() -- get graphics state stack"},
    {"SetLineWidth", Thin<HPDF_Page_SetLineWidth, PAGE, OutOfRangeAs{-1}>, "status=page:SetLineWidth(linewidth) -- set stroking width"},
    {"SetLineCap", Thin<HPDF_Page_SetLineCap, PAGE>, "status=page:SetLineCap(linecap) -- set line cap style"},
    {"SetLineJoin", Thin<HPDF_Page_SetLineJoin, PAGE>, "status=page:SetLineJoin(linejoin) -- set line join style"},
    {"SetMiterLimit", Thin<HPDF_Page_SetMiterLimit, PAGE, OutOfRangeAs{-1}>, "status=page:SetMiterLimit(miterlimit) -- set miter limit"},
    {"SetDash", Method<SetDash>, "status=page:SetDash([pattern,phase]) -- set dash pattern for lines"},
    {"SetFlat", Thin<HPDF_Page_SetFlat, PAGE, OutOfRangeAs{-1}>, "status=page:SetSlat(flatness) -- set current flatness"},
    {"SetExtGState", Thin<HPDF_Page_SetExtGState, PAGE, EXTGS>, "status=page:SetExtGState(extgstate) -- apply extended graphics state"},
    {"GSave", Thin<SaveGState, PAGE>, "status=page:GSave() -- save current graphics parameters"},
    {"GRestore", Thin<HPDF_Page_GRestore, PAGE>, "status=page:GRestore() -- restore graphics state"},
    {"Concat", Thin<HPDF_Page_Concat, PAGE>, "status=page:Concat(a,b,c,d,x,y) -- concatenate matrix"},
    {"MoveTo", Thin<HPDF_Page_MoveTo, PAGE>, "status=page:MoveTo(x,y) -- start new subpath"},
    {"LineTo", Thin<HPDF_Page_LineTo, PAGE>, "status=page:LineTo(x,y) -- append line to path"},
    {"CurveTo", Thin<HPDF_Page_CurveTo, PAGE>, "status=page:CurveTo(x1,y1,x2,y2,x3,y3) -- append Bezier curve to path"},
    {"CurveTo2", Thin<HPDF_Page_CurveTo2, PAGE>, "status=page:CurveTo2(x2,y2,x3,y3) -- append Bezier curve to path"},
    {"CurveTo3", Thin<HPDF_Page_CurveTo3, PAGE>, "status=page:CurveTo3(x1,y1,x3,y3) -- append Bezier curve to path"},
    {"ClosePath", Thin<HPDF_Page_ClosePath, PAGE>, "status=page:ClosePath() -- close subpath"},
    {"Rectangle", Thin<HPDF_Page_Rectangle, PAGE>, "status=page:Rectangle(x,y,width,height) -- append rectangle to path"},
    {"Stroke", Thin<HPDF_Page_Stroke, PAGE>, "status=page:Stroke() -- stroke current path"},
    {"ClosePathStroke", Thin<HPDF_Page_ClosePathStroke, PAGE>, "status=page:ClosePathStroke() -- close and paint path"},
    {"Fill", Thin<HPDF_Page_Fill, PAGE>, "status=page:Fill() -- fill current path"},
    {"Eofill", Thin<HPDF_Page_Eofill, PAGE>, "status=page:Eofill() -- fill current path using even-odd rule"},
    {"FillStroke", Thin<HPDF_Page_FillStroke, PAGE>, "status=page:FillStroke() -- fill and paint current path"},
    {"EofillStroke", Thin<HPDF_Page_EofillStroke, PAGE>, "status=page:EofillStroke() -- fill and paint current path using even-odd rule"},
    {"ClosePathFillStroke", Thin<HPDF_Page_ClosePathFillStroke, PAGE>, "status=page:ClosePathFillStroke() -- close, winding fill and paint path"},
    {"ClosePathEofillStroke", Thin<HPDF_Page_ClosePathEofillStroke, PAGE>, "status=page:ClosePathEofillStroke() -- close, even odd fill and paint path"},
    {"EndPath", Thin<HPDF_Page_EndPath, PAGE>, "status=page:EndPath() -- end path"},
    {"Clip", Thin<HPDF_Page_Clip, PAGE>, "status=page:Clip() -- modify clipping path"},
    {"Eoclip", Thin<HPDF_Page_Eoclip, PAGE>, "status=page:EoClip() -- modify clipping path using even-odd rule"},
    {"BeginText", Thin<HPDF_Page_BeginText, PAGE>, "status=page:BeginText() -- begin text object"},
    {"EndText", Thin<HPDF_Page_EndText, PAGE>, "status=page:EndText() -- end a text object"},
    {"SetCharSpace", Thin<HPDF_Page_SetCharSpace, PAGE, OutOfRangeAs{HPDF_MIN_CHARSPACE - 1}>, "status=page:SetCharSpace(value) -- set character spacing"},
    {"SetWordSpace", Thin<HPDF_Page_SetWordSpace, PAGE, OutOfRangeAs{HPDF_MIN_WORDSPACE - 1}>, "status=page:SetWordSpace(value) -- set word spacing"},
    {"SetHorizontalScaling", Thin<HPDF_Page_SetHorizontalScalling, PAGE, OutOfRangeAs{0}>, "status=page:SetHorizontalScaling(value) -- set horizontal scaling for text"},
    {"SetTextLeading", Thin<HPDF_Page_SetTextLeading, PAGE>, "status=page:SetTextLeading(value) -- set text leading"},
    {"SetFontAndSize", Thin<SetFontAndSize, PAGE, FONT, OutOfRangeAs{0}>, "status=page:SetFontAndSize(font,size) -- set font and size"},
    {"SetTextRenderingMode", Thin<HPDF_Page_SetTextRenderingMode, PAGE>, "status=page:SetTextRenderingMode(mode) -- set text rendering mode"},
    {"SetTextRise", Thin<HPDF_Page_SetTextRise, PAGE>, "status=page:SetTextRise(value) -- modulate y position of text"},
    {"MoveTextPos", Method<MoveTextPos>, "status=page:MoveTextPos(x,y[,lead]) -- change current text position"},
    {"SetTextMatrix", Thin<HPDF_Page_SetTextMatrix, PAGE>, "status=page:SetTextMatrix(a,b,c,d,x,y) -- set text transformation matrix"},
    {"MoveToNextLine", Thin<HPDF_Page_MoveToNextLine, PAGE>, "status=page:MoveToNextLine() -- move current position to next line"},
    {"ShowText", Thin<HPDF_Page_ShowText, PAGE>, "status=page:ShowText(text) -- print text"},
    {"ShowTextNextLine", Method<ShowTextNextLine>, "status=page:ShowTextNextLine(text[,wordspace,charspace]) -- break line and print text"},
    {"SetGrayFill", Thin<HPDF_Page_SetGrayFill, PAGE, OutOfRangeAs{-1}>, "status=page:SetGrayFill(gray) -- set gray filling color"},
    {"SetGrayStroke", Thin<HPDF_Page_SetGrayStroke, PAGE, OutOfRangeAs{-1}>, "status=page:SetGrayStroke(gray) -- set gray stroking color"},
    {"SetRGBFill", Thin<HPDF_Page_SetRGBFill, PAGE, OutOfRangeAs{-1}>, "status=page:SetRGBFill(r,g,b) -- set RGB fill color"},
    {"SetRGBStroke", Thin<HPDF_Page_SetRGBStroke, PAGE, OutOfRangeAs{-1}>, "status=page:SetRGBStroke(r,g,b) -- set RGB stroking color"},
    {"SetCMYKFill", Thin<HPDF_Page_SetCMYKFill, PAGE, OutOfRangeAs{-1}>, "status=page:SetCMYKFill(c,m,y,k) -- set CMYK filling color"},
    {"SetCMYKStroke", Thin<HPDF_Page_SetCMYKStroke, PAGE, OutOfRangeAs{-1}>, "status=page:SetCMYKStroke(c,m,y,k) -- set CMYK stroking color"},
    {"ExecuteXObject", Thin<HPDF_Page_ExecuteXObject, PAGE, IMAGE>, "status=page:ExecuteXObject(xobj) -- execute X object"},
    {"DrawImage", Thin<DrawImageSaved, PAGE, IMAGE>, "status=page:DrawImage(image,x,y,width,height) -- draw image to page"},
    {"Circle", Thin<HPDF_Page_Circle, PAGE>, "status=page:Circle(x,y,radius) -- append circle to path"},
    {"Ellipse", Thin<HPDF_Page_Ellipse, PAGE>, "status=page:Ellipse(x,y,xradius,yradius) -- append ellipse to path"},
    {"Arc", Method<Arc>, "status=page:Arc(x,y,radius,ang1,ang2) -- append arc to path"},
    {"TextOut", Thin<HPDF_Page_TextOut, PAGE>, "status=page:TextOut(xpos,ypos,text) -- print text at position"},
    {"TextRect", Method<TextRect>, "status,len=page:TextRect(left,top,right,bottom,text,align) -- print text inside region"},
    {"SetSlideShow", Thin<SetSlideShow, PAGE, OutOfRangeAs{-1}>, "status=page:SetSlideShow(type,disptime,transtime) -- set page transition mode"},
    {"CreateDestination", Make<HPDF_Page_CreateDestination, Kind::Dest, PAGE>, "dst=page:CreateDestination() -- create destination object"},
    {"CreateTextAnnot", Make<HPDF_Page_CreateTextAnnot, Kind::Annot, PAGE, kEncoder, TablesLast>, "ant=page:CreateTextAnnot(rect,text,encoder) -- create text annotation object"},
    {"CreateLinkAnnot", Method<CreateLinkAnnot>, "ant=page:CreateLinkAnnot(rect,dst) -- create link annotation object"},
    {"CreateURILinkAnnot", Make<HPDF_Page_CreateURILinkAnnot, Kind::Annot, PAGE, TablesLast>, "ant=page:CreateURILinkAnnot(rect,uri) -- create web link annotation object"},
    {"CreateWidgetAnnot", Make<CreateWidgetAnnot, Kind::Annot, PAGE>, "ant=page:CreateWidgetAnnot(rect) -- create widget annotation object"},
    {"CreateTextMarkupAnnot", Make<CreateTextMarkupAnnot, Kind::Annot, PAGE, kEncoder, TablesLast>, "ant=page:CreateTextMarkupAnnot(rect,text,encoder,subtype) -- create text markup annotation object"},
    {"CreateHighlightAnnot", Make<Completed<HPDF_Page_CreateHighlightAnnot>::Make, Kind::Annot, PAGE, kEncoder, TablesLast>, "ant=page:CreateHighlightAnnot(rect,text,encoder) -- create highlight annotation object"},
    {"CreateUnderlineAnnot", Make<Completed<HPDF_Page_CreateUnderlineAnnot>::Make, Kind::Annot, PAGE, kEncoder, TablesLast>, "ant=page:CreateUnderlineAnnot(rect,text,encoder) -- create underline annotation object"},
    {"CreateSquigglyAnnot", Make<Completed<HPDF_Page_CreateSquigglyAnnot>::Make, Kind::Annot, PAGE, kEncoder, TablesLast>, "ant=page:CreateSquigglyAnnot(rect,text,encoder) -- create squiggly annotation object"},
    {"CreateStrikeOutAnnot", Make<Completed<HPDF_Page_CreateStrikeOutAnnot>::Make, Kind::Annot, PAGE, kEncoder, TablesLast>, "ant=page:CreateStrikeOutAnnot(rect,text,encoder) -- create strike out annotation object"},
    {"CreatePopupAnnot", Make<HPDF_Page_CreatePopupAnnot, Kind::Annot, PAGE, kOwnParent, TablesLast>, "ant=page:CreatePopupAnnot(rect,parent) -- create popup annotation object"},
    {"CreateStampAnnot", Make<HPDF_Page_CreateStampAnnot, Kind::Annot, PAGE, kOwnEncoder, TablesLast>, "ant=page:CreateStampAnnot(rect,stamp,text,encoder) -- create stamp annotation object"},
    {"CreateProjectionAnnot", Make<Completed<HPDF_Page_CreateProjectionAnnot>::Make, Kind::Annot, PAGE, kOwnEncoder, TablesLast>, "ant=page:CreateProjectionAnnot(rect,text,encoder) -- create projection annotation object"},
    {"CreateSquareAnnot", Make<HPDF_Page_CreateSquareAnnot, Kind::Annot, PAGE, kEncoder, TablesLast>, "ant=page:CreateSquareAnnot(rect,text,encoder) -- create square annotation object"},
    {"CreateCircleAnnot", Make<HPDF_Page_CreateCircleAnnot, Kind::Annot, PAGE, kEncoder, TablesLast>, "ant=page:CreateCircleAnnot(rect,text,encoder) -- create circle annotation object"},
    {"CreateLineAnnot", Make<HPDF_Page_CreateLineAnnot, Kind::Annot, PAGE, kEncoder>, "ant=page:CreateLineAnnot(text,encoder) -- create line annotation object"},
    {"CreateFreeTextAnnot", Make<Completed<HPDF_Page_CreateFreeTextAnnot>::Make, Kind::Annot, PAGE, kEncoder, TablesLast>, "ant=page:CreateFreeTextAnnot(rect,text,encoder) -- create free text annotation object"},
};

}  // namespace

const LibraryTable kPageLibrary = LibraryOf<kPageMethods>("page:");
