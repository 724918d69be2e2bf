// Font services: names resolved through fontconfig, and the three
// Bitstream Vera fonts the host carries in memory.
//
// fontconfig costs its libraries and its configuration, so it is loaded
// (dlopen) and set up at the first lookup by name, never at start-up; most
// scripts never ask. The built-in fonts are mapped from their package's
// files, which costs nothing until a page of them is read.
#include "host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <fontconfig/fontconfig.h>

namespace tessary {
namespace {

// The fontconfig functions the host uses, from the library loaded at the
// first lookup.
struct Fontconfig {
    decltype(&FcInit) Init;
    decltype(&FcFini) Fini;
    decltype(&FcPatternCreate) PatternCreate;
    decltype(&FcPatternDestroy) PatternDestroy;
    decltype(&FcPatternAddString) PatternAddString;
    decltype(&FcPatternAddInteger) PatternAddInteger;
    decltype(&FcPatternGetString) PatternGetString;
    decltype(&FcPatternGetInteger) PatternGetInteger;
    decltype(&FcConfigSubstitute) ConfigSubstitute;
    decltype(&FcDefaultSubstitute) DefaultSubstitute;
    decltype(&FcFontSort) FontSort;
    decltype(&FcFontList) FontList;
    decltype(&FcFontSetDestroy) FontSetDestroy;
    decltype(&FcObjectSetBuild) ObjectSetBuild;
    decltype(&FcObjectSetDestroy) ObjectSetDestroy;
};

Fontconfig g_fc;

void StopFontconfig() { g_fc.Fini(); }

template <class F>
bool Resolve(void *library, const char *name, F &function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// fontconfig is loaded and set up once, at the first lookup, and torn down
// at exit, so it leaves nothing allocated behind (a leak checker would
// report its configuration). Null when it is not installed.
const Fontconfig *StartFontconfig() {
    static const bool started = [] {
        void *library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        Fontconfig &f = g_fc;
        const bool found = Resolve(library, "FcInit", f.Init) && Resolve(library, "FcFini", f.Fini) &&
                           Resolve(library, "FcPatternCreate", f.PatternCreate) &&
                           Resolve(library, "FcPatternDestroy", f.PatternDestroy) &&
                           Resolve(library, "FcPatternAddString", f.PatternAddString) &&
                           Resolve(library, "FcPatternAddInteger", f.PatternAddInteger) &&
                           Resolve(library, "FcPatternGetString", f.PatternGetString) &&
                           Resolve(library, "FcPatternGetInteger", f.PatternGetInteger) &&
                           Resolve(library, "FcConfigSubstitute", f.ConfigSubstitute) &&
                           Resolve(library, "FcDefaultSubstitute", f.DefaultSubstitute) &&
                           Resolve(library, "FcFontSort", f.FontSort) && Resolve(library, "FcFontList", f.FontList) &&
                           Resolve(library, "FcFontSetDestroy", f.FontSetDestroy) &&
                           Resolve(library, "FcObjectSetBuild", f.ObjectSetBuild) &&
                           Resolve(library, "FcObjectSetDestroy", f.ObjectSetDestroy);
        if (!found || !f.Init()) {
            dlclose(library);
            return false;
        }
        std::atexit(StopFontconfig);
        return true;
    }();
    return started ? &g_fc : nullptr;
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

bool HasFamily(const Fontconfig &fc, FcPattern *font, const char *family) {
    FcChar8 *value = nullptr;
    for (int i = 0; fc.PatternGetString(font, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (SameFamily(reinterpret_cast<const char *>(value), family)) return true;
    }
    return false;
}

// A plain file holds the font when it is the file's first face.
bool IsWholeFile(const Fontconfig &fc, FcPattern *font) {
    int index = 0;
    return fc.PatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch || index == 0;
}

bool IsTrueType(const Fontconfig &fc, FcPattern *font) {
    FcChar8 *format = nullptr;
    return fc.PatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
           std::strcmp(reinterpret_cast<const char *>(format), "TrueType") == 0;
}

// The file of the closest font of the family `name`, by weight and slant;
// TrueType files first, since those are what the plugin loads. Null when
// no font of that family is installed: fontconfig's substitutes for other
// names are not answered.
const char *FindFontFile(const char *name, int weight, int slant) {
    if (!name || !*name) return nullptr;
    const Fontconfig *started = StartFontconfig();
    if (!started) return nullptr;
    const Fontconfig &fc = *started;
    FcPattern *pattern = fc.PatternCreate();
    if (!pattern) return nullptr;
    fc.PatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name));
    fc.PatternAddInteger(pattern, FC_WEIGHT, weight);
    fc.PatternAddInteger(pattern, FC_SLANT, slant);
    fc.ConfigSubstitute(nullptr, pattern, FcMatchPattern);
    fc.DefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet *fonts = fc.FontSort(nullptr, pattern, FcFalse, nullptr, &result);
    fc.PatternDestroy(pattern);
    if (!fonts) return nullptr;

    FcPattern *chosen = nullptr;
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern *font = fonts->fonts[i];
            if (!HasFamily(fc, font, name) || !IsWholeFile(fc, font)) continue;
            if (pass == 0 && !IsTrueType(fc, font)) continue;
            chosen = font;
            break;
        }
    }
    const char *answer = nullptr;
    FcChar8 *file = nullptr;
    if (chosen && fc.PatternGetString(chosen, FC_FILE, 0, &file) == FcResultMatch) {
        answer = KeepName(reinterpret_cast<const char *>(file));
    }
    fc.FontSetDestroy(fonts);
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

// Where Debian's ttf-bitstream-vera puts them.
constexpr char kBuiltinFolder[] = "/usr/share/fonts/truetype/ttf-bitstream-vera/";

// The installed file of that family whose name is `file`, asked of
// fontconfig where the package's folder does not hold it; or "".
std::string LocateBuiltin(const BuiltinFile &builtin) {
    std::string path;
    const Fontconfig *started = StartFontconfig();
    if (!started) return path;
    const Fontconfig &fc = *started;
    FcPattern *pattern = fc.PatternCreate();
    FcObjectSet *objects = fc.ObjectSetBuild(FC_FILE, nullptr);
    if (pattern && objects) {
        fc.PatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(builtin.family));
        FcFontSet *fonts = fc.FontList(nullptr, pattern, objects);
        for (int i = 0; fonts && i < fonts->nfont && path.empty(); ++i) {
            FcChar8 *file = nullptr;
            if (fc.PatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            const char *text = reinterpret_cast<const char *>(file);
            const char *base = std::strrchr(text, '/');
            base = base ? base + 1 : text;
            if (std::strcmp(base, builtin.file) == 0) path = text;
        }
        if (fonts) fc.FontSetDestroy(fonts);
    }
    if (objects) fc.ObjectSetDestroy(objects);
    if (pattern) fc.PatternDestroy(pattern);
    return path;
}

// A read-only mapping of a whole regular file, kept for the life of the
// process; false for an empty, unreadable or oversized file.
bool MapWholeFile(const std::string &path, const void **data, uint32_t *size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= UINT32_MAX;
    void *mapped = ok ? mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (mapped == MAP_FAILED) return false;
    *data = mapped;
    *size = static_cast<uint32_t>(info.st_size);
    return true;
}

// Mapped once, at the first start-up; absent files give null and 0.
const TessaryBuiltinFonts *BuiltinFonts() {
    static TessaryBuiltinFonts *fonts = [] {
        auto *record = new TessaryBuiltinFonts{};  // kept for the life of the process
        for (int i = 0; i < 3; ++i) {
            if (MapWholeFile(std::string(kBuiltinFolder) + kBuiltinFiles[i].file, &record->data[i], &record->size[i]))
                continue;
            const std::string path = LocateBuiltin(kBuiltinFiles[i]);
            if (!path.empty()) MapWholeFile(path, &record->data[i], &record->size[i]);
        }
        return record;
    }();
    return fonts;
}

}  // namespace

void FillFontServices(TessaryServices &services) {
    static const TessaryBuiltinFonts none{};
    services.host_find_font = FindFont;
    services.host_builtin_fonts = options().noBuiltinFonts ? &none : BuiltinFonts();
}

}  // namespace tessary
