// The "font:" library.
#include <cstddef>

#include "binding/method.h"

namespace {

// libHaru reads as many bytes as it is told, so a length beyond the string
// is cut back to the string's own length. A negative length is left to
// libHaru, which refuses it as too long.
int TextWidth(Call &call) {
    const Ref ref = call.Handle(1, FONT);
    size_t size = 0;
    const char *text = call.Bytes(2, &size);
    int32_t length = call.Integer(3);
    if (length > 0 && static_cast<size_t>(length) > size) length = static_cast<int32_t>(size);
    auto font = call.Object<HPDF_Font>(ref);
    const HPDF_TextWidth width =
        HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE *>(text), static_cast<HPDF_UINT>(length));
    PushTextWidthTable(call.L, width);
    return 1;
}

// Takes the text's own length, whatever the help text suggests; the other
// arguments follow the text. The real width starts at 0, since libHaru does
// not set it for a handle that is no font.
int MeasureText(Call &call) {
    const Ref ref = call.Handle(1, FONT);
    size_t size = 0;
    const char *text = call.Bytes(2, &size);
    const HPDF_REAL width = call.Real(3);
    const HPDF_REAL fontSize = call.Real(4);
    const HPDF_REAL charSpace = call.Real(5);
    const HPDF_REAL wordSpace = call.Real(6);
    const HPDF_BOOL wordWrap = call.Integer(7);
    auto font = call.Object<HPDF_Font>(ref);
    // Longer than libHaru's limit either way, so it is refused, not read.
    const auto length = static_cast<HPDF_UINT>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
    HPDF_REAL realWidth = 0;
    const HPDF_UINT fits = HPDF_Font_MeasureText(font, reinterpret_cast<const HPDF_BYTE *>(text), length, width,
                                                 fontSize, charSpace, wordSpace, wordWrap, &realWidth);
    PushInteger(call.L, static_cast<int32_t>(fits));
    S->vm_pushnumber(call.L, realWidth);
    return 2;
}

}  // namespace

using namespace describe;

template <>
inline constexpr auto kDescribed<TextWidth> =
    Describe(Takes(Bytes(), Note(Integer(), "the count of bytes measured, at most the text's length")),
             Answers(Table(kTextWidthFields)));
template <>
inline constexpr auto kDescribed<MeasureText> =
    Describe(Takes(Named(Bytes(), "text"), Named(Number(), "width"), Named(Number(), "fontsize"),
                   Named(Number(), "charspace"), Named(Number(), "wordspace"),
                   Named(Note(Flag(), "whether the text is cut only between words"), "wordwrap")),
             Answers(Note(Integer(), "the count of the text's bytes that fit into the width"),
                     Note(Number(), "their width")),
             "the help text's len is not read: the text's own length is measured");

namespace {

constexpr MethodRow kFontMethods[] = {
    {"GetFontName", Thin<HPDF_Font_GetFontName, FONT>, "name=font:GetFontName() -- get font name"},
    {"GetEncodingName", Thin<HPDF_Font_GetEncodingName, FONT>, "name=font:GetEncodingName() -- get font's encoding name"},
    {"GetUnicodeWidth", Thin<HPDF_Font_GetUnicodeWidth, FONT>, "w=font:GetUnicodeWidth(code) -- get Unicode character width"},
    {"GetBBox", GetRecord<HPDF_Font_GetBBox, PushRectTable, FONT>, "bbox=font:GetBBox() -- get font bounding box"},
    {"GetAscent", Thin<HPDF_Font_GetAscent, FONT>, "asc=font:GetAscent() -- get vertical ascent of font"},
    {"GetDescent", Thin<HPDF_Font_GetDescent, FONT>, "desc=font:GetDescent() -- get vertical descent of font"},
    {"GetXHeight", Thin<HPDF_Font_GetXHeight, FONT>, "xh=font:GetXHeight() -- get lowercase baseline distance"},
    {"GetCapHeight", Thin<HPDF_Font_GetCapHeight, FONT>, "ch=font:GetCapHeight() -- get uppercase baseline distance"},
    {"TextWidth", Method<TextWidth>, "t=font:TextWidth(text,len) -- get text width"},
    {"MeasureText", Method<MeasureText>, "bl,rw=font:MeasureText(text,len,width,fontsize,charspace,wordspace,wordwrap) -- calculate text byte length"},
};

}  // namespace

const LibraryTable kFontLibrary = LibraryOf<kFontMethods>("font:");
