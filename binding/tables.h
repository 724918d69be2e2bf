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
