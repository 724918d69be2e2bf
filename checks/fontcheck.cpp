#include "checks/fontcheck.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr FontVerdict kAccepted{};

FontVerdict Refuse(HPDF_STATUS code, HPDF_STATUS detail = 0) { return FontVerdict{code, detail}; }

// Big-endian fields of the file. All arithmetic on offsets is 64-bit, so no
// sum of file fields can wrap; callers check a range before reading it.
struct Bytes {
    const uint8_t *data;
    size_t size;

    bool Holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    uint16_t U16(uint64_t at) const {
        uint16_t v;
        std::memcpy(&v, data + at, sizeof v);
        return __builtin_bswap16(v);
    }
    int16_t I16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(uint64_t at) const {
        uint32_t v;
        std::memcpy(&v, data + at, sizeof v);
        return __builtin_bswap32(v);
    }
};

// ---------------------------------------------------------------------------
// TrueType and TrueType collections

// The tables libHaru uses, in the order of its list of required tags: the
// index is the detail libHaru gives HPDF_TTF_MISSING_TABLE.
enum TableId { kOS2, kCmap, kCvt, kFpgm, kGlyf, kHead, kHhea, kHmtx, kLoca, kMaxp, kName, kPost, kPrep, kTableCount };
constexpr char kTableTags[kTableCount][5] = {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                             "hmtx", "loca", "maxp", "name", "post", "prep"};

// libHaru allocates 16 bytes a table and refuses more than this.
constexpr uint64_t kMaxDirectoryBytes = 10000;
// libHaru writes no real beyond this.
constexpr int32_t kMaxPdfReal = 32767;
// libHaru's base-font name: PostScript name, subfamily and separators in 127.
constexpr uint32_t kMaxNameLength = 127;
// libHaru reads a Windows name into a buffer of 264 bytes, low bytes out.
constexpr uint32_t kMaxUnicodeNameBytes = 238;
// Embedding copies every name record; their sum may exceed the table (records
// can share a string) but not by more than this.
constexpr uint64_t kNameCopySlack = 65536;

// The bytes of a component record by its flags: flags and glyph, the two
// arguments (words with 0x0001), the scale (0x0008 one, 0x0040 two, 0x0080
// four numbers, first flag first, as libHaru steps).
constexpr auto kComponentSize = [] {
    std::array<uint8_t, 256> size{};
    for (unsigned flags = 0; flags < 256; ++flags)
        size[flags] = static_cast<uint8_t>(4 + ((flags & 0x01) ? 4 : 2) +
                                           ((flags & 0x08) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0));
    return size;
}();

struct Table {
    bool present = false;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The name record libHaru keeps for one use; position 0 means none.
struct NameRecord {
    uint32_t position = 0;
    uint32_t length = 0;
};

class TrueTypeCheck {
public:
    TrueTypeCheck(const uint8_t *data, size_t size, bool embedding) : file_{data, size}, embedding_(embedding) {}

    // libHaru's steps in its order; each stops at the first refusal.
    FontVerdict Run(long index) {
        FontVerdict v = FindFont(index);
        if (v.ok()) v = ReadDirectory();
        if (v.ok()) v = CheckHead();
        if (v.ok()) v = CheckMaxp();
        if (v.ok()) v = CheckHhea();
        if (v.ok()) v = CheckCmap();
        if (v.ok()) v = CheckHmtx();
        if (v.ok()) v = CheckLoca();
        if (v.ok()) v = CheckName();
        if (v.ok()) v = CheckOS2();
        if (v.ok()) v = CheckGlyf();
        if (v.ok()) v = CheckCopiedTables();
        return v;
    }

private:
    static FontVerdict Invalid() { return Refuse(HPDF_TTF_INVALID_FOMAT); }

    // The table's bounds, or libHaru's refusal of a missing one.
    FontVerdict Need(TableId id) const {
        const Table &t = tables_[id];
        if (!t.present) return Refuse(HPDF_TTF_MISSING_TABLE, static_cast<HPDF_STATUS>(id));
        if (!file_.Holds(t.offset, t.length)) return Invalid();
        return kAccepted;
    }

    // The collection header, read as LoadTTFontFromFile2 reads it.
    FontVerdict FindFont(long index) {
        if (index == -1) return kAccepted;
        const uint64_t wanted = static_cast<uint32_t>(index);
        if (!file_.Holds(0, 12) || std::memcmp(file_.data, "ttcf", 4) != 0) return Refuse(HPDF_INVALID_TTC_FILE);
        const uint64_t fonts = file_.U32(8);
        if (wanted >= fonts) return Refuse(HPDF_INVALID_TTC_INDEX);
        if (!file_.Holds(12, 4 * fonts)) return Refuse(HPDF_INVALID_TTC_FILE);
        base_ = file_.U32(12 + 4 * wanted);
        if (!file_.Holds(base_, 12)) return Refuse(HPDF_INVALID_TTC_FILE);
        return kAccepted;
    }

    FontVerdict ReadDirectory() {
        if (!file_.Holds(base_, 12)) {
            // A header cut short reads as zeros: no tables, so libHaru
            // misses head; a table count that did arrive is never read.
            const bool countRead = file_.Holds(base_, 5) && (file_.data[base_ + 4] != 0 ||
                                                             (file_.Holds(base_, 6) && file_.data[base_ + 5] != 0));
            return countRead ? Invalid() : Refuse(HPDF_TTF_MISSING_TABLE, kHead);
        }
        const uint64_t count = file_.U16(base_ + 4);
        if (16 * count > kMaxDirectoryBytes || !file_.Holds(base_ + 12, 16 * count)) return Invalid();
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = base_ + 12 + 16 * i;
            for (int id = 0; id < kTableCount; ++id) {
                Table &t = tables_[id];
                if (t.present || std::memcmp(file_.data + at, kTableTags[id], 4) != 0) continue;
                t = Table{true, file_.U32(at + 8), file_.U32(at + 12)};
                break;
            }
        }
        return kAccepted;
    }

    FontVerdict CheckHead() {
        if (FontVerdict v = Need(kHead); !v.ok()) return v;
        const Table &t = tables_[kHead];
        if (t.length < 54) return Invalid();
        unitsPerEm_ = file_.U16(t.offset + 18);
        const int16_t format = file_.I16(t.offset + 50);
        if (unitsPerEm_ == 0 || (format != 0 && format != 1)) return Invalid();
        // The box in thousandths of the em becomes a PDF array of reals,
        // which libHaru refuses beyond its limit when it saves.
        for (uint64_t at = 36; at <= 42; at += 2)
            if (std::abs(file_.I16(t.offset + at) * 1000 / static_cast<int32_t>(unitsPerEm_)) > kMaxPdfReal)
                return Invalid();
        locaEntry_ = format == 0 ? 2 : 4;
        return kAccepted;
    }

    FontVerdict CheckMaxp() {
        if (FontVerdict v = Need(kMaxp); !v.ok()) return v;
        const Table &t = tables_[kMaxp];
        if (t.length < 6) return Invalid();
        glyphs_ = file_.U16(t.offset + 4);
        return glyphs_ == 0 ? Invalid() : kAccepted;
    }

    FontVerdict CheckHhea() {
        if (FontVerdict v = Need(kHhea); !v.ok()) return v;
        const Table &t = tables_[kHhea];
        if (t.length < 36) return Invalid();
        metrics_ = file_.U16(t.offset + 34);
        return metrics_ == 0 || metrics_ > glyphs_ ? Invalid() : kAccepted;
    }

    // libHaru takes the first (3,1) record whose subtable has format 4,
    // reading the format of every record before it, and trusts the
    // subtable's counts and its last segment.
    FontVerdict CheckCmap() {
        if (FontVerdict v = Need(kCmap); !v.ok()) return v;
        const Table &t = tables_[kCmap];
        if (t.length < 4 || file_.U16(t.offset) != 0) return Invalid();
        const uint64_t records = file_.U16(t.offset + 2);
        if (records == 0 || t.length < 4 + 8 * records) return Invalid();
        uint64_t chosen = 0;
        for (uint64_t r = 0; r < records && chosen == 0; ++r) {
            const uint64_t at = t.offset + 4 + 8 * r;
            const uint64_t sub = file_.U32(at + 4);
            if (sub + 2 > t.length) return Invalid();
            if (file_.U16(at) == 3 && file_.U16(at + 2) == 1 && file_.U16(t.offset + sub) == 4) chosen = sub;
        }
        if (chosen == 0 || chosen + 14 > t.length) return Invalid();
        const uint64_t sub = t.offset + chosen;
        const uint64_t length = file_.U16(sub + 2);
        const uint64_t doubled = file_.U16(sub + 6);
        if (doubled < 2 || doubled % 2 != 0) return Invalid();
        segments_ = doubled / 2;
        const uint64_t arrays = 16 + 8 * segments_;
        if (length < arrays || chosen + length > t.length) return Invalid();
        ends_ = sub + 14;
        starts_ = ends_ + doubled + 2;
        deltas_ = starts_ + doubled;
        rangeOffsets_ = deltas_ + doubled;
        glyphIds_ = rangeOffsets_ + doubled;
        glyphIdCount_ = (length - arrays) / 2;
        if (file_.U16(ends_ + doubled - 2) != 0xFFFF) return Invalid();
        for (uint64_t i = 0; i < segments_; ++i) {
            const int64_t end = file_.U16(ends_ + 2 * i), start = file_.U16(starts_ + 2 * i);
            const int64_t rangeOffset = file_.U16(rangeOffsets_ + 2 * i);
            if (rangeOffset == 0 || start > end) continue;
            const int64_t last = rangeOffset / 2 + (end - start) - static_cast<int64_t>(segments_ - i);
            if (last < 0 || last >= static_cast<int64_t>(glyphIdCount_)) return Invalid();
        }
        return kAccepted;
    }

    // The glyph libHaru's lookup gives a code point of the chosen subtable.
    uint32_t GlyphOf(uint32_t code) const {
        uint64_t i = 0;
        while (file_.U16(ends_ + 2 * i) < code) ++i; // the last segment ends at 0xFFFF
        const uint32_t start = file_.U16(starts_ + 2 * i);
        if (start > code) return 0;
        const uint32_t delta = file_.U16(deltas_ + 2 * i);
        const uint32_t rangeOffset = file_.U16(rangeOffsets_ + 2 * i);
        if (rangeOffset == 0) return (code + delta) & 0xFFFF;
        const int64_t index = rangeOffset / 2 + int64_t{code - start} - static_cast<int64_t>(segments_ - i);
        if (index < 0) return 0;
        return (file_.U16(glyphIds_ + 2 * static_cast<uint64_t>(index)) + delta) & 0xFFFF;
    }

    FontVerdict CheckHmtx() {
        if (FontVerdict v = Need(kHmtx); !v.ok()) return v;
        const uint64_t needed = 4 * uint64_t{metrics_} + 2 * uint64_t{glyphs_ - metrics_};
        return tables_[kHmtx].length < needed ? Invalid() : kAccepted;
    }

    // Where glyph g starts in glyf, as libHaru reads the loca entry.
    uint64_t GlyphStart(uint64_t g) const {
        const uint64_t at = tables_[kLoca].offset + g * locaEntry_;
        return locaEntry_ == 2 ? 2 * uint64_t{file_.U16(at)} : file_.U32(at);
    }

    FontVerdict CheckLoca() {
        if (FontVerdict v = Need(kLoca); !v.ok()) return v;
        return tables_[kLoca].length < (uint64_t{glyphs_} + 1) * locaEntry_ ? Invalid() : kAccepted;
    }

    // A name as libHaru reads it: the Mac record's bytes, or the low bytes
    // of the Windows record's UTF-16 units, up to a zero byte. Answers
    // whether it is empty or holds a space (libHaru writes names with
    // spaces unescaped, which breaks the PDF).
    FontVerdict ReadName(const NameRecord &mac, const NameRecord &windows, uint32_t length, bool *empty,
                         bool *spaced) const {
        const Table &t = tables_[kName];
        const uint64_t end = uint64_t{t.offset} + t.length;
        uint64_t at = mac.position, step = 1, count = length;
        if (mac.position != 0) {
            // The Mac record's position with libHaru's length, which is the
            // halved Windows length when the Mac record is empty.
            if (uint64_t{mac.position} + length > end) return Invalid();
        } else {
            if (windows.length % 2 != 0 || windows.length > kMaxUnicodeNameBytes) return Invalid();
            at = windows.position + 1;
            step = 2;
            count = windows.length / 2;
        }
        uint64_t n = 0;
        *spaced = false;
        for (; n < count && file_.data[at + step * n] != 0; ++n)
            if (file_.data[at + step * n] == ' ') *spaced = true;
        *empty = n == 0;
        return kAccepted;
    }

    static uint32_t NameLength(const NameRecord &mac, const NameRecord &windows) {
        return mac.length != 0 ? mac.length : (windows.length + 1) / 2;
    }

    // The last (1,0,*,id) and (3,1,0x409,id) records give the PostScript
    // name (id 6) and the subfamily (id 2); embedding copies every record.
    FontVerdict CheckName() {
        if (FontVerdict v = Need(kName); !v.ok()) return v;
        const Table &t = tables_[kName];
        if (t.length < 6) return Invalid();
        const uint64_t count = file_.U16(t.offset + 2);
        const uint64_t strings = file_.U16(t.offset + 4);
        if (count == 0 || t.length < 6 + 12 * count) return Invalid();
        NameRecord macPs, macStyle, winPs, winStyle;
        uint64_t copied = 0;
        for (uint64_t r = 0; r < count; ++r) {
            const uint64_t at = t.offset + 6 + 12 * r;
            const uint16_t platform = file_.U16(at), encoding = file_.U16(at + 2), language = file_.U16(at + 4);
            const uint16_t id = file_.U16(at + 6), length = file_.U16(at + 8), offset = file_.U16(at + 10);
            if (strings + offset + length > t.length) return Invalid();
            copied += length;
            const NameRecord record{static_cast<uint32_t>(t.offset + strings + offset), length};
            if (platform == 1 && encoding == 0) {
                if (id == 6) macPs = record;
                if (id == 2) macStyle = record;
            } else if (platform == 3 && encoding == 1 && language == 0x409) {
                if (id == 6) winPs = record;
                if (id == 2) winStyle = record;
            }
        }
        if (copied > t.length + kNameCopySlack) return Invalid();
        if ((macPs.position | winPs.position) == 0 || (macStyle.position | winStyle.position) == 0) return Invalid();
        const uint32_t psLength = NameLength(macPs, winPs), styleLength = NameLength(macStyle, winStyle);
        if (psLength + styleLength + 8 > kMaxNameLength) return Invalid();
        // libHaru would register an empty name, or write one that breaks
        // the PDF; it cuts the subfamily at its first space itself.
        bool empty = false, spaced = false, unused = false;
        if (FontVerdict v = ReadName(macPs, winPs, psLength, &empty, &spaced); !v.ok()) return v;
        if (empty || spaced) return Invalid();
        return ReadName(macStyle, winStyle, styleLength, &unused, &unused);
    }

    FontVerdict CheckOS2() {
        if (FontVerdict v = Need(kOS2); !v.ok()) return v;
        const Table &t = tables_[kOS2];
        if (t.length < 2 || t.length < (file_.U16(t.offset) == 0 ? 42u : 86u)) return Invalid();
        if (embedding_ && (file_.U16(t.offset + 8) & 0x0302) != 0) return Refuse(HPDF_TTF_CANNOT_EMBEDDING_FONT);
        return kAccepted;
    }

    // Embedding copies each glyph's bytes by the difference of two loca
    // entries, which must not decrease nor leave glyf. libHaru reads the
    // box of the glyphs for 'H' and 'x' at load and, when embedding, walks
    // the components of every composite glyph a text uses.
    FontVerdict CheckGlyf() {
        if (FontVerdict v = Need(kGlyf); !v.ok()) return v;
        const Table &t = tables_[kGlyf];
        uint64_t start = GlyphStart(0);
        for (uint64_t g = 0; g < glyphs_; ++g) {
            const uint64_t end = GlyphStart(g + 1);
            if (end < start || end > t.length) return Invalid();
            // An empty glyph is read as the next one, checked there.
            if (embedding_ && end != start) {
                if (end - start < 2) return Invalid();
                if (file_.I16(t.offset + start) == -1 && !ComponentsInside(t.offset + start + 10, t.offset + end))
                    return Invalid();
            }
            start = end;
        }
        for (uint32_t code : {0x48u, 0x78u}) {
            const uint32_t g = GlyphOf(code);
            if (g == 0) continue;
            if (g >= glyphs_ || GlyphStart(g) + 10 > t.length) return Invalid();
        }
        // Empty glyphs at the end are read from the bytes after the last
        // glyph, which are no glyph at all.
        const uint64_t after = t.offset + start;
        if (embedding_ && GlyphStart(glyphs_ - 1) == start && file_.Holds(after, 2) && file_.I16(after) == -1)
            return Invalid();
        return kAccepted;
    }

    // A composite glyph's component records, as libHaru steps over them,
    // lie in [at, end), name glyphs of the font and end with a last one.
    bool ComponentsInside(uint64_t at, uint64_t end) const {
        for (;;) {
            if (at + 4 > end) return false;
            const uint16_t flags = file_.U16(at);
            if (file_.U16(at + 2) >= glyphs_) return false;
            at += kComponentSize[flags & 0xFF];
            if (at > end) return false;
            if ((flags & 0x0020) == 0) return true;
        }
    }

    // Embedding copies each remaining table for its declared length; all of
    // them together are bounded by the file, so no font makes a document
    // larger than its file.
    FontVerdict CheckCopiedTables() const {
        uint64_t total = 0;
        for (const Table &t : tables_) {
            if (!t.present) continue;
            if (!file_.Holds(t.offset, t.length)) return Invalid();
            total += t.length;
        }
        return total > file_.size ? Invalid() : kAccepted;
    }

    Bytes file_;
    bool embedding_;
    uint64_t base_ = 0;
    Table tables_[kTableCount];
    uint32_t unitsPerEm_ = 0;
    uint32_t locaEntry_ = 2;
    uint32_t glyphs_ = 0;
    uint32_t metrics_ = 0;
    // The chosen cmap subtable: absolute positions of its arrays.
    uint64_t segments_ = 0, ends_ = 0, starts_ = 0, deltas_ = 0, rangeOffsets_ = 0, glyphIds_ = 0;
    uint64_t glyphIdCount_ = 0;
};

}  // namespace

FontVerdict CheckTrueType(const uint8_t *data, size_t size, long index, bool embedding) {
    if (size > kMaxFontFileSize) return Refuse(index == -1 ? HPDF_TTF_INVALID_FOMAT : HPDF_INVALID_TTC_FILE);
    return TrueTypeCheck(data, size, embedding).Run(index);
}

// ---------------------------------------------------------------------------
// Type 1: the AFM file
//
// libHaru reads an AFM file line by line into a 512-byte buffer on its stack
// and tokenises each line in place. Its tokeniser takes the end of a line
// for white space and skips on into whatever earlier lines left in the
// buffer, and one of its steps jumps two bytes past a token. The check below
// keeps a shadow of that buffer, knows which of its bytes libHaru wrote, and
// runs libHaru's steps on it: a file is refused where libHaru would read a
// byte it never wrote or run past the buffer, where a line does not fit, and
// where a count or a value would be trusted beyond what the file holds.

namespace {

constexpr size_t kLineBuffer = 512;
// libHaru reads 512 bytes a line: a longer line overflows its buffer, and a
// line end in the last place makes it look one byte past what it read.
constexpr size_t kMaxAfmLine = 510;
constexpr size_t kTokenBuffer = 128;
constexpr size_t kNumberBuffer = 12;
constexpr size_t kMaxAfmText = 127;
// Each width lookup walks every metric; a font has no more glyphs than this.
constexpr int64_t kMaxMetrics = 65535;
// libHaru's decimal conversion overflows its int beyond this many digits.
constexpr int kMaxDigits = 9;
constexpr long kNull = -1;

bool IsTokenSpace(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsNumberSpace(int c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// One of libHaru's token buffers: unwritten until a token is copied in.
struct Token {
    char text[kTokenBuffer] = {};
    bool written = false;
    bool Is(const char *word) const { return written && std::strcmp(text, word) == 0; }
};

// libHaru's decimal conversion of a text: white space, a minus, digits.
// False when it would overflow.
bool ParseNumber(const char *text, int64_t *value) {
    while (*text != 0 && IsNumberSpace(*text)) ++text;
    const bool negative = *text == '-';
    if (negative) ++text;
    int digits = 0;
    int64_t v = 0;
    for (; IsDigit(*text); ++text) {
        if (++digits > kMaxDigits) return false;
        v = v * 10 + (*text - '0');
    }
    *value = negative ? -v : v;
    return true;
}

class AfmCheck {
public:
    AfmCheck(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    FontVerdict Run() {
        // Not an AFM file at all: libHaru gives up without a word, and a
        // load that answers nothing is reported as a font it cannot use.
        long value;
        if (ReadLine() != Line::Read || !Keyword(0, keyword_, kTokenBuffer, &value) ||
            !keyword_.Is("StartFontMetrics"))
            return Refuse(HPDF_INVALID_FONTDEF_DATA);
        int64_t count = -1;
        bool named = false;
        while (count < 0) {
            if (ReadLine() != Line::Read || length_ == 0 || !Keyword(0, keyword_, kTokenBuffer, &value))
                return Header();
            // A keyword without a value takes one from what earlier lines
            // left behind.
            if (!InLine(value)) return Header();
            size_t text = 0;
            int64_t number = 0;
            if (keyword_.Is("FontName") || keyword_.Is("CharacterSet")) {
                // Both become PDF names, which libHaru writes with their
                // spaces unescaped.
                text = TextLength(value);
                if (std::memchr(line_ + value, ' ', text) != nullptr) return Header();
                if (keyword_.Is("FontName")) named = true;
            } else if (keyword_.Is("EncodingScheme")) {
                text = TextLength(value);
            } else if (keyword_.Is("ItalicAngle") || keyword_.Is("CapHeight") || keyword_.Is("Ascender") ||
                       keyword_.Is("Descender") || keyword_.Is("STDHW") || keyword_.Is("STDHV")) {
                if (!Number(value, &number)) return Header();
            } else if (keyword_.Is("FontBBox")) {
                for (int i = 0; i < 4; ++i) {
                    if (!InLine(value) || !Keyword(value, word_, kNumberBuffer, &value) ||
                        !ParseNumber(word_.text, &number) || number > kMaxPdfReal || number < -kMaxPdfReal)
                        return Header();
                }
            } else if (keyword_.Is("StartCharMetrics")) {
                if (!Number(value, &count) || count < 0 || count > kMaxMetrics) return Metrics();
            }
            if (text > kMaxAfmText) return Header();
        }
        if (!named) return Header();
        for (int64_t i = 0; i < count; ++i)
            if (FontVerdict v = CheckMetric(); !v.ok()) return v;
        return kAccepted;
    }

private:
    enum class Line { Read, End, TooLong };

    static FontVerdict Header() { return Refuse(HPDF_INVALID_AFM_HEADER); }
    static FontVerdict Metrics() { return Refuse(HPDF_INVALID_CHAR_MATRICS_DATA); }

    // A line as libHaru's line reader takes it: up to CR or LF out of the
    // next 512 bytes, one LF after the end swallowed where it looks for one.
    Line ReadLine() {
        const size_t count = size_ - position_ < kLineBuffer ? size_ - position_ : kLineBuffer;
        size_t end = 0;
        while (end < count && data_[position_ + end] != '\r' && data_[position_ + end] != '\n') ++end;
        if (end == count) return count == kLineBuffer ? Line::TooLong : Line::End;
        if (end > kMaxAfmLine) return Line::TooLong;
        std::memcpy(line_, data_ + position_, end);
        line_[end] = 0;
        length_ = end;
        if (end + 1 > written_) written_ = end + 1;
        const size_t after = count - end - 1;
        const bool cr = data_[position_ + end] == '\r';
        const int next = end + 1 < count ? data_[position_ + end + 1] : 0;
        position_ += end + 1 + ((after > 1 || cr) && next == '\n' ? 1 : 0);
        return Line::Read;
    }

    // Whether p is in the current line: a value libHaru takes from beyond
    // it is what an earlier line left there.
    bool InLine(long p) const { return p != kNull && p < static_cast<long>(length_); }

    // A byte of libHaru's line buffer, or -1 for one libHaru never wrote
    // (and for anything past the buffer).
    int At(long p) const { return p >= 0 && static_cast<size_t>(p) < written_ ? line_[p] : -1; }

    // libHaru's tokeniser at p: copies up to capacity - 1 bytes up to white
    // space into the token and answers, in *next, where the white space after
    // it ends, or null (an empty text leaves the token as it was; a token
    // that fills the buffer answers null too). False when it reads a byte
    // libHaru never wrote.
    bool Keyword(long p, Token &token, size_t capacity, long *next) const {
        *next = kNull;
        if (p == kNull) return true;
        if (At(p) < 0) return false;
        if (At(p) == 0) return true;
        size_t n = 0;
        while (n < capacity - 1) {
            const int c = At(p);
            if (c < 0) return false;
            if (IsTokenSpace(c)) {
                token.text[n] = 0;
                token.written = true;
                while (IsTokenSpace(At(p))) ++p;
                if (At(p) < 0) return false;
                *next = p;
                return true;
            }
            token.text[n++] = static_cast<char>(c);
            ++p;
        }
        token.text[n] = 0;
        token.written = true;
        return true;
    }

    // The length of the text at p (every byte up to the buffer's last
    // terminator was written, so a text that starts written ends written).
    size_t TextLength(long p) const {
        size_t n = 0;
        while (At(p + static_cast<long>(n)) > 0) ++n;
        return n;
    }

    bool Number(long p, int64_t *value) const {
        if (p == kNull) {
            *value = 0;
            return true;
        }
        if (At(p) < 0) return false;
        return ParseNumber(reinterpret_cast<const char *>(line_ + p), value);
    }

    // libHaru's search for a word in the text at p; null when absent.
    long Find(long p, const char *word) const {
        if (p == kNull) return kNull;
        const char *found = std::strstr(reinterpret_cast<const char *>(line_ + p), word);
        return found ? static_cast<long>(found - reinterpret_cast<const char *>(line_)) : kNull;
    }

    // One "C code ; WX width ; N name ; ..." line, read as libHaru reads it:
    // the code's token two bytes into its value, the width after "WX ", the
    // name after "N " further on. Each must come from this line; the white
    // space after the name may run into what earlier lines left.
    FontVerdict CheckMetric() {
        long value;
        if (ReadLine() != Line::Read || length_ == 0 || !Keyword(0, word_, kTokenBuffer, &value)) return Metrics();
        if (!word_.Is("C")) return Metrics();
        // A null value would make libHaru step from a null pointer.
        if (!InLine(value) || value + 2 > static_cast<long>(length_)) return Metrics();
        long rest;
        int64_t number;
        if (!Keyword(value + 2, word_, kTokenBuffer, &rest) || !ParseNumber(word_.text, &number)) return Metrics();
        if (rest != kNull && !InLine(rest)) return Metrics();
        const long width = Find(rest, "WX ");
        if (width == kNull) return Refuse(HPDF_INVALID_WX_DATA);
        if (!Keyword(width + 3, word_, kTokenBuffer, &rest)) return Metrics();
        if (word_.text[0] == 0) return Refuse(HPDF_INVALID_WX_DATA);
        if (!ParseNumber(word_.text, &number)) return Metrics();
        if (rest != kNull && !InLine(rest)) return Metrics();
        const long name = Find(rest, "N ");
        if (name == kNull) return Refuse(HPDF_INVALID_N_DATA);
        long unused;
        return Keyword(name + 2, word_, kTokenBuffer, &unused) ? kAccepted : Metrics();
    }

    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
    uint8_t line_[kLineBuffer] = {};
    size_t written_ = 0; // bytes [0, written_) of libHaru's buffer were written
    size_t length_ = 0;  // the current line
    Token keyword_, word_;
};

// ---------------------------------------------------------------------------
// Type 1: the font program
//
// libHaru copies the whole program and cuts it for the PDF where it finds
// text: the clear part ends one byte after the first "eexec"; the encrypted
// part ends 520 bytes (512 zeros and eight line ends) before the first
// "cleartomark" it finds from the start of the 4096-byte window that held
// "eexec". Cuts elsewhere give lengths that wrap and a program no reader can
// use, so the check finds the same places and asks that they be right.

constexpr size_t kProgramHead = 11; // libHaru's first read and window overlap
constexpr size_t kProgramStep = 4085;
constexpr size_t kProgramWindow = kProgramHead + kProgramStep;
constexpr size_t kTrailerZeros = 520;
constexpr uint8_t kPfbMark = 0x80;

bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

size_t FindText(const uint8_t *data, size_t size, size_t from, const char *text) {
    const size_t n = std::strlen(text);
    for (size_t at = from; at + n <= size; ++at) {
        const void *hit = std::memchr(data + at, text[0], size - at - n + 1);
        if (hit == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t *>(hit) - data);
        if (std::memcmp(data + at, text, n) == 0) return at;
    }
    return size;
}

uint32_t LittleU32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Where libHaru cuts a plain program: the clear part ends at clearEnd, the
// encrypted part at encryptedEnd.
FontVerdict ProgramCuts(const uint8_t *data, size_t size, size_t *clearEnd, size_t *encryptedEnd) {
    if (size > kMaxFontFileSize) return Refuse(HPDF_UNSUPPORTED_TYPE1_FONT);
    // Shorter than libHaru's first read: it gives up without a word.
    if (size < kProgramHead) return Refuse(HPDF_INVALID_FONTDEF_DATA);
    const FontVerdict unsupported = Refuse(HPDF_UNSUPPORTED_TYPE1_FONT);
    // libHaru searches only windows that hold bytes past its first read.
    if (size == kProgramHead) return unsupported;
    const size_t eexec = FindText(data, size, 0, "eexec");
    if (eexec + 6 > size || !IsLineEnd(data[eexec + 5]) ||
        (eexec + 6 < size && data[eexec + 5] == '\r' && data[eexec + 6] == '\n'))
        return unsupported;
    *clearEnd = eexec + 6;
    const size_t window = eexec + 5 <= kProgramWindow ? 0 : (eexec + 5 - kProgramWindow + kProgramStep - 1) / kProgramStep;
    const size_t cleartomark = FindText(data, size, window * kProgramStep, "cleartomark");
    if (cleartomark == size || cleartomark <= *clearEnd + kTrailerZeros) return unsupported;
    *encryptedEnd = cleartomark - kTrailerZeros;
    for (size_t at = *encryptedEnd; at < cleartomark; ++at) {
        const uint8_t c = data[at];
        if (c != '0' && c != '\r' && c != '\n' && c != ' ' && c != '\t') return unsupported;
    }
    return kAccepted;
}

}  // namespace

FontVerdict CheckAfm(const uint8_t *data, size_t size) {
    if (size > kMaxFontFileSize) return Refuse(HPDF_INVALID_AFM_HEADER);
    return AfmCheck(data, size).Run();
}

FontVerdict CheckType1Program(const uint8_t *data, size_t size) {
    size_t clearEnd = 0, encryptedEnd = 0;
    const FontVerdict verdict = ProgramCuts(data, size, &clearEnd, &encryptedEnd);
    if (!verdict.ok()) return verdict;
    // libHaru would embed a PFB's segment headers as font data.
    if (data[0] == kPfbMark) return Refuse(HPDF_UNSUPPORTED_TYPE1_FONT);
    return kAccepted;
}

// PFB segments: 0x80, a type (1 text, 2 binary, 3 end) and, but for the
// end, a 32-bit little-endian length. A program has text (the clear part),
// binary (the encrypted part), text (the zeros and cleartomark), in that
// order, each in one or more segments, and the end closes the file. The
// data moves to the front of the buffer, each segment's after the last.
FontVerdict MakePfbPlain(uint8_t *data, size_t size, size_t *plainSize) {
    *plainSize = 0;
    const FontVerdict broken = Refuse(HPDF_UNSUPPORTED_TYPE1_FONT);
    if (size > kMaxFontFileSize) return broken;
    enum Part { Clear, Encrypted, Trailer } part = Clear;
    bool partSeen = false;
    size_t at = 0, plain = 0, clearEnd = 0, encryptedEnd = 0;
    for (;;) {
        if (size - at < 2 || data[at] != kPfbMark) return broken;
        const uint8_t type = data[at + 1];
        if (type == 3) {
            if (part != Trailer || at + 2 != size) return broken;
            break;
        }
        if ((type != 1 && type != 2) || size - at < 6) return broken;
        const size_t length = LittleU32(data + at + 2);
        if (length > size - at - 6) return broken;
        const bool text = type == 1;
        if (part == Clear && !text) {
            if (!partSeen) return broken;
            clearEnd = plain;
            part = Encrypted;
        } else if (part == Encrypted && text) {
            encryptedEnd = plain;
            part = Trailer;
        } else if (part == Trailer && !text) {
            return broken;
        }
        partSeen = true;
        std::memmove(data + plain, data + at + 6, length);
        plain += length;
        at += 6 + length;
    }
    // libHaru's cuts must fall where the parts meet, or its lengths of them
    // are wrong.
    size_t cutClear = 0, cutEncrypted = 0;
    const FontVerdict verdict = ProgramCuts(data, plain, &cutClear, &cutEncrypted);
    if (!verdict.ok()) return verdict;
    if (cutClear != clearEnd || cutEncrypted != encryptedEnd) return broken;
    *plainSize = plain;
    return kAccepted;
}
