#include "compat/compat.h"

#include <cstdint>
#include <cstring>

#include <hpdf_annotation.h>
#include <hpdf_doc.h>
#include <hpdf_encoder.h>
#include <hpdf_namedict.h>

#include "compat/utf8.h"

void DropSavedStates(HPDF_Doc doc) {
    if (doc->page_list == nullptr) return;
    for (HPDF_UINT i = 0; i < doc->page_list->count; ++i) {
        auto page = static_cast<HPDF_Page>(HPDF_List_ItemAt(doc->page_list, i));
        auto attr = page ? static_cast<HPDF_PageAttr>(page->attr) : nullptr;
        while (attr && attr->gstate && attr->gstate->prev) attr->gstate = HPDF_GState_Free(page->mmgr, attr->gstate);
    }
}

namespace {

// The name given stays in an entry of the /Filespec dictionary that libHaru
// never writes (a hidden object), so the same name given again finds it.
constexpr const char *kGivenName = "_GivenName";

const char *BaseName(const char *name) {
    const char *slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// PDF's order of name tree keys: byte by byte, a prefix first.
int CompareKey(HPDF_String key, const char *text, size_t length) {
    const size_t common = key->len < length ? key->len : length;
    const int order = std::memcmp(key->value, text, common);
    if (order != 0) return order;
    return key->len < length ? -1 : key->len > length ? 1 : 0;
}

HPDF_Array AttachmentEntries(HPDF_Doc doc) {
    HPDF_NameDict names = HPDF_Catalog_GetNames(doc->catalog);
    HPDF_NameTree tree = names ? HPDF_NameDict_GetNameTree(names, HPDF_NAME_EMBEDDED_FILES) : nullptr;
    return tree ? static_cast<HPDF_Array>(HPDF_Dict_GetItem(tree, "Names", HPDF_OCLASS_ARRAY)) : nullptr;
}

// The attachment made for a name given, or null.
HPDF_EmbeddedFile FindAttachment(HPDF_Array entries, const char *given) {
    for (HPDF_UINT i = 1; entries && i < entries->list->count; i += 2) {
        auto file = static_cast<HPDF_Dict>(HPDF_Array_GetItem(entries, i, HPDF_OCLASS_DICT));
        auto name = file ? static_cast<HPDF_String>(HPDF_Dict_GetItem(file, kGivenName, HPDF_OCLASS_STRING)) : nullptr;
        if (name && CompareKey(name, given, std::strlen(given)) == 0) return file;
    }
    return nullptr;
}

// The entry index a key goes before (the count when it goes last), or -1
// when the key is taken.
long KeyPlace(HPDF_Array entries, const char *key, size_t length) {
    for (HPDF_UINT i = 0; entries && i + 1 < entries->list->count; i += 2) {
        auto taken = static_cast<HPDF_String>(HPDF_Array_GetItem(entries, i, HPDF_OCLASS_STRING));
        const int order = taken ? CompareKey(taken, key, length) : 0;
        if (order == 0) return -1;
        if (order > 0) return i;
    }
    return entries ? static_cast<long>(entries->list->count) : 0;
}

// The base name, or the base name with the first free " (n)" after it.
size_t UniqueKey(HPDF_Array entries, const char *base, char *key, size_t size, long &place) {
    size_t length = std::strlen(base);
    if (length + 16 > size) return 0;
    std::memcpy(key, base, length + 1);
    for (unsigned n = 2; (place = KeyPlace(entries, key, length)) < 0; ++n) {
        char digits[12];
        int count = 0;
        for (unsigned rest = n; rest > 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
        size_t at = std::strlen(base);
        key[at++] = ' ';
        key[at++] = '(';
        while (count > 0) key[at++] = digits[--count];
        key[at++] = ')';
        key[at] = '\0';
        length = at;
    }
    return length;
}

HPDF_NameTree AttachmentTree(HPDF_Doc doc) {
    HPDF_NameDict names = HPDF_Catalog_GetNames(doc->catalog);
    if (names == nullptr) {
        names = HPDF_NameDict_New(doc->mmgr, doc->xref);
        if (names == nullptr || HPDF_Catalog_SetNames(doc->catalog, names) != HPDF_OK) return nullptr;
    }
    HPDF_NameTree tree = HPDF_NameDict_GetNameTree(names, HPDF_NAME_EMBEDDED_FILES);
    if (tree == nullptr) {
        tree = HPDF_NameTree_New(doc->mmgr, doc->xref);
        if (tree == nullptr || HPDF_NameDict_SetNameTree(names, HPDF_NAME_EMBEDDED_FILES, tree) != HPDF_OK)
            return nullptr;
    }
    return tree;
}

}  // namespace

HPDF_EmbeddedFile AttachByBaseName(HPDF_Doc doc, const char *given) {
    if (HPDF_EmbeddedFile known = FindAttachment(AttachmentEntries(doc), given)) return known;
    HPDF_NameTree tree = AttachmentTree(doc);
    auto entries = tree ? static_cast<HPDF_Array>(HPDF_Dict_GetItem(tree, "Names", HPDF_OCLASS_ARRAY)) : nullptr;
    if (entries == nullptr) return nullptr;
    HPDF_EmbeddedFile file = HPDF_EmbeddedFile_New(doc->mmgr, doc->xref, given);
    if (file == nullptr) return nullptr;
    const char *base = BaseName(given);
    char key[512];
    long place = 0;
    const size_t length = UniqueKey(entries, base, key, sizeof key, place);
    if (length == 0) return nullptr;
    HPDF_STATUS failed = HPDF_Dict_AddName(file, "Type", "Filespec");
    failed |= HPDF_Dict_Add(file, "F", HPDF_String_New(doc->mmgr, base, nullptr));
    HPDF_String kept = HPDF_String_New(doc->mmgr, given, nullptr);
    failed |= HPDF_Dict_Add(file, kGivenName, kept);
    if (failed != HPDF_OK) return nullptr;
    kept->header.obj_id |= HPDF_OTYPE_HIDDEN;
    HPDF_String name = HPDF_String_New(doc->mmgr, key, nullptr);
    if (name == nullptr) return nullptr;
    // libHaru's array insert loses indirect objects and its name tree insert
    // misorders keys: the pair is added at the end, then moved to its place.
    const HPDF_UINT count = entries->list->count;
    if (HPDF_Array_Add(entries, name) != HPDF_OK) return nullptr;
    if (HPDF_Array_Add(entries, file) != HPDF_OK) {
        HPDF_List_RemoveByIndex(entries->list, count);
        HPDF_String_Free(name);
        return nullptr;
    }
    void **items = entries->list->obj;
    void *pair[2] = {items[count], items[count + 1]};
    std::memmove(items + place + 2, items + place, (count - static_cast<HPDF_UINT>(place)) * sizeof *items);
    items[place] = pair[0];
    items[place + 1] = pair[1];
    return file;
}

bool IsCIDFontName(HPDF_Doc doc, const char *name) {
    const HPDF_FontDef definition = HPDF_Doc_FindFontDef(doc, name);
    return definition != nullptr && definition->type == HPDF_FONTDEF_TYPE_CID;
}

HPDF_STATUS RaiseThroughDocument(HPDF_Doc doc, HPDF_STATUS code, HPDF_STATUS detail) {
    return doc != nullptr ? HPDF_RaiseError(&doc->error, code, detail) : code;
}

HPDF_STATUS RaiseThroughPage(HPDF_Page page, HPDF_STATUS code, HPDF_STATUS detail) {
    return HPDF_RaiseError(page->error, code, detail);
}

HPDF_STATUS RaiseThroughDestination(HPDF_Destination dest, HPDF_STATUS code, HPDF_STATUS detail) {
    return HPDF_RaiseError(dest->error, code, detail);
}

HPDF_STATUS RecordedPageError(HPDF_Page page, HPDF_STATUS *detail) {
    *detail = page->error->detail_no;
    return page->error->error_no;
}

const char *EncoderName(HPDF_Encoder encoder) { return encoder->name; }

HPDF_STATUS RaiseThroughAnnotation(HPDF_Annotation annot, HPDF_STATUS code, HPDF_STATUS detail) {
    return HPDF_RaiseError(annot->error, code, detail);
}

HPDF_STATUS SetBorderDashPattern(HPDF_Annotation annot, const HPDF_REAL *pattern, HPDF_UINT count) {
    auto style = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(annot, "BS", HPDF_OCLASS_DICT));
    auto dash = style ? static_cast<HPDF_Array>(HPDF_Dict_GetItem(style, "D", HPDF_OCLASS_ARRAY)) : nullptr;
    if (dash == nullptr) return RaiseThroughAnnotation(annot, HPDF_DICT_ITEM_NOT_FOUND);
    HPDF_Array_Clear(dash);
    for (HPDF_UINT i = 0; i < count; ++i)
        if (HPDF_Array_AddReal(dash, pattern[i]) != HPDF_OK) return HPDF_CheckError(annot->error);
    return HPDF_OK;
}

bool IsDocument(HPDF_Doc doc) { return HPDF_Doc_Validate(doc) != HPDF_FALSE; }

HPDF_PDFVer DocumentVersion(HPDF_Doc doc) { return doc->pdf_version; }

void SetDocumentVersion(HPDF_Doc doc, HPDF_PDFVer version) { doc->pdf_version = version; }

namespace {

// libHaru's writer takes a character of each well-formed sequence of up to
// three bytes; it has no 16-bit code for longer ones.
bool IsBasicPlaneUtf8(const unsigned char *text, size_t length) {
    for (size_t at = 0; at < length;) {
        const size_t n = Utf8SequenceAt(text, length, at);
        if (n == 0 || n > 3) return false;
        at += n;
    }
    return true;
}

}  // namespace

// Walks the text as libHaru's string writer does: a byte type per byte, a
// code per character, its Unicode value through the encoder.
bool EncoderWritesText(HPDF_Encoder encoder, const char *text) {
    if (encoder == nullptr) return true;
    const auto *bytes = reinterpret_cast<const HPDF_BYTE *>(text);
    const size_t length = std::strlen(text);
    if (std::strcmp(encoder->name, "UTF-8") == 0) return IsBasicPlaneUtf8(bytes, length);
    const bool cmap = encoder->to_unicode_fn == HPDF_CMapEncoder_ToUnicode;
    HPDF_ParseText_Rec state;
    HPDF_Encoder_SetParseText(encoder, &state, bytes, static_cast<HPDF_UINT>(length));
    bool trailExpected = false;
    for (size_t i = 0; i < length; ++i) {
        const HPDF_ByteType type = HPDF_Encoder_ByteType(encoder, &state);
        if (trailExpected != (type == HPDF_BYTE_TYPE_TRIAL)) return false;
        trailExpected = false;
        if (type == HPDF_BYTE_TYPE_TRIAL) continue;
        if (type != HPDF_BYTE_TYPE_SINGLE && type != HPDF_BYTE_TYPE_LEAD) return false;
        HPDF_UINT16 code = bytes[i];
        if (type == HPDF_BYTE_TYPE_LEAD) {
            if (i + 1 == length) return false;
            code = static_cast<HPDF_UINT16>(code << 8 | bytes[i + 1]);
            trailExpected = true;
        }
        const HPDF_UNICODE unicode = HPDF_Encoder_ToUnicode(encoder, code);
        if (unicode == 0) return false;
        if (cmap && unicode == 0x25A1 && HPDF_CMapEncoder_ToCID(encoder, code) == 0) return false;
    }
    return true;
}

HPDF_Image LoadPackedImage(HPDF_Doc doc, const HPDF_BYTE *samples, HPDF_UINT size, HPDF_UINT width,
                           HPDF_UINT height, HPDF_ColorSpace space, HPDF_UINT bits) {
    const char *spaceName = space == HPDF_CS_DEVICE_GRAY  ? "DeviceGray"
                            : space == HPDF_CS_DEVICE_RGB ? "DeviceRGB"
                                                          : "DeviceCMYK";
    HPDF_Dict image = HPDF_DictStream_New(doc->mmgr, doc->xref);
    if (image == nullptr) {
        HPDF_CheckError(&doc->error);
        return nullptr;
    }
    image->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
    HPDF_STATUS status = HPDF_Dict_AddName(image, "Type", "XObject");
    status += HPDF_Dict_AddName(image, "Subtype", "Image");
    status += HPDF_Dict_AddName(image, "ColorSpace", spaceName);
    status += HPDF_Dict_AddNumber(image, "Width", static_cast<HPDF_INT32>(width));
    status += HPDF_Dict_AddNumber(image, "Height", static_cast<HPDF_INT32>(height));
    status += HPDF_Dict_AddNumber(image, "BitsPerComponent", static_cast<HPDF_INT32>(bits));
    if (status == HPDF_OK) status = HPDF_Stream_Write(image->stream, samples, size);
    if (status != HPDF_OK) {
        HPDF_CheckError(&doc->error);
        return nullptr;
    }
    if (doc->compression_mode & HPDF_COMP_IMAGE) image->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    return image;
}

bool HasSoftMask(HPDF_Image image) { return HPDF_Dict_GetItem(image, "SMask", HPDF_OCLASS_DICT) != nullptr; }

namespace {

// The bytes a JPEG image is read from, and how far it has been read.
struct BufferReader {
    const HPDF_BYTE *data;
    HPDF_UINT size;
    HPDF_UINT position;
};

BufferReader *ReaderOf(HPDF_Stream stream) { return static_cast<BufferReader *>(stream->attr); }

// A short read answers what there was and HPDF_STREAM_EOF, as libHaru's
// file reader does.
HPDF_STATUS ReadBuffer(HPDF_Stream stream, HPDF_BYTE *into, HPDF_UINT *size) {
    BufferReader *reader = ReaderOf(stream);
    const HPDF_UINT left = reader->size - reader->position;
    const HPDF_UINT count = *size < left ? *size : left;
    std::memcpy(into, reader->data + reader->position, count);
    reader->position += count;
    const bool shortRead = count < *size;
    *size = count;
    return shortRead ? HPDF_STREAM_EOF : HPDF_OK;
}

// A move outside the bytes is refused as libHaru's memory stream refuses it.
HPDF_STATUS SeekBuffer(HPDF_Stream stream, HPDF_INT position, HPDF_WhenceMode mode) {
    BufferReader *reader = ReaderOf(stream);
    const int64_t base = mode == HPDF_SEEK_SET ? 0 : mode == HPDF_SEEK_CUR ? reader->position : reader->size;
    const int64_t target = base + position;
    if (target < 0 || target > reader->size) return HPDF_SetError(stream->error, HPDF_STREAM_EOF, 0);
    reader->position = static_cast<HPDF_UINT>(target);
    return HPDF_OK;
}

HPDF_INT32 TellBuffer(HPDF_Stream stream) { return static_cast<HPDF_INT32>(ReaderOf(stream)->position); }

HPDF_UINT32 BufferSize(HPDF_Stream stream) { return ReaderOf(stream)->size; }

}  // namespace

HPDF_Image LoadJpegImage(HPDF_Doc doc, const HPDF_BYTE *data, HPDF_UINT size) {
    if (!HPDF_HasDoc(doc)) return nullptr;
    BufferReader reader{data, size, 0};
    HPDF_Stream stream = HPDF_CallbackReader_New(doc->mmgr, ReadBuffer, SeekBuffer, TellBuffer, BufferSize, &reader);
    HPDF_Image image = stream != nullptr ? HPDF_Image_LoadJpegImage(doc->mmgr, stream, doc->xref) : nullptr;
    if (stream != nullptr) HPDF_Stream_Free(stream);
    if (image == nullptr) HPDF_CheckError(&doc->error);
    return image;
}

namespace {

// Adds the annotation to the page's annotation list, made when the page
// has none yet, and names the page in the annotation.
HPDF_STATUS AddToPage(HPDF_Page page, HPDF_Annotation annot) {
    auto annots = static_cast<HPDF_Array>(HPDF_Dict_GetItem(page, "Annots", HPDF_OCLASS_ARRAY));
    if (annots == nullptr) {
        annots = HPDF_Array_New(page->mmgr);
        if (annots == nullptr) return HPDF_Error_GetCode(page->error);
        const HPDF_STATUS status = HPDF_Dict_Add(page, "Annots", annots);
        if (status != HPDF_OK) return status;
    }
    const HPDF_STATUS status = HPDF_Array_Add(annots, annot);
    if (status != HPDF_OK) return status;
    return HPDF_Dict_Add(annot, "P", page);
}

// An annotation with only /Type, /Subtype and /Rect (bottom and top
// ordered, as libHaru orders them), made as a link and renamed when
// subtype is given.
HPDF_Annotation CreatePlainAnnot(HPDF_Page page, HPDF_Rect rect, const char *subtype) {
    if (!HPDF_Page_Validate(page)) return nullptr;
    const auto attr = static_cast<HPDF_PageAttr>(page->attr);
    HPDF_Annotation annot = HPDF_Annotation_New(page->mmgr, attr->xref, HPDF_ANNOT_LINK, rect);
    if (annot == nullptr || (subtype != nullptr && HPDF_Dict_AddName(annot, "Subtype", subtype) != HPDF_OK) ||
        AddToPage(page, annot) != HPDF_OK) {
        // As libHaru's creators end: the recorded error goes to the handler.
        HPDF_CheckError(page->error);
        return nullptr;
    }
    return annot;
}

}  // namespace

HPDF_Annotation CreateWidgetAnnot(HPDF_Page page, HPDF_Rect rect) { return CreatePlainAnnot(page, rect, "Widget"); }

HPDF_Annotation CreateLinkAnnotWithoutDestination(HPDF_Page page, HPDF_Rect rect) {
    return CreatePlainAnnot(page, rect, nullptr);
}

void *NoPageOrFont() {
    static HPDF_Error_Rec nowhere{};
    static HPDF_Dict_Rec object = [] {
        HPDF_Dict_Rec dict{};
        dict.error = &nowhere;
        return dict;
    }();
    return &object;
}
