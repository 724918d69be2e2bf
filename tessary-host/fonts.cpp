// Font services: names resolved through fontconfig, and the three
// Bitstream Vera fonts the host carries in memory.
#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>

namespace tessary {
namespace {

void StopFontconfig() {
    FcFini();
}

// fontconfig is set up once and torn down at exit, so it leaves nothing
// allocated behind (a leak checker would report its configuration).
bool StartFontconfig() {
    static const bool started = [] {
        if (!FcInit()) return false;
        std::atexit(StopFontconfig);
        return true;
    }();
    return started;
}

// Answered file names stay valid for the life of the process.
const char *KeepName(const char *name) {
    static std::set<std::string> names;
    return names.insert(name).first->c_str();
}

// Family names compare as fontconfig compares them: blanks and ASCII case
// do not count.
bool SameFamily(const char *a, const char *b) {
    for (;;) {
        while (*a == ' ') ++a;
        while (*b == ' ') ++b;
        if (!*a || !*b) return !*a && !*b;
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb) return false;
        ++a;
        ++b;
    }
}

bool HasFamily(FcPattern *font, const char *family) {
    FcChar8 *value = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (SameFamily(reinterpret_cast<const char *>(value), family)) return true;
    }
    return false;
}

// A plain file holds the font when it is the file's first face.
bool IsWholeFile(FcPattern *font) {
    int index = 0;
    return FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch || index == 0;
}

bool IsTrueType(FcPattern *font) {
    FcChar8 *format = nullptr;
    return FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
           std::strcmp(reinterpret_cast<const char *>(format), "TrueType") == 0;
}

// The file of the closest font of the family `name`, by weight and slant;
// TrueType files first, since those are what the plugin loads. Null when
// no font of that family is installed: fontconfig's substitutes for other
// names are not answered.
const char *FindFontFile(const char *name, int weight, int slant) {
    if (!name || !*name || !StartFontconfig()) return nullptr;
    FcPattern *pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, slant);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet *fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!fonts) return nullptr;

    FcPattern *chosen = nullptr;
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern *font = fonts->fonts[i];
            if (!HasFamily(font, name) || !IsWholeFile(font)) continue;
            if (pass == 0 && !IsTrueType(font)) continue;
            chosen = font;
            break;
        }
    }
    const char *answer = nullptr;
    FcChar8 *file = nullptr;
    if (chosen && FcPatternGetString(chosen, FC_FILE, 0, &file) == FcResultMatch) {
        answer = KeepName(reinterpret_cast<const char *>(file));
    }
    FcFontSetDestroy(fonts);
    return answer;
}

// The test knob's table: a name listed there is answered as listed.
const TableFont *FromFontTable(const char *name) {
    if (!name) return nullptr;
    for (const TableFont &font : options().fontTable)
        if (font.name == name) return &font;
    return nullptr;
}

const char *FindFont(const char *name, int weight, int slant, void * /*reserved*/, uint32_t *offset, int32_t *size,
                     int *temporary) {
    if (offset) *offset = 0;
    if (size) *size = 0;
    if (temporary) *temporary = 0;
    try {
        if (const TableFont *listed = FromFontTable(name)) {
            if (offset) *offset = listed->offset;
            if (size) *size = listed->size;
            if (temporary) *temporary = listed->temporary;
            return KeepName(listed->file.c_str());
        }
        return FindFontFile(name, weight, slant);
    } catch (...) {
        return nullptr;  // the plugin's caller is C: nothing may be thrown at it
    }
}

// ---------------------------------------------------------------------------
// Built-in fonts.

struct BuiltinFile {
    const char *family;
    const char *file;
};

// In the order of TessaryBuiltinFonts.
const BuiltinFile kBuiltinFiles[3] = {
    {"Bitstream Vera Sans", "Vera.ttf"},
    {"Bitstream Vera Sans Mono", "VeraMono.ttf"},
    {"Bitstream Vera Serif", "VeraSe.ttf"},
};

// The installed file of that family whose name is `file`, or "".
std::string LocateBuiltin(const BuiltinFile &builtin) {
    std::string path;
    if (!StartFontconfig()) return path;
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, nullptr);
    if (pattern && objects) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(builtin.family));
        FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
        for (int i = 0; fonts && i < fonts->nfont && path.empty(); ++i) {
            FcChar8 *file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            const char *text = reinterpret_cast<const char *>(file);
            const char *base = std::strrchr(text, '/');
            base = base ? base + 1 : text;
            if (std::strcmp(base, builtin.file) == 0) path = text;
        }
        if (fonts) FcFontSetDestroy(fonts);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    return path;
}

bool ReadWholeFile(const std::string &path, std::vector<unsigned char> &data) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + got);
    bool ok = !std::ferror(file) && !data.empty() && data.size() <= UINT32_MAX;
    std::fclose(file);
    if (!ok) data.clear();
    return ok;
}

struct BuiltinStore {
    std::vector<unsigned char> data[3];
    TessaryBuiltinFonts record{};
};

// Read once, at the first start-up; absent files give null and 0.
const TessaryBuiltinFonts *BuiltinFonts() {
    static BuiltinStore *store = [] {
        auto *s = new BuiltinStore;  // kept for the life of the process
        for (int i = 0; i < 3; ++i) {
            std::string path = LocateBuiltin(kBuiltinFiles[i]);
            if (path.empty() || !ReadWholeFile(path, s->data[i])) continue;
            s->record.data[i] = s->data[i].data();
            s->record.size[i] = static_cast<uint32_t>(s->data[i].size());
        }
        return s;
    }();
    return &store->record;
}

}  // namespace

void FillFontServices(TessaryServices &services) {
    static const TessaryBuiltinFonts none{};
    services.host_find_font = FindFont;
    services.host_builtin_fonts = options().noBuiltinFonts ? &none : BuiltinFonts();
}

}  // namespace tessary
