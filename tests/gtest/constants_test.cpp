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
#include <vector>

#include "host/services.h"

namespace {

struct HeaderConstant {
    const char *name;
    double value;
};

// The script name and the value libHaru's headers give it.
#define C(name) {#name, (double)(name)}
// libHaru 2.3.0 spells these names differently; the values are the same.
#define RENAMED(name, header_name) {#name, (double)(header_name)}

// Every number constant of the table, in table order. HPDF_ANNOT_WIDGET is
// the one name the installed headers do not define.
const HeaderConstant kHeaderConstants[] = {
    // page layouts
    C(HPDF_PAGE_LAYOUT_SINGLE), C(HPDF_PAGE_LAYOUT_ONE_COLUMN), C(HPDF_PAGE_LAYOUT_TWO_COLUMN_LEFT),
    C(HPDF_PAGE_LAYOUT_TWO_COLUMN_RIGHT), C(HPDF_PAGE_LAYOUT_TWO_PAGE_LEFT),
    C(HPDF_PAGE_LAYOUT_TWO_PAGE_RIGHT), C(HPDF_PAGE_LAYOUT_EOF),
    // page modes
    C(HPDF_PAGE_MODE_USE_NONE), C(HPDF_PAGE_MODE_USE_OUTLINE), C(HPDF_PAGE_MODE_USE_THUMBS),
    C(HPDF_PAGE_MODE_FULL_SCREEN), C(HPDF_PAGE_MODE_EOF),
    // page sizes
    C(HPDF_PAGE_SIZE_LETTER), C(HPDF_PAGE_SIZE_LEGAL), C(HPDF_PAGE_SIZE_A3), C(HPDF_PAGE_SIZE_A4),
    C(HPDF_PAGE_SIZE_A5), C(HPDF_PAGE_SIZE_B4), C(HPDF_PAGE_SIZE_B5), C(HPDF_PAGE_SIZE_EXECUTIVE),
    C(HPDF_PAGE_SIZE_US4x6), C(HPDF_PAGE_SIZE_US4x8), C(HPDF_PAGE_SIZE_US5x7),
    C(HPDF_PAGE_SIZE_COMM10), C(HPDF_PAGE_SIZE_EOF),
    // page directions
    C(HPDF_PAGE_PORTRAIT), C(HPDF_PAGE_LANDSCAPE),
    // page number styles
    C(HPDF_PAGE_NUM_STYLE_DECIMAL), C(HPDF_PAGE_NUM_STYLE_UPPER_ROMAN),
    C(HPDF_PAGE_NUM_STYLE_LOWER_ROMAN), C(HPDF_PAGE_NUM_STYLE_UPPER_LETTERS),
    C(HPDF_PAGE_NUM_STYLE_LOWER_LETTERS), C(HPDF_PAGE_NUM_STYLE_EOF),
    // encoder types
    C(HPDF_ENCODER_TYPE_SINGLE_BYTE), C(HPDF_ENCODER_TYPE_DOUBLE_BYTE),
    C(HPDF_ENCODER_TYPE_UNINITIALIZED), C(HPDF_ENCODER_UNKNOWN),
    // byte types
    C(HPDF_BYTE_TYPE_SINGLE), C(HPDF_BYTE_TYPE_LEAD), C(HPDF_BYTE_TYPE_TRIAL),
    C(HPDF_BYTE_TYPE_UNKNOWN),
    // writing modes
    C(HPDF_WMODE_HORIZONTAL), C(HPDF_WMODE_VERTICAL), C(HPDF_WMODE_EOF),
    // link annotation highlight modes
    RENAMED(HPDF_ANNOT_NO_HIGHLIGHT, HPDF_ANNOT_NO_HIGHTLIGHT), C(HPDF_ANNOT_INVERT_BOX),
    C(HPDF_ANNOT_INVERT_BORDER), C(HPDF_ANNOT_DOWN_APPEARANCE),
    RENAMED(HPDF_ANNOT_HIGHLIGHT_MODE_EOF, HPDF_ANNOT_HIGHTLIGHT_MODE_EOF),
    // text annotation icons
    C(HPDF_ANNOT_ICON_COMMENT), C(HPDF_ANNOT_ICON_KEY), C(HPDF_ANNOT_ICON_NOTE),
    C(HPDF_ANNOT_ICON_HELP), C(HPDF_ANNOT_ICON_NEW_PARAGRAPH), C(HPDF_ANNOT_ICON_PARAGRAPH),
    C(HPDF_ANNOT_ICON_INSERT), C(HPDF_ANNOT_ICON_EOF),
    // annotation types
    C(HPDF_ANNOT_TEXT_NOTES), C(HPDF_ANNOT_LINK), C(HPDF_ANNOT_SOUND), C(HPDF_ANNOT_FREE_TEXT),
    C(HPDF_ANNOT_STAMP), C(HPDF_ANNOT_SQUARE), C(HPDF_ANNOT_CIRCLE), C(HPDF_ANNOT_STRIKE_OUT),
    C(HPDF_ANNOT_HIGHTLIGHT), C(HPDF_ANNOT_UNDERLINE), C(HPDF_ANNOT_INK),
    C(HPDF_ANNOT_FILE_ATTACHMENT), C(HPDF_ANNOT_POPUP), C(HPDF_ANNOT_3D), C(HPDF_ANNOT_SQUIGGLY),
    C(HPDF_ANNOT_LINE), C(HPDF_ANNOT_PROJECTION), {"HPDF_ANNOT_WIDGET", 17},
    // colour spaces
    C(HPDF_CS_DEVICE_GRAY), C(HPDF_CS_DEVICE_RGB), C(HPDF_CS_DEVICE_CMYK), C(HPDF_CS_CAL_GRAY),
    C(HPDF_CS_CAL_RGB), C(HPDF_CS_LAB), C(HPDF_CS_ICC_BASED), C(HPDF_CS_SEPARATION),
    C(HPDF_CS_DEVICE_N), C(HPDF_CS_INDEXED), C(HPDF_CS_PATTERN), C(HPDF_CS_EOF),
    // document information entries
    C(HPDF_INFO_CREATION_DATE), C(HPDF_INFO_MOD_DATE), C(HPDF_INFO_AUTHOR), C(HPDF_INFO_CREATOR),
    C(HPDF_INFO_PRODUCER), C(HPDF_INFO_TITLE), C(HPDF_INFO_SUBJECT), C(HPDF_INFO_KEYWORDS),
    C(HPDF_INFO_TRAPPED), C(HPDF_INFO_GTS_PDFX), C(HPDF_INFO_EOF),
    // encryption revisions
    C(HPDF_ENCRYPT_R2), C(HPDF_ENCRYPT_R3),
    // blend modes
    C(HPDF_BM_NORMAL), C(HPDF_BM_MULTIPLY), C(HPDF_BM_SCREEN), C(HPDF_BM_OVERLAY),
    C(HPDF_BM_DARKEN), C(HPDF_BM_LIGHTEN), C(HPDF_BM_COLOR_DODGE), C(HPDF_BM_COLOR_BUM),
    C(HPDF_BM_HARD_LIGHT), C(HPDF_BM_SOFT_LIGHT), C(HPDF_BM_DIFFERENCE),
    RENAMED(HPDF_BM_EXCLUSION, HPDF_BM_EXCLUSHON), C(HPDF_BM_EOF),
    // line caps
    C(HPDF_BUTT_END), C(HPDF_ROUND_END),
    RENAMED(HPDF_PROJECTING_SQUARE_END, HPDF_PROJECTING_SCUARE_END), C(HPDF_LINECAP_EOF),
    // line joins
    C(HPDF_MITER_JOIN), C(HPDF_ROUND_JOIN), C(HPDF_BEVEL_JOIN), C(HPDF_LINEJOIN_EOF),
    // text rendering modes
    C(HPDF_FILL), C(HPDF_STROKE), C(HPDF_FILL_THEN_STROKE), C(HPDF_INVISIBLE),
    C(HPDF_FILL_CLIPPING), C(HPDF_STROKE_CLIPPING), C(HPDF_FILL_STROKE_CLIPPING), C(HPDF_CLIPPING),
    C(HPDF_RENDERING_MODE_EOF),
    // text alignments
    C(HPDF_TALIGN_LEFT), C(HPDF_TALIGN_RIGHT), C(HPDF_TALIGN_CENTER), C(HPDF_TALIGN_JUSTIFY),
    // page transition styles
    C(HPDF_TS_WIPE_RIGHT), C(HPDF_TS_WIPE_UP), C(HPDF_TS_WIPE_LEFT), C(HPDF_TS_WIPE_DOWN),
    C(HPDF_TS_BARN_DOORS_HORIZONTAL_OUT), C(HPDF_TS_BARN_DOORS_HORIZONTAL_IN),
    C(HPDF_TS_BARN_DOORS_VERTICAL_OUT), C(HPDF_TS_BARN_DOORS_VERTICAL_IN), C(HPDF_TS_BOX_OUT),
    C(HPDF_TS_BOX_IN), C(HPDF_TS_BLINDS_HORIZONTAL), C(HPDF_TS_BLINDS_VERTICAL),
    C(HPDF_TS_DISSOLVE), C(HPDF_TS_GLITTER_RIGHT), C(HPDF_TS_GLITTER_DOWN),
    C(HPDF_TS_GLITTER_TOP_LEFT_TO_BOTTOM_RIGHT), C(HPDF_TS_REPLACE), C(HPDF_TS_EOF),
    // status values
    C(HPDF_OK), C(HPDF_NOERROR),
    // buffer and field lengths
    C(HPDF_TMP_BUF_SIZ), C(HPDF_SHORT_BUF_SIZ), C(HPDF_REAL_LEN), C(HPDF_INT_LEN),
    C(HPDF_TEXT_DEFAULT_LEN), C(HPDF_UNICODE_HEADER_LEN), C(HPDF_DATE_TIME_STR_LEN),
    C(HPDF_BYTE_OFFSET_LEN), C(HPDF_OBJ_ID_LEN), C(HPDF_GEN_NO_LEN),
    // defaults
    C(HPDF_DEF_PAGE_LAYOUT), C(HPDF_DEF_PAGE_MODE), C(HPDF_DEF_WORDSPACE), C(HPDF_DEF_CHARSPACE),
    C(HPDF_DEF_FONTSIZE), C(HPDF_DEF_HSCALING), C(HPDF_DEF_LEADING), C(HPDF_DEF_RENDERING_MODE),
    C(HPDF_DEF_RISE), C(HPDF_DEF_LINEWIDTH), C(HPDF_DEF_LINECAP), C(HPDF_DEF_LINEJOIN),
    C(HPDF_DEF_MITERLIMIT), C(HPDF_DEF_FLATNESS), C(HPDF_DEF_PAGE_NUM),
    // border styles
    C(HPDF_BS_DEF_WIDTH), C(HPDF_BS_SOLID), C(HPDF_BS_DASHED), C(HPDF_BS_BEVELED), C(HPDF_BS_INSET),
    C(HPDF_BS_UNDERLINED),
    // compression modes
    C(HPDF_COMP_NONE), C(HPDF_COMP_TEXT), C(HPDF_COMP_IMAGE), C(HPDF_COMP_METADATA),
    C(HPDF_COMP_ALL), C(HPDF_COMP_MASK),
    // permissions
    C(HPDF_ENABLE_READ), C(HPDF_ENABLE_PRINT), C(HPDF_ENABLE_EDIT_ALL), C(HPDF_ENABLE_COPY),
    C(HPDF_ENABLE_EDIT),
    // viewer preferences
    C(HPDF_HIDE_TOOLBAR), C(HPDF_HIDE_MENUBAR), C(HPDF_HIDE_WINDOW_UI), C(HPDF_FIT_WINDOW),
    C(HPDF_CENTER_WINDOW),
    // limits
    C(HPDF_LIMIT_MAX_INT), C(HPDF_LIMIT_MIN_INT), C(HPDF_LIMIT_MAX_STRING_LEN),
    C(HPDF_LIMIT_MAX_NAME_LEN), C(HPDF_LIMIT_MAX_ARRAY), C(HPDF_LIMIT_MAX_DICT_ELEMENT),
    C(HPDF_LIMIT_MAX_XREF_ELEMENT), C(HPDF_LIMIT_MAX_GSTATE), C(HPDF_LIMIT_MAX_DEVICE_N),
    C(HPDF_LIMIT_MAX_DEVICE_N_V15), C(HPDF_LIMIT_MAX_CID), C(HPDF_MAX_GENERATION_NUM),
    C(HPDF_MIN_PAGE_HEIGHT), C(HPDF_MIN_PAGE_WIDTH), C(HPDF_MAX_PAGE_HEIGHT),
    C(HPDF_MAX_PAGE_WIDTH), C(HPDF_MIN_MAGNIFICATION_FACTOR), C(HPDF_MAX_MAGNIFICATION_FACTOR),
    C(HPDF_MIN_PAGE_SIZE), C(HPDF_MAX_PAGE_SIZE), C(HPDF_MIN_HORIZONTALSCALING),
    C(HPDF_MAX_HORIZONTALSCALING), C(HPDF_MIN_WORDSPACE), C(HPDF_MAX_WORDSPACE),
    C(HPDF_MIN_CHARSPACE), C(HPDF_MAX_CHARSPACE), C(HPDF_MAX_FONTSIZE), C(HPDF_MAX_ZOOMSIZE),
    C(HPDF_MAX_LEADING), C(HPDF_MAX_LINEWIDTH), C(HPDF_MAX_DASH_PATTERN), C(HPDF_MAX_JWW_NUM),
    // graphics modes
    C(HPDF_GMODE_PAGE_DESCRIPTION), C(HPDF_GMODE_PATH_OBJECT), C(HPDF_GMODE_TEXT_OBJECT),
    C(HPDF_GMODE_CLIPPING_PATH), C(HPDF_GMODE_SHADING), C(HPDF_GMODE_INLINE_IMAGE),
    C(HPDF_GMODE_EXTERNAL_OBJECT),
    // real limits and default page size
    C(HPDF_LIMIT_MIN_REAL), C(HPDF_LIMIT_MAX_REAL), C(HPDF_DEF_PAGE_WIDTH), C(HPDF_DEF_PAGE_HEIGHT),
    // markup annotation intents
    C(HPDF_ANNOT_INTENT_FREETEXTCALLOUT), C(HPDF_ANNOT_INTENT_FREETEXTTYPEWRITER),
    C(HPDF_ANNOT_INTENT_LINEARROW), C(HPDF_ANNOT_INTENT_LINEDIMENSION),
    C(HPDF_ANNOT_INTENT_POLYGONCLOUD), C(HPDF_ANNOT_INTENT_POLYLINEDIMENSION),
    C(HPDF_ANNOT_INTENT_POLYGONDIMENSION),
    // line annotation ending styles
    C(HPDF_LINE_ANNOT_NONE), C(HPDF_LINE_ANNOT_SQUARE), C(HPDF_LINE_ANNOT_CIRCLE),
    C(HPDF_LINE_ANNOT_DIAMOND), C(HPDF_LINE_ANNOT_OPENARROW), C(HPDF_LINE_ANNOT_CLOSEDARROW),
    C(HPDF_LINE_ANNOT_BUTT), C(HPDF_LINE_ANNOT_ROPENARROW), C(HPDF_LINE_ANNOT_RCLOSEDARROW),
    C(HPDF_LINE_ANNOT_SLASH),
    // line annotation caption positions
    C(HPDF_LINE_ANNOT_CAP_INLINE), C(HPDF_LINE_ANNOT_CAP_TOP),
    // stamp annotation names
    C(HPDF_STAMP_ANNOT_APPROVED), C(HPDF_STAMP_ANNOT_EXPERIMENTAL), C(HPDF_STAMP_ANNOT_NOTAPPROVED),
    C(HPDF_STAMP_ANNOT_ASIS), C(HPDF_STAMP_ANNOT_EXPIRED), C(HPDF_STAMP_ANNOT_NOTFORPUBLICRELEASE),
    C(HPDF_STAMP_ANNOT_CONFIDENTIAL), C(HPDF_STAMP_ANNOT_FINAL), C(HPDF_STAMP_ANNOT_SOLD),
    C(HPDF_STAMP_ANNOT_DEPARTMENTAL), C(HPDF_STAMP_ANNOT_FORCOMMENT), C(HPDF_STAMP_ANNOT_TOPSECRET),
    C(HPDF_STAMP_ANNOT_DRAFT), C(HPDF_STAMP_ANNOT_FORPUBLICRELEASE),
    // error codes
    C(HPDF_ARRAY_COUNT_ERR), C(HPDF_ARRAY_ITEM_NOT_FOUND), C(HPDF_ARRAY_ITEM_UNEXPECTED_TYPE),
    C(HPDF_BINARY_LENGTH_ERR), C(HPDF_CANNOT_GET_PALLET), C(HPDF_DICT_COUNT_ERR),
    C(HPDF_DICT_ITEM_NOT_FOUND), C(HPDF_DICT_ITEM_UNEXPECTED_TYPE),
    C(HPDF_DICT_STREAM_LENGTH_NOT_FOUND), C(HPDF_DOC_ENCRYPTDICT_NOT_FOUND),
    C(HPDF_DOC_INVALID_OBJECT), C(HPDF_DUPLICATE_REGISTRATION), C(HPDF_EXCEED_JWW_CODE_NUM_LIMIT),
    C(HPDF_ENCRYPT_INVALID_PASSWORD), C(HPDF_ERR_UNKNOWN_CLASS), C(HPDF_EXCEED_GSTATE_LIMIT),
    C(HPDF_FAILD_TO_ALLOC_MEM), C(HPDF_FILE_IO_ERROR), C(HPDF_FILE_OPEN_ERROR), C(HPDF_FONT_EXISTS),
    C(HPDF_FONT_INVALID_WIDTHS_TABLE), C(HPDF_INVALID_AFM_HEADER), C(HPDF_INVALID_ANNOTATION),
    C(HPDF_INVALID_BIT_PER_COMPONENT), C(HPDF_INVALID_CHAR_MATRICS_DATA),
    C(HPDF_INVALID_COLOR_SPACE), C(HPDF_INVALID_COMPRESSION_MODE), C(HPDF_INVALID_DATE_TIME),
    C(HPDF_INVALID_DESTINATION), C(HPDF_INVALID_DOCUMENT), C(HPDF_INVALID_DOCUMENT_STATE),
    C(HPDF_INVALID_ENCODER), C(HPDF_INVALID_ENCODER_TYPE), C(HPDF_INVALID_ENCODING_NAME),
    C(HPDF_INVALID_ENCRYPT_KEY_LEN), C(HPDF_INVALID_FONTDEF_DATA), C(HPDF_INVALID_FONTDEF_TYPE),
    C(HPDF_INVALID_FONT_NAME), C(HPDF_INVALID_IMAGE), C(HPDF_INVALID_JPEG_DATA),
    C(HPDF_INVALID_N_DATA), C(HPDF_INVALID_OBJECT), C(HPDF_INVALID_OBJ_ID),
    C(HPDF_INVALID_OPERATION), C(HPDF_INVALID_OUTLINE), C(HPDF_INVALID_PAGE), C(HPDF_INVALID_PAGES),
    C(HPDF_INVALID_PARAMETER), C(HPDF_INVALID_PNG_IMAGE), C(HPDF_INVALID_STREAM),
    C(HPDF_MISSING_FILE_NAME_ENTRY), C(HPDF_INVALID_TTC_FILE), C(HPDF_INVALID_TTC_INDEX),
    C(HPDF_INVALID_WX_DATA), C(HPDF_ITEM_NOT_FOUND), C(HPDF_LIBPNG_ERROR),
    C(HPDF_NAME_INVALID_VALUE), C(HPDF_NAME_OUT_OF_RANGE), C(HPDF_PAGE_INVALID_PARAM_COUNT),
    C(HPDF_PAGES_MISSING_KIDS_ENTRY), C(HPDF_PAGE_CANNOT_FIND_OBJECT),
    C(HPDF_PAGE_CANNOT_GET_ROOT_PAGES), C(HPDF_PAGE_CANNOT_RESTORE_GSTATE),
    C(HPDF_PAGE_CANNOT_SET_PARENT), C(HPDF_PAGE_FONT_NOT_FOUND), C(HPDF_PAGE_INVALID_FONT),
    C(HPDF_PAGE_INVALID_FONT_SIZE), C(HPDF_PAGE_INVALID_GMODE), C(HPDF_PAGE_INVALID_INDEX),
    C(HPDF_PAGE_INVALID_ROTATE_VALUE), C(HPDF_PAGE_INVALID_SIZE), C(HPDF_PAGE_INVALID_XOBJECT),
    C(HPDF_PAGE_OUT_OF_RANGE), C(HPDF_REAL_OUT_OF_RANGE), C(HPDF_STREAM_EOF),
    C(HPDF_STREAM_READLN_CONTINUE), C(HPDF_STRING_OUT_OF_RANGE), C(HPDF_THIS_FUNC_WAS_SKIPPED),
    C(HPDF_TTF_CANNOT_EMBEDDING_FONT), C(HPDF_TTF_INVALID_CMAP), C(HPDF_TTF_INVALID_FOMAT),
    C(HPDF_TTF_MISSING_TABLE), C(HPDF_UNSUPPORTED_FONT_TYPE), C(HPDF_UNSUPPORTED_FUNC),
    C(HPDF_UNSUPPORTED_JPEG_FORMAT), C(HPDF_UNSUPPORTED_TYPE1_FONT), C(HPDF_XREF_COUNT_ERR),
    C(HPDF_ZLIB_ERROR), C(HPDF_INVALID_PAGE_INDEX), C(HPDF_INVALID_URI),
    C(HPDF_PAGE_LAYOUT_OUT_OF_RANGE), C(HPDF_PAGE_MODE_OUT_OF_RANGE),
    C(HPDF_PAGE_NUM_STYLE_OUT_OF_RANGE), C(HPDF_ANNOT_INVALID_ICON),
    C(HPDF_ANNOT_INVALID_BORDER_STYLE), C(HPDF_PAGE_INVALID_DIRECTION), C(HPDF_INVALID_FONT),
    C(HPDF_PAGE_INSUFFICIENT_SPACE), C(HPDF_PAGE_INVALID_DISPLAY_TIME),
    C(HPDF_PAGE_INVALID_TRANSITION_TIME), C(HPDF_INVALID_PAGE_SLIDESHOW_TYPE),
    C(HPDF_EXT_GSTATE_OUT_OF_RANGE), C(HPDF_INVALID_EXT_GSTATE), C(HPDF_EXT_GSTATE_READ_ONLY),
    C(HPDF_INVALID_U3D_DATA), C(HPDF_NAME_CANNOT_GET_NAMES), C(HPDF_INVALID_ICC_COMPONENT_NUM),
};

#undef C
#undef RENAMED

class Constants : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plugin_ = dlopen(LEAFPRESS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (plugin_ == nullptr) {
            loadError_ = dlerror();
            return;
        }
        auto *header = static_cast<const TessaryHeader *>(dlsym(plugin_, TESSARY_HEADER_SYMBOL));
        if (header == nullptr || std::memcmp(header->magic, "TESSARYX", 8) != 0) {
            loadError_ = "no plugin header";
            return;
        }
        setCurrentLibrary_ = reinterpret_cast<TessarySetCurrentLibrary>(header->lookup("SetCurrentLibrary"));
        getConstants_ = reinterpret_cast<TessaryGetConstants>(header->lookup("GetConstants"));
        closePlugin_ = reinterpret_cast<TessaryClosePlugin>(header->lookup("ClosePlugin"));
        auto initPlugin = reinterpret_cast<TessaryInitPlugin>(header->lookup("InitPlugin"));
        if (setCurrentLibrary_ == nullptr || getConstants_ == nullptr || closePlugin_ == nullptr ||
            initPlugin == nullptr) {
            loadError_ = "entry point missing";
            return;
        }
        // No service record: the plugin fills the record and calls nothing of the host's.
        TessaryPluginRecord record{};
        record.host_version = 7;
        record.host_revision = 1;
        initAnswer_ = initPlugin(&record, nullptr, "");
    }

    static void TearDownTestSuite() {
        if (initAnswer_ == 1)
            closePlugin_();
        if (plugin_ != nullptr)
            dlclose(plugin_);
        plugin_ = nullptr;
        initAnswer_ = -1;
    }

    void SetUp() override {
        ASSERT_EQ(loadError_, "");
        ASSERT_EQ(initAnswer_, 1);
    }

    static const TessaryConstant *ConstantsOfLibrary(int index) {
        setCurrentLibrary_(index);
        return getConstants_();
    }

    // The records of library 0 up to the closing record (not included).
    static std::vector<TessaryConstant> Records() {
        std::vector<TessaryConstant> records;
        const TessaryConstant *table = ConstantsOfLibrary(0);
        // The bound only keeps a table without its closing record from
        // running on; the count test reports that case.
        for (int i = 0; table != nullptr && i < kWalkLimit && table[i].name != nullptr; ++i)
            records.push_back(table[i]);
        return records;
    }

    static int IndexOf(const std::vector<TessaryConstant> &records, const char *name) {
        for (size_t i = 0; i < records.size(); ++i)
            if (std::strcmp(records[i].name, name) == 0)
                return static_cast<int>(i);
        return -1;
    }

    static constexpr int kWalkLimit = 1000;
    static inline void *plugin_ = nullptr;
    static inline std::string loadError_;
    static inline int initAnswer_ = -1;
    static inline TessarySetCurrentLibrary setCurrentLibrary_ = nullptr;
    static inline TessaryGetConstants getConstants_ = nullptr;
    static inline TessaryClosePlugin closePlugin_ = nullptr;
};

TEST_F(Constants, TableHolds386RecordsThenAZeroRecord) {
    const TessaryConstant *table = ConstantsOfLibrary(0);
    ASSERT_NE(table, nullptr);
    int count = 0;
    while (count < kWalkLimit && table[count].name != nullptr)
        ++count;
    ASSERT_EQ(count, 386);
    EXPECT_EQ(table[count].string_value, nullptr);
    EXPECT_EQ(table[count].number_value, 0.0);
    EXPECT_STREQ(table[0].name, "HPDF_PAGE_LAYOUT_SINGLE");
    EXPECT_STREQ(table[count - 1].name, "HPDF_INVALID_ICC_COMPONENT_NUM");
}

TEST_F(Constants, OnlyLibraryZeroHasConstants) {
    const TessaryConstant *table = ConstantsOfLibrary(0);
    EXPECT_NE(table, nullptr);
    for (int index : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1})
        EXPECT_EQ(ConstantsOfLibrary(index), nullptr) << "library " << index;
    // Asking again after the others answers the same table.
    EXPECT_EQ(ConstantsOfLibrary(0), table);
}

TEST_F(Constants, NamesAreUnique) {
    std::set<std::string> seen;
    for (const TessaryConstant &record : Records())
        EXPECT_TRUE(seen.insert(record.name).second) << record.name << " appears twice";
}

TEST_F(Constants, NumbersMatchTheHeadersInTableOrder) {
    std::vector<TessaryConstant> numbers;
    for (const TessaryConstant &record : Records())
        if (record.string_value == nullptr)
            numbers.push_back(record);
    ASSERT_EQ(numbers.size(), std::size(kHeaderConstants));
    for (size_t i = 0; i < numbers.size(); ++i) {
        const HeaderConstant &expected = kHeaderConstants[i];
        EXPECT_STREQ(numbers[i].name, expected.name) << "number constant " << i;
        EXPECT_EQ(numbers[i].number_value, expected.value) << expected.name;
    }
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
    for (int i = 0; i < 2; ++i) {
        const Case &c = cases[i];
        int index = IndexOf(records, c.name);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(index, height + 1 + i) << c.name;
        ASSERT_NE(records[index].string_value, nullptr) << c.name;
        EXPECT_STREQ(records[index].string_value, c.text);
        EXPECT_EQ(records[index].number_value, 0.0) << c.name;
    }
    EXPECT_STREQ(HPDF_VERSION_TEXT, "2.3.0");
}

TEST_F(Constants, SingledOutValues) {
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
        EXPECT_EQ(last - first + 1, group.count) << group.first << " .. " << group.last;
    }
}

} // namespace
