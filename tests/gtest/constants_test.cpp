// The constant table as the host meets it: the plugin is loaded with dlopen,
// reached through its header and entry points, and what GetConstants answers
// is checked against the values in libHaru's installed headers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <hpdf.h>
#include <hpdf_consts.h>
#include <hpdf_error.h>
#include <hpdf_types.h>
#include <hpdf_version.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plugin_counts.h"
#include "runtime/services.h"

namespace {

// One expected record: the name a script uses and the number it must carry. The value is a double
// because that is what number_value is compared with, and the integer constants listed in the
// tables below convert to it exactly.
struct HeaderConstant {
    const char *name;
    double value;
};

// The plugin is loaded once for the whole suite, so its handle and entry points live in static
// members. A failure during loading is only noted in loadError_; SetUp then reports it for each
// test.
class Constants : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW binds the plugin's undefined symbols at once, so a missing one fails here with
        // a message instead of at the first call into it. RTLD_LOCAL keeps the plugin's own
        // symbols from satisfying references in libraries loaded later.
        plugin_ = dlopen(LEAFPRESS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (plugin_ == nullptr) {
            loadError_ = dlerror();
            return;
        }
        auto *header = static_cast<const TessaryHeader *>(dlsym(plugin_, TESSARY_HEADER_SYMBOL));
        // The magic is compared as eight raw bytes, without relying on a terminating zero after
        // it.
        if (header == nullptr || std::memcmp(header->magic, "TESSARYX", 8) != 0) {
            loadError_ = "no plugin header";
            return;
        }
        // The entry points come from the header's lookup, not from dlsym. The casts tell the
        // compiler nothing about the real signatures, so each alias has to match the function
        // behind its name.
        setCurrentLibrary_ = reinterpret_cast<TessarySetCurrentLibrary>(header->lookup("SetCurrentLibrary"));
        getConstants_ = reinterpret_cast<TessaryGetConstants>(header->lookup("GetConstants"));
        closePlugin_ = reinterpret_cast<TessaryClosePlugin>(header->lookup("ClosePlugin"));
        auto initPlugin = reinterpret_cast<TessaryInitPlugin>(header->lookup("InitPlugin"));
        // The tests call these pointers without looking at them again, so one missing entry point
        // ends the setup before InitPlugin runs.
        if (setCurrentLibrary_ == nullptr || getConstants_ == nullptr || closePlugin_ == nullptr ||
            initPlugin == nullptr) {
            loadError_ = "entry point missing";
            return;
        }
        // No service record: the plugin fills the record and calls nothing of the host's.
        TessaryPluginRecord record{};
        record.host_version = 7;
        record.host_revision = 1;
        // An early return above leaves initAnswer_ at -1, which SetUp and TearDownTestSuite both
        // treat as not started.
        initAnswer_ = initPlugin(&record, nullptr, "");
    }

    static void TearDownTestSuite() {
        // ClosePlugin runs only after InitPlugin answered 1, and before dlclose, because
        // closePlugin_ points into the plugin's code and must not be called once that is unmapped.
        if (initAnswer_ == 1)
            closePlugin_();
        if (plugin_ != nullptr)
            dlclose(plugin_);
        // With the state back at not loaded, a repeated run of the suite whose load fails cannot
        // be judged by the previous answer, nor call ClosePlugin in a plugin that is gone.
        plugin_ = nullptr;
        initAnswer_ = -1;
    }

    // A failed ASSERT in SetUp keeps the test body from running, so no test uses a null entry
    // point. The load error is compared first, as its text says more than an answer of -1.
    void SetUp() override {
        ASSERT_EQ(loadError_, "");
        ASSERT_EQ(initAnswer_, 1);
    }

    // GetConstants takes no argument: it answers for the library selected last. Going through this
    // helper selects the library before every request, so no test depends on what another left
    // selected.
    static const TessaryConstant *ConstantsOfLibrary(int index) {
        setCurrentLibrary_(index);
        return getConstants_();
    }

    // The records of library 0 up to the closing record (not included).
    static std::vector<TessaryConstant> Records() {
        // The records are copied, but their name and string pointers are used as the plugin gave
        // them, so the result is for use while the plugin stays loaded.
        std::vector<TessaryConstant> records;
        const TessaryConstant *table = ConstantsOfLibrary(0);
        // The bound only keeps a table without its closing record from
        // running on; the count test reports that case.
        for (int i = 0; table != nullptr && i < kWalkLimit && table[i].name != nullptr; ++i)
            records.push_back(table[i]);
        return records;
    }

    // Returns the place in the table, which the tests use for arithmetic between neighbours, or -1
    // for an unknown name. The names are compared by content, since the plugin's strings and the
    // test's literals have different addresses.
    static int IndexOf(const std::vector<TessaryConstant> &records, const char *name) {
        for (size_t i = 0; i < records.size(); ++i)
            if (std::strcmp(records[i].name, name) == 0)
                return static_cast<int>(i);
        return -1;
    }

    // This has to stay above kConstantCount, or a complete table would be cut short and fail the
    // count test.
    static constexpr int kWalkLimit = 1000;
    static inline void *plugin_ = nullptr;
    static inline std::string loadError_;
    static inline int initAnswer_ = -1;
    static inline TessarySetCurrentLibrary setCurrentLibrary_ = nullptr;
    static inline TessaryGetConstants getConstants_ = nullptr;
    static inline TessaryClosePlugin closePlugin_ = nullptr;
};

TEST_F(Constants, TableHoldsItsRecordsThenAZeroRecord) {
    const TessaryConstant *table = ConstantsOfLibrary(0);
    ASSERT_NE(table, nullptr);
    int count = 0;
    // If there is no closing record the walk stops at kWalkLimit, and the ASSERT on the count then
    // ends the test before table[count] is read.
    while (count < kWalkLimit && table[count].name != nullptr)
        ++count;
    ASSERT_EQ(count, static_cast<int>(kConstantCount));
    EXPECT_EQ(table[count].string_value, nullptr);
    EXPECT_EQ(table[count].number_value, 0.0);
    // The names at both ends are pinned because a table with the right count could still have lost
    // one record and gained another.
    EXPECT_STREQ(table[0].name, "HPDF_PAGE_LAYOUT_SINGLE");
    EXPECT_STREQ(table[count - 1].name, "HPDF_INVALID_ICC_COMPONENT_NUM");
}

TEST_F(Constants, OnlyLibraryZeroHasConstants) {
    const TessaryConstant *table = ConstantsOfLibrary(0);
    EXPECT_NE(table, nullptr);
    // Besides the indices after 0, a negative one is tried, which must not reach a table either.
    for (int index : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1})
        EXPECT_EQ(ConstantsOfLibrary(index), nullptr) << "library " << index;
    // Asking again after the others answers the same table.
    EXPECT_EQ(ConstantsOfLibrary(0), table);
}

TEST_F(Constants, NamesAreUnique) {
    // insert reports false for a name already in the set. The check is an EXPECT, so one run lists
    // all the repeated names.
    std::set<std::string> seen;
    for (const TessaryConstant &record : Records())
        EXPECT_TRUE(seen.insert(record.name).second) << record.name << " appears twice";
}

// The groups whose values run from 0 in table order: first member, count.
TEST_F(Constants, EnumerationGroupsCountFromZeroInOrder) {
    // The count includes a group's closing EOF member where the table has one: the 7 page layouts
    // run from HPDF_PAGE_LAYOUT_SINGLE to HPDF_PAGE_LAYOUT_EOF and must hold 0 to 6.
    const std::pair<const char *, int> groups[] = {
        {"HPDF_PAGE_LAYOUT_SINGLE", 7},    {"HPDF_PAGE_MODE_USE_NONE", 5},
        {"HPDF_PAGE_SIZE_LETTER", 13},     {"HPDF_PAGE_PORTRAIT", 2},
        {"HPDF_PAGE_NUM_STYLE_DECIMAL", 6}, {"HPDF_ENCODER_TYPE_SINGLE_BYTE", 4},
        {"HPDF_BYTE_TYPE_SINGLE", 4},      {"HPDF_WMODE_HORIZONTAL", 3},
        {"HPDF_ANNOT_NO_HIGHLIGHT", 5},    {"HPDF_ANNOT_ICON_COMMENT", 8},
        {"HPDF_ANNOT_TEXT_NOTES", 18},     {"HPDF_CS_DEVICE_GRAY", 12},
        {"HPDF_INFO_CREATION_DATE", 11},   {"HPDF_BM_NORMAL", 13},
        {"HPDF_BUTT_END", 4},              {"HPDF_MITER_JOIN", 4},
        {"HPDF_FILL", 9},                  {"HPDF_TALIGN_LEFT", 4},
        {"HPDF_TS_WIPE_RIGHT", 18},        {"HPDF_ANNOT_INTENT_FREETEXTCALLOUT", 7},
        {"HPDF_LINE_ANNOT_NONE", 10},      {"HPDF_LINE_ANNOT_CAP_INLINE", 2},
        {"HPDF_STAMP_ANNOT_APPROVED", 14},
    };
    std::vector<TessaryConstant> records = Records();
    for (const auto &[first, count] : groups) {
        const int start = IndexOf(records, first);
        ASSERT_GE(start, 0) << first;
        // start + count is one past the group's last record, so this keeps the loop below inside
        // the vector when the table ends early.
        ASSERT_LE(start + count, static_cast<int>(records.size())) << first;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(records[start + i].number_value, i) << records[start + i].name << " in " << first;
    }
}

// The four names the installed headers spell otherwise keep the headers' values.
TEST_F(Constants, RenamedOnesCarryTheHeadersValues) {
    // The left side is the script's name, the right side the enumerator as the header spells it,
    // so the expected value is the compiler's and not a copied number.
    const HeaderConstant cases[] = {
        {"HPDF_ANNOT_NO_HIGHLIGHT", HPDF_ANNOT_NO_HIGHTLIGHT},
        {"HPDF_ANNOT_HIGHLIGHT_MODE_EOF", HPDF_ANNOT_HIGHTLIGHT_MODE_EOF},
        {"HPDF_BM_EXCLUSION", HPDF_BM_EXCLUSHON},
        {"HPDF_PROJECTING_SQUARE_END", HPDF_PROJECTING_SCUARE_END},
    };
    std::vector<TessaryConstant> records = Records();
    for (const HeaderConstant &c : cases) {
        const int index = IndexOf(records, c.name);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(records[index].number_value, c.value) << c.name;
    }
    // The headers' own spellings are no script names.
    for (const char *header : {"HPDF_ANNOT_NO_HIGHTLIGHT", "HPDF_BM_EXCLUSHON", "HPDF_PROJECTING_SCUARE_END"})
        EXPECT_EQ(IndexOf(records, header), -1) << header;
}

TEST_F(Constants, StringConstantsFollowTheDefaultPageSize) {
    struct Case {
        const char *name;
        const char *text;
    };
    // The version is the linked library's, as its header states it.
    const Case cases[] = {{"HPDF_DEF_FONT", "Helvetica"}, {"HPDF_VERSION_TEXT", HPDF_VERSION_TEXT}};
    std::vector<TessaryConstant> records = Records();
    int height = IndexOf(records, "HPDF_DEF_PAGE_HEIGHT");
    ASSERT_GE(height, 0);
    // The position is part of the check: with the page height at index n, HPDF_DEF_FONT must stand
    // at n + 1 and HPDF_VERSION_TEXT at n + 2.
    for (int i = 0; i < 2; ++i) {
        const Case &c = cases[i];
        int index = IndexOf(records, c.name);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(index, height + 1 + i) << c.name;
        ASSERT_NE(records[index].string_value, nullptr) << c.name;
        EXPECT_STREQ(records[index].string_value, c.text);
        EXPECT_EQ(records[index].number_value, 0.0) << c.name;
    }
    // The comparison above follows whatever header is installed and would pass with any version.
    // This line makes a change of libHaru visible.
    EXPECT_STREQ(HPDF_VERSION_TEXT, "2.3.0");
}

TEST_F(Constants, SingledOutValues) {
    // The page sizes are written as floats and then widened. The float nearest to 595.276 is not
    // the double nearest to it, so a plain double literal would fail the exact comparison below.
    const HeaderConstant cases[] = {
        {"HPDF_LIMIT_MIN_INT", -2147483647.0},
        {"HPDF_DEF_PAGE_WIDTH", static_cast<double>(595.276f)},
        {"HPDF_DEF_PAGE_HEIGHT", static_cast<double>(841.89f)},
        {"HPDF_ENCRYPT_R2", 2},
        {"HPDF_ENCRYPT_R3", 3},
        {"HPDF_BS_DEF_WIDTH", 1},
        {"HPDF_PAGE_SIZE_A4", 3},
        {"HPDF_ANNOT_WIDGET", 17},
        {"HPDF_COMP_ALL", 15},
        {"HPDF_INVALID_ICC_COMPONENT_NUM", 4229},
    };
    std::vector<TessaryConstant> records = Records();
    for (const HeaderConstant &c : cases) {
        int index = IndexOf(records, c.name);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(records[index].number_value, c.value) << c.name;
    }
}

TEST_F(Constants, GroupsHoldTheirMembers) {
    struct Group {
        const char *first;
        const char *last;
        int count;
    };
    // Only positions are compared here, not values. Both ends count: the border row's 6 is the
    // default width and the five styles after it.
    const Group groups[] = {
        {"HPDF_PAGE_LAYOUT_SINGLE", "HPDF_PAGE_LAYOUT_EOF", 7},
        {"HPDF_PAGE_SIZE_LETTER", "HPDF_PAGE_SIZE_EOF", 13},
        {"HPDF_ANNOT_NO_HIGHLIGHT", "HPDF_ANNOT_HIGHLIGHT_MODE_EOF", 5},
        {"HPDF_ANNOT_TEXT_NOTES", "HPDF_ANNOT_WIDGET", 18},
        {"HPDF_TS_WIPE_RIGHT", "HPDF_TS_EOF", 18},
        {"HPDF_DEF_PAGE_LAYOUT", "HPDF_DEF_PAGE_NUM", 15},
        // The default width stands ahead of the styles that count from 0.
        {"HPDF_BS_DEF_WIDTH", "HPDF_BS_UNDERLINED", 6},
        {"HPDF_LIMIT_MAX_INT", "HPDF_MAX_JWW_NUM", 32},
        {"HPDF_LIMIT_MIN_REAL", "HPDF_DEF_PAGE_HEIGHT", 4},
        {"HPDF_STAMP_ANNOT_APPROVED", "HPDF_STAMP_ANNOT_FORPUBLICRELEASE", 14},
        {"HPDF_ARRAY_COUNT_ERR", "HPDF_INVALID_ICC_COMPONENT_NUM", 107},
    };
    std::vector<TessaryConstant> records = Records();
    for (const Group &group : groups) {
        int first = IndexOf(records, group.first);
        int last = IndexOf(records, group.last);
        ASSERT_GE(first, 0) << group.first;
        ASSERT_GE(last, 0) << group.last;
        // A record lost, added or moved across a group's edge changes this distance, even where
        // the values still look right.
        EXPECT_EQ(last - first + 1, group.count) << group.first << " .. " << group.last;
    }
}

} // namespace
