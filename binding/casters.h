// How a script value becomes each C type libHaru takes, and what of it is
// refused. Read top to bottom.
//
// A row (binding/method.h) names a libHaru function and the rules of its
// handles. Each parameter of the function is read, held until the call and
// checked by the caster of its C type, found from the function's own
// signature; a parameter of a type with no caster here does not compile
// into a row, nor does a refusal with no answer for the object it acts on.
//
// What libHaru does wrongly with a value depends on where it puts it, so a
// check is asked with the place of the call:
//
// - a page's operators write their values into the page's content stream,
//   where libHaru clamps every number to its largest real and checks texts
//   itself, but writes NaN as bytes no reader accepts and keeps an infinity
//   in the page's state;
// - annotations, destinations and graphics states keep their values in PDF
//   objects as given: a number beyond libHaru's largest real it records as
//   an error without raising it, answers success and writes a number from
//   memory it never set; a text longer than its limit it drops;
// - a document's own calls take settings and names, and the objects' getters
//   codes, that libHaru checks itself.
//
// A refused value is answered as libHaru answers a value it refuses, after
// libHaru's own checks of the object the call acts on (section 7), unless
// the row says otherwise (OutOfRangeAs, binding/method.h).
//
// Each caster also says, for the reference, what a value of its type may be
// at each place (kTakes<P>, in the words of binding/describe.h), beside the
// rule that refuses the others; each result type what it answers (kAnswers,
// section 8). A row's description is made of these (binding/method.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <hpdf.h>
#include <hpdf_destination.h>
#include <hpdf_encoder.h>
#include <hpdf_pages.h>

#include "binding/call.h"
#include "binding/describe.h"
#include "binding/handles.h"
#include "compat/limits.h"
#include "binding/tables.h"
#include "compat/compat.h"

// ---------------------------------------------------------------------------
// 1. Places and refusals

enum class Place {
    ContentStream, // a page's operators
    Object,        // annotations (and the page calls that make them), destinations, graphics states
    Checked,       // documents and the objects' getters: libHaru checks what it is given
};

// A value refused: libHaru's code for what is wrong with it and the detail
// libHaru would give. No code: nothing is refused.
struct Refusal {
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = 0;
    constexpr explicit operator bool() const { return code != HPDF_OK; }
};

// The caster of a C type:
//   Held            what the value is kept as from its reading to the call
//   Read(call, p)   reads argument p; ReadOr(call, p, fallback) when the
//                   row makes it optional (absent or nil: the fallback)
//   kMayRefuse<P>   whether a value can be refused at place P
//   Passes(v, P, e) whether v passes at place P (e: the encoder the call
//                   writes its texts through, or none); Check(v, P, e) what
//                   is refused of it
//   kTakes<P>       what a value may be at place P, for the reference
template <class T>
struct Caster;

// ---------------------------------------------------------------------------
// 2. Numbers
//
// A script number is narrowed to libHaru's single-precision real (ToReal,
// binding/handles.h). libHaru's largest real is the one limit of every
// number it writes: it clamps to it in a content stream, and keeps only what
// lies within it in an object.

constexpr HPDF_REAL kLargestReal = HPDF_LIMIT_MAX_REAL;

// Whether libHaru writes the number as it is. False for NaN.
constexpr bool IsWritable(HPDF_REAL value) { return value >= -kLargestReal && value <= kLargestReal; }

template <>
struct Caster<HPDF_REAL> {
    using Held = HPDF_REAL;
    static Held Read(Call &call, int position) { return call.Real<false>(position); }
    static Held ReadOr(Call &call, int position, int32_t fallback) {
        return ToReal(call.OptNumber(position, fallback));
    }
    template <Place>
    static constexpr bool kMayRefuse = true;
    // A content stream takes any finite number (refused: the invalid
    // value), an object one libHaru writes as it is (refused: libHaru's own
    // code for a real beyond its limit).
    [[gnu::always_inline]] static bool Passes(Held value, Place place, HPDF_Encoder) {
        return place == Place::ContentStream ? std::isfinite(value) : IsWritable(value);
    }
    static Refusal Check(Held value, Place place, HPDF_Encoder encoder) {
        if (Passes(value, place, encoder)) return {};
        const auto code = place == Place::ContentStream ? HPDF_INVALID_PARAMETER : HPDF_REAL_OUT_OF_RANGE;
        return {static_cast<HPDF_STATUS>(code)};
    }
    template <Place P>
    static constexpr LeafpressValue kTakes = P == Place::ContentStream ? describe::Number(describe::Finite())
                                             : P == Place::Object
                                                 ? describe::Number(describe::Between(-kLargestReal, kLargestReal))
                                                 : describe::Number();
};

// ---------------------------------------------------------------------------
// 3. Integers
//
// A number truncated toward zero to 32 bits (CheckInteger); HPDF_UINT takes
// those bits as they are, HPDF_UINT16 (and HPDF_UNICODE) keeps the low 16.
// HPDF_BOOL is HPDF_INT. No integer is refused here: libHaru checks the
// ranges of the ones its functions take, and a function of the plugin's own
// checks what it takes.

template <class T>
    requires(std::is_same_v<T, HPDF_INT> || std::is_same_v<T, HPDF_UINT> || std::is_same_v<T, HPDF_UINT16>)
struct Caster<T> {
    using Held = T;
    static Held Read(Call &call, int position) { return Narrow(call.Integer<false>(position)); }
    static Held ReadOr(Call &call, int position, int32_t fallback) {
        return Narrow(call.OptInteger(position, fallback));
    }
    template <Place>
    static constexpr bool kMayRefuse = false;
    template <Place>
    static constexpr LeafpressValue kTakes =
        std::is_same_v<T, HPDF_UINT16> ? describe::Low16Bits(describe::Integer()) : describe::Integer();

private:
    static Held Narrow(int32_t value) {
        if constexpr (std::is_same_v<T, HPDF_UINT16>) return static_cast<HPDF_UINT16>(value & 0xFFFF);
        else return static_cast<T>(value);
    }
};

// ---------------------------------------------------------------------------
// 4. Enumerations
//
// An enumeration travels as int from its reading to the call, so a value
// outside it is never kept in an enum object. libHaru takes it as an index
// into its table of names: most of its functions check the index first,
// some read the table at whatever index they get and write a name from
// past it, or crash. Each enumeration a row takes says which: a value past
// the last name is then refused here, with libHaru's code for a wrong value
// of that kind and the value as the detail.
//
// Each rule also names the enumeration's constants for the reference: the
// script constant of value 0 and the last value with a name. An enumeration
// that rows only answer names its constants only (Answered).

enum class EnumCheck : uint8_t {
    Undeclared,     // no rule for a row that takes it
    ByLibHaru,      // libHaru checks the index and refuses the others
    TakenByLibHaru, // libHaru checks the index and takes the others as one of its own
    Here,           // refused here past the last name
    AnsweredOnly,   // only answered: no row takes it
};

struct EnumRule {
    EnumCheck check = EnumCheck::Undeclared;
    int lastName = -1;
    HPDF_STATUS code = HPDF_INVALID_PARAMETER;
    const char *firstName = nullptr; // the script constant of value 0
};
constexpr EnumRule CheckedByLibHaru(const char *firstName, int lastName) {
    return {EnumCheck::ByLibHaru, lastName, HPDF_INVALID_PARAMETER, firstName};
}
constexpr EnumRule TakenByLibHaru(const char *firstName, int lastName) {
    return {EnumCheck::TakenByLibHaru, lastName, HPDF_INVALID_PARAMETER, firstName};
}
constexpr EnumRule NamesUpTo(const char *firstName, int lastName, HPDF_STATUS code = HPDF_INVALID_PARAMETER) {
    return {EnumCheck::Here, lastName, code, firstName};
}
constexpr EnumRule Answered(const char *firstName, int lastName) {
    return {EnumCheck::AnsweredOnly, lastName, HPDF_INVALID_PARAMETER, firstName};
}

template <class E>
constexpr EnumRule kEnumRule{};
template <>
inline constexpr EnumRule kEnumRule<HPDF_LineCap> = CheckedByLibHaru("HPDF_BUTT_END", HPDF_PROJECTING_SCUARE_END);
template <>
inline constexpr EnumRule kEnumRule<HPDF_LineJoin> = CheckedByLibHaru("HPDF_MITER_JOIN", HPDF_BEVEL_JOIN);
template <>
inline constexpr EnumRule kEnumRule<HPDF_TextRenderingMode> = CheckedByLibHaru("HPDF_FILL", HPDF_CLIPPING);
template <>
inline constexpr EnumRule kEnumRule<HPDF_PageLayout> =
    CheckedByLibHaru("HPDF_PAGE_LAYOUT_SINGLE", HPDF_PAGE_LAYOUT_TWO_PAGE_RIGHT);
template <>
inline constexpr EnumRule kEnumRule<HPDF_PageMode> =
    CheckedByLibHaru("HPDF_PAGE_MODE_USE_NONE", HPDF_PAGE_MODE_FULL_SCREEN);
template <>
inline constexpr EnumRule kEnumRule<HPDF_PageNumStyle> =
    CheckedByLibHaru("HPDF_PAGE_NUM_STYLE_DECIMAL", HPDF_PAGE_NUM_STYLE_LOWER_LETTERS);
template <>
inline constexpr EnumRule kEnumRule<HPDF_AnnotIcon> = CheckedByLibHaru("HPDF_ANNOT_ICON_COMMENT", HPDF_ANNOT_ICON_INSERT);
// Any other value takes the mode that has no entry (HPDF_ANNOT_INVERT_BOX).
template <>
inline constexpr EnumRule kEnumRule<HPDF_AnnotHighlightMode> =
    TakenByLibHaru("HPDF_ANNOT_NO_HIGHLIGHT", HPDF_ANNOT_DOWN_APPEARANCE);
template <>
inline constexpr EnumRule kEnumRule<HPDF_AnnotIntent> =
    NamesUpTo("HPDF_ANNOT_INTENT_FREETEXTCALLOUT", HPDF_ANNOT_INTENT_POLYGONDIMENSION);
template <>
inline constexpr EnumRule kEnumRule<HPDF_LineAnnotEndingStyle> = NamesUpTo("HPDF_LINE_ANNOT_NONE", HPDF_LINE_ANNOT_SLASH);
template <>
inline constexpr EnumRule kEnumRule<HPDF_LineAnnotCapPosition> =
    NamesUpTo("HPDF_LINE_ANNOT_CAP_INLINE", HPDF_LINE_ANNOT_CAP_TOP);
// libHaru 2.3.0 knows the subtypes up to the projection.
template <>
inline constexpr EnumRule kEnumRule<HPDF_AnnotType> = NamesUpTo("HPDF_ANNOT_TEXT_NOTES", HPDF_ANNOT_PROJECTION);
// A stamp's name is the icon it shows.
template <>
inline constexpr EnumRule kEnumRule<HPDF_StampAnnotName> =
    NamesUpTo("HPDF_STAMP_ANNOT_APPROVED", HPDF_STAMP_ANNOT_FORPUBLICRELEASE, HPDF_ANNOT_INVALID_ICON);
template <>
inline constexpr EnumRule kEnumRule<HPDF_ColorSpace> = Answered("HPDF_CS_DEVICE_GRAY", HPDF_CS_PATTERN);
template <>
inline constexpr EnumRule kEnumRule<HPDF_EncoderType> = Answered("HPDF_ENCODER_TYPE_SINGLE_BYTE", HPDF_ENCODER_UNKNOWN);
template <>
inline constexpr EnumRule kEnumRule<HPDF_WritingMode> = Answered("HPDF_WMODE_HORIZONTAL", HPDF_WMODE_VERTICAL);

// An enumeration's constants, for the reference; refused: the others are.
template <class E>
constexpr describe::Range EnumConstants(bool refused) {
    static_assert(kEnumRule<E>.firstName != nullptr, "name the constants of this enumeration in kEnumRule");
    return describe::Constants(kEnumRule<E>.firstName, 0, kEnumRule<E>.lastName, refused);
}

template <class E>
    requires std::is_enum_v<E>
struct Caster<E> {
    static_assert(kEnumRule<E>.check != EnumCheck::Undeclared && kEnumRule<E>.check != EnumCheck::AnsweredOnly,
                  "say in kEnumRule whether libHaru checks this enumeration itself");
    using Held = int;
    static Held Read(Call &call, int position) { return call.Integer<false>(position); }
    static Held ReadOr(Call &call, int position, int32_t fallback) { return call.OptInteger(position, fallback); }
    template <Place>
    static constexpr bool kMayRefuse = kEnumRule<E>.check == EnumCheck::Here;
    static bool Passes(Held value, Place, HPDF_Encoder) { return value >= 0 && value <= kEnumRule<E>.lastName; }
    static Refusal Check(Held value, Place place, HPDF_Encoder encoder) {
        if (Passes(value, place, encoder)) return {};
        return {kEnumRule<E>.code, static_cast<HPDF_STATUS>(value)};
    }
    template <Place>
    static constexpr LeafpressValue kTakes =
        describe::Integer(EnumConstants<E>(kEnumRule<E>.check != EnumCheck::TakenByLibHaru));
};

// ---------------------------------------------------------------------------
// 5. Texts
//
// A text libHaru takes as a C string: one holding a zero byte is refused as
// it is read (libHaru would silently drop what follows it). Where libHaru
// keeps a text in an object, it must be one it writes whole: no longer than
// its limit, and, through an encoder, made of characters the encoder reads
// (libHaru writes the UTF-16 of what the encoder reads, and a text it cannot
// read whole it would write with characters lost or changed). An object that
// is no encoder libHaru refuses itself.

inline Refusal WholeTextRefusal(const char *text, HPDF_Encoder encoder) {
    if (text == nullptr) return {};
    if (std::strlen(text) > HPDF_LIMIT_MAX_STRING_LEN) return {HPDF_STRING_OUT_OF_RANGE};
    if (encoder != nullptr && HPDF_Encoder_Validate(encoder) && !EncoderWritesText(encoder, text))
        return {HPDF_INVALID_PARAMETER};
    return {};
}

template <>
struct Caster<const char *> {
    using Held = const char *;
    static Held Read(Call &call, int position) { return call.Text<false>(position); }
    // An optional text is none when absent.
    static Held ReadOr(Call &call, int position, int32_t) { return call.OptText(position, nullptr); }
    template <Place P>
    static constexpr bool kMayRefuse = P == Place::Object;
    static bool Passes(Held text, Place place, HPDF_Encoder encoder) { return !Check(text, place, encoder); }
    static Refusal Check(Held text, Place place, HPDF_Encoder encoder) {
        return place == Place::Object ? WholeTextRefusal(text, encoder) : Refusal{};
    }
    template <Place P>
    static constexpr LeafpressValue kTakes = P == Place::Object ? describe::Text(describe::WholeText()) : describe::Text();
};

// ---------------------------------------------------------------------------
// 6. Records
//
// Read from their tables (binding/tables.h). Rectangles, points and colours
// libHaru keeps in objects, so each of their numbers must be one it writes
// as it is (refused: libHaru's code for a real beyond its limit).

inline bool IsWritable(const HPDF_Point &point) { return IsWritable(point.x) && IsWritable(point.y); }
inline bool IsWritable(const HPDF_Rect &rect) {
    return IsWritable(rect.left) && IsWritable(rect.bottom) && IsWritable(rect.right) && IsWritable(rect.top);
}
inline bool IsWritable(const HPDF_RGBColor &color) {
    return IsWritable(color.r) && IsWritable(color.g) && IsWritable(color.b);
}
inline bool IsWritable(const HPDF_CMYKColor &color) {
    return IsWritable(color.c) && IsWritable(color.m) && IsWritable(color.y) && IsWritable(color.k);
}

template <class T>
    requires(std::is_same_v<T, HPDF_Rect> || std::is_same_v<T, HPDF_Point> || std::is_same_v<T, HPDF_RGBColor> ||
             std::is_same_v<T, HPDF_CMYKColor>)
struct Caster<T> {
    using Held = T;
    static constexpr bool kTable = true;
    static Held Read(Call &call, int position) {
        T record;
        ReadTableArgument(call.L, position, &record);
        return record;
    }
    template <Place>
    static constexpr bool kMayRefuse = true;
    static bool Passes(const Held &record, Place, HPDF_Encoder) { return IsWritable(record); }
    static Refusal Check(const Held &record, Place, HPDF_Encoder) {
        return IsWritable(record) ? Refusal{} : Refusal{HPDF_REAL_OUT_OF_RANGE};
    }
    template <Place>
    static constexpr LeafpressValue kTakes =
        describe::Table(kFieldsOf<T>, describe::Between(-kLargestReal, kLargestReal));
};

// A date: libHaru checks a date's fields against their upper limits only,
// and writes the year in four digits, so a negative field, or a year beyond
// four digits, would come out as the digits of another number. Such a date
// reaches libHaru as one it refuses (month 0), so it answers as for every
// date it refuses.
inline bool IsWritable(const HPDF_Date &date) {
    return date.year >= 0 && date.year <= 9999 && date.hour >= 0 && date.minutes >= 0 && date.seconds >= 0 &&
           date.off_hour >= 0 && date.off_minutes >= 0;
}

template <>
struct Caster<HPDF_Date> {
    using Held = HPDF_Date;
    static constexpr bool kTable = true;
    static Held Read(Call &call, int position) {
        HPDF_Date date;
        ReadTableArgument(call.L, position, &date);
        if (!IsWritable(date)) date.month = 0;
        return date;
    }
    template <Place>
    static constexpr bool kMayRefuse = false;
    template <Place>
    static constexpr LeafpressValue kTakes =
        describe::Note(describe::Table(kFieldsOf<HPDF_Date>),
                       "libHaru refuses a field beyond its limit (a month of 13, say), and a negative field or a year "
                       "beyond 9999 is refused as such");
};

// ---------------------------------------------------------------------------
// 7. Handles, and how a refused value is answered
//
// An object parameter is read as a Ref by the row's next handle rule
// (binding/handles.h), and resolved into its libHaru pointer only after
// every argument is read: a collection that runs during a read cannot leave
// a freed object behind. The rule says what of the object is refused: a
// handle of another kind, an object of another document, none at all.

// libHaru's objects: its dictionaries (pages, fonts, images, annotations,
// outlines, graphics states, attachments), arrays (destinations),
// documents and encoders. A pointer to a record (a point libHaru fills) is
// no object, and has no caster.
template <class T>
constexpr bool kIsObject = std::is_same_v<T, HPDF_Dict> || std::is_same_v<T, HPDF_Array> ||
                           std::is_same_v<T, HPDF_Doc> || std::is_same_v<T, HPDF_Encoder>;

template <class T>
    requires kIsObject<T>
struct Caster<T> {
    using Held = Ref;
    static Held Read(Call &call, int position, HandleRule rule) { return call.Handle<false>(position, rule); }
    template <Place>
    static constexpr bool kMayRefuse = false;
};

// The answer to a refused value, by the kind of the object the call acts on
// (its first handle rule) and whether it makes an annotation: where the
// values go, and Refuse<F>(object, refusal), which answers as libHaru
// answers a value it refuses, after its own checks of that object.
template <Kind Acting, bool MakesAnnotation>
struct ActingOn {
    static constexpr Place kPlace = Place::Checked;
};

// The graphics modes each page operator that takes a number is allowed in:
// libHaru checks the mode before anything else, so a refused number is
// answered by the mode first, as libHaru answers any value in a wrong mode.
// A row over another page operator with a number does not compile until
// its modes are written here (or its row hands refused numbers to libHaru,
// OutOfRangeAs).
constexpr HPDF_UINT kPathStart = HPDF_GMODE_PAGE_DESCRIPTION | HPDF_GMODE_PATH_OBJECT;
constexpr HPDF_UINT kTextState = HPDF_GMODE_PAGE_DESCRIPTION | HPDF_GMODE_TEXT_OBJECT;
template <auto F>
constexpr HPDF_UINT kGraphicsModes = 0;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_Concat> = HPDF_GMODE_PAGE_DESCRIPTION;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_MoveTo> = kPathStart;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_LineTo> = HPDF_GMODE_PATH_OBJECT;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_CurveTo> = HPDF_GMODE_PATH_OBJECT;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_CurveTo2> = HPDF_GMODE_PATH_OBJECT;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_CurveTo3> = HPDF_GMODE_PATH_OBJECT;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_Rectangle> = kPathStart;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_Circle> = kPathStart;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_Ellipse> = kPathStart;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_SetTextLeading> = kTextState;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_SetTextRise> = kTextState;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_SetTextMatrix> = HPDF_GMODE_TEXT_OBJECT;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_TextOut> = HPDF_GMODE_TEXT_OBJECT;
template <>
inline constexpr HPDF_UINT kGraphicsModes<HPDF_Page_DrawImage> = HPDF_GMODE_PAGE_DESCRIPTION;

// A value a page operator allowed in modes refuses: libHaru's answer for
// the page or its mode first, then code raised through the page.
inline HPDF_STATUS RefuseOnPage(HPDF_Page page, HPDF_UINT modes, HPDF_STATUS code, HPDF_STATUS detail = 0) {
    const HPDF_STATUS status = HPDF_Page_CheckState(page, modes);
    return status != HPDF_OK ? status : RaiseThroughPage(page, code, detail);
}

template <>
struct ActingOn<Kind::Page, false> {
    static constexpr Place kPlace = Place::ContentStream;
    template <auto F, class R>
    static R Refuse(HPDF_Page page, Refusal refusal) {
        static_assert(kGraphicsModes<F> != 0, "write the graphics modes libHaru allows this operator in (kGraphicsModes)");
        static_assert(std::is_same_v<R, HPDF_STATUS>, "a page operator that refuses a value answers a status");
        return RefuseOnPage(page, kGraphicsModes<F>, refusal.code, refusal.detail);
    }
};

// The page calls that make annotations: an object that is no page makes
// none, without an error, as libHaru answers it; otherwise the refusal is
// raised through the page, and nothing is made. Once the values pass, a
// page whose list of annotations is full (compat/limits.h) refuses the
// call as one invalid in the present state, before libHaru makes anything.
template <>
struct ActingOn<Kind::Page, true> {
    static constexpr Place kPlace = Place::Object;
    template <auto F, class R>
    static R Refuse(HPDF_Page page, Refusal refusal) {
        if (HPDF_Page_Validate(page)) RaiseThroughPage(page, refusal.code, refusal.detail);
        return nullptr;
    }
    static Refusal Unready(HPDF_Page page) {
        if (HPDF_Page_Validate(page) && !RoomForAnnotation(page)) return {HPDF_INVALID_DOCUMENT_STATE, 0};
        return {};
    }
};

// Annotations: raised through the annotation, as libHaru's checking
// annotation functions answer (no annotation: their invalid-annotation
// status, unraised).
template <>
struct ActingOn<Kind::Annot, false> {
    static constexpr Place kPlace = Place::Object;
    template <auto F, class R>
    static R Refuse(HPDF_Annotation annot, Refusal refusal) {
        if (annot == nullptr) return HPDF_INVALID_ANNOTATION;
        return RaiseThroughAnnotation(annot, refusal.code, refusal.detail);
    }
};

// Destinations: after libHaru's check of the destination (none: its
// invalid-destination status, unraised), raised through the destination,
// which keeps its view.
template <>
struct ActingOn<Kind::Dest, false> {
    static constexpr Place kPlace = Place::Object;
    template <auto F, class R>
    static R Refuse(HPDF_Destination dest, Refusal refusal) {
        if (!HPDF_Destination_Validate(dest)) return HPDF_INVALID_DESTINATION;
        return RaiseThroughDestination(dest, refusal.code, refusal.detail);
    }
};

// Graphics states keep their values in objects; libHaru checks the range
// of each, so their rows hand it refused numbers (OutOfRangeAs).
template <>
struct ActingOn<Kind::ExtGState, false> {
    static constexpr Place kPlace = Place::Object;
};

// ---------------------------------------------------------------------------
// 8. Results
//
// A status as libHaru's 32-bit code, a number as it is, a text (none: nil),
// an enumeration or an integer as a 32-bit integer. New objects are pushed
// as handles of the row's kind (PushHandle), records as result tables
// (binding/tables.h).

// What a result of type T is, for the reference.
template <class T>
constexpr LeafpressValue AnswerOf() {
    if constexpr (std::is_same_v<T, HPDF_STATUS>) return describe::Status();
    else if constexpr (std::is_same_v<T, HPDF_REAL>) return describe::Number();
    else if constexpr (std::is_same_v<T, const char *>) return describe::OrNil(describe::Text());
    else if constexpr (std::is_enum_v<T>) return describe::Integer(EnumConstants<T>(false));
    else if constexpr (std::is_integral_v<T>) return describe::Integer();
    else static_assert(!sizeof(T), "no push for this result type");
}
template <class T>
constexpr LeafpressValue kAnswers = AnswerOf<T>();

template <class T>
void PushResult(VmState *L, T value) {
    if constexpr (std::is_same_v<T, HPDF_STATUS>)
        PushStatus(L, value);
    else if constexpr (std::is_same_v<T, HPDF_REAL>)
        S->vm_pushnumber(L, value);
    else if constexpr (std::is_same_v<T, const char *>)
        value ? S->vm_pushstring(L, value) : S->vm_pushnil(L);
    else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
        PushInteger(L, static_cast<int32_t>(value));
    else
        static_assert(!sizeof(T), "no push for this result type");
}
