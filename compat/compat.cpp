#include "compat/compat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <hpdf_annotation.h>
#include <hpdf_doc.h>
#include <hpdf_encoder.h>
#include <hpdf_namedict.h>
#include <hpdf_outline.h>
#include <hpdf_pages.h>

#include "compat/limits.h"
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
    // The pair that would not fit libHaru's array (compat/limits.h).
    if (!HasRoom(entries, 2)) {
        HPDF_RaiseError(&doc->error, HPDF_INVALID_DOCUMENT_STATE, 0);
        return nullptr;
    }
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
// libHaru walks the header, rewinds the reader to its start and copies
// everything into the image's memory stream through HPDF_MemCpy, one byte
// at a time; after that rewind the reader answers no more bytes, and
// LoadJpegImage writes them into the image's stream itself.
struct BufferReader {
    const HPDF_BYTE *data;
    HPDF_UINT size;
    HPDF_UINT position;
    bool rewound; // the header walk is over: libHaru's copy begins
};

BufferReader *ReaderOf(HPDF_Stream stream) { return static_cast<BufferReader *>(stream->attr); }

// A short read answers what there was and HPDF_STREAM_EOF, as libHaru's
// file reader does.
HPDF_STATUS ReadBuffer(HPDF_Stream stream, HPDF_BYTE *into, HPDF_UINT *size) {
    BufferReader *reader = ReaderOf(stream);
    const HPDF_UINT left = reader->rewound ? 0 : reader->size - reader->position;
    const HPDF_UINT count = *size < left ? *size : left;
    std::memcpy(into, reader->data + reader->position, count);
    reader->position += count;
    const bool shortRead = count < *size;
    *size = count;
    return shortRead ? HPDF_STREAM_EOF : HPDF_OK;
}

// A move outside the bytes is refused as libHaru's memory stream refuses it.
// The walk moves from where it is; only the copy starts from the start.
HPDF_STATUS SeekBuffer(HPDF_Stream stream, HPDF_INT position, HPDF_WhenceMode mode) {
    BufferReader *reader = ReaderOf(stream);
    const int64_t base = mode == HPDF_SEEK_SET ? 0 : mode == HPDF_SEEK_CUR ? reader->position : reader->size;
    const int64_t target = base + position;
    if (target < 0 || target > reader->size) return HPDF_SetError(stream->error, HPDF_STREAM_EOF, 0);
    reader->position = static_cast<HPDF_UINT>(target);
    if (mode == HPDF_SEEK_SET && target == 0) reader->rewound = true;
    return HPDF_OK;
}

HPDF_INT32 TellBuffer(HPDF_Stream stream) { return static_cast<HPDF_INT32>(ReaderOf(stream)->position); }

HPDF_UINT32 BufferSize(HPDF_Stream stream) { return ReaderOf(stream)->size; }

// HPDF_Stream_Write on a memory stream, as libHaru's does it (refused once
// an error is recorded; blocks of the stream's size from its manager, each
// added to its list) but with memcpy for HPDF_MemCpy's byte loop.
HPDF_STATUS WriteMemoryStream(HPDF_Stream stream, const HPDF_BYTE *bytes, HPDF_UINT size) {
    if (HPDF_Error_GetCode(stream->error) != HPDF_OK) return HPDF_THIS_FUNC_WAS_SKIPPED;
    auto attr = static_cast<HPDF_MemStreamAttr>(stream->attr);
    while (size > 0) {
        if (attr->w_pos == attr->buf_siz) {
            attr->w_ptr = static_cast<HPDF_BYTE *>(HPDF_GetMem(stream->mmgr, attr->buf_siz));
            if (attr->w_ptr == nullptr) return HPDF_Error_GetCode(stream->error);
            if (HPDF_List_Add(attr->buf, attr->w_ptr) != HPDF_OK) {
                HPDF_FreeMem(stream->mmgr, attr->w_ptr);
                attr->w_ptr = nullptr;
                return HPDF_Error_GetCode(stream->error);
            }
            attr->w_pos = 0;
        }
        const HPDF_UINT room = attr->buf_siz - attr->w_pos;
        const HPDF_UINT count = size < room ? size : room;
        std::memcpy(attr->w_ptr, bytes, count);
        attr->w_ptr += count;
        attr->w_pos += count;
        bytes += count;
        size -= count;
        stream->size += count;
    }
    return HPDF_OK;
}

}  // namespace

HPDF_Image LoadJpegImage(HPDF_Doc doc, const HPDF_BYTE *data, HPDF_UINT size) {
    if (!HPDF_HasDoc(doc)) return nullptr;
    BufferReader reader{data, size, 0, false};
    HPDF_Stream stream = HPDF_CallbackReader_New(doc->mmgr, ReadBuffer, SeekBuffer, TellBuffer, BufferSize, &reader);
    HPDF_Image image = stream != nullptr ? HPDF_Image_LoadJpegImage(doc->mmgr, stream, doc->xref) : nullptr;
    if (stream != nullptr) HPDF_Stream_Free(stream);
    if (image != nullptr && reader.rewound && WriteMemoryStream(image->stream, data, size) != HPDF_OK) image = nullptr;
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

// ---------------------------------------------------------------------------
// What readers need

void KeepVersionAtLeast(HPDF_Doc doc, HPDF_PDFVer least) {
    if (IsDocument(doc) && doc->pdf_version < least) doc->pdf_version = least;
}

namespace {

// The element of a dictionary under key, whatever its class (libHaru's own
// lookup records an error for a class other than the one asked for); an
// indirect object, which a dictionary holds through a proxy, itself.
void *FindItem(HPDF_Dict dict, const char *key) {
    for (HPDF_UINT i = 0; i < dict->list->count; ++i) {
        auto element = static_cast<HPDF_DictElement>(HPDF_List_ItemAt(dict->list, i));
        if (std::strcmp(element->key, key) != 0) continue;
        auto header = static_cast<HPDF_Obj_Header *>(element->value);
        if ((header->obj_class & HPDF_OCLASS_ANY) == HPDF_OCLASS_PROXY) return static_cast<HPDF_Proxy>(element->value)->obj;
        return element->value;
    }
    return nullptr;
}

bool HasName(HPDF_Dict dict, const char *key, const char *value) {
    auto name = static_cast<HPDF_Name>(FindItem(dict, key));
    return name != nullptr && (name->header.obj_class & HPDF_OCLASS_ANY) == HPDF_OCLASS_NAME &&
           std::strcmp(name->value, value) == 0;
}

HPDF_INT32 NumberIn(HPDF_Array array, HPDF_UINT index) {
    auto number = static_cast<HPDF_Number>(HPDF_List_ItemAt(array->list, index));
    return number->value;
}

}  // namespace

HPDF_STATUS PlaceNewPageLabel(HPDF_Doc doc, HPDF_STATUS status) {
    if (!IsDocument(doc)) return status;
    auto labels = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(doc->catalog, "PageLabels", HPDF_OCLASS_DICT));
    auto nums = labels ? static_cast<HPDF_Array>(HPDF_Dict_GetItem(labels, "Nums", HPDF_OCLASS_ARRAY)) : nullptr;
    if (nums == nullptr) return status;
    HPDF_List list = nums->list;
    if (status != HPDF_OK) {
        // A number whose label could not follow it would break the pairs.
        if (list->count % 2 == 1) HPDF_Obj_Free(doc->mmgr, HPDF_List_RemoveByIndex(list, list->count - 1));
        return status;
    }
    const HPDF_UINT count = list->count;
    if (count < 4) return status;
    const HPDF_INT32 page = NumberIn(nums, count - 2);
    // Every pair before the new one is in order already.
    HPDF_UINT place = count - 2;
    while (place >= 2 && NumberIn(nums, place - 2) >= page) place -= 2;
    if (place == count - 2) return status;
    void **items = list->obj;
    void *number = items[count - 2], *label = items[count - 1];
    if (NumberIn(nums, place) == page) {
        // The same page: the new label takes the old one's place.
        HPDF_Obj_Free(doc->mmgr, items[place + 1]);
        items[place + 1] = label;
        HPDF_List_RemoveByIndex(list, count - 1);
        HPDF_Obj_Free(doc->mmgr, HPDF_List_RemoveByIndex(list, count - 2));
        return status;
    }
    std::memmove(items + place + 2, items + place, (count - 2 - place) * sizeof *items);
    items[place] = number;
    items[place + 1] = label;
    return status;
}

bool HasPages(HPDF_Doc doc) { return doc->page_list != nullptr && doc->page_list->count > 0; }

namespace {

// ---- outline counts

HPDF_Outline FirstChild(HPDF_Outline outline) { return HPDF_Outline_GetFirst(outline); }

// An entry's /Count while its children are counted: the number of its
// descendants a reader shows when it is open. Made for an entry with
// children, as libHaru makes it.
HPDF_Number CountOf(HPDF_Outline outline) {
    auto count = static_cast<HPDF_Number>(HPDF_Dict_GetItem(outline, "Count", HPDF_OCLASS_NUMBER));
    if (count != nullptr) return count;
    if (HPDF_Dict_AddNumber(outline, "Count", 0) != HPDF_OK) return nullptr;
    return static_cast<HPDF_Number>(HPDF_Dict_GetItem(outline, "Count", HPDF_OCLASS_NUMBER));
}

// Starts an entry: its count at 0 when it has children, none otherwise.
HPDF_STATUS StartCount(HPDF_Outline outline) {
    if (FirstChild(outline) != nullptr) {
        HPDF_Number count = CountOf(outline);
        if (count == nullptr) return HPDF_Error_GetCode(outline->error);
        count->value = 0;
    } else if (FindItem(outline, "Count") != nullptr) {
        return HPDF_Dict_RemoveElement(outline, "Count");
    }
    return HPDF_OK;
}

// Ends an entry whose children are all counted: what a reader shows of it
// goes into its parent's count, and the count is written as PDF wants it,
// negative for a closed entry, none when it has no descendants. libHaru's
// own count at writing is switched off.
HPDF_STATUS EndCount(HPDF_Outline outline, HPDF_Outline parent) {
    auto count = static_cast<HPDF_Number>(HPDF_Dict_GetItem(outline, "Count", HPDF_OCLASS_NUMBER));
    const HPDF_INT32 shown = count != nullptr ? count->value : 0;
    const bool open = HPDF_Outline_GetOpened(outline) != HPDF_FALSE;
    outline->before_write_fn = nullptr;
    if (count != nullptr && shown == 0) {
        const HPDF_STATUS status = HPDF_Dict_RemoveElement(outline, "Count");
        if (status != HPDF_OK) return status;
    } else if (count != nullptr && !open) {
        count->value = -shown;
    }
    if (parent != nullptr) {
        auto total = static_cast<HPDF_Number>(HPDF_Dict_GetItem(parent, "Count", HPDF_OCLASS_NUMBER));
        if (total == nullptr) return HPDF_Error_GetCode(parent->error);
        total->value += 1 + (open ? shown : 0);
    }
    return HPDF_OK;
}

// Walks the tree in post-order through its own links, so any depth takes
// no stack and each entry is visited once.
HPDF_STATUS WriteOutlineCounts(HPDF_Outline root) {
    HPDF_Outline node = root;
    HPDF_STATUS status = StartCount(node);
    while (status == HPDF_OK) {
        if (HPDF_Outline child = FirstChild(node)) {
            node = child;
            status = StartCount(node);
            continue;
        }
        // node has no children left to count: end it, and its ancestors
        // whose last child it ends, up to one with a next sibling.
        for (;;) {
            HPDF_Outline parent = node == root ? nullptr : HPDF_Outline_GetParent(node);
            status = EndCount(node, parent);
            if (status != HPDF_OK || parent == nullptr) return status;
            if (HPDF_Outline next = HPDF_Outline_GetNext(node)) {
                node = next;
                status = StartCount(node);
                break;
            }
            node = parent;
        }
    }
    return status;
}

// ---- the ToUnicode map of "UTF-8" fonts

// A character code of a "UTF-8" font is the character's UTF-16 unit: the
// identity, in ranges whose last byte runs from 00 to FF as PDF wants
// them, without the surrogates, which stand for no character alone.
HPDF_STATUS WriteIdentityToUnicode(HPDF_Stream stream) {
    static const char head[] =
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n"
        "1 begincodespacerange\n"
        "<0000> <FFFF>\n"
        "endcodespacerange\n";
    static const char tail[] =
        "endcmap\n"
        "CMapName currentdict /CMap defineresource pop\n"
        "end\n"
        "end\n";
    static const char hex[] = "0123456789ABCDEF";
    HPDF_STATUS status = HPDF_Stream_WriteStr(stream, head);
    // 248 ranges, in blocks of at most 100 as a CMap allows.
    unsigned high = 0;
    for (unsigned left = 248; left > 0 && status == HPDF_OK;) {
        const unsigned block = left < 100 ? left : 100;
        char text[100 * 22 + 64];
        size_t at = static_cast<size_t>(std::snprintf(text, 32, "%u beginbfrange\n", block));
        for (unsigned n = 0; n < block; ++n, ++high) {
            if (high == 0xD8) high = 0xE0;
            const char h1 = hex[high >> 4], h2 = hex[high & 15];
            const char line[] = {'<', h1, h2, '0', '0', '>', ' ', '<', h1, h2, 'F', 'F', '>', ' ',
                                 '<', h1, h2, '0', '0', '>', '\n'};
            std::memcpy(text + at, line, sizeof line);
            at += sizeof line;
        }
        std::memcpy(text + at, "endbfrange\n", 11);
        at += 11;
        status = HPDF_Stream_Write(stream, reinterpret_cast<const HPDF_BYTE *>(text), static_cast<HPDF_UINT>(at));
        left -= block;
    }
    if (status == HPDF_OK) status = HPDF_Stream_WriteStr(stream, tail);
    return status;
}

// The collection of a font whose CIDs are its codes is Adobe-Identity.
HPDF_STATUS NameIdentityCollection(HPDF_Font font) {
    auto descendants = static_cast<HPDF_Array>(HPDF_Dict_GetItem(font, "DescendantFonts", HPDF_OCLASS_ARRAY));
    auto cidFont = descendants ? static_cast<HPDF_Dict>(HPDF_Array_GetItem(descendants, 0, HPDF_OCLASS_DICT)) : nullptr;
    auto info = cidFont ? static_cast<HPDF_Dict>(HPDF_Dict_GetItem(cidFont, "CIDSystemInfo", HPDF_OCLASS_DICT)) : nullptr;
    if (info == nullptr) return HPDF_OK;
    HPDF_String ordering = HPDF_String_New(font->mmgr, "Identity", nullptr);
    if (ordering == nullptr) return HPDF_Error_GetCode(font->error);
    return HPDF_Dict_Add(info, "Ordering", ordering);
}

// libHaru's map carries /CMapName /UTF-8; the one written here carries no
// name, so a font is mended once.
HPDF_STATUS MendUtf8ToUnicode(HPDF_Font font) {
    auto map = static_cast<HPDF_Dict>(FindItem(font, "ToUnicode"));
    if (map == nullptr || (map->header.obj_class & HPDF_OCLASS_ANY) != HPDF_OCLASS_DICT || map->stream == nullptr ||
        !HasName(map, "CMapName", "UTF-8"))
        return HPDF_OK;
    HPDF_STATUS status = NameIdentityCollection(font);
    for (const char *key : {"Type", "CMapName", "CIDSystemInfo", "WMode"})
        if (status == HPDF_OK && FindItem(map, key) != nullptr) status = HPDF_Dict_RemoveElement(map, key);
    if (status != HPDF_OK) return status;
    HPDF_MemStream_FreeData(map->stream);
    return WriteIdentityToUnicode(map->stream);
}

// ---- empty streams

// libHaru writes a stream of no bytes under the Flate filter as it is: no
// bytes, which no inflater reads. Such a stream goes out unfiltered; a
// hidden mark keeps the filter for when it has bytes, at a later save.
constexpr const char *kFlateMark = "_Flate";

// A memory stream counts its bytes; a file's stream (an attachment, read
// at each save) is asked for its size.
bool IsEmptyStream(HPDF_Stream stream) {
    if (stream->type == HPDF_STREAM_MEMORY) return stream->size == 0;
    return stream->size_fn != nullptr && HPDF_Stream_Size(stream) == 0;
}

HPDF_STATUS MendEmptyStream(HPDF_Dict dict) {
    const bool empty = IsEmptyStream(dict->stream);
    if (empty && (dict->filter & HPDF_STREAM_FILTER_FLATE_DECODE) != 0) {
        HPDF_Boolean mark = HPDF_Boolean_New(dict->mmgr, HPDF_TRUE);
        if (mark == nullptr) return HPDF_Error_GetCode(dict->error);
        const HPDF_STATUS status = HPDF_Dict_Add(dict, kFlateMark, mark);
        if (status != HPDF_OK) return status;
        mark->header.obj_id |= HPDF_OTYPE_HIDDEN;
        dict->filter &= ~HPDF_STREAM_FILTER_FLATE_DECODE;
    } else if (!empty && FindItem(dict, kFlateMark) != nullptr) {
        dict->filter |= HPDF_STREAM_FILTER_FLATE_DECODE;
        return HPDF_Dict_RemoveElement(dict, kFlateMark);
    }
    return HPDF_OK;
}

HPDF_STATUS MendEmptyStreams(HPDF_Xref xref) {
    for (HPDF_UINT i = 0; i < xref->entries->count; ++i) {
        auto entry = static_cast<HPDF_XrefEntry>(HPDF_List_ItemAt(xref->entries, i));
        auto header = entry != nullptr ? static_cast<HPDF_Obj_Header *>(entry->obj) : nullptr;
        if (header == nullptr || (header->obj_class & HPDF_OCLASS_ANY) != HPDF_OCLASS_DICT) continue;
        auto dict = static_cast<HPDF_Dict>(entry->obj);
        if (dict->stream == nullptr) continue;
        const HPDF_STATUS status = MendEmptyStream(dict);
        if (status != HPDF_OK) return status;
    }
    return HPDF_OK;
}

}  // namespace

HPDF_STATUS PrepareToSave(HPDF_Doc doc) {
    HPDF_STATUS status = MendEmptyStreams(doc->xref);
    for (HPDF_UINT i = 0; doc->font_mgr != nullptr && i < doc->font_mgr->count && status == HPDF_OK; ++i)
        status = MendUtf8ToUnicode(static_cast<HPDF_Font>(HPDF_List_ItemAt(doc->font_mgr, i)));
    if (status == HPDF_OK && doc->outlines != nullptr) status = WriteOutlineCounts(doc->outlines);
    if (status != HPDF_OK) HPDF_CheckError(&doc->error);
    return status;
}

namespace {

// ---- annotations

bool HasSubtype(HPDF_Annotation annot, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (HasName(annot, "Subtype", name)) return true;
    return false;
}

// The annotation's rectangle as libHaru stored it, bottom below top.
bool RectOf(HPDF_Annotation annot, HPDF_Rect *rect) {
    auto array = static_cast<HPDF_Array>(HPDF_Dict_GetItem(annot, "Rect", HPDF_OCLASS_ARRAY));
    if (array == nullptr || array->list->count != 4) return false;
    HPDF_REAL values[4];
    for (HPDF_UINT i = 0; i < 4; ++i) {
        auto real = static_cast<HPDF_Real>(HPDF_Array_GetItem(array, i, HPDF_OCLASS_REAL));
        if (real == nullptr) return false;
        values[i] = real->value;
    }
    *rect = {values[0], values[1], values[2], values[3]};
    return true;
}

// The four corners in the order readers take them: upper left, upper
// right, lower left, lower right.
HPDF_STATUS SetRectQuadPoints(HPDF_Annotation annot, const HPDF_Rect &rect) {
    return HPDF_TextMarkupAnnot_SetQuadPoints(annot, HPDF_Point{rect.left, rect.top}, HPDF_Point{rect.right, rect.top},
                                              HPDF_Point{rect.left, rect.bottom},
                                              HPDF_Point{rect.right, rect.bottom});
}

// A form of the rectangle's size that draws nothing. Each object is used
// only once it is in place: libHaru frees one it could not add.
HPDF_STATUS SetEmptyAppearance(HPDF_Page page, HPDF_Annotation annot, const HPDF_Rect &rect) {
    const auto attr = static_cast<HPDF_PageAttr>(page->attr);
    HPDF_Dict form = HPDF_DictStream_New(page->mmgr, attr->xref);
    if (form == nullptr || HPDF_Dict_AddName(form, "Type", "XObject") != HPDF_OK ||
        HPDF_Dict_AddName(form, "Subtype", "Form") != HPDF_OK)
        return HPDF_Error_GetCode(page->error);
    HPDF_Array box = HPDF_Array_New(page->mmgr);
    if (box == nullptr || HPDF_Dict_Add(form, "BBox", box) != HPDF_OK) return HPDF_Error_GetCode(page->error);
    for (HPDF_REAL value : {0.0f, 0.0f, rect.right - rect.left, rect.top - rect.bottom})
        if (HPDF_Array_AddReal(box, value) != HPDF_OK) return HPDF_Error_GetCode(page->error);
    HPDF_Dict appearance = HPDF_Dict_New(page->mmgr);
    if (appearance == nullptr || HPDF_Dict_Add(annot, "AP", appearance) != HPDF_OK)
        return HPDF_Error_GetCode(page->error);
    return HPDF_Dict_Add(appearance, "N", form);
}

// The default appearance of free text: Helvetica at 12 points, in black.
HPDF_STATUS SetDefaultAppearance(HPDF_Page page, HPDF_Annotation annot) {
    HPDF_String text = HPDF_String_New(page->mmgr, "/Helv 12 Tf 0 g", nullptr);
    if (text == nullptr) return HPDF_Error_GetCode(page->error);
    return HPDF_Dict_Add(annot, "DA", text);
}

}  // namespace

HPDF_Annotation CompleteAnnotation(HPDF_Page page, HPDF_Annotation annot) {
    HPDF_Rect rect;
    if (annot == nullptr || !RectOf(annot, &rect)) return annot;
    HPDF_STATUS status = HPDF_OK;
    if (HasSubtype(annot, {"Highlight", "Underline", "Squiggly", "StrikeOut"}))
        status = SetRectQuadPoints(annot, rect);
    else if (HasSubtype(annot, {"FreeText"}))
        status = SetDefaultAppearance(page, annot);
    else if (HasSubtype(annot, {"Projection"}))
        status = SetEmptyAppearance(page, annot, rect);
    if (status == HPDF_OK) return annot;
    HPDF_CheckError(page->error);
    return nullptr;
}

// ---- images as masks

bool IsImageMask(HPDF_Image image) {
    auto mask = static_cast<HPDF_Boolean>(FindItem(image, "ImageMask"));
    return mask != nullptr && (mask->header.obj_class & HPDF_OCLASS_ANY) == HPDF_OCLASS_BOOLEAN && mask->value;
}

bool HasColorSpace(HPDF_Image image) { return FindItem(image, "ColorSpace") != nullptr; }

HPDF_STATUS DropColorSpace(HPDF_Image image) {
    return HasColorSpace(image) ? HPDF_Dict_RemoveElement(image, "ColorSpace") : HPDF_OK;
}

bool HasMask(HPDF_Image image) { return FindItem(image, "Mask") != nullptr || FindItem(image, "SMask") != nullptr; }

namespace {
// Kept in a hidden entry, which libHaru does not write.
constexpr const char *kSoftMaskMark = "_SoftMask";
}  // namespace

bool IsSoftMask(HPDF_Image image) { return FindItem(image, kSoftMaskMark) != nullptr; }

HPDF_STATUS MarkSoftMask(HPDF_Image image) {
    if (IsSoftMask(image)) return HPDF_OK;
    HPDF_Boolean mark = HPDF_Boolean_New(image->mmgr, HPDF_TRUE);
    if (mark == nullptr) return HPDF_Error_GetCode(image->error);
    const HPDF_STATUS status = HPDF_Dict_Add(image, kSoftMaskMark, mark);
    if (status == HPDF_OK) mark->header.obj_id |= HPDF_OTYPE_HIDDEN;
    return status;
}
