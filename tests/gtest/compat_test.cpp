// The workarounds that reach into libHaru's own structures, one test each,
// on documents made straight through libHaru: a libHaru upgrade that moves
// a field fails here first.
#include <gtest/gtest.h>
#include <hpdf.h>
#include <hpdf_font.h>

#include <hpdf_namedict.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compat/compat.h"
#include "jpeg_files.h"

namespace {

// The last error code the handler was given. As HPDF_OK is 0, a test that finds 0 here knows that
// nothing was raised; an error that is merely set in the document does not show.
struct Recorded {
    HPDF_STATUS code = 0;
};

// Returns to libHaru instead of jumping out, so the failing call still gives its caller a status
// or null to check. A later error overwrites an earlier one, and the detail is dropped: tests read
// that from the document or the page.
void Record(HPDF_STATUS code, HPDF_STATUS, void *data) { static_cast<Recorded *>(data)->code = code; }

class Compat : public ::testing::Test {
protected:
    // Declared before doc because members are initialised in this order and HPDF_New is handed its
    // address. It also outlives the HPDF_Free in the destructor's body.
    Recorded recorded;
    HPDF_Doc doc = HPDF_New(Record, &recorded);
    ~Compat() override { HPDF_Free(doc); }
};

TEST_F(Compat, DropSavedStatesLeavesOnlyTheCurrentOne) {
    HPDF_Page page = HPDF_AddPage(doc);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(HPDF_Page_GSave(page), HPDF_OK);
    // Five saves on top of the state a new page starts with make 6.
    ASSERT_EQ(HPDF_Page_GetGStateDepth(page), 6u);
    DropSavedStates(doc);
    EXPECT_EQ(HPDF_Page_GetGStateDepth(page), 1u);
}

// The keys and the /Filespec dictionaries of the embedded-files name tree.
std::vector<std::string> AttachmentKeys(HPDF_Doc doc, std::vector<std::string> *files) {
    HPDF_NameTree tree = HPDF_NameDict_GetNameTree(HPDF_Catalog_GetNames(doc->catalog), HPDF_NAME_EMBEDDED_FILES);
    // The tree keeps one flat array: key, file dictionary, key, file dictionary. Hence the steps
    // of two, with i + 1 checked so that a key without its partner is not read.
    auto entries = static_cast<HPDF_Array>(HPDF_Dict_GetItem(tree, "Names", HPDF_OCLASS_ARRAY));
    std::vector<std::string> keys;
    for (HPDF_UINT i = 0; i + 1 < entries->list->count; i += 2) {
        auto key = static_cast<HPDF_String>(HPDF_Array_GetItem(entries, i, HPDF_OCLASS_STRING));
        auto filespec = static_cast<HPDF_Dict>(HPDF_Array_GetItem(entries, i + 1, HPDF_OCLASS_DICT));
        auto type = static_cast<HPDF_Name>(HPDF_Dict_GetItem(filespec, "Type", HPDF_OCLASS_NAME));
        auto name = static_cast<HPDF_String>(HPDF_Dict_GetItem(filespec, "F", HPDF_OCLASS_STRING));
        keys.emplace_back(reinterpret_cast<const char *>(key->value), key->len);
        // Type and file name are joined, as in "Filespec a.txt", so one comparison covers both.
        // The caller's vector is appended to, not cleared.
        files->push_back(std::string(type->value) + " " +
                         std::string(reinterpret_cast<const char *>(name->value), name->len));
    }
    return keys;
}

TEST_F(Compat, AttachByBaseNameNamesByTheBaseNameInKeyOrder) {
    const std::string one = ::testing::TempDir() + "compat-one";
    const std::string two = ::testing::TempDir() + "compat-two";
    mkdir(one.c_str(), 0700);
    mkdir(two.c_str(), 0700);
    // Two files share the base name x.txt, and the order is neither that of the names nor its
    // reverse, so both the renaming of a duplicate and the sorting have something to do.
    const std::vector<std::string> paths = {one + "/x.txt", one + "/b.txt", two + "/x.txt", two + "/a.txt"};
    for (const std::string &path : paths) {
        FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("attached", file);
        std::fclose(file);
    }
    std::vector<HPDF_EmbeddedFile> attached;
    for (const std::string &path : paths) attached.push_back(AttachByBaseName(doc, path.c_str()));
    for (HPDF_EmbeddedFile file : attached) ASSERT_NE(file, nullptr);
    EXPECT_NE(attached[0], attached[2]);
    // The full path decides whether a file is the same one: this path gives back the earlier
    // entry, while the other directory's x.txt got an entry of its own. The four keys checked
    // below show that no fifth was added.
    EXPECT_EQ(AttachByBaseName(doc, paths[2].c_str()), attached[2]) << "the same name given again";

    std::vector<std::string> files;
    // The second x.txt needs a key of its own and gets "x.txt (2)", yet the file name in its
    // dictionary stays "x.txt", as the next check shows.
    EXPECT_EQ(AttachmentKeys(doc, &files), (std::vector<std::string>{"a.txt", "b.txt", "x.txt", "x.txt (2)"}));
    EXPECT_EQ(files, (std::vector<std::string>{"Filespec a.txt", "Filespec b.txt", "Filespec x.txt",
                                               "Filespec x.txt"}));
    EXPECT_EQ(AttachByBaseName(doc, (one + "/missing.txt").c_str()), nullptr);
    // The error is set in the document without the handler being called. It stays there until
    // reset, and libHaru refuses to save a document that holds an error.
    EXPECT_EQ(HPDF_GetError(doc), HPDF_FILE_OPEN_ERROR);
    EXPECT_EQ(recorded.code, 0u) << "left unraised, as libHaru's attach leaves it";

    // The name given is kept where libHaru never writes it.
    HPDF_ResetError(doc);
    // Without compression, a path written into a stream would lie in the file as plain text, where
    // the search below can find it.
    HPDF_SetCompressionMode(doc, HPDF_COMP_NONE);
    const std::string pdf = one + "/out.pdf";
    ASSERT_EQ(HPDF_SaveToFile(doc, pdf.c_str()), HPDF_OK);
    FILE *saved = std::fopen(pdf.c_str(), "rb");
    ASSERT_NE(saved, nullptr);
    std::string bytes;
    // The int keeps EOF apart from a byte of 0xFF, which a PDF may well contain.
    for (int c; (c = std::fgetc(saved)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(saved);
    // Every attached path begins with the temporary directory, so finding that prefix nowhere
    // covers all four files.
    EXPECT_EQ(bytes.find(::testing::TempDir()), std::string::npos);
    for (const std::string &path : paths) std::remove(path.c_str());
    std::remove(pdf.c_str());
    rmdir(one.c_str());
    rmdir(two.c_str());
}

// The list of attachments is one of libHaru's arrays of 32767 entries, two
// for each file: the file that would not fit is refused before anything is
// made, and one attached before is still found.
TEST_F(Compat, AttachByBaseNameRefusesTheFileAFullListCannotTake) {
    const std::string dir = ::testing::TempDir() + "compat-full";
    mkdir(dir.c_str(), 0700);
    const std::string first = dir + "/first.txt", last = dir + "/last.txt";
    for (const std::string &path : {first, last}) {
        FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("attached", file);
        std::fclose(file);
    }
    HPDF_EmbeddedFile attached = AttachByBaseName(doc, first.c_str());
    ASSERT_NE(attached, nullptr);
    HPDF_NameTree tree = HPDF_NameDict_GetNameTree(HPDF_Catalog_GetNames(doc->catalog), HPDF_NAME_EMBEDDED_FILES);
    auto entries = static_cast<HPDF_Array>(HPDF_Dict_GetItem(tree, "Names", HPDF_OCLASS_ARRAY));
    // Pairs of other files' keys, up to one pair short of the limit.
    char key[16];
    // The list starts with the 2 entries of first.txt and grows by pairs while two more still fit:
    // at 32764 entries one more pair makes 32766, and there the loop stops. The keys start with
    // "z", which sorts after "first.txt", so the list stays in key order.
    for (int i = 0; entries->list->count + 2 <= HPDF_LIMIT_MAX_ARRAY; ++i) {
        std::snprintf(key, sizeof key, "z%05d", i);
        ASSERT_EQ(HPDF_Array_Add(entries, HPDF_String_New(doc->mmgr, key, nullptr)), HPDF_OK);
        ASSERT_EQ(HPDF_Array_Add(entries, HPDF_Dict_New(doc->mmgr)), HPDF_OK);
    }
    const HPDF_UINT full = entries->list->count;
    // One free entry is left, 32766 of 32767: too few for a pair, though enough for a key alone,
    // which is why the count is checked again after the refusal.
    ASSERT_EQ(full, HPDF_LIMIT_MAX_ARRAY - 1u);
    // Counts the document's indirect objects, to show that the refusal comes before a file entry
    // is created.
    const HPDF_UINT objects = doc->xref->entries->count;
    EXPECT_EQ(AttachByBaseName(doc, last.c_str()), nullptr);
    EXPECT_EQ(HPDF_GetError(doc), HPDF_INVALID_DOCUMENT_STATE);
    // Unlike a file that cannot be opened, a full list does reach the handler.
    EXPECT_EQ(recorded.code, HPDF_INVALID_DOCUMENT_STATE) << "raised";
    EXPECT_EQ(entries->list->count, full) << "no half pair";
    EXPECT_EQ(doc->xref->entries->count, objects) << "no file entry made";
    // Clears the refusal, so that the HPDF_OK checked below speaks for the lookup of first.txt
    // alone.
    HPDF_ResetError(doc);
    // The search for a known file has to come before the check for room; in the other order this
    // call would be refused too.
    EXPECT_EQ(AttachByBaseName(doc, first.c_str()), attached);
    EXPECT_EQ(HPDF_GetError(doc), HPDF_OK);
    std::remove(first.c_str());
    std::remove(last.c_str());
    rmdir(dir.c_str());
}

TEST_F(Compat, IsCIDFontNameTellsCJKFonts) {
    // Registers the Japanese fonts with the document; until then MS-Mincho is a name it does not
    // know.
    ASSERT_EQ(HPDF_UseJPFonts(doc), HPDF_OK);
    EXPECT_TRUE(IsCIDFontName(doc, "MS-Mincho"));
    EXPECT_FALSE(IsCIDFontName(doc, "Helvetica"));
    // An unknown name gets a plain no, the same answer as a known font that is not a CID font.
    EXPECT_FALSE(IsCIDFontName(doc, "NoSuchFont"));
}

TEST_F(Compat, RaiseThroughPageAndRecordedPageError) {
    HPDF_Page page = HPDF_AddPage(doc);
    // Starts at 1 so that the 0 expected below must have been written by the call, even when there
    // is no error to report.
    HPDF_STATUS detail = 1;
    EXPECT_EQ(RecordedPageError(page, &detail), HPDF_OK);
    EXPECT_EQ(detail, 0u);
    // The raised code is also the return value, so a caller can raise and return in one statement.
    // The checks after it find the same error in three places: the handler, the document and the
    // page.
    EXPECT_EQ(RaiseThroughPage(page, HPDF_PAGE_OUT_OF_RANGE, 7), HPDF_PAGE_OUT_OF_RANGE);
    EXPECT_EQ(recorded.code, HPDF_PAGE_OUT_OF_RANGE);
    EXPECT_EQ(HPDF_GetError(doc), HPDF_PAGE_OUT_OF_RANGE);
    EXPECT_EQ(RecordedPageError(page, &detail), HPDF_PAGE_OUT_OF_RANGE);
    EXPECT_EQ(detail, 7u);
}

TEST_F(Compat, EncoderNameIsTheRegisteredOne) {
    // The document has no "UTF-8" encoder to hand out before this call.
    ASSERT_EQ(HPDF_UseUTFEncodings(doc), HPDF_OK);
    EXPECT_STREQ(EncoderName(HPDF_GetEncoder(doc, "UTF-8")), "UTF-8");
    EXPECT_STREQ(EncoderName(HPDF_GetEncoder(doc, "WinAnsiEncoding")), "WinAnsiEncoding");
}

// A text annotation of a new page, for the annotation workarounds.
HPDF_Annotation NewNote(HPDF_Doc doc) {
    // Left, bottom, right, top. Each call adds a page of its own, so two notes never share an
    // annotation list.
    const HPDF_Rect rect = {10, 10, 100, 100};
    return HPDF_Page_CreateTextAnnot(HPDF_AddPage(doc), rect, "note", nullptr);
}

TEST_F(Compat, RaiseThroughAnnotationReachesTheDocument) {
    HPDF_Annotation note = NewNote(doc);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(RaiseThroughAnnotation(note, HPDF_INVALID_PARAMETER, 7), HPDF_INVALID_PARAMETER);
    EXPECT_EQ(recorded.code, HPDF_INVALID_PARAMETER);
    EXPECT_EQ(HPDF_GetError(doc), HPDF_INVALID_PARAMETER);
    // The handler here keeps only the code, so the detail has to be read back from the document.
    EXPECT_EQ(HPDF_GetErrorDetail(doc), 7u);
}

// The numbers of the dash array of an annotation's border style.
std::vector<HPDF_REAL> BorderDash(HPDF_Annotation annot) {
    auto style = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(annot, "BS", HPDF_OCLASS_DICT));
    // A missing border style or a style without dashes gives an empty vector, so a comparison
    // fails cleanly instead of following a null pointer.
    auto dash = style ? static_cast<HPDF_Array>(HPDF_Dict_GetItem(style, "D", HPDF_OCLASS_ARRAY)) : nullptr;
    std::vector<HPDF_REAL> numbers;
    for (HPDF_UINT i = 0; dash != nullptr && i < dash->list->count; ++i)
        numbers.push_back(static_cast<HPDF_Real>(HPDF_Array_GetItem(dash, i, HPDF_OCLASS_REAL))->value);
    return numbers;
}

TEST_F(Compat, SetBorderDashPatternReplacesTheDashArray) {
    HPDF_Annotation note = NewNote(doc);
    // Width 1, dash on 3, off 1, phase 0. Only the on and off lengths go into the array, so it
    // reads 3, 1.
    ASSERT_EQ(HPDF_Annotation_SetBorderStyle(note, HPDF_BS_DASHED, 1, 3, 1, 0), HPDF_OK);
    ASSERT_EQ(BorderDash(note), (std::vector<HPDF_REAL>{3, 1}));
    // Four numbers in place of two: the new pattern may differ in length from the old one, and its
    // closing 0 has to be kept.
    const HPDF_REAL shifted[] = {2, 1, 1, 0};
    EXPECT_EQ(SetBorderDashPattern(note, shifted, 4), HPDF_OK);
    EXPECT_EQ(BorderDash(note), (std::vector<HPDF_REAL>{2, 1, 1, 0}));
    EXPECT_EQ(recorded.code, 0u);
    // A style without a dash array has none to replace.
    ASSERT_EQ(HPDF_Annotation_SetBorderStyle(note, HPDF_BS_SOLID, 1, 3, 1, 0), HPDF_OK);
    // The solid style has replaced the dashed one together with its array. The call reports the
    // missing item both as its result and through the handler, and does not create an array.
    EXPECT_EQ(SetBorderDashPattern(note, shifted, 4), HPDF_DICT_ITEM_NOT_FOUND);
    EXPECT_EQ(recorded.code, HPDF_DICT_ITEM_NOT_FOUND);
}

// An annotation's /Subtype name, and the page's /Annots array.
std::string SubtypeOf(HPDF_Annotation annot) {
    auto name = static_cast<HPDF_Name>(HPDF_Dict_GetItem(annot, "Subtype", HPDF_OCLASS_NAME));
    // An annotation without a subtype compares as an empty string, so the test fails with a
    // readable message.
    return name ? name->value : "";
}

HPDF_Array AnnotsOf(HPDF_Page page) {
    // Null as long as the page has no annotation, since the list is made along with the first one.
    return static_cast<HPDF_Array>(HPDF_Dict_GetItem(page, "Annots", HPDF_OCLASS_ARRAY));
}

TEST_F(Compat, WidgetAndLinkWithoutDestinationJoinThePage) {
    HPDF_Page page = HPDF_AddPage(doc);
    const HPDF_Rect rect = {10, 200, 100, 20};
    // Comes first on a page without annotations, so this call has to create the list that the link
    // and the note then join.
    HPDF_Annotation widget = CreateWidgetAnnot(page, rect);
    ASSERT_NE(widget, nullptr);
    HPDF_Annotation link = CreateLinkAnnotWithoutDestination(page, rect);
    ASSERT_NE(link, nullptr);
    // libHaru's own creator finds the list the first one made.
    ASSERT_NE(HPDF_Page_CreateTextAnnot(page, rect, "note", nullptr), nullptr);
    EXPECT_EQ(SubtypeOf(widget), "Widget");
    EXPECT_EQ(SubtypeOf(link), "Link");
    EXPECT_EQ(HPDF_Dict_GetItem(link, "Dest", HPDF_OCLASS_ARRAY), nullptr);
    // The widget's link back to its page must be the page dictionary itself, not a copy.
    EXPECT_EQ(HPDF_Dict_GetItem(widget, "P", HPDF_OCLASS_DICT), page);
    HPDF_Array annots = AnnotsOf(page);
    ASSERT_NE(annots, nullptr);
    // Had one of the creators made a list of its own, it would have replaced the earlier one and
    // the count would be below 3.
    ASSERT_EQ(annots->list->count, 3u);
    EXPECT_EQ(HPDF_Array_GetItem(annots, 0, HPDF_OCLASS_DICT), widget);
    EXPECT_EQ(HPDF_Array_GetItem(annots, 1, HPDF_OCLASS_DICT), link);
    // libHaru's link checks take it for a link, and the widget for none.
    EXPECT_EQ(HPDF_LinkAnnot_SetHighlightMode(link, HPDF_ANNOT_INVERT_BOX), HPDF_OK);
    // Checked before the widget is tried, because that refusal overwrites the recorded code.
    EXPECT_EQ(recorded.code, 0u);
    EXPECT_NE(HPDF_LinkAnnot_SetHighlightMode(widget, HPDF_ANNOT_INVERT_BOX), HPDF_OK);
    EXPECT_EQ(recorded.code, HPDF_INVALID_ANNOTATION);
}

TEST_F(Compat, PlainAnnotationsNeedAPage) {
    const HPDF_Rect rect = {0, 0, 1, 1};
    EXPECT_EQ(CreateWidgetAnnot(nullptr, rect), nullptr);
    // A font is a libHaru dictionary just as a page is, so the cast hands over a real object of
    // the wrong kind: a check for null alone would let it through.
    EXPECT_EQ(CreateLinkAnnotWithoutDestination(reinterpret_cast<HPDF_Page>(HPDF_GetFont(doc, "Helvetica", nullptr)),
                                                rect),
              nullptr);
    // Both refusals are silent: the null result is the only sign, and the document can be used on
    // without a reset.
    EXPECT_EQ(recorded.code, 0u);
    EXPECT_EQ(HPDF_GetError(doc), HPDF_OK);
}

TEST_F(Compat, NoPageOrFontIsRefusedAsEither) {
    // The same object is used as a page and as a font. It has to fail libHaru's validation as
    // either, so that each function returns its own error value: a status, 0 or null.
    auto *page = static_cast<HPDF_Page>(NoPageOrFont());
    auto *font = static_cast<HPDF_Font>(NoPageOrFont());
    EXPECT_FALSE(HPDF_Page_Validate(page));
    EXPECT_FALSE(HPDF_Font_Validate(font));
    EXPECT_EQ(HPDF_Page_SetLineWidth(page, 2), HPDF_INVALID_PAGE);
    EXPECT_EQ(HPDF_Page_GetWidth(page), 0);
    EXPECT_EQ(HPDF_Page_CreateDestination(page), nullptr);
    EXPECT_EQ(HPDF_Font_GetAscent(font), 0);
    EXPECT_EQ(HPDF_Font_GetFontName(font), nullptr);
    // Taken for a font by a page, it is refused through the page's document.
    HPDF_Page real = HPDF_AddPage(doc);
    // The page is a valid one, so the call gets as far as checking the font, and the error has the
    // page's document to go through. That is why the handler sees this one.
    EXPECT_EQ(HPDF_Page_SetFontAndSize(real, font, 10), HPDF_PAGE_INVALID_FONT);
    EXPECT_EQ(recorded.code, HPDF_PAGE_INVALID_FONT);
}

TEST_F(Compat, RaiseThroughDestinationReachesTheHandler) {
    HPDF_Destination dest = HPDF_Page_CreateDestination(HPDF_AddPage(doc));
    // A destination has no page argument beside it here, so the error has to find its way to the
    // document from the destination alone.
    EXPECT_EQ(RaiseThroughDestination(dest, HPDF_REAL_OUT_OF_RANGE, 3), HPDF_REAL_OUT_OF_RANGE);
    EXPECT_EQ(recorded.code, HPDF_REAL_OUT_OF_RANGE);
    EXPECT_EQ(HPDF_GetError(doc), HPDF_REAL_OUT_OF_RANGE);
    EXPECT_EQ(HPDF_GetErrorDetail(doc), 3u);
}

// Samples below 8 bits keep their padded rows; the dictionary is an image
// libHaru's image functions take, deflated when the document compresses
// images.
TEST_F(Compat, LoadPackedImageStoresTheSamplesAsGiven) {
    // One bit a pixel and three pixels a row take one byte, the low five bits being padding: 0xA0
    // is the row 1, 0, 1 and 0x40 the row 0, 1, 0. In 0xFF the padding is set as well.
    const HPDF_BYTE samples[] = {0xA0, 0x40, 0xFF};
    HPDF_Image image = LoadPackedImage(doc, samples, 3, 3, 3, HPDF_CS_DEVICE_GRAY, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(HPDF_Image_GetWidth(image), 3u);
    EXPECT_EQ(HPDF_Image_GetHeight(image), 3u);
    EXPECT_EQ(HPDF_Image_GetBitsPerComponent(image), 1u);
    EXPECT_STREQ(HPDF_Image_GetColorSpace(image), "DeviceGray");
    // Three rows of one byte each. Samples widened to a byte a pixel would make 9.
    EXPECT_EQ(image->stream->size, 3u);
    // The document does not compress yet, so the stream has no filter; the CMYK image made after
    // the mode is switched on has the deflate filter.
    EXPECT_EQ(image->filter, static_cast<HPDF_UINT>(HPDF_STREAM_FILTER_NONE));
    HPDF_Image mask = LoadPackedImage(doc, samples, 3, 3, 3, HPDF_CS_DEVICE_GRAY, 1);
    HPDF_Image rgb = HPDF_LoadRawImageFromMem(doc, samples, 1, 1, HPDF_CS_DEVICE_RGB, 8);
    // A stencil mask has to be an image of one bit a component, so this call also checks that
    // libHaru reads the packed image's entries as its own.
    EXPECT_EQ(HPDF_Image_SetMaskImage(rgb, mask), HPDF_OK);
    ASSERT_EQ(HPDF_SetCompressionMode(doc, HPDF_COMP_IMAGE), HPDF_OK);
    HPDF_Image cmyk = LoadPackedImage(doc, samples, 2, 1, 2, HPDF_CS_DEVICE_CMYK, 4);
    ASSERT_NE(cmyk, nullptr);
    EXPECT_STREQ(HPDF_Image_GetColorSpace(cmyk), "DeviceCMYK");
    EXPECT_EQ(cmyk->filter, static_cast<HPDF_UINT>(HPDF_STREAM_FILTER_FLATE_DECODE));
    EXPECT_EQ(recorded.code, 0u);
}

TEST_F(Compat, HasSoftMaskSeesTheFirstOne) {
    // Zeroes are enough, as only the dictionaries matter: the RGB pixel takes 3 of the bytes and
    // the gray one 1.
    const HPDF_BYTE samples[4] = {};
    HPDF_Image image = HPDF_LoadRawImageFromMem(doc, samples, 1, 1, HPDF_CS_DEVICE_RGB, 8);
    HPDF_Image smask = HPDF_LoadRawImageFromMem(doc, samples, 1, 1, HPDF_CS_DEVICE_GRAY, 8);
    EXPECT_FALSE(HasSoftMask(image));
    ASSERT_EQ(HPDF_Image_AddSMask(image, smask), HPDF_OK);
    EXPECT_TRUE(HasSoftMask(image));
    // Neither question may leave an error behind, not even the first, where the mask entry is
    // absent.
    EXPECT_EQ(HPDF_GetError(doc), HPDF_OK);
}

// The same image as libHaru's own loader makes, from the caller's bytes.
TEST_F(Compat, LoadJpegImageIsLibharusImage) {
    // Sizes of 17 by 9 and 5 by 30 end inside a JPEG block of 8 by 8, while the middle shape fills
    // one exactly.
    for (const JpegShape &shape : {JpegShape{17, 9, 3}, JpegShape{8, 8, 4}, JpegShape{5, 30, 1, true}}) {
        const std::vector<unsigned char> jpeg = MakeJpeg(shape);
        const auto size = static_cast<HPDF_UINT>(jpeg.size());
        HPDF_Image ours = LoadJpegImage(doc, jpeg.data(), size);
        // Both loaders get the same bytes and the same document, so a difference between the two
        // images comes from the loader.
        HPDF_Image theirs = HPDF_LoadJpegImageFromMem(doc, jpeg.data(), size);
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(HPDF_Image_GetWidth(ours), HPDF_Image_GetWidth(theirs));
        EXPECT_EQ(HPDF_Image_GetHeight(ours), static_cast<HPDF_UINT>(shape.height));
        EXPECT_EQ(HPDF_Image_GetBitsPerComponent(ours), 8u);
        EXPECT_STREQ(HPDF_Image_GetColorSpace(ours), HPDF_Image_GetColorSpace(theirs));
        // Compares the number of dictionary entries, not their values: an entry that one loader
        // adds and the other leaves out shows here, even if no check above asks for it.
        EXPECT_EQ(ours->list->count, theirs->list->count) << "the same entries";
        // The JPEG data is stored as it came, neither decoded nor trimmed, so the stream is as
        // long as the input.
        EXPECT_EQ(ours->stream->size, size) << "the whole stream";
    }
    // Without a document there is nothing to raise an error through, so null is the whole answer.
    EXPECT_EQ(LoadJpegImage(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(recorded.code, 0u);
}

}  // namespace
