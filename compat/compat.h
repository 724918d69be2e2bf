// Where the plugin reaches into libHaru 2.3.0's own structures. Each
// function here works around one gap of that version; a libHaru upgrade is
// this file to read again.
#pragma once

#include <hpdf.h>

// libHaru frees only a page's current graphics state with the document;
// states still saved by GSave are dropped first, or they would be lost.
void DropSavedStates(HPDF_Doc doc);

// Attaches the file a name gives, as HPDF_AttachFile would, but named by the
// file's base name and with /Type /Filespec: libHaru 2.3.0 publishes the
// whole name given and types the /Filespec dictionary /F. A second file of a
// base name already taken gets the key "name (2)" (then 3, ...): libHaru
// would add a second entry under one key, and its sorted insert reads past
// such entries and misplaces keys. The same name given again answers the
// attachment it made. Failures stay unraised, as libHaru's own attach
// leaves them.
HPDF_EmbeddedFile AttachByBaseName(HPDF_Doc doc, const char *name);

// Whether name is a font of one of the CJK sets that UseJPFonts and its
// kin registered (libHaru has no public test of a font definition's type).
bool IsCIDFontName(HPDF_Doc doc, const char *name);

// Reports code through the document's error record, as libHaru reports
// its own errors: the code stays recorded and the handler runs. Answers
// code; a null document records nothing.
HPDF_STATUS RaiseThroughDocument(HPDF_Doc doc, HPDF_STATUS code, HPDF_STATUS detail = 0);

// Reports code through the page's error record, as libHaru's page
// functions do; answers code.
HPDF_STATUS RaiseThroughPage(HPDF_Page page, HPDF_STATUS code, HPDF_STATUS detail = 0);

// Reports code through the destination's error record, as libHaru's
// destination functions do; answers code.
HPDF_STATUS RaiseThroughDestination(HPDF_Destination dest, HPDF_STATUS code, HPDF_STATUS detail = 0);

// The error recorded in the page's document (0 for none), with its detail.
HPDF_STATUS RecordedPageError(HPDF_Page page, HPDF_STATUS *detail);

// The name an encoder was registered under ("UTF-8", "90ms-RKSJ-H", ...).
const char *EncoderName(HPDF_Encoder encoder);

// Reports code through the annotation's error record, as libHaru's
// annotation functions do; answers code.
HPDF_STATUS RaiseThroughAnnotation(HPDF_Annotation annot, HPDF_STATUS code, HPDF_STATUS detail = 0);

// Replaces the dash array of the border style HPDF_Annotation_SetBorderStyle
// gave the annotation. libHaru writes the dash-off value where a phase would
// go, and a border style has no phase of its own, so a phase is written as
// the pattern it shifts.
HPDF_STATUS SetBorderDashPattern(HPDF_Annotation annot, const HPDF_REAL *pattern, HPDF_UINT count);

// Whether doc is a document: libHaru's signature test without the error
// HPDF_HasDoc raises for a document that holds one. libHaru's information
// functions make no test at all.
bool IsDocument(HPDF_Doc doc);

// The PDF version a document is written with. libHaru's encryption mode
// setter writes 1.4 over any version, also when it refuses the key length;
// the caller puts back what the version should be.
HPDF_PDFVer DocumentVersion(HPDF_Doc doc);
void SetDocumentVersion(HPDF_Doc doc, HPDF_PDFVer version);

// Whether libHaru writes a text stored through encoder as the characters
// it holds (with no encoder the bytes go out as they are). Its writer turns
// each character into UTF-16 through the encoder: it writes U+0000 for a
// byte a single-byte encoding leaves unmapped and U+25A1 for a code a CMap
// encoding does not map, takes the terminating zero as the second byte of a
// lead byte at the end, and, for "UTF-8", drops ill-formed bytes and garbles
// characters beyond U+FFFF.
bool EncoderWritesText(HPDF_Encoder encoder, const char *text);

// A raw image from samples in PDF's own layout: rows padded to whole bytes,
// `size` bytes in all. libHaru's loader counts the bytes of depths below 8
// as if rows were not padded (and multiplies a grey count by the
// components), and turns grey 1-bit samples into CCITT data whose filter it
// declares only when image compression is on. This builds the image
// dictionary as its loader does, with the samples as given. Null when
// libHaru runs out of memory (reported through the document).
HPDF_Image LoadPackedImage(HPDF_Doc doc, const HPDF_BYTE *samples, HPDF_UINT size, HPDF_UINT width,
                           HPDF_UINT height, HPDF_ColorSpace space, HPDF_UINT bits);

// Whether an image has a soft mask already. libHaru looks for it under the
// wrong object class, never finds it and replaces it.
bool HasSoftMask(HPDF_Image image);


// libHaru's JPEG image from bytes in memory, as HPDF_LoadJpegImageFromMem
// makes it, but read straight from the caller's bytes: that function first
// copies them whole into a stream of its own, byte by byte, and then into
// the image's, byte by byte again; here they are written into the image's
// stream once, with memcpy. The bytes must have passed CheckJpeg
// (checks/imagecheck.h).
HPDF_Image LoadJpegImage(HPDF_Doc doc, const HPDF_BYTE *data, HPDF_UINT size);

// libHaru 2.3.0 has no widget annotation (its list of annotation subtypes
// ends before it) and refuses a link without a destination. These make
// them as its own creators make annotations, from its exported object
// functions: a new annotation object of the page's document, added to the
// page's /Annots with /P naming the page. Null without an error for an
// object that is no page; null with the error raised through the page when
// libHaru cannot build the objects.
HPDF_Annotation CreateWidgetAnnot(HPDF_Page page, HPDF_Rect rect);
HPDF_Annotation CreateLinkAnnotWithoutDestination(HPDF_Page page, HPDF_Rect rect);

// An object that libHaru's checks of a page and of a font refuse without
// reading past its end. They read a field of a dictionary that lies beyond
// a destination's smaller object, so a destination handle where a page or a
// font is expected reaches libHaru as this. An error libHaru would report
// through it goes nowhere.
void *NoPageOrFont();

// ---------------------------------------------------------------------------
// What readers need that libHaru 2.3.0 leaves out or gets wrong

// Calls F, whose first parameter is the document, and keeps the document's
// PDF version from falling: libHaru's viewer preference and graphics state
// makers set a fixed version over a higher one.
void KeepVersionAtLeast(HPDF_Doc doc, HPDF_PDFVer least);
template <auto F>
struct VersionKept;
template <class R, class... A, R (*F)(HPDF_Doc, A...)>
struct VersionKept<F> {
    static R Call(HPDF_Doc doc, A... values) {
        const HPDF_PDFVer before = IsDocument(doc) ? DocumentVersion(doc) : HPDF_VER_12;
        R result = F(doc, values...);
        KeepVersionAtLeast(doc, before);
        return result;
    }
};

// HPDF_AddPageLabel appends each label to the /Nums array, in call order;
// PDF reads a number tree whose keys rise, and readers lose the labels of
// an unsorted one. Moves the label the last call appended to its place by
// page index, replacing a label of the same page. The status of the call.
HPDF_STATUS PlaceNewPageLabel(HPDF_Doc doc, HPDF_STATUS status);

// Whether a document has a page: PDF readers open no file without one.
bool HasPages(HPDF_Doc doc);

// What a save writes that libHaru would write otherwise, done just before
// it: the open counts of the outline entries (libHaru counts them again
// for each entry it writes, recursively: quadratic in a chain's length and
// deep enough to overflow the stack) and the ToUnicode map of fonts in the
// "UTF-8" encoding (libHaru gives them the encoding's code-to-CID CMap,
// whose operators a ToUnicode map does not use, and names the collection
// "Identity-H"), and streams of no bytes under the Flate filter (libHaru
// writes them as no bytes, which no inflater reads). Errors go through the
// document; its status.
HPDF_STATUS PrepareToSave(HPDF_Doc doc);

// Gives a new annotation what readers need of its kind and no command can
// give: quad points of its rectangle for text markup (until the script sets
// its own), a default appearance for free text, an empty appearance for a
// projection (readers make none). Answers annot, or null when libHaru ran
// out of memory (reported through the page).
HPDF_Annotation CompleteAnnotation(HPDF_Page page, HPDF_Annotation annot);

// Images as masks. An image mask is a stencil with no colour space of its
// own: libHaru's SetMaskImage leaves the mask's /ColorSpace, which PDF
// forbids there.
bool IsImageMask(HPDF_Image image);
bool HasColorSpace(HPDF_Image image);
HPDF_STATUS DropColorSpace(HPDF_Image image);
// Whether an image has a mask of either kind.
bool HasMask(HPDF_Image image);
// Whether an image is some image's soft mask, as MarkSoftMask records
// (libHaru keeps no link back from a mask to its image).
bool IsSoftMask(HPDF_Image image);
HPDF_STATUS MarkSoftMask(HPDF_Image image);
