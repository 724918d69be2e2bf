// The "encoder:" library.
#include <cstring>

#include "compat/compat.h"
#include "binding/method.h"
#include "compat/utf8.h"

namespace {

// The encoder that UseUTFEncodings registers. libHaru's byte-type code calls
// CMap callbacks that this encoder leaves null, and its Unicode lookup
// ignores the code, so both are answered here for it.
bool IsUtf8Encoder(const Ref &ref, HPDF_Encoder encoder) {
    return encoder != nullptr && ref.kind == Kind::Encoder && std::strcmp(EncoderName(encoder), "UTF-8") == 0;
}

// The byte type of text[index], walking from the start as libHaru walks a
// CMap encoding: an ASCII byte is single, the first byte of a well-formed
// sequence is a lead byte and the bytes completing it are trail bytes;
// a byte of an ill-formed sequence, or an index at or past the end, is
// unknown.
HPDF_ByteType Utf8ByteType(const unsigned char *text, size_t length, uint32_t index) {
    size_t at = 0;
    while (at < length) {
        const size_t n = Utf8SequenceAt(text, length, at);
        if (n == 0) {
            if (index == at) return HPDF_BYTE_TYPE_UNKNOWN;
            ++at;
            continue;
        }
        if (index < at + n) {
            if (n == 1) return HPDF_BYTE_TYPE_SINGLE;
            return index == at ? HPDF_BYTE_TYPE_LEAD : HPDF_BYTE_TYPE_TRIAL;
        }
        at += n;
    }
    return HPDF_BYTE_TYPE_UNKNOWN;
}

// A character code as CMap encoders form it (lead byte high) for one or two
// UTF-8 bytes; longer sequences have no 16-bit code and give 0.
HPDF_UNICODE Utf8CodeToUnicode(HPDF_UINT16 code) {
    if (code < 0x80) return code;
    const unsigned lead = code >> 8, trail = code & 0xFF;
    if (lead >= 0xC2 && lead <= 0xDF && (trail & 0xC0) == 0x80)
        return static_cast<HPDF_UNICODE>(((lead & 0x1F) << 6) | (trail & 0x3F));
    return 0;
}

// libHaru walks a double-byte text up to the index without looking for its
// end, so an index at or past the end is answered here, as libHaru answers
// an index out of range.
int GetByteType(Call &call) {
    const Ref ref = call.Handle(1, ENCODER);
    size_t size = 0;
    const char *text = call.Bytes(2, &size);
    const auto index = static_cast<uint32_t>(call.Integer(3));
    auto encoder = call.Object<HPDF_Encoder>(ref);
    // As for every other encoder, the text ends at its first zero byte.
    const size_t length = std::strlen(text);
    HPDF_ByteType type;
    if (IsUtf8Encoder(ref, encoder))
        type = Utf8ByteType(reinterpret_cast<const unsigned char *>(text), length, index);
    else if (encoder != nullptr && ref.kind == Kind::Encoder && index >= length &&
             HPDF_Encoder_GetType(encoder) == HPDF_ENCODER_TYPE_DOUBLE_BYTE)
        type = HPDF_BYTE_TYPE_UNKNOWN;
    else
        type = HPDF_Encoder_GetByteType(encoder, text, index);
    PushInteger(call.L, static_cast<int32_t>(type));
    return 1;
}

int GetUnicode(Call &call) {
    const Ref ref = call.Handle(1, ENCODER);
    const auto code = static_cast<HPDF_UINT16>(call.Integer(2) & 0xFFFF);
    auto encoder = call.Object<HPDF_Encoder>(ref);
    const HPDF_UNICODE unicode =
        IsUtf8Encoder(ref, encoder) ? Utf8CodeToUnicode(code) : HPDF_Encoder_GetUnicode(encoder, code);
    PushInteger(call.L, unicode);
    return 1;
}

}  // namespace

using namespace describe;

template <>
inline constexpr auto kDescribed<GetByteType> = Describe(
    Takes(Bytes(), Note(Integer(), "counted from 0")),
    Answers(Integer(Constants("HPDF_BYTE_TYPE_SINGLE", HPDF_BYTE_TYPE_SINGLE, HPDF_BYTE_TYPE_UNKNOWN, false))));
template <>
inline constexpr auto kDescribed<GetUnicode> =
    Describe(Takes(Low16Bits(Integer())), Answers(Note(Integer(), "the Unicode code point, 0 for none")));

namespace {

constexpr MethodRow kEncoderMethods[] = {
    {"GetType", Thin<HPDF_Encoder_GetType, ENCODER>, "t=encoder:GetType() -- get type of encoding object"},
    {"GetByteType", Method<GetByteType>, "t=encoder:GetByteType(text,index) -- byte type in text"},
    {"GetUnicode", Method<GetUnicode>, "ucode=encoder:GetUnicode(code) -- convert character to Unicode"},
    {"GetWritingMode", Thin<HPDF_Encoder_GetWritingMode, ENCODER>, "mode=encoder:GetWritingMode() -- get writing mode of encoding object"},
};

}  // namespace

const LibraryTable kEncoderLibrary = LibraryOf<kEncoderMethods>("encoder:");
