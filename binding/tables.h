// Script tables for libHaru's small records: rectangles, points, colours,
// dates, matrices, dash patterns and text measurements.
//
// Readers fill a record from a table argument and leave the stack as they
// found it. Builders leave exactly one new table on top of the stack. Keys
// are read and written in the fixed order of each shape, so a missing field
// is reported by the first missing key of that order.
//
// A reader that finds a required field missing raises the host's error at
// once (vm_error). That is only safe before anything is held, so read table
// arguments before any libHaru call or allocation.
#pragma once

#include <cstdint>

#include <hpdf.h>

#include "runtime/record.h"
#include "runtime/signatures.h"

// The fields of each shape, in the order the readers and builders below
// read and write them, as the reference lists them.
inline constexpr LeafpressField kRectFields[] = {
    {"left", LEAFPRESS_NUMBER, 0}, {"bottom", LEAFPRESS_NUMBER, 0},
    {"right", LEAFPRESS_NUMBER, 0}, {"top", LEAFPRESS_NUMBER, 0}};
inline constexpr LeafpressField kPointFields[] = {{"x", LEAFPRESS_NUMBER, 0}, {"y", LEAFPRESS_NUMBER, 0}};
inline constexpr LeafpressField kRGBFields[] = {
    {"r", LEAFPRESS_NUMBER, 0}, {"g", LEAFPRESS_NUMBER, 0}, {"b", LEAFPRESS_NUMBER, 0}};
inline constexpr LeafpressField kCMYKFields[] = {
    {"c", LEAFPRESS_NUMBER, 0}, {"m", LEAFPRESS_NUMBER, 0}, {"y", LEAFPRESS_NUMBER, 0}, {"k", LEAFPRESS_NUMBER, 0}};
inline constexpr LeafpressField kMatrixFields[] = {
    {"a", LEAFPRESS_NUMBER, 0}, {"b", LEAFPRESS_NUMBER, 0}, {"c", LEAFPRESS_NUMBER, 0},
    {"d", LEAFPRESS_NUMBER, 0}, {"x", LEAFPRESS_NUMBER, 0}, {"y", LEAFPRESS_NUMBER, 0}};
// "ind": a text of which the first byte is used.
inline constexpr LeafpressField kDateFields[] = {
    {"year", LEAFPRESS_INTEGER, 0},    {"month", LEAFPRESS_INTEGER, 0},   {"day", LEAFPRESS_INTEGER, 0},
    {"hour", LEAFPRESS_INTEGER, 0},    {"minutes", LEAFPRESS_INTEGER, 0}, {"seconds", LEAFPRESS_INTEGER, 0},
    {"ind", LEAFPRESS_TEXT, 0},        {"off_hour", LEAFPRESS_INTEGER, LEAFPRESS_OPTIONAL},
    {"off_minutes", LEAFPRESS_INTEGER, LEAFPRESS_OPTIONAL}};
// "ptn": a list of eight numbers, from element 1.
inline constexpr LeafpressField kDashModeFields[] = {
    {"ptn", LEAFPRESS_LIST, 0}, {"num_ptn", LEAFPRESS_INTEGER, 0}, {"phase", LEAFPRESS_INTEGER, 0}};
inline constexpr LeafpressField kTextWidthFields[] = {
    {"numchars", LEAFPRESS_INTEGER, 0}, {"numwords", LEAFPRESS_INTEGER, 0},
    {"width", LEAFPRESS_INTEGER, 0}, {"numspace", LEAFPRESS_INTEGER, 0}};

// The fields of the table of a libHaru record, by the record's type.
template <class T>
inline constexpr auto kFieldsOf = nullptr;
template <>
inline constexpr auto &kFieldsOf<HPDF_Rect> = kRectFields;
template <>
inline constexpr auto &kFieldsOf<HPDF_Point> = kPointFields;
template <>
inline constexpr auto &kFieldsOf<HPDF_RGBColor> = kRGBFields;
template <>
inline constexpr auto &kFieldsOf<HPDF_CMYKColor> = kCMYKFields;
template <>
inline constexpr auto &kFieldsOf<HPDF_TransMatrix> = kMatrixFields;
template <>
inline constexpr auto &kFieldsOf<HPDF_Date> = kDateFields;
template <>
inline constexpr auto &kFieldsOf<HPDF_DashMode> = kDashModeFields;
template <>
inline constexpr auto &kFieldsOf<HPDF_TextWidth> = kTextWidthFields;

// Field functions, on the table at the top of the stack.

// The field as a single-precision number (ToReal); a missing or non-number
// field raises ERR_FIELD_MISSING naming the key.
HPDF_REAL GetNumberField(VmState *L, const char *key);
// The field as an integer (truncated toward zero); raises as GetNumberField.
int32_t GetIntegerField(VmState *L, const char *key);
// The field as an integer, or 0 when it is missing or not a number.
int32_t GetOptIntegerField(VmState *L, const char *key);
// Stores value under key; the table stays on top.
void SetNumberField(VmState *L, const char *key, double value);

// False for nil, otherwise whether the host reads the value as a number.
bool IsNumberValue(VmState *L, int index);
// Null for nil, otherwise the host's string for the value (null when it has
// none).
const char *ToStringValue(VmState *L, int index);
// The number of list elements before the first nil, counted from element 0.
int CountListItems(VmState *L, int index);
// Stores the value on top under key in the table at index (relative to the
// stack before the call, usually -2) and pops the value.
void SetFieldFromTop(VmState *L, int index, const char *key);

// Table argument readers. A missing or non-table argument fails with the
// host's argument error.
void ReadRectTable(VmState *L, HPDF_Rect *rect, int argument = 2);
void ReadPointTable(VmState *L, int argument, HPDF_Point *point);
void ReadRGBTable(VmState *L, HPDF_RGBColor *color, int argument = 2);
void ReadCMYKTable(VmState *L, HPDF_CMYKColor *color, int argument = 2);
void ReadDateTable(VmState *L, int argument, HPDF_Date *date);
// The same readers by the record they fill, for the method rows.
inline void ReadTableArgument(VmState *L, int argument, HPDF_Rect *rect) { ReadRectTable(L, rect, argument); }
inline void ReadTableArgument(VmState *L, int argument, HPDF_Point *point) { ReadPointTable(L, argument, point); }
inline void ReadTableArgument(VmState *L, int argument, HPDF_RGBColor *color) { ReadRGBTable(L, color, argument); }
inline void ReadTableArgument(VmState *L, int argument, HPDF_CMYKColor *color) { ReadCMYKTable(L, color, argument); }
inline void ReadTableArgument(VmState *L, int argument, HPDF_Date *date) { ReadDateTable(L, argument, date); }
// The option under key in the table at argument 3, which the caller has
// checked to be a table; value is left unchanged when the key is absent.
void GetIntegerOption(VmState *L, const char *key, int32_t *value);

// Result builders: each pushes one new table.
void PushMatrixTable(VmState *L, const HPDF_TransMatrix &matrix);
void PushRectTable(VmState *L, const HPDF_Rect &rect);
void PushRGBTable(VmState *L, const HPDF_RGBColor &color);
void PushCMYKTable(VmState *L, const HPDF_CMYKColor &color);
void PushDashModeTable(VmState *L, const HPDF_DashMode &mode);
void PushTextWidthTable(VmState *L, const HPDF_TextWidth &width);
