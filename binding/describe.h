// What a value is, said for the reference (runtime/signatures.h): the words
// the casters describe their rules with (binding/casters.h), the rows add
// what a C type does not say (binding/method.h), and the hand-written
// bodies declare what they take and answer (commands/).
//
// Everything here is constant data, made at compile time: no command reads
// it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "binding/handles.h"
#include "runtime/signatures.h"

namespace describe {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Which values a value may take; checked: others are refused.
struct Range {
    uint8_t kind = LEAFPRESS_ANY;
    double low = 0, high = 0;
    const char *constant = nullptr;
    bool checked = false;
};

constexpr Range Any() { return {}; }
constexpr Range Finite() { return {LEAFPRESS_FINITE, -kInfinity, kInfinity, nullptr, true}; }
constexpr Range Between(double low, double high) { return {LEAFPRESS_BETWEEN, low, high, nullptr, true}; }
constexpr Range AtLeast(double low) { return Between(low, kInfinity); }
// Above low, high included.
constexpr Range Above(double low, double high) { return {LEAFPRESS_ABOVE, low, high, nullptr, true}; }
// The constants named from first (of value low) up to the one of value
// high, in the order of the constant table; refused: the others are refused.
constexpr Range Constants(const char *first, double low, double high, bool refused) {
    return {LEAFPRESS_CONSTANTS, low, high, first, refused};
}
// Any sum of the constants from first (of value low) up to the one of value high.
constexpr Range Bits(const char *first, double low, double high) { return {LEAFPRESS_BITS, low, high, first, false}; }
constexpr Range WholeText() { return {LEAFPRESS_WHOLE_TEXT, 0, 0, nullptr, true}; }

constexpr LeafpressValue Value(uint8_t kind, Range range = {}) {
    LeafpressValue value{};
    value.kind = kind;
    value.range = range.kind;
    value.low = range.low;
    value.high = range.high;
    value.constant = range.constant;
    if (range.checked) value.flags |= LEAFPRESS_CHECKED;
    return value;
}

constexpr LeafpressValue Number(Range range = {}) { return Value(LEAFPRESS_NUMBER, range); }
constexpr LeafpressValue Integer(Range range = {}) { return Value(LEAFPRESS_INTEGER, range); }
constexpr LeafpressValue Flag() { return Value(LEAFPRESS_FLAG); }
constexpr LeafpressValue Text(Range range = {}) { return Value(LEAFPRESS_TEXT, range); }
constexpr LeafpressValue Bytes() { return Value(LEAFPRESS_BYTES); }
constexpr LeafpressValue FileName() { return Value(LEAFPRESS_FILE_NAME); }
constexpr LeafpressValue MemoryBlock() { return Value(LEAFPRESS_MEMORY); }
constexpr LeafpressValue Identifier() { return Value(LEAFPRESS_IDENTIFIER); }
constexpr LeafpressValue Status() { return Value(LEAFPRESS_STATUS); }
constexpr LeafpressValue HandleOf(Kind kind) {
    LeafpressValue value = Value(LEAFPRESS_HANDLE);
    value.type = kTypeNames[static_cast<int>(kind)];
    return value;
}
template <size_t N>
constexpr LeafpressValue Table(const LeafpressField (&fields)[N], Range range = {}) {
    LeafpressValue value = Value(LEAFPRESS_TABLE, range);
    value.fields = fields;
    value.fieldCount = N;
    return value;
}
constexpr LeafpressValue List(Range range = {}) { return Value(LEAFPRESS_LIST, range); }

// Modifiers.
// An argument that may be absent or nil: read as fallback (a number), or as none.
constexpr LeafpressValue Opt(LeafpressValue value, double fallback = 0) {
    value.flags |= LEAFPRESS_OPTIONAL;
    value.fallback = fallback;
    return value;
}
constexpr LeafpressValue OrNil(LeafpressValue value) {
    value.flags |= LEAFPRESS_OR_NIL;
    return value;
}
constexpr LeafpressValue OwnDocument(LeafpressValue value) {
    value.flags |= LEAFPRESS_OWN_DOCUMENT;
    return value;
}
constexpr LeafpressValue Low16Bits(LeafpressValue value) {
    value.flags |= LEAFPRESS_LOW_16_BITS;
    return value;
}
constexpr LeafpressValue Named(LeafpressValue value, const char *name) {
    value.name = name;
    return value;
}
constexpr LeafpressValue Note(LeafpressValue value, const char *note) {
    value.note = note;
    return value;
}

// A note on a parameter or a result, written beside a row: what the C type
// does not say (that an integer is a flag or one of some constants, a range
// libHaru checks). Its kind (when set) replaces the caster's, its range and
// note are added; the caster's flags stay.
constexpr LeafpressValue Refine(LeafpressValue value, const LeafpressValue &note) {
    if (note.kind != 0) value.kind = note.kind;
    if (note.range != LEAFPRESS_ANY) {
        value.range = note.range;
        value.low = note.low;
        value.high = note.high;
        value.constant = note.constant;
    }
    value.flags |= note.flags & (LEAFPRESS_CHECKED | LEAFPRESS_OR_NIL);
    if (note.note != nullptr) value.note = note.note;
    if (note.name != nullptr) value.name = note.name;
    return value;
}
// A note that only adds a range, or only a sentence.
constexpr LeafpressValue Ranged(Range range) { return Value(0, range); }
constexpr LeafpressValue Noted(const char *note) { return Note(Value(0), note); }

// What a hand-written body takes and answers, declared beside it.
template <size_t A, size_t R>
struct Described {
    std::array<LeafpressValue, A> arguments;
    std::array<LeafpressValue, R> results;
    const char *note;
};

template <class... V>
constexpr std::array<LeafpressValue, sizeof...(V)> Takes(V... values) {
    return {values...};
}
template <class... V>
constexpr std::array<LeafpressValue, sizeof...(V)> Answers(V... values) {
    return {values...};
}
template <size_t A, size_t R>
constexpr Described<A, R> Describe(std::array<LeafpressValue, A> arguments, std::array<LeafpressValue, R> results,
                                   const char *note = nullptr) {
    return {arguments, results, note};
}

}  // namespace describe
