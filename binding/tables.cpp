#include "binding/tables.h"

#include "binding/handles.h"

namespace {

// The key is handed over before the raise because vm_error does not come back. Callers rely on
// that and convert the value without a further test.
[[noreturn]] void RaiseFieldMissing(VmState *L, const char *key) {
    S->host_set_error_string(key);
    S->vm_error(L, ERR_FIELD_MISSING);
    __builtin_unreachable();
}

// Pushes the field under key of the table just below the top.
void PushRawField(VmState *L, const char *key) {
    S->vm_pushstring(L, key);
    // The key lies at -1 here, so the table is at -2. The value replaces the key, which leaves one
    // slot for the caller to pop.
    S->vm_rawget(L, -2);
}

// Negative tops count from the end: Pop(L, 1) sets the top to -2, so the second value from the top
// becomes the last.
void Pop(VmState *L, int count) { S->vm_settop(L, -count - 1); }

// Makes the table at argument the top of the stack; undone by Pop(L, 1).
void PushTableArgument(VmState *L, int argument) {
    S->vm_checktable(L, argument);
    S->vm_pushvalue(L, argument);
}

}  // namespace

// A value that is not finite is kept as ToReal makes it: the caster of the
// record refuses it (binding/casters.h).
HPDF_REAL GetNumberField(VmState *L, const char *key) {
    PushRawField(L, key);
    if (!IsNumberValue(L, -1)) RaiseFieldMissing(L, key);
    const HPDF_REAL value = ToReal(S->vm_tonumber(L, -1));
    Pop(L, 1);
    return value;
}

int32_t GetIntegerField(VmState *L, const char *key) {
    PushRawField(L, key);
    if (!IsNumberValue(L, -1)) RaiseFieldMissing(L, key);
    // Converted while still on the stack, as ToInteger reads the slot itself.
    const int32_t value = ToInteger(L, -1);
    Pop(L, 1);
    return value;
}

int32_t GetOptIntegerField(VmState *L, const char *key) {
    PushRawField(L, key);
    const int32_t value = IsNumberValue(L, -1) ? ToInteger(L, -1) : 0;
    Pop(L, 1);
    return value;
}

void SetNumberField(VmState *L, const char *key, double value) {
    S->vm_pushstring(L, key);
    S->vm_pushnumber(L, value);
    S->vm_settable(L, -3);
}

// A number, or a text that converts to one; the type alone answers for the
// common case.
bool IsNumberValue(VmState *L, int index) {
    const int type = S->vm_type(L, index);
    return type == VM_TNUMBER || (type == VM_TSTRING && S->vm_isnumber(L, index) != 0);
}

const char *ToStringValue(VmState *L, int index) {
    if (S->vm_type(L, index) == VM_TNIL) return nullptr;
    return S->vm_tostring(L, index);
}

// With elements 0, 1 and 2 set and 3 nil the answer is 3; a list that starts at element 1 counts
// as 0.
int CountListItems(VmState *L, int index) {
    // Each element is popped before the next is fetched, so a relative
    // index keeps pointing at the table.
    int count = 0;
    for (;;) {
        S->vm_rawgeti(L, index, count);
        const bool end = S->vm_type(L, -1) == VM_TNIL;
        Pop(L, 1);
        if (end) return count;
        ++count;
    }
}

// The table is copied first, while a relative index still means what the caller meant; each later
// push would shift it. The copy refers to the same table, so the write reaches the original.
void SetFieldFromTop(VmState *L, int index, const char *key) {
    S->vm_pushvalue(L, index);  // table copy; the value is now at -2
    S->vm_pushstring(L, key);
    S->vm_pushvalue(L, -3);     // value copy
    S->vm_rawset(L, -3);        // into the table copy
    Pop(L, 2);                  // the table copy and the value
}

// Sides are taken as given: a left beyond right is neither swapped nor refused.
void ReadRectTable(VmState *L, HPDF_Rect *rect, int argument) {
    PushTableArgument(L, argument);
    rect->left = GetNumberField(L, "left");
    rect->bottom = GetNumberField(L, "bottom");
    rect->right = GetNumberField(L, "right");
    rect->top = GetNumberField(L, "top");
    Pop(L, 1);
}

void ReadPointTable(VmState *L, int argument, HPDF_Point *point) {
    PushTableArgument(L, argument);
    point->x = GetNumberField(L, "x");
    point->y = GetNumberField(L, "y");
    Pop(L, 1);
}

void ReadRGBTable(VmState *L, HPDF_RGBColor *color, int argument) {
    PushTableArgument(L, argument);
    color->r = GetNumberField(L, "r");
    color->g = GetNumberField(L, "g");
    color->b = GetNumberField(L, "b");
    Pop(L, 1);
}

void ReadCMYKTable(VmState *L, HPDF_CMYKColor *color, int argument) {
    PushTableArgument(L, argument);
    color->c = GetNumberField(L, "c");
    color->m = GetNumberField(L, "m");
    color->y = GetNumberField(L, "y");
    color->k = GetNumberField(L, "k");
    Pop(L, 1);
}

// No range is checked here, so a month of 13 passes into the record.
void ReadDateTable(VmState *L, int argument, HPDF_Date *date) {
    PushTableArgument(L, argument);
    date->year = GetIntegerField(L, "year");
    date->month = GetIntegerField(L, "month");
    date->day = GetIntegerField(L, "day");
    date->hour = GetIntegerField(L, "hour");
    date->minutes = GetIntegerField(L, "minutes");
    date->seconds = GetIntegerField(L, "seconds");
    PushRawField(L, "ind");
    const char *ind = ToStringValue(L, -1);
    if (ind == nullptr) {
        S->vm_error(L, ERR_FIELD_STRING);
        __builtin_unreachable();
    }
    // Only the first character counts: "+05" gives '+'. It is copied before the pop, while the
    // host's string is still on the stack.
    date->ind = ind[0];
    // The table must be on top again before the offsets are read.
    Pop(L, 1);
    date->off_hour = GetOptIntegerField(L, "off_hour");
    date->off_minutes = GetOptIntegerField(L, "off_minutes");
    Pop(L, 1);
}

void GetIntegerOption(VmState *L, const char *key, int32_t *value) {
    S->vm_pushstring(L, key);
    S->vm_gettable(L, 3);
    // Only nil keeps the caller's default; any other value goes through ToInteger, without the
    // number test of GetOptIntegerField.
    if (S->vm_type(L, -1) != VM_TNIL) *value = ToInteger(L, -1);
    Pop(L, 1);
}

void PushMatrixTable(VmState *L, const HPDF_TransMatrix &matrix) {
    S->vm_newtable(L);
    SetNumberField(L, "a", matrix.a);
    SetNumberField(L, "b", matrix.b);
    SetNumberField(L, "c", matrix.c);
    SetNumberField(L, "d", matrix.d);
    SetNumberField(L, "x", matrix.x);
    SetNumberField(L, "y", matrix.y);
}

void PushRectTable(VmState *L, const HPDF_Rect &rect) {
    S->vm_newtable(L);
    SetNumberField(L, "left", rect.left);
    SetNumberField(L, "bottom", rect.bottom);
    SetNumberField(L, "right", rect.right);
    SetNumberField(L, "top", rect.top);
}

// Components widen from float to double, so 0.1 is passed on as about 0.1000000015.
void PushRGBTable(VmState *L, const HPDF_RGBColor &color) {
    S->vm_newtable(L);
    SetNumberField(L, "r", color.r);
    SetNumberField(L, "g", color.g);
    SetNumberField(L, "b", color.b);
}

void PushCMYKTable(VmState *L, const HPDF_CMYKColor &color) {
    S->vm_newtable(L);
    SetNumberField(L, "c", color.c);
    SetNumberField(L, "m", color.m);
    SetNumberField(L, "y", color.y);
    SetNumberField(L, "k", color.k);
}

// The pattern list is filled at elements 1 to 8, all eight entries whatever
// the pattern's length: the script sees what libHaru holds.
void PushDashModeTable(VmState *L, const HPDF_DashMode &mode) {
    S->vm_newtable(L);
    // The key goes below the inner table, so that the later settable finds key and value in order
    // with the outer table at -3.
    S->vm_pushstring(L, "ptn");
    S->vm_newtable(L);
    for (int i = 1; i <= 8; ++i) {
        S->vm_pushnumber(L, mode.ptn[i - 1]);
        S->vm_rawseti(L, -2, i);
    }
    S->vm_settable(L, -3);
    PushInteger(L, static_cast<int32_t>(mode.num_ptn));
    SetFieldFromTop(L, -2, "num_ptn");
    PushInteger(L, static_cast<int32_t>(mode.phase));
    SetFieldFromTop(L, -2, "phase");
}

void PushTextWidthTable(VmState *L, const HPDF_TextWidth &width) {
    S->vm_newtable(L);
    PushInteger(L, static_cast<int32_t>(width.numchars));
    SetFieldFromTop(L, -2, "numchars");
    PushInteger(L, static_cast<int32_t>(width.numwords));
    SetFieldFromTop(L, -2, "numwords");
    PushInteger(L, static_cast<int32_t>(width.width));
    SetFieldFromTop(L, -2, "width");
    PushInteger(L, static_cast<int32_t>(width.numspace));
    SetFieldFromTop(L, -2, "numspace");
}
