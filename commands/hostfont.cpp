// doc:LoadFont: the fonts the host knows by name, and the three it carries
// in memory, loaded with libHaru's TrueType loader.
//
// libHaru's loader takes a font as a file of its own. A font the host
// carries in memory, or names as a byte range of a larger file, is
// therefore copied into a temporary file first. Every temporary file, ours
// or one the host hands over as temporary, is recorded with the document,
// which deletes it once the document is freed (doc:Free, collection).
//
// The host work of a call comes first: finding the font, copying it,
// checking the file and taking its record. Only then is the document
// resolved and the font loaded, so no libHaru pointer is held across a host
// call and nothing can fail between loading a file and recording it.
#include "commands/hostfont.h"

#include <cstdio>
#include <cstring>

#include <hpdf.h>

#include "binding/errors.h"
#include "checks/fontfiles.h"

namespace {

// The fonts the host carries, in the order their names are compared, with
// their places in the host's record.
struct BuiltinFont {
    const char *name;
    int slot;
};
constexpr BuiltinFont kBuiltinFonts[] = {
    {"Bitstream Vera Sans", BUILTIN_VERA_SANS},
    {"Bitstream Vera Serif", BUILTIN_VERA_SERIF},
    {"Bitstream Vera Sans Mono", BUILTIN_VERA_SANS_MONO},
};

// The longest name a record holds, and the buffer host_temp_name fills.
constexpr size_t kNameBuffer = sizeof(TempFileNode::name);
static_assert(kNameBuffer == 1024, "host_temp_name fills 1024 bytes");

// The font file of one call.
struct FontFile {
    const char *name = nullptr;       // the file libHaru loads
    int temporary = 0;                // deleted with the document
    FontVerdict verdict;              // the check of the file libHaru would load
    TempFileNode *record = nullptr;   // the record of a temporary file
    char copy[kNameBuffer];           // the name of a copy this call made
};

int RefuseTemporary(const char *name, bool made) {
    if (made) S->host_delete_file(name);
    S->host_set_error_string(name);
    return ERR_OPEN_TEMP;
}

int RefuseSource(const char *name) {
    S->host_set_error_string(name);
    return ERR_OPEN_FILE;
}

// Copies size bytes into a fresh temporary file, which becomes the font
// file. A copy that was not written whole is deleted and refused.
int CopyToTemporary(const void *data, size_t size, FontFile *font) {
    font->copy[0] = '\0';
    if (S->host_temp_name(font->copy) == 0) return RefuseTemporary(font->copy, false);
    HostFile *out = S->host_fopen(font->copy, HOST_FILE_WRITE);
    if (out == nullptr) return RefuseTemporary(font->copy, true);
    const long written = S->host_fwrite(out, data, static_cast<long>(size));
    const bool closed = S->host_fclose(out) != 0;
    if (written < 0 || static_cast<size_t>(written) != size || !closed) return RefuseTemporary(font->copy, true);
    font->name = font->copy;
    font->temporary = 1;
    return 0;
}

// Reads exactly size bytes at offset.
bool ReadRange(HostFile *file, uint32_t offset, unsigned char *block, size_t size) {
    if (S->host_fseek(file, static_cast<long>(offset), HOST_SEEK_START) < 0) return false;
    for (size_t done = 0; done < size;) {
        const long got = S->host_fread(file, block + done, static_cast<long>(size - done));
        if (got <= 0 || static_cast<size_t>(got) > size - done) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The font is size bytes at offset in the host's file: they are copied into
// a temporary file. A file that does not hold the whole range cannot be
// read as the host named it, and is refused as one that cannot be opened.
int CopyRange(const char *source, uint32_t offset, int32_t size, FontFile *font) {
    HostFile *in = S->host_fopen(source, HOST_FILE_READ_FONT);
    if (in == nullptr) return RefuseSource(source);
    auto *block = static_cast<unsigned char *>(S->host_alloc(static_cast<size_t>(size), 0, "filebuf"));
    if (block == nullptr) {
        S->host_fclose(in);
        return ERR_MEM;
    }
    const bool read = ReadRange(in, offset, block, static_cast<size_t>(size));
    S->host_fclose(in);
    const int error = read ? CopyToTemporary(block, static_cast<size_t>(size), font) : 0;
    S->host_free(block);
    return read ? error : RefuseSource(source);
}

// Chooses the font's source: a font the host carries, else the host's
// lookup, whose answer is a file or a byte range of one.
int FindFontFile(const char *name, int32_t weight, int32_t slant, FontFile *font) {
    const TessaryBuiltinFonts *carried = S->host_builtin_fonts;
    for (const BuiltinFont &builtin : kBuiltinFonts) {
        if (S->clib_strcmp(name, builtin.name) != 0) continue;
        if (carried != nullptr && carried->data[builtin.slot] != nullptr)
            return CopyToTemporary(carried->data[builtin.slot], carried->size[builtin.slot], font);
        break;
    }
    uint32_t offset = 0;
    int32_t size = 0;
    int temporary = 0;
    const char *file = S->host_find_font(name, weight, slant, nullptr, &offset, &size, &temporary);
    if (file == nullptr) {
        S->host_set_error_string(name);
        return ERR_FONT_NOT_FOUND;
    }
    if (offset != 0 && size > 0) {
        // A range larger than any font is refused as the check refuses such
        // a file, before anything is copied.
        if (static_cast<size_t>(size) <= kMaxFontFileSize) return CopyRange(file, offset, size, font);
        font->verdict = FontVerdict{HPDF_TTF_INVALID_FOMAT, 0};
        return 0;
    }
    font->name = file;
    font->temporary = temporary;
    return 0;
}

// The record of a temporary font file. A file that cannot be recorded is
// deleted at once, since nothing would delete it later; a name is never cut
// to fit.
int TakeRecord(FontFile *font) {
    const size_t length = std::strlen(font->name);
    if (length >= kNameBuffer) {
        S->host_delete_file(font->name);
        char message[96];
        std::snprintf(message, sizeof message, "The host named a font file whose name is longer than %zu bytes",
                      kNameBuffer - 1);
        S->host_set_error_string(message);
        return g_errors.message;
    }
    font->record = static_cast<TempFileNode *>(S->host_alloc(sizeof(TempFileNode), HOST_ALLOC_CLEAR, "tmpfileinfo"));
    if (font->record == nullptr) {
        S->host_delete_file(font->name);
        return ERR_MEM;
    }
    std::memcpy(font->record->name, font->name, length + 1);
    return 0;
}

// New records go last, so the list keeps the order the files were made in.
// A file the host hands over again is recorded once, so that it is deleted
// once: answers the record not needed, for the caller to free.
TempFileNode *Record(TempFileNode **list, TempFileNode *record) {
    for (; *list != nullptr; list = &(*list)->next)
        if (std::strcmp((*list)->name, record->name) == 0) return record;
    *list = record;
    return nullptr;
}

// Pushes the result; the spare record goes after libHaru is done.
int Answer(Call &call, const char *loaded, TempFileNode *spare) {
    if (loaded != nullptr) S->vm_pushstring(call.L, loaded);
    else S->vm_pushnil(call.L);
    if (spare != nullptr) S->host_free(spare);
    return 1;
}

}  // namespace

int LoadFont(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *name = call.Text(2);
    const int32_t weight = ToInt32(call.OptNumber(3, 80));
    const int32_t slant = ToInt32(call.OptNumber(4, 0));
    const HPDF_BOOL embed = ToInt32(call.OptNumber(5, 1));
    call.Begin();

    FontFile font;
    int error = FindFontFile(name, weight, slant, &font);
    if (error == 0 && font.name != nullptr && font.temporary != 0) error = TakeRecord(&font);
    if (error != 0) return error;
    // Every font file passes the font-file check before libHaru reads it.
    if (font.verdict.ok()) font.verdict = CheckFontFile(font.name, -1, embed != 0);

    // Without a document the file has no list to go to: it goes now.
    auto doc = call.Object<HPDF_Doc>(ref);
    TempFileNode **list = doc != nullptr && ref.kind == Kind::Doc ? TempFilesOf(ref) : nullptr;
    if (list == nullptr) {
        DropCheckedFontFile();
        if (font.record != nullptr) {
            S->host_delete_file(font.record->name);
            S->host_free(font.record);
        }
        S->vm_pushnil(call.L);
        return 1;
    }
    // Recorded whatever the load answers.
    TempFileNode *spare = font.record != nullptr ? Record(list, font.record) : nullptr;
    if (RefuseFontFile(doc, font.verdict)) return Answer(call, nullptr, spare);
    const char *loaded = LoadTrueType(doc, font.name, -1, embed);
    // Some files libHaru cannot parse it answers without a word.
    if (loaded == nullptr && !call.failed() && HPDF_GetError(doc) == HPDF_OK)
        call.Refuse(doc, HPDF_TTF_INVALID_FOMAT);
    return Answer(call, loaded, spare);
}
