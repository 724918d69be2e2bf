// The workarounds that reach into libHaru's own structures, one test each,
// on documents made straight through libHaru: a libHaru upgrade that moves
// a field fails here first.
#include <gtest/gtest.h>
#include <hpdf.h>

#include <cstdio>
#include <string>

#include "binding/compat.h"

namespace {

struct Recorded {
    HPDF_STATUS code = 0;
};

void Record(HPDF_STATUS code, HPDF_STATUS, void *data) { static_cast<Recorded *>(data)->code = code; }

class Compat : public ::testing::Test {
protected:
    Recorded recorded;
    HPDF_Doc doc = HPDF_New(Record, &recorded);
    ~Compat() override { HPDF_Free(doc); }
};

TEST_F(Compat, DropSavedStatesLeavesOnlyTheCurrentOne) {
    HPDF_Page page = HPDF_AddPage(doc);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(HPDF_Page_GSave(page), HPDF_OK);
    ASSERT_EQ(HPDF_Page_GetGStateDepth(page), 6u);
    DropSavedStates(doc);
    EXPECT_EQ(HPDF_Page_GetGStateDepth(page), 1u);
}

TEST_F(Compat, FindAttachmentFindsByName) {
    const std::string path = ::testing::TempDir() + "compat-attachment.txt";
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("attached", file);
    std::fclose(file);
    EXPECT_EQ(FindAttachment(doc, path.c_str()), nullptr);
    HPDF_EmbeddedFile attached = HPDF_AttachFile(doc, path.c_str());
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(FindAttachment(doc, path.c_str()), attached);
    EXPECT_EQ(FindAttachment(doc, "other.txt"), nullptr);
    std::remove(path.c_str());
}

TEST_F(Compat, IsCIDFontNameTellsCJKFonts) {
    ASSERT_EQ(HPDF_UseJPFonts(doc), HPDF_OK);
    EXPECT_TRUE(IsCIDFontName(doc, "MS-Mincho"));
    EXPECT_FALSE(IsCIDFontName(doc, "Helvetica"));
    EXPECT_FALSE(IsCIDFontName(doc, "NoSuchFont"));
}

TEST_F(Compat, RaiseThroughPageAndRecordedPageError) {
    HPDF_Page page = HPDF_AddPage(doc);
    HPDF_STATUS detail = 1;
    EXPECT_EQ(RecordedPageError(page, &detail), HPDF_OK);
    EXPECT_EQ(detail, 0u);
    EXPECT_EQ(RaiseThroughPage(page, HPDF_PAGE_OUT_OF_RANGE, 7), HPDF_PAGE_OUT_OF_RANGE);
    EXPECT_EQ(recorded.code, HPDF_PAGE_OUT_OF_RANGE);
    EXPECT_EQ(HPDF_GetError(doc), HPDF_PAGE_OUT_OF_RANGE);
    EXPECT_EQ(RecordedPageError(page, &detail), HPDF_PAGE_OUT_OF_RANGE);
    EXPECT_EQ(detail, 7u);
}

TEST_F(Compat, EncoderNameIsTheRegisteredOne) {
    ASSERT_EQ(HPDF_UseUTFEncodings(doc), HPDF_OK);
    EXPECT_STREQ(EncoderName(HPDF_GetEncoder(doc, "UTF-8")), "UTF-8");
    EXPECT_STREQ(EncoderName(HPDF_GetEncoder(doc, "WinAnsiEncoding")), "WinAnsiEncoding");
}

}  // namespace
