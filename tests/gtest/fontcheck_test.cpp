// The checks that font files pass before libHaru reads them, one fixture
// per condition, each made from one of Debian's fonts by breaking that
// condition and nothing else. Every font the project's font packages
// install passes; the fixtures the checks pass are also loaded by libHaru
// here (libHaru is linked), which must load them without a word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <hpdf.h>

#include "checks/fontcheck.h"
#include "test_files.h"

namespace {

// A font file of a Debian package, by its path below a "fonts" directory
// of the XDG data directories.
std::string FontPath(const std::string &relative) {
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    // An unset and an empty XDG_DATA_DIRS mean the same, the default list of the XDG base
    // directory specification.
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // The comparison is <= so that the part after the last colon gets its turn. For "/a:/b", of
    // length 5, the parts are 0 to 2 and 3 to 5; start then becomes 6 and the loop ends. When find
    // gives npos, min turns it into the list's length.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string path = list.substr(start, end - start) + "/fonts/" + relative;
        // access also succeeds for a directory, which the tests over whole packages rely on.
        if (access(path.c_str(), R_OK) == 0) return path;
        start = end + 1;
    }
    // A function that returns a value cannot use a fatal assertion, so the failure is recorded and
    // the caller goes on with a path that will not open.
    ADD_FAILURE() << "fonts/" << relative << " not found; is its Debian package installed?";
    return relative;
}

// Each file is read once and kept for the whole run. The reference points into the vector, and
// adding another font may move its elements, so a caller takes a copy before asking for the next
// font.
const std::string &Font(const char *relative) {
    static std::vector<std::pair<std::string, std::string>> cache;
    for (const auto &[name, data] : cache)
        if (name == relative) return data;
    cache.emplace_back(relative, ReadFile(FontPath(relative)));
    return cache.back().second;
}

// The cases count on this file's numbers: 17 tables, 268 glyphs with a full metric each, and a
// loca table in the short form. Another version of the font would need the literals in the cases
// below adjusted.
const char *const kVera = "truetype/ttf-bitstream-vera/Vera.ttf";
const char *const kVeraBold = "truetype/ttf-bitstream-vera/VeraBd.ttf";
// Used where Vera has nothing to break: its loca table is in the long form, and it has fewer
// metrics than glyphs, so its hmtx table ends in bare left side bearings.
const char *const kDejaVu = "truetype/dejavu/DejaVuSans.ttf";
const char *const kAfm = "type1/urw-base35/NimbusSans-Regular.afm";
const char *const kPfa = "type1/urw-base35/NimbusSans-Regular.t1";
const char *const kPfb = "X11/Type1/NimbusSans-Regular.pfb";

// The pointer is borrowed from the string and is good only while the string lives unchanged.
const uint8_t *Bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// ---------------------------------------------------------------------------
// TrueType fixtures

// A TrueType file (or the font at base of a collection) to edit.
struct Ttf {
    // The fixture's own copy of the file; edits are made here and stay out of the font cache.
    std::string data;
    // Where the font's offset table starts: 0 in a plain file, the font's place in a collection.
    // Only the directory is found through it, since the table offsets in the directory count from
    // the start of the file.
    uint32_t base = 0;

    // TrueType numbers are big-endian. The bytes pass through uint8_t because a signed char of
    // 0x80 or more would spread its sign over the high byte. The bytes 01 0C give 268. The
    // position is not checked.
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(uint8_t(data[at]) << 8 | uint8_t(data[at + 1])); }
    uint32_t U32(size_t at) const { return uint32_t{U16(at)} << 16 | U16(at + 2); }
    // Takes a 32-bit value so that callers can pass sums without casting. Only the low 16 bits are
    // stored, and the file keeps its size.
    void Set16(size_t at, uint32_t v) {
        data[at] = static_cast<char>(v >> 8);
        data[at + 1] = static_cast<char>(v);
    }
    void Set32(size_t at, uint32_t v) {
        Set16(at, v >> 16);
        Set16(at + 2, v & 0xFFFF);
    }
    // Read afresh on every call, so an edit of the table count also changes how far Entry
    // searches.
    size_t Tables() const { return U16(base + 4); }
    // The directory entry of a table.
    size_t Entry(const char *tag) const {
        // The directory starts 12 bytes into the offset table and has 16 bytes an entry: tag,
        // checksum, offset at 8 and length at 12. The tag has to be given with all four
        // characters, as in "cvt ".
        for (size_t i = 0; i < Tables(); ++i)
            if (data.compare(base + 12 + 16 * i, 4, tag) == 0) return base + 12 + 16 * i;
        ADD_FAILURE() << "no table " << tag;
        // After the failure is noted the first entry stands in, so the caller still gets a
        // position inside the directory.
        return base + 12;
    }
    // The table's position from the start of the file, usable as an index into data even for a
    // font inside a collection.
    uint32_t At(const char *tag) const { return U32(Entry(tag) + 8); }
    uint32_t Length(const char *tag) const { return U32(Entry(tag) + 12); }
    // The new tag must have four characters too, or every byte after it would shift. The table's
    // data stays where it is; it just can no longer be found by its old tag.
    void Rename(const char *tag, const char *to) { data.replace(Entry(tag), 4, to); }

    uint32_t Glyphs() const { return U16(At("maxp") + 4); }
    // indexToLocFormat, at byte 50 of head, is 0 for 16-bit entries and 1 for 32-bit ones.
    bool ShortLoca() const { return U16(At("head") + 50) == 0; }
    // A short entry holds half the offset, so a stored 100 means byte 200 of glyf. loca has one
    // entry more than there are glyphs, which makes g equal to Glyphs() valid: it gives the end of
    // the last glyph.
    uint32_t GlyphStart(uint32_t g) const {
        return ShortLoca() ? 2 * uint32_t{U16(At("loca") + 2 * g)} : U32(At("loca") + 4 * g);
    }
    // Moving a glyph's start also moves the end of the glyph before it, as both are the same
    // entry. A short table can hold only even starts.
    void SetGlyphStart(uint32_t g, uint32_t start) {
        if (ShortLoca()) Set16(At("loca") + 2 * g, start / 2);
        else Set32(At("loca") + 4 * g, start);
    }
    // The first composite glyph.
    uint32_t Composite() const {
        // An empty glyph has to be passed over, because the bytes at its start belong to the next
        // glyph. A contour count of -1, read here as 0xFFFF, marks a composite.
        for (uint32_t g = 0; g < Glyphs(); ++g)
            if (GlyphStart(g + 1) > GlyphStart(g) && U16(At("glyf") + GlyphStart(g)) == 0xFFFF) return g;
        ADD_FAILURE() << "no composite glyph";
        return 0;
    }
    // The (3,1) format 4 cmap subtable and its parts.
    size_t Format4() const {
        const size_t cmap = At("cmap");
        // Encoding records start at byte 4 and take 8 bytes: platform, encoding and a 32-bit
        // offset. That offset counts from the start of cmap, so the table's position is added to
        // get a place in the file.
        for (size_t r = 0; r < U16(cmap + 2); ++r)
            if (U16(cmap + 4 + 8 * r) == 3 && U16(cmap + 6 + 8 * r) == 1) return cmap + U32(cmap + 8 + 8 * r);
        ADD_FAILURE() << "no (3,1) cmap";
        return cmap;
    }
    // The file stores twice the segment count.
    size_t Segments() const { return U16(Format4() + 6) / 2; }
    // The four arrays follow a header of 14 bytes, with two unused bytes after the end codes. With
    // 3 segments the end codes start at 14, the start codes at 22, the deltas at 28 and the range
    // offsets at 34. These helpers read the segment count each time, so an edit of that count
    // moves all the later positions.
    size_t EndCount(size_t i) const { return Format4() + 14 + 2 * i; }
    size_t StartCount(size_t i) const { return Format4() + 16 + 2 * Segments() + 2 * i; }
    size_t IdDelta(size_t i) const { return Format4() + 16 + 4 * Segments() + 2 * i; }
    size_t IdRangeOffset(size_t i) const { return Format4() + 16 + 6 * Segments() + 2 * i; }
    // The segment that maps a code.
    size_t SegmentOf(uint32_t code) const {
        // Segments are sorted by end code, so the first one that ends at or after the code is the
        // one to use. The loop relies on the last segment ending at 0xFFFF, and it does not look
        // at start codes, so the code has to be one the font maps.
        size_t i = 0;
        while (U16(EndCount(i)) < code) ++i;
        return i;
    }
    // The name records matching platform and name id.
    std::vector<size_t> NameRecords(uint16_t platform, uint16_t id) const {
        // The positions are gathered before the caller changes anything. Cases can therefore
        // overwrite the name id they searched for without disturbing their own loop.
        std::vector<size_t> records;
        const size_t name = At("name");
        for (size_t r = 0; r < U16(name + 2); ++r) {
            // A record takes 12 bytes after the table's 6-byte header: platform at 0, name id at
            // 6, string length at 8, and at 10 the string's offset within the string area.
            const size_t at = name + 6 + 12 * r;
            if (U16(at) == platform && U16(at + 6) == id) records.push_back(at);
        }
        return records;
    }
};

// The cached font is copied into the result, so every case starts from an undamaged file.
Ttf Open(const char *relative) { return Ttf{Font(relative)}; }

// Two fonts as one collection, their table offsets moved.
std::string Collection(const std::vector<std::string> &fonts) {
    std::string head = "ttcf";
    // Ttf serves here only as a big-endian writer for the collection header after its tag; none of
    // its table functions apply to these bytes.
    Ttf header{std::string(8 + 4 * fonts.size(), '\0')};
    header.Set32(0, 0x00010000);
    header.Set32(4, static_cast<uint32_t>(fonts.size()));
    std::string body;
    // Where the first font begins. With two fonts that is 4 bytes of tag, 8 of version and count
    // and 8 of offsets, so 20. In the finished file the font count is at 8 and the second font's
    // offset at 16, the places the collection test edits.
    uint32_t at = static_cast<uint32_t>(4 + header.data.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        header.Set32(8 + 4 * i, at + static_cast<uint32_t>(body.size()));
        Ttf font{fonts[i]};
        const uint32_t moved = at + static_cast<uint32_t>(body.size());
        // Offsets in a font's directory count from the start of the whole file, so each one grows
        // by the font's place in the collection. The directory entries themselves stay in order,
        // and their checksums are left as they were.
        for (size_t t = 0; t < font.Tables(); ++t) font.Set32(12 + 16 * t + 8, font.U32(12 + 16 * t + 8) + moved);
        body += font.data;
    }
    return head + header.data + body;
}

// Index -1 means a plain font file; 0 and above choose a font of a collection.
FontVerdict CheckTtf(const std::string &data, long index = -1, bool embedding = true) {
    return CheckTrueType(Bytes(data), data.size(), index, embedding);
}

// libHaru's own load of a file the check passed: a name, and no error.
void ExpectHaruLoads(const std::string &data, long index, bool embedding, const std::string &label) {
    // mkstemp writes the name it chose over the six X's, so this has to be an array and not a
    // pointer to a literal.
    char path[] = "/tmp/fontcheck-XXXXXX";
    const int fd = mkstemp(path);
    // A fatal assertion leaves only this helper; the test that called it goes on with its next
    // case.
    ASSERT_GE(fd, 0);
    close(fd);
    WriteFile(path, data);
    // Without an error handler libHaru calls back to nobody, so a failure has to be looked for in
    // the returned name and in HPDF_GetError.
    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    const char *name = index == -1 ? HPDF_LoadTTFontFromFile(doc, path, embedding)
                                   : HPDF_LoadTTFontFromFile2(doc, path, static_cast<HPDF_UINT>(index), embedding);
    EXPECT_NE(name, nullptr) << label;
    EXPECT_EQ(HPDF_GetError(doc), HPDF_OK) << label;
    // Without a name there is no font to ask for, and the failure has already been recorded above.
    if (name != nullptr) {
        EXPECT_GT(std::strlen(name), 0u) << label;
        HPDF_Font font = HPDF_GetFont(doc, name, nullptr);
        EXPECT_NE(font, nullptr) << label;
        // Loading alone uses no glyphs. A page that shows "Hx" and is then saved takes the font
        // through text output and writing as well. The cmap cases change the mapping of these same
        // two letters.
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, font, 12);
        HPDF_Page_ShowText(page, "Hx");
        HPDF_Page_EndText(page);
        EXPECT_EQ(HPDF_SaveToFile(doc, path), HPDF_OK) << label;
    }
    HPDF_Free(doc);
    unlink(path);
}

// One row of a table-driven test: a named edit to a fresh copy of a font, and the verdict expected
// after it.
struct TtfCase {
    const char *name;
    const char *font;
    std::function<void(Ttf &)> edit;
    HPDF_STATUS code;
    // Stays 0 except for a missing table, where it says which one. Since rows may leave it out,
    // RunCases also checks that other refusals carry no detail.
    HPDF_STATUS detail = 0;
    // Embedding is the default because it is the stricter mode: it adds the checks on copied
    // tables, on composite glyphs and on the font's permission bits.
    bool embedding = true;
};

constexpr HPDF_STATUS kInvalid = HPDF_TTF_INVALID_FOMAT;
constexpr HPDF_STATUS kMissing = HPDF_TTF_MISSING_TABLE;

void RunCases(const std::vector<TtfCase> &cases) {
    for (const TtfCase &c : cases) {
        Ttf font = Open(c.font);
        // The edit happens before the check and on this copy alone, so the order of the cases does
        // not matter.
        c.edit(font);
        const FontVerdict v = CheckTtf(font.data, -1, c.embedding);
        EXPECT_EQ(v.code, c.code) << c.name;
        EXPECT_EQ(v.detail, c.detail) << c.name;
        // Only a font the check passed goes on to libHaru. The refused ones are judged by their
        // code alone and never handed over.
        if (v.ok()) ExpectHaruLoads(font.data, -1, c.embedding, c.name);
    }
}

TEST(TrueTypeCheck, EveryPackagedFontPasses) {
    // The TrueType files of fonts-dejavu-core and ttf-bitstream-vera, with
    // and without embedding; URW's OpenType files are CFF fonts, which
    // libHaru refuses for want of loca, and the check with it.
    size_t seen = 0;
    for (const char *dir : {"truetype/dejavu", "truetype/ttf-bitstream-vera", "opentype/urw-base35"}) {
        const std::string path = FontPath(dir);
        DIR *listing = opendir(path.c_str());
        ASSERT_NE(listing, nullptr) << path;
        while (dirent *entry = readdir(listing)) {
            const std::string name = entry->d_name;
            // The length is tested first because size() - 4 would wrap round for a shorter name,
            // such as the entries "." and "..".
            if (name.size() < 4 || (name.substr(name.size() - 4) != ".ttf" && name.substr(name.size() - 4) != ".otf"))
                continue;
            const std::string data = ReadFile(path + "/" + name);
            const bool cff = name.substr(name.size() - 4) == ".otf";
            for (bool embedding : {true, false}) {
                const FontVerdict v = CheckTtf(data, -1, embedding);
                // In the order the check looks for tables loca comes before glyf, so a CFF font,
                // which has neither, is reported with 8, the number of loca.
                EXPECT_EQ(v.code, cff ? kMissing : HPDF_OK) << name;
                EXPECT_EQ(v.detail, cff ? 8u : 0u) << name;
            }
            ++seen;
        }
        closedir(listing);
    }
    // The count guards against a directory that lists nothing, which would let the loop pass
    // without having checked a font.
    EXPECT_GE(seen, 16u + 35u);
}

TEST(TrueTypeCheck, TheFileAndItsDirectory) {
    // Detail 5 stands for head, the first table looked for. Files too short to hold a table count
    // end up there as well, as if the directory were empty. Vera's directory of 17 entries ends at
    // byte 284, and the case that resizes to 283 cuts off just its last byte.
    RunCases({
        {"the font as it is", kVera, [](Ttf &) {}, HPDF_OK},
        {"an empty file: libHaru finds no head", kVera, [](Ttf &f) { f.data.clear(); }, kMissing, 5},
        {"cut before the table count", kVera, [](Ttf &f) { f.data.resize(4); }, kMissing, 5},
        {"cut inside the table count, its first byte 0", kVera, [](Ttf &f) { f.data.resize(5); }, kMissing, 5},
        {"a table count of 0", kVera, [](Ttf &f) { f.Set16(4, 0); }, kMissing, 5},
        {"more than 625 tables", kVera, [](Ttf &f) { f.Set16(4, 626); }, kInvalid},
        {"a directory longer than the file", kVera, [](Ttf &f) { f.data.resize(12 + 16 * 17 - 1); }, kInvalid},
        {"a first entry of a tag wins", kVera, [](Ttf &f) {
             // A second, broken head after the first is never read.
             const size_t post = f.Entry("post");
             // This takes the entry away from post, so the font no longer has such a table. That
             // it still passes shows that post is checked when present but not required.
             f.data.replace(post, 4, "head");
             f.Set32(post + 12, 0xFFFFFFFF);
         }, HPDF_OK},
    });
    // A file cut anywhere in its header and directory.
    const std::string vera = Font(kVera);
    // The table count takes bytes 4 and 5, so from 6 bytes on the file promises 17 tables and has
    // to be refused for not holding their directory. The loop ends at 283, the last size at which
    // the directory is incomplete.
    for (size_t size = 6; size < 12 + 16 * 17; ++size) {
        for (bool embedding : {true, false}) {
            const FontVerdict v = CheckTtf(vera.substr(0, size), -1, embedding);
            EXPECT_EQ(v.code, kInvalid) << "cut to " << size;
        }
    }
    // A file too large to be a font: only its size is looked at.
    std::string large = vera;
    // The added bytes are zeros after a font that passes on its own, so nothing but the size can
    // be the reason for the refusal. One byte over the limit is the smallest size that must fail.
    large.resize(kMaxFontFileSize + 1);
    EXPECT_EQ(CheckTtf(large).code, kInvalid);
}

TEST(TrueTypeCheck, TablesMissingOrOutsideTheFile) {
    // libHaru's order: head, maxp, hhea, cmap, hmtx, loca, name, OS/2, glyf;
    // the detail is the table's place in its list of tags.
    const struct {
        const char *tag;
        HPDF_STATUS detail;
    } required[] = {{"head", 5}, {"maxp", 9}, {"hhea", 6}, {"cmap", 1}, {"hmtx", 7},
                    {"loca", 8}, {"name", 10}, {"OS/2", 0}, {"glyf", 4}};
    for (const auto &r : required) {
        Ttf font = Open(kVera);
        // The tag is changed and the table left in place, so all the other offsets stay right and
        // only the search by tag fails.
        font.Rename(r.tag, "zzzz");
        EXPECT_EQ(CheckTtf(font.data).code, kMissing) << r.tag;
        EXPECT_EQ(CheckTtf(font.data).detail, r.detail) << r.tag;
    }
    // Every table libHaru reads or copies, reaching past the end of the
    // file, starting past it, or claiming 2.3 GB.
    for (const char *tag : {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name",
                            "post", "prep"}) {
        // The three edits test the range check from different sides. Each changes just one field
        // of the directory entry and leaves the other at its real value.
        for (const char *what : {"end", "offset", "length"}) {
            Ttf font = Open(kVera);
            const size_t entry = font.Entry(tag);
            const uint32_t size = static_cast<uint32_t>(font.data.size());
            // Makes the table end one byte past the file. In a file of 5000 bytes a table at 1000
            // gets a length of 4001.
            if (std::strcmp(what, "end") == 0) font.Set32(entry + 12, size - font.At(tag) + 1);
            if (std::strcmp(what, "offset") == 0) font.Set32(entry + 8, size + 4);
            // The length is above 2147483647, so it would turn negative if it were held in a
            // signed 32-bit number and could then slip under an upper limit.
            if (std::strcmp(what, "length") == 0) font.Set32(entry + 12, 2300000000u);
            // Both modes must refuse, so a table that is only copied when embedding, such as prep,
            // is checked for its range without embedding too.
            for (bool embedding : {true, false})
                EXPECT_EQ(CheckTtf(font.data, -1, embedding).code, kInvalid) << tag << " " << what;
        }
    }
    // A cut that leaves each table one byte short.
    Ttf vera = Open(kVera);
    for (size_t t = 0; t < vera.Tables(); ++t) {
        const size_t entry = 12 + 16 * t;
        const uint32_t end = vera.U32(entry + 8) + vera.U32(entry + 12);
        // An end of 0 would wrap to a huge size in end - 1, and an end past the file leaves
        // nothing to cut.
        if (end == 0 || end > vera.data.size()) continue;
        // The cut also removes every table stored after this one. The tag in the message names the
        // table whose end set the cut, not necessarily the one that was refused.
        EXPECT_EQ(CheckTtf(vera.data.substr(0, end - 1)).code, kInvalid) << vera.data.substr(entry, 4);
    }
    RunCases({
        {"tables copied for embedding, together longer than the file", kVera, [](Ttf &f) {
             // post now describes the bytes of glyf a second time. Each table lies inside the
             // file, so it takes the sum of the copied lengths to notice that embedding would
             // write more than the file holds.
             f.Set32(f.Entry("post") + 8, f.At("glyf"));
             f.Set32(f.Entry("post") + 12, f.Length("glyf"));
         }, kInvalid},
        {"tables nobody reads may be anything", kVera, [](Ttf &f) { f.Set32(f.Entry("kern") + 12, 0xFFFFFFFF); },
         HPDF_OK},
    });
}

TEST(TrueTypeCheck, HeadMaxpHheaHmtx) {
    // The offsets used here are unitsPerEm at 18 and indexToLocFormat at 50 in head, the glyph
    // count at 4 in maxp and the metric count at 34 in hhea. A PDF font box is in thousandths of
    // an em, so a coordinate of 1000 becomes 1000000 at 1 unit an em but 10000 at 100, which
    // explains why one of the two box cases passes.
    RunCases({
        {"head shorter than 54 bytes", kVera, [](Ttf &f) { f.Set32(f.Entry("head") + 12, 53); }, kInvalid},
        {"unitsPerEm 0", kVera, [](Ttf &f) { f.Set16(f.At("head") + 18, 0); }, kInvalid},
        {"a box libHaru cannot write (Vera's in 1 unit an em)", kVera, [](Ttf &f) { f.Set16(f.At("head") + 18, 1); },
         kInvalid},
        {"the same in 100 units an em", kVera, [](Ttf &f) { f.Set16(f.At("head") + 18, 100); }, HPDF_OK},
        {"indexToLocFormat 2", kVera, [](Ttf &f) { f.Set16(f.At("head") + 50, 2); }, kInvalid},
        {"indexToLocFormat -1", kVera, [](Ttf &f) { f.Set16(f.At("head") + 50, 0xFFFF); }, kInvalid},
        {"maxp shorter than 6 bytes", kVera, [](Ttf &f) { f.Set32(f.Entry("maxp") + 12, 5); }, kInvalid},
        {"no glyphs", kVera, [](Ttf &f) { f.Set16(f.At("maxp") + 4, 0); }, kInvalid},
        {"fewer glyphs than metrics (Vera: 12 for 268)", kVera, [](Ttf &f) { f.Set16(f.At("maxp") + 4, 12); },
         kInvalid},
        {"hhea shorter than 36 bytes", kVera, [](Ttf &f) { f.Set32(f.Entry("hhea") + 12, 35); }, kInvalid},
        {"no metrics", kVera, [](Ttf &f) { f.Set16(f.At("hhea") + 34, 0); }, kInvalid},
        {"more metrics than glyphs", kVera, [](Ttf &f) { f.Set16(f.At("hhea") + 34, 269); }, kInvalid},
        {"fewer metrics than glyphs, the rest as left side bearings", kDejaVu, [](Ttf &) {}, HPDF_OK},
        {"hmtx one left side bearing short", kDejaVu, [](Ttf &f) {
             // A full metric takes 4 bytes, and each glyph beyond the metrics adds a bearing of 2.
             // With 10 metrics and 14 glyphs hmtx needs 4 * 10 + 2 * 4 = 48 bytes, and this case
             // would leave 47.
             const uint32_t metrics = f.U16(f.At("hhea") + 34);
             f.Set32(f.Entry("hmtx") + 12, 4 * metrics + 2 * (f.Glyphs() - metrics) - 1);
         }, kInvalid},
        {"hmtx one metric short", kVera, [](Ttf &f) { f.Set32(f.Entry("hmtx") + 12, 4 * 268 - 1); }, kInvalid},
    });
}

TEST(TrueTypeCheck, TheCmapSubtableLibHaruPicks) {
    // Vera's (3,1) record is the second one and starts at byte 12 of cmap, with its encoding at 14
    // and its subtable offset at 16. Byte 8 is the offset in the first record. Setting the
    // encoding to 10 therefore hides the chosen subtable, and the subtable itself stays intact.
    RunCases({
        {"cmap shorter than its header", kVera, [](Ttf &f) { f.Set32(f.Entry("cmap") + 12, 3); }, kInvalid},
        {"cmap version 1", kVera, [](Ttf &f) { f.Set16(f.At("cmap"), 1); }, kInvalid},
        {"no encoding records", kVera, [](Ttf &f) { f.Set16(f.At("cmap") + 2, 0); }, kInvalid},
        {"records past the table", kVera, [](Ttf &f) { f.Set16(f.At("cmap") + 2, 200); }, kInvalid},
        {"a record before the chosen one pointing past the table", kVera,
         [](Ttf &f) { f.Set32(f.At("cmap") + 8, f.Length("cmap") - 1); }, kInvalid},
        {"no (3,1) record", kVera, [](Ttf &f) { f.Set16(f.At("cmap") + 4 + 8 + 2, 10); }, kInvalid},
        {"the (3,1) subtable not format 4", kVera, [](Ttf &f) { f.Set16(f.Format4(), 6); }, kInvalid},
        {"the subtable's header past the table", kVera,
         [](Ttf &f) { f.Set32(f.At("cmap") + 4 + 8 + 4, f.Length("cmap") - 12); }, kInvalid},
        {"no segments", kVera, [](Ttf &f) { f.Set16(f.Format4() + 6, 0); }, kInvalid},
        {"an odd segment count", kVera, [](Ttf &f) { f.Set16(f.Format4() + 6, f.U16(f.Format4() + 6) + 1); },
         kInvalid},
        {"a length shorter than its arrays", kVera,
         [](Ttf &f) { f.Set16(f.Format4() + 2, 16 + 8 * f.Segments() - 2); }, kInvalid},
        {"a length past the table", kVera, [](Ttf &f) { f.Set16(f.Format4() + 2, 0xFFFE); }, kInvalid},
        {"more segments than the table holds", kVera, [](Ttf &f) { f.Set16(f.Format4() + 6, 0xFFFE); }, kInvalid},
        {"the last segment not ending at 0xFFFF", kVera,
         [](Ttf &f) { f.Set16(f.EndCount(f.Segments() - 1), 0xFFFE); }, kInvalid},
        {"a range offset past the glyph array", kVera, [](Ttf &f) {
             // A range offset counts bytes from its own place in the array. 2 * (Segments - i)
             // leads just past the last range offset, to entry 0 of the glyph array; the rest asks
             // for entry 4000.
             const size_t i = f.SegmentOf('H');
             f.Set16(f.IdRangeOffset(i), 2 * (f.Segments() - i) + 2 * 4000);
         }, kInvalid},
        {"a range offset ending exactly at the glyph array's end", kVera, [](Ttf &f) {
             // Segment i's codes read entries up to its last: the one past
             // the end is what libHaru would read one too far.
             const size_t i = f.SegmentOf('H');
             // The number of glyph array entries is what the subtable's length leaves after 16
             // fixed bytes and 8 for each segment. A length of 100 with 4 segments gives (100 - 16
             // - 32) / 2 = 26.
             const uint32_t count = (f.U16(f.Format4() + 2) - 16 - 8 * static_cast<uint32_t>(f.Segments())) / 2;
             const uint32_t span = f.U16(f.EndCount(i)) - f.U16(f.StartCount(i));
             // The segment's first code is sent to entry count - span, so its last code lands on
             // entry count. With 26 entries and a span of 5 these are entries 21 and 26, while the
             // last one that exists is 25.
             f.Set16(f.IdRangeOffset(i), 2 * (count - span + static_cast<uint32_t>(f.Segments() - i)));
         }, kInvalid},
        {"a range offset before the glyph array", kVera, [](Ttf &f) {
             const size_t i = f.SegmentOf('H');
             // The segment is cut down to its first code, so a single lookup is left. An offset of
             // 2 sends that lookup to the next segment's range offset, where no glyph number is
             // stored.
             if (f.U16(f.StartCount(i)) != f.U16(f.EndCount(i))) f.Set16(f.EndCount(i), f.U16(f.StartCount(i)));
             f.Set16(f.IdRangeOffset(i), 2);
         }, kInvalid},
        {"'H' mapped to a glyph the font lacks", kVera, [](Ttf &f) {
             const size_t i = f.SegmentOf('H');
             f.Set16(f.IdRangeOffset(i), 0);
             // With a range offset of 0 the glyph is the code plus the delta, modulo 65536. 'H' is
             // 72, the delta becomes 928, and the sum is glyph 1000 of a font with 268.
             f.Set16(f.IdDelta(i), (1000 - 'H') & 0xFFFF);
         }, kInvalid},
        {"'x' mapped to a glyph the font lacks", kVera, [](Ttf &f) {
             const size_t i = f.SegmentOf('x');
             f.Set16(f.IdRangeOffset(i), 0);
             // This one checks the exact limit: 'x' is 120, the delta 148, and the sum 268 is one
             // more than the last glyph, 267.
             f.Set16(f.IdDelta(i), (268 - 'x') & 0xFFFF);
         }, kInvalid},
        {"'H' mapped to no glyph", kVera, [](Ttf &f) {
             const size_t i = f.SegmentOf('H');
             f.Set16(f.IdRangeOffset(i), 0);
             // 72 + 65464 is 65536, which wraps to glyph 0, the one shown for characters a font
             // does not have. That is allowed, unlike a number past the last glyph. The codes
             // after 'H' get glyphs 1, 2 and so on, which is why the segment's end may need
             // shortening.
             f.Set16(f.IdDelta(i), (0x10000 - 'H') & 0xFFFF);
             // The segment's other codes then reach glyphs up to its end.
             if (f.U16(f.EndCount(i)) - 'H' >= 268u) f.Set16(f.EndCount(i), 'H' + 200);
         }, HPDF_OK},
    });
}

TEST(TrueTypeCheck, LocaAndGlyf) {
    // loca needs one entry more than there are glyphs, so Vera's 268 take 269 entries of 2 bytes,
    // 538 in all, and a length of 537 is one byte short. Entry 268 is the end of the last glyph
    // and may not pass the end of glyf.
    RunCases({
        {"loca one entry short", kVera, [](Ttf &f) { f.Set32(f.Entry("loca") + 12, 2 * 268 + 1); }, kInvalid},
        {"long loca one entry short", kDejaVu,
         [](Ttf &f) { f.Set32(f.Entry("loca") + 12, 4 * f.Glyphs() + 3); }, kInvalid},
        {"an entry before the previous one", kVera,
         [](Ttf &f) { f.SetGlyphStart(40, f.GlyphStart(39) - 2); }, kInvalid},
        {"the last entry past glyf", kVera, [](Ttf &f) { f.SetGlyphStart(268, f.Length("glyf") + 2); }, kInvalid},
        {"'H' starting less than a glyph header before glyf's end", kVera, [](Ttf &f) {
             // 'H' is sent to the last glyph because the check has to follow a glyph that text
             // will use. Glyph 267 is the only one whose room can be cut by shortening glyf from
             // its end.
             const size_t i = f.SegmentOf('H');
             f.Set16(f.IdRangeOffset(i), 0);
             f.Set16(f.IdDelta(i), (267 - 'H') & 0xFFFF); // the last glyph
             // A glyph header takes 10 bytes, and glyf now ends 9 bytes after this glyph starts.
             // The final loca entry is pulled in to 8, inside the shortened table, so that loca
             // itself gives no reason for a refusal.
             f.Set32(f.Entry("glyf") + 12, f.GlyphStart(267) + 9);
             for (uint32_t g = 268; g <= 268; ++g) f.SetGlyphStart(g, f.GlyphStart(267) + 8);
         }, kInvalid},
        {"a composite glyph's components past its end", kVera, [](Ttf &f) {
             const uint32_t g = f.Composite();
             // After the 10-byte glyph header only the 2 bytes of a component's flags are left. A
             // component also needs a glyph number and its arguments, which would be read from the
             // next glyph.
             f.SetGlyphStart(g + 1, f.GlyphStart(g) + 12);
         }, kInvalid},
        {"the same, not embedded: libHaru never walks components", kVera, [](Ttf &f) {
             const uint32_t g = f.Composite();
             f.SetGlyphStart(g + 1, f.GlyphStart(g) + 12);
         }, HPDF_OK, 0, false},
        {"a component naming a glyph the font lacks", kVera, [](Ttf &f) {
             const uint32_t g = f.Composite();
             // Byte 12 is the first component's glyph number, after 10 bytes of header and 2 of
             // flags. 268 is the lowest number the font does not have.
             f.Set16(f.At("glyf") + f.GlyphStart(g) + 12, 268);
         }, kInvalid},
        {"components that never end", kVera, [](Ttf &f) {
             // Records of flags (more to come), glyph 1 and two byte
             // arguments, to the glyph's end.
             const uint32_t g = f.Composite();
             // Component records start right after the 10-byte glyph header.
             const size_t at = f.At("glyf") + f.GlyphStart(g) + 10;
             for (size_t p = at; p + 6 <= f.At("glyf") + f.GlyphStart(g + 1); p += 6) {
                 // Bit 0x0020 announces another component. With bit 0x0001 clear the arguments
                 // take two bytes, so each record is 6 bytes long. No record ends the chain, so
                 // only the glyph's own end can stop the walk.
                 f.Set16(p, 0x0020);
                 f.Set16(p + 2, 1);
                 f.Set16(p + 4, 0);
             }
         }, kInvalid},
        {"a glyph of one byte", kVera, [](Ttf &f) { f.SetGlyphStart(41, f.GlyphStart(40) + 1); }, HPDF_OK, 0,
         false},
        {"an empty last glyph before bytes that read as a composite", kVera, [](Ttf &f) {
             // The last glyph now starts and ends 4 bytes before the old end of the glyph data, so
             // it is empty. The bytes left behind it begin with 0xFFFF, which a reader that
             // ignores the emptiness would take for a composite's contour count.
             const uint32_t used = f.GlyphStart(268);
             f.SetGlyphStart(268, used - 4);
             f.SetGlyphStart(267, used - 4);
             f.Set16(f.At("glyf") + used - 4, 0xFFFF);
         }, kInvalid},
    });
}

// The edits rely on the name table's layout: record count at 2, offset of the string area at 4,
// records from 6 on. Platform 1 is the Mac and 3 is Windows; name id 2 is the subfamily and 6 the
// PostScript name. Records are hidden by giving them id 7 instead of being removed, so the table
// keeps its size and the other records keep their places.
TEST(TrueTypeCheck, NameAndOS2) {
    RunCases({
        {"name shorter than its header", kVera, [](Ttf &f) { f.Set32(f.Entry("name") + 12, 5); }, kInvalid},
        {"no name records", kVera, [](Ttf &f) { f.Set16(f.At("name") + 2, 0); }, kInvalid},
        {"records past the table", kVera, [](Ttf &f) { f.Set16(f.At("name") + 2, 0xFFFF); }, kInvalid},
        {"a record's string past the table", kVera,
         [](Ttf &f) { f.Set16(f.At("name") + 6 + 8, 0xFFFF); }, kInvalid},
        {"strings past the table", kVera, [](Ttf &f) { f.Set16(f.At("name") + 4, 0xFFF0); }, kInvalid},
        {"records copying more than the table and 64 KiB", kVera, [](Ttf &f) {
             // Every record copies the whole string area: embedding would
             // write count times that.
             const size_t name = f.At("name");
             // Each record on its own stays inside the table, so a check of single strings would
             // accept them all. 20 records over an area of 5000 bytes would add up to 100000 bytes
             // of output.
             const uint32_t area = f.Length("name") - f.U16(name + 4);
             for (size_t r = 0; r < f.U16(name + 2); ++r) {
                 f.Set16(name + 6 + 12 * r + 8, area);
                 f.Set16(name + 6 + 12 * r + 10, 0);
             }
         }, kInvalid},
        {"no PostScript name", kVera, [](Ttf &f) {
             for (uint16_t platform : {1, 3})
                 for (size_t at : f.NameRecords(platform, 6)) f.Set16(at + 6, 7);
         }, kInvalid},
        {"no subfamily", kVera, [](Ttf &f) {
             for (uint16_t platform : {1, 3})
                 for (size_t at : f.NameRecords(platform, 2)) f.Set16(at + 6, 7);
         }, kInvalid},
        {"the Windows names alone", kVera, [](Ttf &f) {
             // With the Mac records for both ids hidden, the Windows names are all that is left to
             // find, and they have to be enough.
             for (uint16_t id : {2, 6})
                 for (size_t at : f.NameRecords(1, id)) f.Set16(at + 6, 7);
         }, HPDF_OK},
        {"a Windows name of odd length", kVera, [](Ttf &f) {
             for (uint16_t id : {2, 6})
                 for (size_t at : f.NameRecords(1, id)) f.Set16(at + 6, 7);
             // Windows names are UTF-16 with two bytes a character, so an odd length would end in
             // the middle of one. The Mac names are hidden first so that the Windows record is the
             // one used.
             for (size_t at : f.NameRecords(3, 6)) f.Set16(at + 8, f.U16(at + 8) - 1);
         }, kInvalid},
        {"a PostScript name and subfamily longer than 119", kVera, [](Ttf &f) {
             // A length of 116 leaves the subfamily 3 bytes before the two together pass 119.
             for (size_t at : f.NameRecords(1, 6)) f.Set16(at + 8, 116);
         }, kInvalid},
        {"an empty Mac name: libHaru reads the Windows name's length there", kVera, [](Ttf &f) {
             for (size_t at : f.NameRecords(1, 6)) {
                 // The empty string is placed two bytes before the table's end. If the Windows
                 // name's length is used at that position, the read runs past the table, although
                 // this record's own range is valid.
                 f.Set16(at + 8, 0);
                 f.Set16(at + 10, f.Length("name") - f.U16(f.At("name") + 4) - 2);
             }
         }, kInvalid},
        {"a PostScript name that starts with a zero byte", kVera, [](Ttf &f) {
             // A string's position is the sum of three numbers: the table's place in the file, the
             // string area's offset in the table and the record's offset in that area. This is the
             // name's first byte.
             for (size_t at : f.NameRecords(1, 6))
                 f.data[f.At("name") + f.U16(f.At("name") + 4) + f.U16(at + 10)] = '\0';
         }, kInvalid},
        {"a PostScript name with a space, which libHaru writes unescaped", kVera, [](Ttf &f) {
             // The blank goes on the third character. A PDF name object ends at a blank, so one
             // written unescaped would break the file.
             for (size_t at : f.NameRecords(1, 6))
                 f.data[f.At("name") + f.U16(f.At("name") + 4) + f.U16(at + 10) + 2] = ' ';
         }, kInvalid},
        {"the same in the Windows name", kVera, [](Ttf &f) {
             for (uint16_t id : {2, 6})
                 for (size_t at : f.NameRecords(1, id)) f.Set16(at + 6, 7);
             // In UTF-16 the third character takes bytes 4 and 5 with the high byte first, so a
             // blank in byte 5 makes it a space.
             for (size_t at : f.NameRecords(3, 6))
                 f.data[f.At("name") + f.U16(f.At("name") + 4) + f.U16(at + 10) + 5] = ' ';
         }, kInvalid},
        {"OS/2 version 1 shorter than 86 bytes", kVera, [](Ttf &f) { f.Set32(f.Entry("OS/2") + 12, 85); },
         kInvalid},
        {"OS/2 version 0 of 42 bytes", kVera, [](Ttf &f) {
             // The table's version decides how many bytes it must have: the same 42 bytes that
             // suffice for version 0 would be refused for version 1, which needs 86.
             f.Set16(f.At("OS/2"), 0);
             f.Set32(f.Entry("OS/2") + 12, 42);
         }, HPDF_OK},
        {"OS/2 version 0 shorter than 42 bytes", kVera, [](Ttf &f) {
             f.Set16(f.At("OS/2"), 0);
             f.Set32(f.Entry("OS/2") + 12, 41);
         }, kInvalid},
        {"a font that may not be embedded", kVera, [](Ttf &f) { f.Set16(f.At("OS/2") + 8, 2); },
         HPDF_TTF_CANNOT_EMBEDDING_FONT},
        {"nor subset", kVera, [](Ttf &f) { f.Set16(f.At("OS/2") + 8, 0x0100); }, HPDF_TTF_CANNOT_EMBEDDING_FONT},
        {"the same font, not embedded", kVera, [](Ttf &f) { f.Set16(f.At("OS/2") + 8, 2); }, HPDF_OK, 0, false},
    });
}

TEST(TrueTypeCheck, Collections) {
    // Both fonts are whole and differ only in their place in the file. The first starts at byte 20
    // and the second right after it, so index 1 shows whether the offsets in its directory were
    // followed correctly.
    const std::string ttc = Collection({Font(kVera), Font(kVeraBold)});
    for (long index : {0, 1}) {
        EXPECT_TRUE(CheckTtf(ttc, index).ok()) << index;
        ExpectHaruLoads(ttc, index, true, "collection font " + std::to_string(index));
    }
    // libHaru's own refusals, with its codes.
    EXPECT_EQ(CheckTtf(ttc, 2).code, HPDF_INVALID_TTC_INDEX);
    // -1 is taken by the plain file, so -2 is the first negative number that can be a wrong index.
    EXPECT_EQ(CheckTtf(ttc, -2).code, HPDF_INVALID_TTC_INDEX);
    // A plain font lacks the "ttcf" tag, so asking for its font 0 is an error in the file and not
    // in the index.
    EXPECT_EQ(CheckTtf(Font(kVera), 0).code, HPDF_INVALID_TTC_FILE);
    // A collection read as a plain file: libHaru finds no head.
    EXPECT_EQ(CheckTtf(ttc, -1).code, kMissing);
    EXPECT_EQ(CheckTtf(ttc, -1).detail, 5u);
    // Broken collections.
    Ttf broken{ttc};
    // The sizes fall before the tag, inside it, right after it, and one byte before the end of the
    // font count at 12.
    for (size_t size : {0, 3, 4, 11}) EXPECT_EQ(CheckTtf(ttc.substr(0, size), 0).code, HPDF_INVALID_TTC_FILE) << size;
    // Index 5 is below this count, so the index check lets it through. Four bytes for each of
    // 0x40000000 fonts is 2 to the power 32, which becomes 0 in 32-bit arithmetic; the offsets
    // have to be measured against the file without that wrap.
    broken.Set32(8, 0x40000000); // font count
    EXPECT_EQ(CheckTtf(broken.data, 5).code, HPDF_INVALID_TTC_FILE);
    broken = Ttf{ttc};
    // Leaves 11 bytes for an offset table of 12. The first font is untouched, and asking for it
    // must still succeed.
    broken.Set32(16, static_cast<uint32_t>(ttc.size()) - 11); // second font's offset
    EXPECT_EQ(CheckTtf(broken.data, 1).code, HPDF_INVALID_TTC_FILE);
    EXPECT_TRUE(CheckTtf(broken.data, 0).ok());
    // The fonts inside are checked as plain ones, each index alone; a font
    // whose offset table is cut is a broken collection.
    const uint32_t second = Ttf{ttc}.U32(16);
    // The second font is last in the file, so a cut there shortens it alone. From second + 6 on
    // the table count is present, and just the rest of the 12-byte offset table is missing.
    for (size_t cut = second + 6; cut < second + 12; ++cut)
        EXPECT_EQ(CheckTtf(ttc.substr(0, cut), 1).code, HPDF_INVALID_TTC_FILE) << cut;
    // Here the offset table is complete and one directory entry follows it. The collection counts
    // as sound, and the font gets the verdict a plain font with a cut directory gets.
    EXPECT_EQ(CheckTtf(ttc.substr(0, second + 12 + 16), 1).code, kInvalid);
    // base is set to the second font, so At searches that font's directory, and the edit lands in
    // its maxp table and not in the first font's.
    broken = Ttf{ttc, second};
    broken.Set16(broken.At("maxp") + 4, 12);
    EXPECT_EQ(CheckTtf(broken.data, 1).code, kInvalid);
    EXPECT_TRUE(CheckTtf(broken.data, 0).ok());
}

// ---------------------------------------------------------------------------
// Type 1 fixtures

FontVerdict Afm(const std::string &text) { return CheckAfm(Bytes(text), text.size()); }
// A program as the plugin takes it: one in PFB form is made plain first.
FontVerdict Program(std::string data) {
    // A PFB segment starts with the byte 0x80, which tells the two forms apart. An empty string
    // has no first byte and goes to the plain check, so the size is tested first.
    if (data.empty() || data[0] != '\x80') return CheckType1Program(Bytes(data), data.size());
    size_t plain = 0;
    // MakePfbPlain works in the buffer it is given, which is why the data is taken by value. Only
    // the verdict is wanted here; PfbMadePlain looks at the result.
    return MakePfbPlain(reinterpret_cast<uint8_t *>(data.data()), data.size(), &plain);
}

// The AFM file with its line `key ...` replaced (or, with an empty key,
// text inserted before the StartCharMetrics line).
std::string AfmWith(const std::string &key, const std::string &line) {
    std::string afm = Font(kAfm);
    const std::string find = key.empty() ? "StartCharMetrics" : key;
    // The newline in front makes the key match only at the start of a line, and + 1 steps over it.
    // A key that is not there turns npos + 1 into 0 and would change the file's first line, so
    // keys have to exist.
    const size_t at = afm.find("\n" + find) + 1;
    // Inserted text has to bring its own line end. The case that leaves it out does so to run its
    // long line into StartCharMetrics.
    if (key.empty()) return afm.insert(at, line);
    const size_t end = afm.find('\n', at);
    // The line's newline lies outside the replaced range, so the new line is given without one.
    return afm.replace(at, end - at, line);
}

// The AFM file with its first metric line replaced.
std::string AfmWithMetric(const std::string &line) {
    std::string afm = Font(kAfm);
    // Metric lines are the ones that start with "C ". The first of them is enough, since the
    // metrics are read in order.
    const size_t at = afm.find("\nC ") + 1;
    return afm.replace(at, afm.find('\n', at) - at, line);
}

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    // The search goes on after the inserted text. Changing "\n" to "\r\n" would otherwise find the
    // newline it has just put in and never finish.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(Type1Check, EveryPackagedFontPasses) {
    size_t seen = 0;
    for (const char *dir : {"type1/urw-base35", "X11/Type1"}) {
        const std::string path = FontPath(dir);
        DIR *listing = opendir(path.c_str());
        ASSERT_NE(listing, nullptr) << path;
        while (dirent *entry = readdir(listing)) {
            const std::string name = entry->d_name;
            // The extension decides which check applies. A name without a dot gets an empty kind
            // and is passed over like any other file that is not a font.
            const size_t dot = name.rfind('.');
            const std::string kind = dot == std::string::npos ? "" : name.substr(dot);
            const std::string data = ReadFile(path + "/" + name);
            if (kind == ".afm") EXPECT_TRUE(Afm(data).ok()) << name;
            else if (kind == ".t1" || kind == ".pfb") EXPECT_TRUE(Program(data).ok()) << name;
            else continue;
            ++seen;
        }
        closedir(listing);
    }
    // 105 files are expected, 35 for each of the three kinds, so a package that installed only
    // part of its files does not go unnoticed.
    EXPECT_GE(seen, 35u * 3);
}

TEST(Type1Check, AfmLinesAsLibHaruReadsThem) {
    // The long lines are measured with their keyword: "Comment " is 8 bytes, so 502 x's make a
    // line of 510, the longest that passes, and 503 make 511.
    const std::string afm = Font(kAfm);
    // The metric counts are picked for what arithmetic would do to them. 2147483648 is one more
    // than a signed 32-bit number holds. 715827883 times 6 is 4294967298, which is 2 in 32 bits,
    // so a size computed that way would look tiny.
    const struct {
        const char *name;
        std::string text;
        // The code shows how far the reading got: the first line, the keywords, the start of a
        // metric line, its width or its name. Two faults in one file would report only the first,
        // so each case has just one.
        HPDF_STATUS code;
    } cases[] = {
        {"the file as it is", afm, HPDF_OK},
        {"CR line ends", Replace(afm, "\n", "\r"), HPDF_OK},
        {"CR LF line ends", Replace(afm, "\n", "\r\n"), HPDF_OK},
        {"LF LF: libHaru takes both as one line end", Replace(afm, "\n", "\n\n"), HPDF_OK},
        {"CR LF CR LF: an empty line", Replace(afm, "\n", "\r\n\r\n"), HPDF_INVALID_AFM_HEADER},
        {"an empty file", "", HPDF_INVALID_FONTDEF_DATA},
        {"no StartFontMetrics", "StartFontMetrix 4.1\n" + afm.substr(afm.find('\n') + 1), HPDF_INVALID_FONTDEF_DATA},
        {"an empty first line", "\r" + afm, HPDF_INVALID_FONTDEF_DATA},
        {"a first line of 512 bytes and no end", "StartFontMetrics " + std::string(600, '4'),
         HPDF_INVALID_FONTDEF_DATA},
        {"a line of 510 bytes", AfmWith("", "Comment " + std::string(502, 'x') + "\n"), HPDF_OK},
        {"a line of 511 bytes", AfmWith("", "Comment " + std::string(503, 'x') + "\n"), HPDF_INVALID_AFM_HEADER},
        {"a line of 512 bytes and more without an end", AfmWith("", "Comment " + std::string(600, 'x')),
         HPDF_INVALID_AFM_HEADER},
        {"an empty line among the keywords", AfmWith("", "\r\n"), HPDF_INVALID_AFM_HEADER},
        {"a keyword without a value", AfmWith("FontName", "FontName"), HPDF_INVALID_AFM_HEADER},
        {"a keyword and blanks", AfmWith("Weight", "Weight   "), HPDF_INVALID_AFM_HEADER},
        {"no FontName", AfmWith("FontName", "Comment no name"), HPDF_INVALID_AFM_HEADER},
        {"a FontName of 127 bytes", AfmWith("FontName", "FontName " + std::string(127, 'N')), HPDF_OK},
        {"a FontName of 128 bytes", AfmWith("FontName", "FontName " + std::string(128, 'N')), HPDF_INVALID_AFM_HEADER},
        {"a FontName with a space, which libHaru writes unescaped", AfmWith("FontName", "FontName Nimbus Sans"),
         HPDF_INVALID_AFM_HEADER},
        {"a FontName with a blank after it", AfmWith("FontName", "FontName NimbusSans-Regular "),
         HPDF_INVALID_AFM_HEADER},
        {"a CharacterSet", AfmWith("", "CharacterSet ExtendedRoman\n"), HPDF_OK},
        {"a CharacterSet with a space", AfmWith("", "CharacterSet Extended Roman\n"), HPDF_INVALID_AFM_HEADER},
        {"a CharacterSet of 128 bytes", AfmWith("", "CharacterSet " + std::string(128, 'c') + "\n"),
         HPDF_INVALID_AFM_HEADER},
        {"an EncodingScheme of 128 bytes", AfmWith("EncodingScheme", "EncodingScheme " + std::string(128, 'e')),
         HPDF_INVALID_AFM_HEADER},
        {"a number of ten digits", AfmWith("ItalicAngle", "ItalicAngle 1234567890"), HPDF_INVALID_AFM_HEADER},
        {"a number of nine digits", AfmWith("ItalicAngle", "ItalicAngle -123456789"), HPDF_OK},
        {"a FontBBox libHaru cannot write", AfmWith("FontBBox", "FontBBox -1 -2 3 32768"), HPDF_INVALID_AFM_HEADER},
        {"a FontBBox at libHaru's limit", AfmWith("FontBBox", "FontBBox -32767 -2 3 32767"), HPDF_OK},
        {"a FontBBox of three numbers", AfmWith("FontBBox", "FontBBox -1 -2 3"), HPDF_INVALID_AFM_HEADER},
        {"cut before StartCharMetrics", afm.substr(0, afm.find("StartCharMetrics")), HPDF_INVALID_AFM_HEADER},
        {"StartCharMetrics 2147483648", AfmWith("StartCharMetrics", "StartCharMetrics 2147483648"),
         HPDF_INVALID_CHAR_MATRICS_DATA},
        {"StartCharMetrics 715827883 (six times wraps)", AfmWith("StartCharMetrics", "StartCharMetrics 715827883"),
         HPDF_INVALID_CHAR_MATRICS_DATA},
        {"StartCharMetrics -1", AfmWith("StartCharMetrics", "StartCharMetrics -1"), HPDF_INVALID_CHAR_MATRICS_DATA},
        {"StartCharMetrics 65536", AfmWith("StartCharMetrics", "StartCharMetrics 65536"),
         HPDF_INVALID_CHAR_MATRICS_DATA},
        {"more metrics than lines", AfmWith("StartCharMetrics", "StartCharMetrics 5000"),
         HPDF_INVALID_CHAR_MATRICS_DATA},
        {"fewer metrics than lines", AfmWith("StartCharMetrics", "StartCharMetrics 3"), HPDF_OK},
        {"no metrics", AfmWith("StartCharMetrics", "StartCharMetrics 0"), HPDF_OK},
        {"cut inside the metrics", afm.substr(0, afm.find("\nC ", afm.find("\nC ") + 1) + 10),
         HPDF_INVALID_CHAR_MATRICS_DATA},
        {"a metric line without C", AfmWithMetric("X 32 ; WX 278 ; N space ; B 0 0 0 0 ;"),
         HPDF_INVALID_CHAR_MATRICS_DATA},
        {"a CX line", AfmWithMetric("CX <20> ; WX 278 ; N space ; B 0 0 0 0 ;"), HPDF_INVALID_CHAR_MATRICS_DATA},
        {"an empty metric line", AfmWithMetric(""), HPDF_INVALID_CHAR_MATRICS_DATA},
        {"a C alone: libHaru steps from a null token", AfmWithMetric("C"), HPDF_INVALID_CHAR_MATRICS_DATA},
        {"no WX", AfmWithMetric("C 32 ; W0X 278 ; N space ; B 0 0 0 0 ;"), HPDF_INVALID_WX_DATA},
        {"WX without a width", AfmWithMetric("C 32 ; WX  ; N space ; B 0 0 0 0 ;"), HPDF_INVALID_WX_DATA},
        {"a width of ten digits", AfmWithMetric("C 32 ; WX 2780000000 ; N space ; B 0 0 0 0 ;"),
         HPDF_INVALID_CHAR_MATRICS_DATA},
        {"no N", AfmWithMetric("C 32 ; WX 278 ; space ; B 0 0 0 0 ;"), HPDF_INVALID_N_DATA},
        {"a name ending the line, over what earlier lines left", AfmWithMetric("C 32 ; WX 278 ; N space"), HPDF_OK},
    };
    for (const auto &c : cases) EXPECT_EQ(Afm(c.text).code, c.code) << c.name;
}

TEST(Type1Check, TheShadowOfLibHarusLineBuffer) {
    // libHaru's tokeniser skips white space past a line's end into what
    // earlier lines left in its buffer. A line ending in a token is safe
    // when an earlier, longer line left a non-blank byte after it, and is
    // refused when nothing was ever written there.
    const std::string head = "StartFontMetrics 4.1\nFontName Test\n";
    // The file is this short so that everything ever written to the line buffer is known. The
    // longest line before the metrics is the first, with 20 bytes.
    const std::string body = "StartCharMetrics 1\n";
    // The metric line is 23 bytes long and ends in its name. The comment before it took 68 bytes,
    // so an x follows that end, and the skip over white space stops there.
    EXPECT_EQ(Afm(head + "Comment " + std::string(60, 'x') + "\n" + body + "C 32 ; WX 278 ; N space\n").code,
              HPDF_OK);
    // Here no older text is needed: the name is followed by more of the same line, so the skip
    // after it ends inside the line.
    EXPECT_EQ(Afm(head + body + "C 32 ; WX 278 ; N space ; B 0 0 0 0 ; and the rest\n").code, HPDF_OK);
    // This line's 24 bytes are more than any earlier line took, so nothing was ever written after
    // its end.
    EXPECT_EQ(Afm(head + body + "C 32 ; WX 278 ; N spaces\n").code, HPDF_INVALID_CHAR_MATRICS_DATA);
    // The same for the last of the four FontBBox numbers.
    EXPECT_EQ(Afm(head + "FontBBox -100 -200 1000 9000000\n" + body + "C 32 ; WX 278 ; N space ;\n").code,
              HPDF_INVALID_AFM_HEADER);
    // The box now ends over the x's of the comment, which is what makes the difference to the
    // refused case above.
    EXPECT_EQ(Afm(head + "Comment " + std::string(60, 'x') + "\nFontBBox -100 -200 1000 900\n" + body +
                  "C 32 ; WX 278 ; N space ;\n").code,
              HPDF_OK);
    // An earlier line that left only blanks after this one's end: the skip
    // runs over them and its end into bytes never written.
    EXPECT_EQ(Afm(head + "Comment " + std::string(15, 'x') + std::string(7, ' ') + "\n" + body +
                  "C 32 ; WX 278 ; N space\n").code,
              HPDF_INVALID_CHAR_MATRICS_DATA);
}

// A PFB is its segments' data for libHaru, and never goes to it whole.
TEST(Type1Check, PfbMadePlain) {
    // A copy, because MakePfbPlain rewrites it below.
    std::string pfb = Font(kPfb);
    std::string joined;
    // The expected result is put together here independently of MakePfbPlain. Every segment starts
    // with 0x80 and a type byte; type 3 marks the end and has no length or data, so the loop stops
    // before reading one.
    for (size_t at = 0; static_cast<unsigned char>(pfb[at + 1]) != 3;) {
        // The length is little-endian, unlike the numbers in TrueType files: the bytes 00 10 00 00
        // give 4096. The top byte is widened before its shift, because a value of 0x80 or more
        // moved up by 24 does not fit in an int.
        const size_t length = static_cast<unsigned char>(pfb[at + 2]) | static_cast<unsigned char>(pfb[at + 3]) << 8 |
                              static_cast<unsigned char>(pfb[at + 4]) << 16 |
                              static_cast<size_t>(static_cast<unsigned char>(pfb[at + 5])) << 24;
        joined += pfb.substr(at + 6, length);
        at += 6 + length;
    }
    // This has to come first, while the buffer still holds the segment headers.
    EXPECT_EQ(CheckType1Program(Bytes(pfb), pfb.size()).code, HPDF_UNSUPPORTED_TYPE1_FONT);
    size_t plain = 0;
    ASSERT_TRUE(MakePfbPlain(reinterpret_cast<uint8_t *>(pfb.data()), pfb.size(), &plain).ok());
    // The result is shorter than the file, as the segment headers are gone. Only the first plain
    // bytes count, and what follows them in the buffer is left over.
    ASSERT_EQ(plain, joined.size());
    EXPECT_EQ(pfb.substr(0, plain), joined);
    EXPECT_EQ(joined.substr(0, 2), "%!");
    EXPECT_TRUE(CheckType1Program(Bytes(joined), joined.size()).ok());
}

TEST(Type1Check, FontPrograms) {
    const std::string pfa = Font(kPfa), pfb = Font(kPfb);
    // eexec has 5 letters, so eexec + 5 is its line end and eexec + 6 the first byte of the
    // encrypted part. mark is where the closing cleartomark begins; the byte 100 before it lies in
    // the block of zeros that ends a Type 1 program.
    const size_t eexec = pfa.find("eexec"), mark = pfa.find("cleartomark");
    std::string pfbLength = pfb;
    pfbLength[2] = '\xFF'; // the first segment's length
    std::string pfbType = pfb;
    // The first segment is clear text without such a byte, so the next 0x80 after its 6-byte
    // header starts the second segment. The byte after it is the type, and 5 is none of the known
    // 1, 2 and 3.
    pfbType[pfb.find('\x80', 6) + 1] = 5;
    const struct {
        const char *name;
        // The whole program in either form; Program decides by the first byte which way it is
        // checked, so the PFB rows pass through MakePfbPlain.
        std::string data;
        HPDF_STATUS code;
    } cases[] = {
        {"PFA", pfa, HPDF_OK},
        {"PFB", pfb, HPDF_OK},
        {"shorter than libHaru's first read", pfa.substr(0, 10), HPDF_INVALID_FONTDEF_DATA},
        {"exactly libHaru's first read", pfa.substr(0, 11), HPDF_UNSUPPORTED_TYPE1_FONT},
        {"no eexec", Replace(pfa, "eexec", "eexex"), HPDF_UNSUPPORTED_TYPE1_FONT},
        {"eexec and CR LF", std::string(pfa).insert(eexec + 6, "\n"), HPDF_UNSUPPORTED_TYPE1_FONT},
        {"eexec and a blank", std::string(pfa).replace(eexec + 5, 1, " "), HPDF_UNSUPPORTED_TYPE1_FONT},
        {"no cleartomark", Replace(pfa, "cleartomark", "cleartomarx"), HPDF_UNSUPPORTED_TYPE1_FONT},
        {"cleartomark too close to eexec", pfa.substr(0, eexec + 6) + std::string(100, '0') + pfa.substr(mark),
         HPDF_UNSUPPORTED_TYPE1_FONT},
        {"a cleartomark before eexec in its window", std::string(pfa).insert(eexec - 20, "%cleartomark\n"),
         HPDF_UNSUPPORTED_TYPE1_FONT},
        {"no zeros before cleartomark", std::string(pfa).replace(mark - 100, 1, "x"), HPDF_UNSUPPORTED_TYPE1_FONT},
        {"a PFB segment longer than the file", pfbLength, HPDF_UNSUPPORTED_TYPE1_FONT},
        {"a PFB segment of an unknown type", pfbType, HPDF_UNSUPPORTED_TYPE1_FONT},
        {"a PFB without its end", pfb.substr(0, pfb.size() - 2), HPDF_UNSUPPORTED_TYPE1_FONT},
    };
    for (const auto &c : cases) EXPECT_EQ(Program(c.data).code, c.code) << c.name;
    std::string large = pfa;
    // The program is the one that passes above, padded with zero bytes to one more than the limit.
    large.resize(kMaxFontFileSize + 1);
    EXPECT_EQ(Program(large).code, HPDF_UNSUPPORTED_TYPE1_FONT);
}

}  // namespace
