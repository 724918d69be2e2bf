// Well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond
// U+10FFFF).
#pragma once

#include <cstddef>

// The length of the well-formed UTF-8 sequence at text[at], or 0.
inline size_t Utf8SequenceAt(const unsigned char *text, size_t length, size_t at) {
    const unsigned char lead = text[at];
    size_t need;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) need = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) need = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) need = 4;
    else return 0;
    if (lead == 0xE0) low = 0xA0;
    else if (lead == 0xED) high = 0x9F;
    else if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;
    if (length - at < need) return 0;
    if (text[at + 1] < low || text[at + 1] > high) return 0;
    for (size_t k = 2; k < need; ++k)
        if ((text[at + k] & 0xC0) != 0x80) return 0;
    return need;
}
