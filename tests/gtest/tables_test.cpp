// The table readers and builders, run on the stand-in host's script
// interface. They are compiled into this test on their own; most of their
// script methods belong to later libraries. S and g_errors are the ones the
// formatter test defines for the binding code compiled in here.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <map>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "binding/tables.h"
#include "tessary-host/host.h"

namespace {

// The readers take the host's handle type while the test drives Lua directly. The cast gives both
// views of the same interpreter, so values pushed through L are the ones a reader sees.
VmState *Vm(lua_State *L) { return reinterpret_cast<VmState *>(L); }

// What a reader filled, and the stack height around the call.
struct Outcome {
    // Each Call function below writes its result here because a Lua C function can hand back only
    // Lua values. SetUp clears the whole record before each test, but a second Call within one
    // test starts from what the first one left.
    HPDF_Rect rect;
    HPDF_Point point;
    HPDF_RGBColor rgb;
    HPDF_CMYKColor cmyk;
    HPDF_Date date;
    int32_t option;
    int count;
    // Equal heights mean the reader popped everything it pushed. A reader that raises an error
    // jumps out before topAfter is written, so the two are compared only after a call that
    // returned.
    int topBefore, topAfter;
} g_out;

// Readers as script functions. Each is called with its arguments in the
// positions the reader expects and returns nothing.
int CallRect(lua_State *L) {
    g_out.topBefore = lua_gettop(L);
    // This reader takes no stack index. The tests put its table at argument 2, with a nil in
    // front, and the RGB and CMYK readers are called the same way.
    ReadRectTable(Vm(L), &g_out.rect);
    g_out.topAfter = lua_gettop(L);
    return 0;
}
int CallPoint(lua_State *L) {  // the point at argument 4
    g_out.topBefore = lua_gettop(L);
    ReadPointTable(Vm(L), 4, &g_out.point);
    g_out.topAfter = lua_gettop(L);
    return 0;
}
int CallRGB(lua_State *L) {
    g_out.topBefore = lua_gettop(L);
    ReadRGBTable(Vm(L), &g_out.rgb);
    g_out.topAfter = lua_gettop(L);
    return 0;
}
int CallCMYK(lua_State *L) {
    g_out.topBefore = lua_gettop(L);
    ReadCMYKTable(Vm(L), &g_out.cmyk);
    g_out.topAfter = lua_gettop(L);
    return 0;
}
int CallDate2(lua_State *L) {
    g_out.topBefore = lua_gettop(L);
    ReadDateTable(Vm(L), 2, &g_out.date);
    g_out.topAfter = lua_gettop(L);
    return 0;
}
int CallDate3(lua_State *L) {
    g_out.topBefore = lua_gettop(L);
    ReadDateTable(Vm(L), 3, &g_out.date);
    g_out.topAfter = lua_gettop(L);
    return 0;
}
int CallQuality(lua_State *L) {  // the options table at argument 3
    // The default is in place before the call, so a result of 90 shows that the reader left the
    // variable alone, while a value it converted to zero shows as 0.
    g_out.option = 90;
    g_out.topBefore = lua_gettop(L);
    GetIntegerOption(Vm(L), "quality", &g_out.option);
    g_out.topAfter = lua_gettop(L);
    return 0;
}
int CallCount(lua_State *L) {  // counts the list at -1
    g_out.topBefore = lua_gettop(L);
    // The index counts from the top, so the list has to be the last argument. The tests pass it as
    // the only one.
    g_out.count = CountListItems(Vm(L), -1);
    g_out.topAfter = lua_gettop(L);
    return 0;
}

// One interpreter with the host's script interface as the service record.
class Tables : public ::testing::Test {
protected:
    void SetUp() override {
        // The record is emptied first and then filled by two calls. S has to point at it before
        // any reader or builder runs, since that is how the binding code compiled in here reaches
        // the host.
        services_ = {};
        tessary::FillScriptInterface(services_);
        tessary::FillPluginServices(services_);
        S = &services_;
        L = luaL_newstate();
        // The argument strings are Lua source and some of them call setmetatable, so the standard
        // libraries have to be open.
        luaL_openlibs(L);
        g_out = {};
    }
    void TearDown() override {
        lua_close(L);
        // The record is a member of the fixture and goes away with it, so the global pointer is
        // reset and does not outlive its target.
        S = nullptr;
    }

    // Calls fn with the values of a Lua expression list; answers the error
    // message, or "" when fn returned.
    std::string Call(lua_CFunction fn, const std::string &arguments) {
        // With the stack emptied, fn lands at index 1 and everything above it is an argument,
        // which is what the count passed to lua_pcall relies on.
        lua_settop(L, 0);
        lua_pushcfunction(L, fn);
        if (luaL_loadstring(L, ("return " + arguments).c_str()) != LUA_OK) return "bad chunk";
        // The expression list is evaluated outside protected mode, so it must not raise an error
        // itself; only errors from fn are answered as a message. LUA_MULTRET keeps every value,
        // leading nils included, so the positions match the text.
        lua_call(L, 0, LUA_MULTRET);
        // The function's own slot is subtracted. For "nil, {...}, 'after'" the stack holds four
        // values, so three are passed and the table is argument 2.
        const int status = lua_pcall(L, lua_gettop(L) - 1, 0, 0);
        // The text is copied into a C++ string before the stack is cleared, because the pointer
        // from lua_tostring is good only while Lua still holds the value.
        std::string message = status == LUA_OK ? "" : lua_tostring(L, -1);
        lua_settop(L, 0);
        return message;
    }

    // The fields of the table on top, popped.
    std::map<std::string, double> Fields() {
        // String keys keep their names and integer keys become "#1", "#2" and so on, so one map
        // can describe both records and lists. Under a string key, a value that is not a number is
        // entered as -12345, which makes a nested table visible without descending into it.
        std::map<std::string, double> fields;
        EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // The key's type is tested before lua_tostring touches it. That call turns a number
            // into a string in place, and lua_next would then be given a key it cannot find.
            if (lua_type(L, -2) == LUA_TSTRING)
                fields[lua_tostring(L, -2)] = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : -12345;
            else
                fields["#" + std::to_string(lua_tointeger(L, -2))] = lua_tonumber(L, -1);
            // Only the value is popped; the key stays on the stack for lua_next to continue from.
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return fields;
    }

    TessaryServices services_{};
    lua_State *L = nullptr;
};

// The text has no braces, so a test can wrap it or add to it. All nine values differ, so a value
// stored in the wrong member would fail a comparison.
const char *kFullDate =
    "year = 2021, month = 2, day = 28, hour = 23, minutes = 59, seconds = 58, ind = '-', off_hour = 5, "
    "off_minutes = 30";

TEST_F(Tables, DateReadsEveryFieldAndLeavesTheStack) {
    // The string after the table keeps the table off the top of the stack, so the reader has to
    // honour the index it was given.
    ASSERT_EQ(Call(CallDate2, std::string("nil, {") + kFullDate + "}, 'after'"), "");
    const HPDF_Date &d = g_out.date;
    EXPECT_EQ(d.year, 2021);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 28);
    EXPECT_EQ(d.hour, 23);
    EXPECT_EQ(d.minutes, 59);
    EXPECT_EQ(d.seconds, 58);
    EXPECT_EQ(d.ind, '-');
    EXPECT_EQ(d.off_hour, 5);
    EXPECT_EQ(d.off_minutes, 30);
    EXPECT_EQ(g_out.topAfter, g_out.topBefore);

    ASSERT_EQ(Call(CallDate3, std::string("nil, nil, {") + kFullDate + "}"), "");
    EXPECT_EQ(g_out.date.off_minutes, 30);
}

TEST_F(Tables, DateDefaultsAndTruncations) {
    // A row gives only the fields under test; year, month, minutes and seconds are added as fixed
    // values when the table is built. The five expected members are the ones compared.
    struct Row {
        const char *fields;
        int day, hour, offHour, offMinutes;
        char ind;
    } rows[] = {
        {"day = 1, hour = 2, ind = 'Z'", 1, 2, 0, 0, 'Z'},                       // offsets default to 0
        {"day = 1, hour = 2, ind = '+', off_hour = {}, off_minutes = 'x'", 1, 2, 0, 0, '+'}, // not numbers: 0
        {"day = 14.9, hour = -0.5, ind = '+'", 14, 0, 0, 0, '+'},              // toward zero
        {"day = 1e12, hour = -1e12, ind = ' '", INT_MAX, INT_MIN, 0, 0, ' '},   // nearest limit
        {"day = 0/0, hour = 1, ind = '+'", 0, 1, 0, 0, '+'},                    // NaN is 0
        {"day = 1, hour = 1, ind = '+0530'", 1, 1, 0, 0, '+'},                  // first byte only
        {"day = 1, hour = 1, ind = ''", 1, 1, 0, 0, '\0'},                      // empty: the zero byte
        {"day = 1, hour = 1, ind = 7", 1, 1, 0, 0, '7'},                        // a number as its text
        {"day = 1, hour = 1, ind = '-', off_hour = 2.7, off_minutes = -3.2", 1, 1, 2, -3, '-'},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fields);
        ASSERT_EQ(Call(CallDate2, std::string("nil, {year = 2000, month = 1, minutes = 0, seconds = 0, ") +
                                      row.fields + "}"),
                  "");
        EXPECT_EQ(g_out.date.day, row.day);
        EXPECT_EQ(g_out.date.hour, row.hour);
        EXPECT_EQ(g_out.date.ind, row.ind);
        EXPECT_EQ(g_out.date.off_hour, row.offHour);
        EXPECT_EQ(g_out.date.off_minutes, row.offMinutes);
        EXPECT_EQ(g_out.topAfter, g_out.topBefore);
    }
}

TEST_F(Tables, DateRefusals) {
    // The expected text is searched for within the error, so anything Lua puts around it, such as
    // a position or a function name, does not matter.
    struct Row {
        const char *arguments;
        const char *message;
    } rows[] = {
        // the first missing key in the reading order is named
        {"nil, {year = 1, day = 1}", "Table field \"month\" is missing or not a number!"},
        {"nil, {year = 1, month = 1, day = 1, hour = 1, minutes = 1, ind = '+'}",
         "Table field \"seconds\" is missing or not a number!"},
        {"nil, {month = 1, day = 1, hour = 1, minutes = 1, seconds = 1, ind = '+', year = {}}",
         "Table field \"year\" is missing or not a number!"},
        {"nil, {year = 1, month = 1, day = 1, hour = 1, minutes = 1, seconds = 1}",
         "Table field must be a string!"},
        {"nil, {year = 1, month = 1, day = 1, hour = 1, minutes = 1, seconds = 1, ind = {}}",
         "Table field must be a string!"},
        {"nil, 5", "bad argument #2 (table expected, got number)"},
        {"nil", "bad argument #2 (table expected, got no value)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments);
        // The second Call runs only when the expectation fails, to print the message that was
        // actually raised.
        EXPECT_NE(Call(CallDate2, row.arguments).find(row.message), std::string::npos)
            << Call(CallDate2, row.arguments);
    }
}

TEST_F(Tables, RectNamesRightBeforeTopAndReadsOnlyItsKeys) {
    // Both right and top are absent here, and the message has to name right, which fixes the order
    // in which the keys are read.
    EXPECT_NE(Call(CallRect, "nil, {left = 1, bottom = 2}").find("Table field \"right\" is missing"),
              std::string::npos);
    EXPECT_NE(Call(CallRect, "nil, {left = 1, bottom = 2, right = 3, top = 'x'}").find("\"top\""),
              std::string::npos);
    // The keys width and 1 are extra and must be ignored rather than refused.
    ASSERT_EQ(Call(CallRect, "nil, {left = 1, bottom = 2, right = 3, top = 4.5, width = 9, [1] = 8}"), "");
    EXPECT_EQ(g_out.rect.left, 1.0f);
    EXPECT_EQ(g_out.rect.bottom, 2.0f);
    EXPECT_EQ(g_out.rect.right, 3.0f);
    EXPECT_EQ(g_out.rect.top, 4.5f);
    EXPECT_EQ(g_out.topAfter, g_out.topBefore);
    // A metatable does not lend fields: the reader looks up raw keys.
    EXPECT_NE(Call(CallRect, "nil, setmetatable({left = 1, bottom = 2, right = 3}, {__index = {top = 4}})")
                  .find("\"top\""),
              std::string::npos);
}

TEST_F(Tables, ColoursAndPointsNarrowToSinglePrecision) {
    ASSERT_EQ(Call(CallRGB, "nil, {r = 0.1, g = 1/3, b = 1e300}"), "");
    EXPECT_EQ(g_out.rgb.r, 0.1f);
    // As a double, 0.1f is about 0.1000000015, so this inequality shows that the value really went
    // through single precision.
    EXPECT_NE(static_cast<double>(g_out.rgb.r), 0.1);
    EXPECT_EQ(g_out.rgb.g, static_cast<float>(1.0 / 3.0));
    EXPECT_GT(g_out.rgb.b, FLT_MAX);  // beyond float: infinity, which libHaru then refuses
    EXPECT_EQ(g_out.topAfter, g_out.topBefore);

    EXPECT_NE(Call(CallRGB, "nil, {r = 1, b = 1}").find("\"g\""), std::string::npos);
    ASSERT_EQ(Call(CallCMYK, "nil, {c = 0.1, m = 0.2, y = 0.3, k = '0.4'}"), "");
    EXPECT_EQ(g_out.cmyk.c, 0.1f);
    EXPECT_EQ(g_out.cmyk.m, 0.2f);
    EXPECT_EQ(g_out.cmyk.y, 0.3f);
    EXPECT_EQ(g_out.cmyk.k, 0.4f);  // the host reads numeric strings as numbers
    EXPECT_NE(Call(CallCMYK, "nil, {c = 0, m = 0, k = 0}").find("\"y\""), std::string::npos);

    ASSERT_EQ(Call(CallPoint, "nil, nil, nil, {x = -2.5, y = 7}"), "");
    EXPECT_EQ(g_out.point.x, -2.5f);
    EXPECT_EQ(g_out.point.y, 7.0f);
    EXPECT_EQ(g_out.topAfter, g_out.topBefore);
    // The table sits at argument 2 while the reader looks at argument 4, where there is nothing,
    // so the refusal has to name position 4.
    EXPECT_NE(Call(CallPoint, "nil, {x = 1, y = 1}").find("bad argument #4"), std::string::npos);
}

TEST_F(Tables, IntegerOptionKeepsTheDefaultWhenAbsent) {
    struct Row {
        const char *table;
        int32_t expected;
    } rows[] = {
        {"{}", 90},
        {"{usejpeg = 1}", 90},
        {"{quality = 75.8}", 75},
        {"{quality = -3.9}", -3},
        {"{quality = 'abc'}", 0},  // no number test: any value but nil is converted
        {"{quality = false}", 0},
        {"setmetatable({}, {__index = {quality = 40}})", 40},  // looked up with metamethods
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.table);
        ASSERT_EQ(Call(CallQuality, std::string("nil, nil, ") + row.table), "");
        EXPECT_EQ(g_out.option, row.expected);
        EXPECT_EQ(g_out.topAfter, g_out.topBefore);
    }
}

// Counting starts at element 0. In {[0] = 1, 2, nil, 4} elements 0 and 1 are present and element 2
// is nil, so the answer is 2 and the 4 at element 3 is not reached.
TEST_F(Tables, ListCountStopsAtTheFirstNilFromElementZero) {
    struct Row {
        const char *list;
        int count;
    } rows[] = {
        {"{}", 0},
        {"{1, 2, 3}", 0},  // a list from element 1 has no element 0
        {"{[0] = 5}", 1},
        {"{[0] = 1, 2, nil, 4}", 2},
        {"{[0] = false, 1}", 2},  // only nil ends the list
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.list);
        ASSERT_EQ(Call(CallCount, row.list), "");
        EXPECT_EQ(g_out.count, row.count);
        EXPECT_EQ(g_out.topAfter, g_out.topBefore);
    }
}

TEST_F(Tables, BuildersLeaveOneTableOfTheirShape) {
    // Each builder must leave exactly one new value, and Fields pops that value again, so the
    // height returns to base between builders and the last check covers them all.
    const int base = lua_gettop(L);
    PushRectTable(Vm(L), HPDF_Rect{1.5f, -2.0f, 0.1f, 4.0f});
    ASSERT_EQ(lua_gettop(L), base + 1);
    // The expected value of right is 0.1f widened to double, since that is what a float member
    // becomes as a Lua number; a plain 0.1 would not compare equal.
    EXPECT_EQ(Fields(), (std::map<std::string, double>{
                            {"left", 1.5}, {"bottom", -2.0}, {"right", static_cast<double>(0.1f)}, {"top", 4.0}}));

    PushMatrixTable(Vm(L), HPDF_TransMatrix{1, 2, 3, 4, 5.25f, -6});
    ASSERT_EQ(lua_gettop(L), base + 1);
    EXPECT_EQ(Fields(), (std::map<std::string, double>{
                            {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"x", 5.25}, {"y", -6}}));

    PushRGBTable(Vm(L), HPDF_RGBColor{0.25f, 0.5f, 1});
    EXPECT_EQ(Fields(), (std::map<std::string, double>{{"r", 0.25}, {"g", 0.5}, {"b", 1}}));
    PushCMYKTable(Vm(L), HPDF_CMYKColor{0.1f, 0, 0, 1});
    EXPECT_EQ(Fields(), (std::map<std::string, double>{
                            {"c", static_cast<double>(0.1f)}, {"m", 0}, {"y", 0}, {"k", 1}}));

    // 32-bit fields are taken as signed.
    PushTextWidthTable(Vm(L), HPDF_TextWidth{5, 1, 0xFFFFFFFFu, 2});
    ASSERT_EQ(lua_gettop(L), base + 1);
    // The width was given as 0xFFFFFFFF, which read as a signed 32-bit number is -1.
    EXPECT_EQ(Fields(), (std::map<std::string, double>{
                            {"numchars", 5}, {"numwords", 1}, {"width", -1}, {"numspace", 2}}));
    EXPECT_EQ(lua_gettop(L), base);
}

TEST_F(Tables, DashModeFillsAllEightEntriesFromElementOne) {
    // Value initialisation zeroes the pattern, so the entries not set below are expected as 0.
    HPDF_DashMode mode{};
    mode.ptn[0] = 3;
    mode.ptn[1] = 65535;  // unsigned
    mode.ptn[7] = 9;      // beyond num_ptn, shown as held
    mode.num_ptn = 2;
    mode.phase = 0x80000000u;
    const int base = lua_gettop(L);
    PushDashModeTable(Vm(L), mode);
    ASSERT_EQ(lua_gettop(L), base + 1);
    // The inner list is pushed above the outer table. Fields consumes only the list, which leaves
    // the outer table on top for the second call.
    lua_getfield(L, -1, "ptn");
    EXPECT_EQ(Fields(), (std::map<std::string, double>{
                            {"#1", 3}, {"#2", 65535}, {"#3", 0}, {"#4", 0}, {"#5", 0}, {"#6", 0}, {"#7", 0}, {"#8", 9}}));
    auto fields = Fields();
    // The nested list appears in the map only as the -12345 marker and was compared above, so it
    // is removed before the scalar fields are compared.
    fields.erase("ptn");
    // The phase 0x80000000 has only the sign bit set, so as a signed 32-bit number it is
    // -2147483648.
    EXPECT_EQ(fields, (std::map<std::string, double>{{"num_ptn", 2}, {"phase", INT32_MIN}}));
    EXPECT_EQ(lua_gettop(L), base);
}

TEST_F(Tables, SetFieldFromTopStoresRawAndLeavesTheTable) {
    // A table whose __newindex would catch a plain store.
    ASSERT_EQ(luaL_dostring(L, "caught = 0; return setmetatable({}, {__newindex = function() caught = 1 end})"),
              LUA_OK);
    const int base = lua_gettop(L);
    lua_pushinteger(L, 42);
    // The value is on top and the table just below it, hence -2. The helper takes the value off,
    // so the height is back at base with the table on top.
    SetFieldFromTop(Vm(L), -2, "answer");
    ASSERT_EQ(lua_gettop(L), base);
    lua_pushstring(L, "text");
    SetFieldFromTop(Vm(L), base, "word");  // an absolute index works as well
    ASSERT_EQ(lua_gettop(L), base);
    lua_getfield(L, -1, "answer");
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    // The value of answer now lies above the table, so the table has moved to -2.
    lua_getfield(L, -2, "word");
    EXPECT_STREQ(lua_tostring(L, -1), "text");
    // Neither key existed before its store, so an ordinary assignment would have run __newindex
    // and set this global to 1. Zero shows that the metamethod was bypassed.
    lua_getglobal(L, "caught");
    EXPECT_EQ(lua_tointeger(L, -1), 0);
}

}  // namespace
