// The "doc:" library.
#include <cstring>

#include "binding/method.h"
#include "checks/fontfiles.h"
#include "commands/brush.h"
#include "commands/hostfont.h"
#include "commands/imagefile.h"
#include "compat/compat.h"
#include "compat/limits.h"
#include "runtime/runtime.h"

namespace {

// Free and __gc. Idempotent; a handle of another kind is refused.
int Free(Call &call) {
    if (call.IsAbsent(1)) return 0;
    call.Handle(1, Only(Kind::Doc));
    call.Begin();
    FreeDocumentHandle(DocumentHandleAt(call.L, 1));
    return 0;
}

// ---------------------------------------------------------------------------
// Document properties and security

// Information texts and dates. libHaru's three information functions test
// neither the document nor the type, so a null document, a handle of
// another kind and a type outside the table are answered here before
// libHaru is called.
bool IsInfoType(int type) { return type >= HPDF_INFO_CREATION_DATE && type < HPDF_INFO_EOF; }
bool IsDateType(int type) { return type == HPDF_INFO_CREATION_DATE || type == HPDF_INFO_MOD_DATE; }

// libHaru writes a name's bytes escaped, except a blank, which ends the
// name early and breaks the dictionary; a name longer than its limit it
// drops while it answers success.
HPDF_STATUS RefuseUnwritableName(HPDF_Doc doc, const char *name) {
    if (std::strlen(name) > HPDF_LIMIT_MAX_NAME_LEN) return RaiseThroughDocument(doc, HPDF_STRING_OUT_OF_RANGE);
    if (std::strchr(name, ' ') != nullptr) return RaiseThroughDocument(doc, HPDF_INVALID_PARAMETER);
    return HPDF_OK;
}

// Trapped is stored as a name, every other text as a string through the
// current encoder, which must write it whole (binding/casters.h).
HPDF_STATUS SetInfoAttr(HPDF_Doc doc, int type, const char *value) {
    if (!IsDocument(doc)) return HPDF_INVALID_DOCUMENT;
    if (!IsInfoType(type)) return HPDF_INVALID_PARAMETER;
    if (!IsDateType(type) && HPDF_HasDoc(doc)) {
        if (type == HPDF_INFO_TRAPPED) {
            if (const HPDF_STATUS refused = RefuseUnwritableName(doc, value)) return refused;
        } else if (const Refusal refusal = WholeTextRefusal(value, HPDF_GetCurrentEncoder(doc))) {
            return RaiseThroughDocument(doc, refusal.code);
        }
    }
    return HPDF_SetInfoAttr(doc, static_cast<HPDF_InfoType>(type), value);
}

// libHaru reads Trapped, a name, as a string, fails and keeps that failure
// recorded in the document; it is not there to read as a text.
const char *GetInfoAttr(HPDF_Doc doc, int type) {
    if (!IsDocument(doc) || !IsInfoType(type) || type == HPDF_INFO_TRAPPED) return nullptr;
    return HPDF_GetInfoAttr(doc, static_cast<HPDF_InfoType>(type));
}

HPDF_STATUS SetInfoDateAttr(HPDF_Doc doc, int type, HPDF_Date date) {
    if (!IsDocument(doc)) return HPDF_INVALID_DOCUMENT;
    if (!IsInfoType(type)) return HPDF_INVALID_PARAMETER;
    return HPDF_SetInfoDateAttr(doc, static_cast<HPDF_InfoType>(type), date);
}

// PDF reads no more than 32 bytes of a password: two passwords that share
// their first 32 bytes are one, and the user password would carry the
// owner's rights. libHaru refuses only two equal texts. (The padding of a
// shorter password holds a zero byte, which no text here can, so padding
// never makes two texts one.)
HPDF_STATUS SetPassword(HPDF_Doc doc, const char *owner, const char *user) {
    if (owner != nullptr && user != nullptr && std::strncmp(owner, user, 32) == 0 && HPDF_HasDoc(doc))
        return RaiseThroughDocument(doc, HPDF_ENCRYPT_INVALID_PASSWORD);
    return HPDF_SetPassword(doc, owner, user);
}

// libHaru stores the permission word as given. PDF wants bits 1 and 2
// clear and bits 7, 8 and 13 to 32 set; under 128-bit encryption bits 9 to
// 12 grant form filling, extraction for accessibility, page assembly and
// faithful printing, which readers take from those bits alone. Each flag
// brings the bit that readers of 128-bit files look at for the same right,
// so a file allows what was asked under either mode, and nothing more.
HPDF_UINT PermissionWord(HPDF_UINT flags) {
    constexpr HPDF_UINT kRequired = 0xFFFFF0C0;
    HPDF_UINT word = kRequired | (flags & (HPDF_ENABLE_PRINT | HPDF_ENABLE_EDIT_ALL | HPDF_ENABLE_COPY | HPDF_ENABLE_EDIT));
    if (flags & HPDF_ENABLE_EDIT) word |= 1u << 8;      // fill in forms
    if (flags & HPDF_ENABLE_COPY) word |= 1u << 9;      // extract for accessibility
    if (flags & HPDF_ENABLE_EDIT_ALL) word |= 1u << 10; // assemble pages
    if (flags & HPDF_ENABLE_PRINT) word |= 1u << 11;    // print at full quality
    return word;
}

HPDF_STATUS SetPermission(HPDF_Doc doc, HPDF_UINT flags) { return HPDF_SetPermission(doc, PermissionWord(flags)); }

// libHaru takes any mode but writes a complete encryption dictionary only
// for these two, and it sets version 1.4 outright for 128-bit encryption,
// lowering a higher one, even when it refuses the key length. The version
// only ever rises here, and only when the mode is taken.
HPDF_STATUS SetEncryptionMode(HPDF_Doc doc, int mode, HPDF_UINT keyLength) {
    if (mode != HPDF_ENCRYPT_R2 && mode != HPDF_ENCRYPT_R3) {
        if (!HPDF_HasDoc(doc)) return HPDF_DOC_INVALID_OBJECT;
        return RaiseThroughDocument(doc, HPDF_INVALID_PARAMETER, static_cast<HPDF_STATUS>(mode));
    }
    if (!IsDocument(doc)) return HPDF_SetEncryptionMode(doc, static_cast<HPDF_EncryptMode>(mode), keyLength);
    const HPDF_PDFVer before = DocumentVersion(doc);
    const HPDF_STATUS status = HPDF_SetEncryptionMode(doc, static_cast<HPDF_EncryptMode>(mode), keyLength);
    HPDF_PDFVer after = before;
    if (status == HPDF_OK && mode == HPDF_ENCRYPT_R3 && before < HPDF_VER_14) after = HPDF_VER_14;
    SetDocumentVersion(doc, after);
    return status;
}

// A nil destination removes the open action. libHaru takes a destination
// of another document, whose pages this one cannot show, and one of a freed
// document would dangle: both are refused as libHaru refuses an object that
// is no destination, as is a handle of another kind.
int SetOpenAction(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const Ref target = call.Handle(2, DEST);
    auto doc = call.Object<HPDF_Doc>(ref);
    auto destination = call.Object<HPDF_Destination>(target);
    const bool foreign = target.present() && (target.kind != Kind::Dest || !target.sameDocument(ref));
    if (foreign && HPDF_HasDoc(doc)) {
        call.Refuse(doc, HPDF_INVALID_DESTINATION);
        PushStatus(call.L, HPDF_INVALID_DESTINATION);
        return 1;
    }
    PushStatus(call.L, HPDF_SetOpenAction(doc, foreign ? nullptr : destination));
    return 1;
}

// ---------------------------------------------------------------------------
// Attachments

// A page node, a page's label list and the attachments hold as many
// entries as libHaru's arrays do (compat/limits.h): the page or label
// that would not fit is refused as a call invalid in the document's present
// state, before libHaru makes it.
HPDF_Page AddPage(HPDF_Doc doc) {
    if (HPDF_HasDoc(doc) && !RoomForPage(doc)) {
        RaiseThroughDocument(doc, HPDF_INVALID_DOCUMENT_STATE);
        return nullptr;
    }
    return HPDF_AddPage(doc);
}

// A target that is no page of the document libHaru refuses itself.
HPDF_Page InsertPage(HPDF_Doc doc, HPDF_Page target) {
    if (HPDF_HasDoc(doc) && HPDF_Page_Validate(target) && target->mmgr == doc->mmgr && !RoomForPageBefore(target)) {
        RaiseThroughDocument(doc, HPDF_INVALID_DOCUMENT_STATE);
        return nullptr;
    }
    return HPDF_InsertPage(doc, target);
}

// Named by the file's base name; a file attached again under the same name
// is the same attachment.
int AttachFile(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *name = call.FileName(2);
    auto doc = call.Object<HPDF_Doc>(ref);
    HPDF_EmbeddedFile file = HPDF_HasDoc(doc) ? AttachByBaseName(doc, name) : nullptr;
    // The name tree of embedded files is PDF 1.4's.
    if (file != nullptr) KeepVersionAtLeast(doc, HPDF_VER_14);
    PushHandle(call.L, file, Kind::EmbeddedFile, ref);
    return 1;
}

// Each label goes to its place by page index, replacing one of the same
// page (libHaru appends them in call order, and readers lose the labels of
// a tree out of order). libHaru appends first, so a full list refuses even
// a label that would replace one.
HPDF_STATUS AddPageLabel(HPDF_Doc doc, HPDF_UINT page, HPDF_PageNumStyle style, HPDF_UINT first, const char *prefix) {
    if (HPDF_HasDoc(doc) && !RoomForPageLabel(doc)) return RaiseThroughDocument(doc, HPDF_INVALID_DOCUMENT_STATE);
    return PlaceNewPageLabel(doc, HPDF_AddPageLabel(doc, page, style, first, prefix));
}

// ---------------------------------------------------------------------------
// Images

// The file is read whole and checked before libHaru sees it.
int LoadJPEGImage(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *name = call.FileName(2);
    auto doc = call.Object<HPDF_Doc>(ref);
    HPDF_Image image;
    if (const int error = LoadJpegFile(call, doc, name, &image)) return error;
    PushHandle(call.L, image, Kind::Image, ref);
    return 1;
}

int LoadRawImage(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *name = call.FileName(2);
    const int32_t width = call.Integer(3);
    const int32_t height = call.Integer(4);
    const int32_t space = call.Integer(5);
    auto doc = call.Object<HPDF_Doc>(ref);
    HPDF_Image image;
    if (const int error = LoadRawFile(call, doc, name, width, height, space, &image)) return error;
    PushHandle(call.L, image, Kind::Image, ref);
    return 1;
}

// The brush is converted before the document is resolved: host calls only.
int CreateImageFromBrush(Call &call) {
    const int count = call.ArgumentCount();
    const Ref ref = call.Handle(1, DOC);
    const BrushOptions options = count > 2 ? ReadBrushOptions(call.L) : BrushOptions{};
    const TessaryId id = call.Identifier(2);
    BrushSamples samples;
    if (const int error = ConvertBrush(id, options, &samples)) return error;
    auto doc = call.Object<HPDF_Doc>(ref);
    HPDF_Image image = LoadBrushImage(doc, samples);
    ReleaseBrush(&samples);
    PushHandle(call.L, image, Kind::Image, ref);
    return 1;
}

// Arguments 3 to 6 come before the data's type is looked at.
int CreateImageFromMem(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const int32_t width = call.Integer(3);
    const int32_t height = call.Integer(4);
    const int32_t space = call.Integer(5);
    const int32_t bits = call.Integer(6);
    const void *samples = call.Memory(2);
    // A host that knows its blocks says how far this one reaches.
    const long available = g_additions.blockSize ? g_additions.blockSize(samples) : kAnyBlockSize;
    auto doc = call.Object<HPDF_Doc>(ref);
    HPDF_Image image;
    LoadMemoryImage(call, doc, samples, available, width, height, space, bits, &image);
    PushHandle(call.L, image, Kind::Image, ref);
    return 1;
}

// ---------------------------------------------------------------------------
// Fonts, encodings, outlines and graphics states

// libHaru builds the font object before it finds that a font of the CJK
// sets has no double-byte encoder, and leaks it when it refuses the pair.
// Its default encodings are single-byte ones. Such a pair is refused here,
// before libHaru builds anything, with libHaru's code; looking the encoder up
// is what libHaru would do first.
bool RefuseSingleByteCIDFont(Call &call, HPDF_Doc doc, const char *name, const char *encoding) {
    if (!IsCIDFontName(doc, name)) return false;
    if (encoding != nullptr) {
        const HPDF_Encoder encoder = HPDF_GetEncoder(doc, encoding);
        if (encoder == nullptr) return true; // libHaru has reported the name
        if (HPDF_Encoder_GetType(encoder) == HPDF_ENCODER_TYPE_DOUBLE_BYTE) return false;
    }
    call.Refuse(doc, HPDF_INVALID_ENCODER_TYPE);
    return true;
}

// Without an encoding name libHaru gives the font its default encoding.
int GetFont(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *name = call.Text(2);
    const char *encoding = call.OptText(3, nullptr);
    auto doc = call.Object<HPDF_Doc>(ref);
    if (!HPDF_HasDoc(doc) || RefuseSingleByteCIDFont(call, doc, name, encoding)) {
        S->vm_pushnil(call.L);
        return 1;
    }
    PushHandle(call.L, HPDF_GetFont(doc, name, encoding), Kind::Font, ref);
    return 1;
}

// libHaru answers no name, and records no error, for some font files it
// cannot parse (a TrueType file cut short, an AFM file without its header,
// an empty font program). Such a load of a document that is in order is
// reported with libHaru's code for a font of that kind it does not support.
void PushLoadedFontName(Call &call, HPDF_Doc doc, const char *name, HPDF_STATUS code) {
    if (name != nullptr) {
        S->vm_pushstring(call.L, name);
        return;
    }
    if (doc != nullptr && !call.failed() && HPDF_GetError(doc) == HPDF_OK) call.Refuse(doc, code);
    S->vm_pushnil(call.L);
}

// Both file names are required.
int LoadType1Font(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *metrics = call.FileName(2);
    const char *program = call.FileName(3);
    const FontVerdict verdict = CheckType1Files(metrics, program);
    auto doc = call.Object<HPDF_Doc>(ref);
    if (RefuseFontFile(doc, verdict)) {
        S->vm_pushnil(call.L);
        return 1;
    }
    PushLoadedFontName(call, doc, LoadType1(doc, metrics, program), HPDF_INVALID_FONTDEF_DATA);
    return 1;
}

// An index of -1, or none, loads a plain TrueType file; any other index
// picks that font out of a collection. Pushes the registered font name.
int LoadTTFont(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *file = call.FileName(2);
    const HPDF_BOOL embedding = call.Integer(3);
    const int32_t index = ToInt32(call.OptNumber(4, -1));
    const FontVerdict verdict = CheckFontFile(file, index, embedding != 0);
    auto doc = call.Object<HPDF_Doc>(ref);
    if (RefuseFontFile(doc, verdict)) {
        S->vm_pushnil(call.L);
        return 1;
    }
    const char *name = LoadTrueType(doc, file, index, embedding);
    PushLoadedFontName(call, doc, name, HPDF_TTF_INVALID_FOMAT);
    return 1;
}

// An outline's encoder: libHaru compares the parent's document itself but
// stores any encoder, and one of another kind crashes it when the document
// is saved.
constexpr HandleRule kOutlineEncoder = Own(Kind::Encoder, HPDF_INVALID_ENCODER);

// ---------------------------------------------------------------------------
// Saving

// What a save of the document needs of libHaru's side to be whole: no
// error on the way, and no memory the reserve had to give (libHaru
// finishes such a save, which then fails with its memory error).
struct SaveOf {
    HPDF_Doc doc;
    unsigned long refusals;
};
bool SaveIsWhole(const void *context) {
    const auto *save = static_cast<const SaveOf *>(context);
    return (save->doc == nullptr || HPDF_GetError(save->doc) == HPDF_OK) && RuntimeRefusals() == save->refusals;
}

// libHaru ignores what closing the file answers: a save whose bytes did not
// all reach the file fails as a failed write does, with the system's reason.
// A save that fails on the way leaves the old file as it was.
//
// A document without a page is refused before anything is written (PDF
// readers open no file without one), as a function libHaru does not run in
// the document's state, and the old file stays as it was. What libHaru
// would write wrongly is put right first (PrepareToSave).
int SaveToFile(Call &call) {
    const Ref ref = call.Handle(1, DOC);
    const char *name = call.FileName(2);
    auto doc = call.Object<HPDF_Doc>(ref);
    if (IsDocument(doc) && HPDF_GetError(doc) == HPDF_OK) {
        const unsigned long refusals = RuntimeRefusals();
        HPDF_STATUS refused = HasPages(doc) ? PrepareToSave(doc) : RaiseThroughDocument(doc, HPDF_INVALID_DOCUMENT_STATE);
        // Memory the reserve gave stands for memory the host refused: the
        // call fails with libHaru's memory error, and nothing is written.
        if (refused == HPDF_OK && RuntimeRefusals() != refusals) refused = HPDF_FAILD_TO_ALLOC_MEM;
        if (refused != HPDF_OK) {
            PushStatus(call.L, refused);
            return 1;
        }
    }
    const SaveOf save{doc, RuntimeRefusals()};
    WatchSave(SaveIsWhole, &save);
    HPDF_STATUS status = HPDF_SaveToFile(doc, name);
    const SaveOutcome outcome = EndSaveWatch();
    // A failed write of the file is what went wrong, whatever libHaru made
    // of it: one inside a compressed stream fails zlib's output, which
    // libHaru reports as zlib's error.
    if (outcome.reason != 0) {
        status = outcome.openFailed ? HPDF_FILE_OPEN_ERROR : HPDF_FILE_IO_ERROR;
        call.RefuseInstead(doc, status, static_cast<unsigned long>(outcome.reason));
    }
    PushStatus(call.L, status);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// What the rows take and answer, where their C types do not say it: the
// bodies above and the constants of plain integers.

using namespace describe;

template <>
inline constexpr LeafpressValue kResultNote<HPDF_GetError> =
    Refine(Integer(), Noted("libHaru's code of the document's last error, 0 for none"));
template <>
inline constexpr LeafpressValue kResultNote<HPDF_GetErrorDetail> =
    Refine(Integer(), Noted("the detail libHaru gave with the last error, 0 for none"));
template <>
inline constexpr LeafpressValue kResultNote<HPDF_GetViewerPreference> =
    Ranged(Bits("HPDF_HIDE_TOOLBAR", HPDF_HIDE_TOOLBAR, HPDF_CENTER_WINDOW));
template <>
inline constexpr LeafpressValue kArgumentNote<VersionKept<HPDF_SetViewerPreference>::Call, 1> =
    Ranged(Bits("HPDF_HIDE_TOOLBAR", HPDF_HIDE_TOOLBAR, HPDF_CENTER_WINDOW));
template <>
inline constexpr auto kDescribed<SetOpenAction> =
    Describe(Takes(Note(OrNil(OwnDocument(HandleOf(Kind::Dest))), "nil: no open action")), Answers(Status()));
template <>
inline constexpr LeafpressValue kArgumentNote<SetInfoAttr, 1> =
    Ranged(Constants("HPDF_INFO_AUTHOR", HPDF_INFO_AUTHOR, HPDF_INFO_GTS_PDFX, true));
template <>
inline constexpr LeafpressValue kArgumentNote<SetInfoAttr, 2> =
    Ranged(WholeText());
template <>
inline constexpr const char *kCallNote<SetInfoAttr> =
    ("the texts are written through the document's current encoder; HPDF_INFO_TRAPPED takes a name (at most "
          "127 bytes, no blank)");
template <>
inline constexpr LeafpressValue kArgumentNote<GetInfoAttr, 1> =
    Ranged(Constants("HPDF_INFO_AUTHOR", HPDF_INFO_AUTHOR, HPDF_INFO_GTS_PDFX, false));
template <>
inline constexpr LeafpressValue kResultNote<GetInfoAttr> = Noted("nil for an entry not set and for HPDF_INFO_TRAPPED");
template <>
inline constexpr LeafpressValue kArgumentNote<SetInfoDateAttr, 1> =
    Ranged(Constants("HPDF_INFO_CREATION_DATE", HPDF_INFO_CREATION_DATE, HPDF_INFO_MOD_DATE, true));
template <>
inline constexpr const char *kCallNote<SetPassword> =
    ("the two passwords must differ in their first 32 bytes; setting one turns encryption on");
template <>
inline constexpr LeafpressValue kArgumentNote<SetPermission, 1> =
    Ranged(Bits("HPDF_ENABLE_READ", HPDF_ENABLE_READ, HPDF_ENABLE_EDIT));
template <>
inline constexpr LeafpressValue kArgumentNote<SetEncryptionMode, 1> =
    Ranged(Constants("HPDF_ENCRYPT_R2", HPDF_ENCRYPT_R2, HPDF_ENCRYPT_R3, true));
template <>
inline constexpr LeafpressValue kArgumentNote<SetEncryptionMode, 2> =
    Noted("the key's length in bytes, 5 to 16 (HPDF_ENCRYPT_R2 takes 5 whatever is given)");
template <>
inline constexpr LeafpressValue kArgumentNote<HPDF_SetCompressionMode, 1> =
    Ranged(Bits("HPDF_COMP_NONE", HPDF_COMP_NONE, HPDF_COMP_ALL));
template <>
inline constexpr auto kDescribed<AttachFile> =
    Describe(Takes(FileName()), Answers(OrNil(HandleOf(Kind::EmbeddedFile))),
             "the attachment is named by the file's base name; a file of that name attached again is the same "
             "attachment");
template <>
inline constexpr LeafpressValue kArgumentNote<HPDF_GetPageByIndex, 1> = Noted("counted from 0");
template <>
inline constexpr LeafpressValue kArgumentNote<HPDF_InsertPage, 1> = Noted("the new page goes before it");
template <>
inline constexpr LeafpressValue kArgumentNote<AddPageLabel, 1> = Noted("the range's first page, counted from 0");
template <>
inline constexpr LeafpressValue kArgumentNote<AddPageLabel, 3> = Noted("the number its first page shows");
template <>
inline constexpr auto kDescribed<LoadJPEGImage> = Describe(Takes(FileName()), Answers(OrNil(HandleOf(Kind::Image))));
template <>
inline constexpr auto kDescribed<LoadRawImage> =
    Describe(Takes(FileName(), Note(Integer(), "pixels"), Note(Integer(), "pixels"),
                   Integer(Constants("HPDF_CS_DEVICE_GRAY", HPDF_CS_DEVICE_GRAY, HPDF_CS_DEVICE_CMYK, true))),
             Answers(OrNil(HandleOf(Kind::Image))),
             "the file holds width x height samples of one byte per component, row after row");
template <>
inline constexpr auto kDescribed<CreateImageFromBrush> =
    Describe(Takes(Note(Identifier(), "a brush of CreateBrush or LoadBrush"),
                   Opt(Note(Table(kBrushOptionFields),
                            "usejpeg not 0: stored as a JPEG of the quality given (1 to 100, 90 unless given); "
                            "alpha not 0: the pixels' top bytes become the image's soft mask"))),
             Answers(OrNil(HandleOf(Kind::Image))));
template <>
inline constexpr auto kDescribed<CreateImageFromMem> =
    Describe(Takes(MemoryBlock(), Note(Integer(), "pixels"), Note(Integer(), "pixels"),
                   Integer(Constants("HPDF_CS_DEVICE_GRAY", HPDF_CS_DEVICE_GRAY, HPDF_CS_DEVICE_CMYK, true)),
                   Note(Integer(), "bits per component: 1, 2, 4 or 8")),
             Answers(OrNil(HandleOf(Kind::Image))), "the block holds the samples, row after row");
template <>
inline constexpr auto kDescribed<GetFont> =
    Describe(Takes(Text(), Opt(Note(Text(), "absent: the font's own encoding"))), Answers(OrNil(HandleOf(Kind::Font))));
template <>
inline constexpr auto kDescribed<LoadType1Font> =
    Describe(Takes(FileName(), FileName()),
             Answers(Note(OrNil(Text()), "the font's name, which doc:GetFont takes (no font handle)")),
             "the metrics file (AFM) comes first, then the font program");
template <>
inline constexpr auto kDescribed<LoadTTFont> =
    Describe(Takes(FileName(), Note(Flag(), "whether the font is embedded in the file"),
                   Opt(Note(Integer(), "the font's index in a collection; -1: a plain TrueType file"), -1)),
             Answers(Note(OrNil(Text()), "the font's name, which doc:GetFont takes (no font handle)")));
template <>
inline constexpr auto kDescribed<LoadFont> =
    Describe(Takes(Note(Text(), "a family the host knows"),
                   Opt(Note(Integer(), "on the host's scale (tessary's is fontconfig's: 80 regular, 200 bold)"), 80),
                   Opt(Note(Integer(), "on the host's scale (tessary's: 0 upright, 100 italic)"), 0),
                   Opt(Note(Flag(), "whether the font is embedded in the file"), 1)),
             Answers(Note(OrNil(Text()), "the font's name, which doc:GetFont takes (no font handle)")));
template <>
inline constexpr LeafpressValue kArgumentNote<HPDF_CreateOutline, 1> = Noted("nil: an entry at the top");
template <>
inline constexpr auto kDescribed<SaveToFile> =
    Describe(Takes(FileName()), Answers(Status()),
             "a document without a page is refused; a save that fails leaves the old file as it was");
template <>
inline constexpr auto kDescribed<Free> =
    Describe(Takes(), Answers(), "once freed, every handle of the document acts as nil; freeing again does nothing");

namespace {

constexpr MethodRow kDocMethods[] = {
    {"GetError", Thin<HPDF_GetError, DOC>, "status=doc:GetError() -- get last error code"},
    {"GetErrorDetail", Thin<HPDF_GetErrorDetail, DOC>, "status=doc:GetErrorDetail() -- get detailed error code"},
    {"ResetError", Thin<HPDF_ResetError, DOC>, "doc:ResetError() -- reset last error code"},
    {"GetViewerPreference", Thin<HPDF_GetViewerPreference, DOC>, "flags=doc:GetViewerPreference() -- get viewer preferences"},
    {"SetViewerPreference", Thin<VersionKept<HPDF_SetViewerPreference>::Call, DOC>, "status=doc:SetViewerPreference(flags) -- set viewer preferences"},
    {"SetOpenAction", Method<SetOpenAction>, "status=doc:SetOpenAction(dst) -- set document's initial page"},
    {"SetInfoAttr", Thin<SetInfoAttr, DOC>, "status=doc:SetInfoAttr(type,value) -- set text of info dictionary attribute"},
    {"GetInfoAttr", Thin<GetInfoAttr, DOC>, "str=doc:GetInfoAttr(type) -- get text from info dictionary"},
    {"SetInfoDateAttr", Thin<SetInfoDateAttr, DOC>, "status=doc:SetInfoDateAttr(type,value) -- set a datetime attribute in info dictionary"},
    {"SetPassword", Thin<SetPassword, DOC, Optional{3, 0}>, "status=doc:SetPassword(ownerpwd[,userpwd]) -- set document password"},
    {"SetPermission", Thin<SetPermission, DOC>, "status=doc:SetPermission(permission) -- set document permissions"},
    {"SetEncryptionMode", Thin<SetEncryptionMode, DOC, Optional{3, 5}>, "status=doc:SetEncryptionMode(mode[,keylen]) -- set document encryption mode"},
    {"SetCompressionMode", Thin<HPDF_SetCompressionMode, DOC>, "status=doc:SetCompressionMode(mode) -- set document compression mode"},
    {"AttachFile", Method<AttachFile>, "file=doc:AttachFile(f$) -- attach file to document"},
    {"SetPagesConfiguration", Thin<HPDF_SetPagesConfiguration, DOC>, "status=doc:SetPagesConfiguration(page_per_pages) -- set maximum number of pages"},
    {"GetPageByIndex", Make<HPDF_GetPageByIndex, Kind::Page, DOC>, "page=doc:GetPageByIndex(idx) -- get page handle from index"},
    {"GetPageLayout", Thin<HPDF_GetPageLayout, DOC>, "layout=doc:GetPageLayout() -- get current page layout setting"},
    {"SetPageLayout", Thin<HPDF_SetPageLayout, DOC>, "status=doc:SetPageLayout(layout) -- set how pages should be displayed"},
    {"GetPageMode", Thin<HPDF_GetPageMode, DOC>, "mode=doc:GetPageMode() -- get document display mode"},
    {"SetPageMode", Thin<HPDF_SetPageMode, DOC>, "status=doc:SetPageMode(mode) -- set how document should be displayed"},
    {"GetCurrentPage", Make<HPDF_GetCurrentPage, Kind::Page, DOC>, "page=doc:GetCurrentPage() -- return current page object"},
    {"AddPage", Make<AddPage, Kind::Page, DOC>, "page=doc:AddPage() -- add new page to document"},
    {"InsertPage", Make<InsertPage, Kind::Page, DOC, PAGE>, "page=doc:InsertPage(target) -- insert new page into document"},
    {"AddPageLabel", Thin<AddPageLabel, DOC, Optional{5, 0}>, "status=doc:AddPageLabel(pagenum,style,firstpage[,prefix]) -- add page labeling range"},
    {"LoadJPEGImage", Method<LoadJPEGImage>, "img=doc:LoadJPEGImage(filename) -- load external JPEG image"},
    {"LoadRawImage", Method<LoadRawImage>, "img=doc:LoadRawImage(filename,width,height,colorspace) -- load raw image from file"},
    {"CreateImageFromBrush", Method<CreateImageFromBrush>, "img=doc:CreateImageFromBrush(id[,table]) -- create new image from Tessary brush"},
    {"CreateImageFromMem", Method<CreateImageFromMem>, "img=doc:CreateImageFromMem(data,width,height,colorspace,bpc) -- create new image from memory data"},
    {"GetFont", Method<GetFont>, "font=doc:GetFont(fontname[,encodingname]) -- get handle of font object"},
    {"LoadType1Font", Method<LoadType1Font>, "font=doc:LoadType1Font(afmfilename,pfmfilename) -- load a Type1 font"},
    {"LoadTTFont", Method<LoadTTFont>, "font=doc:LoadTTFont(filename,embedding[,index]) -- load TrueType font from file"},
    {"LoadFont", Method<LoadFont>, "font=doc:LoadFont(name[,weight,slant,embed]) -- load font using Tessary"},
    {"UseJPFonts", Thin<HPDF_UseJPFonts, DOC>, "status=doc:UseJPFonts() -- enable Japanese fonts"},
    {"UseKRFonts", Thin<HPDF_UseKRFonts, DOC>, "status=doc:UseKRFonts() -- enable Korean fonts"},
    {"UseCNSFonts", Thin<HPDF_UseCNSFonts, DOC>, "status=doc:UseCNSFonts() -- enable simplified Chinese fonts"},
    {"UseCNTFonts", Thin<HPDF_UseCNTFonts, DOC>, "status=doc:UseCNTFonts() -- enable traditional Chinese fonts"},
    {"CreateOutline", Make<HPDF_CreateOutline, Kind::Outline, DOC, OUTLINE, kOutlineEncoder, Optional{2, 0}, Optional{4, 0}>, "otl=doc:CreateOutline(parent,title,encoder) -- create outline object"},
    {"UseJPEncodings", Thin<HPDF_UseJPEncodings, DOC>, "status=doc:UseJPEncodings() -- enable Japanese encodings"},
    {"UseKREncodings", Thin<HPDF_UseKREncodings, DOC>, "status=doc:UseKREncodings() -- enable Korean encodings"},
    {"UseCNSEncodings", Thin<HPDF_UseCNSEncodings, DOC>, "status=doc:UseCNSEncodings() -- enable simplified Chinese encodings"},
    {"UseCNTEncodings", Thin<HPDF_UseCNTEncodings, DOC>, "status=doc:UseCNTEncodings() -- enable traditional Chinese encodings"},
    {"UseUTFEncodings", Thin<HPDF_UseUTFEncodings, DOC>, "status=doc:UseUTFEncodings() -- enable UTF-8 encodings"},
    {"GetEncoder", Make<HPDF_GetEncoder, Kind::Encoder, DOC>, "enc=doc:GetEncoder(encodingname) -- get encoder object from name"},
    {"GetCurrentEncoder", Make<HPDF_GetCurrentEncoder, Kind::Encoder, DOC>, "enc=doc:GetCurrentEncoder() -- get current encoder of document"},
    {"SetCurrentEncoder", Thin<HPDF_SetCurrentEncoder, DOC>, "status=doc:SetCurrentEncoder(encodingname) -- set current encoder for document"},
    {"CreateExtGState", Make<VersionKept<HPDF_CreateExtGState>::Call, Kind::ExtGState, DOC>, "egs=doc:CreateExtGState() -- create extended graphics state object"},
    {"SaveToFile", Method<SaveToFile>, "status=doc:SaveToFile(filename) -- save document to a file"},
    {"Free", Method<Free>, "doc:Free() -- free document object"},
    {"__gc", Method<Free>, nullptr},
};

}  // namespace

const LibraryTable kDocLibrary = LibraryOf<kDocMethods>("doc:");
