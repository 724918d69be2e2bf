/*
 * What each command takes and answers: a table of Leafpress's own beside
 * the command and help tables, for the reference and `tessary --help NAME`.
 *
 * The plugin header's lookup function answers LEAFPRESS_SIGNATURES_ENTRY,
 * a name of this project's own that no Tessary host asks for, with a
 * function like GetHelpStrings: for the current library, one signature per
 * command, in the command table's order (no closing entry). The command
 * and help tables are the same whether a host asks or not.
 *
 * Plain C types and constant data: the host reads it once, while it walks
 * the libraries, and no command ever looks at it.
 */
#ifndef LEAFPRESS_SIGNATURES_H
#define LEAFPRESS_SIGNATURES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LEAFPRESS_SIGNATURES_ENTRY "LeafpressSignatures"

/* What a value is. */
enum {
    LEAFPRESS_NUMBER = 1, /* a number, taken as libHaru's single-precision real */
    LEAFPRESS_INTEGER,    /* a number truncated toward zero to 32 bits */
    LEAFPRESS_FLAG,       /* an integer: 0 is no, any other yes */
    LEAFPRESS_TEXT,       /* a string without zero bytes (a number is taken as its text) */
    LEAFPRESS_BYTES,      /* a string of any bytes, zero bytes included */
    LEAFPRESS_FILE_NAME,  /* a text that names a file: not empty */
    LEAFPRESS_HANDLE,     /* a handle of the object type `object` */
    LEAFPRESS_TABLE,      /* a table with the named fields */
    LEAFPRESS_LIST,       /* a list of integers from element 0 */
    LEAFPRESS_MEMORY,     /* a memory block of the host, as light userdata */
    LEAFPRESS_IDENTIFIER, /* the number of one of the host's objects (a brush) */
    LEAFPRESS_STATUS      /* a result: libHaru's status, 0 when done */
};

/* Flags of a value. */
enum {
    LEAFPRESS_OPTIONAL = 1,     /* an argument that may be absent or nil: read as `fallback`, or as none */
    LEAFPRESS_OR_NIL = 2,       /* nil is taken (an argument) or answered (a result) for none */
    LEAFPRESS_OWN_DOCUMENT = 4, /* a handle of the document the call acts on, no other */
    LEAFPRESS_LOW_16_BITS = 8,  /* an integer of which only the low 16 bits are taken */
    LEAFPRESS_CHECKED = 16      /* a value outside `range` is refused with an error */
};

/* Which values a value may take (a number, an integer or a table's numbers). */
enum {
    LEAFPRESS_ANY = 0,
    LEAFPRESS_FINITE,     /* any finite number; libHaru writes one beyond ±32767 as ±32767 */
    LEAFPRESS_BETWEEN,    /* low to high, both included (either may be infinite) */
    LEAFPRESS_ABOVE,      /* above low, high included */
    LEAFPRESS_CONSTANTS,  /* the constants from `constant`, whose value is low, up to high */
    LEAFPRESS_BITS,       /* any sum of the constants that follow `constant` */
    LEAFPRESS_WHOLE_TEXT  /* a text of at most 65535 bytes, written whole through its encoder */
};

/* One field of a table. */
typedef struct LeafpressField {
    const char *name;
    uint8_t kind;  /* LEAFPRESS_NUMBER, _INTEGER, _FLAG, _TEXT or _LIST */
    uint8_t flags; /* LEAFPRESS_OPTIONAL: 0 when absent */
} LeafpressField;

/* One argument or result. */
typedef struct LeafpressValue {
    uint8_t kind;
    uint8_t flags;
    uint8_t range;
    const char *type; /* LEAFPRESS_HANDLE: the type name of its object ("leafpress.tsm.page") */
    double low, high; /* of the range */
    double fallback;  /* LEAFPRESS_OPTIONAL numbers: the value taken when absent */
    const char *name; /* null: the help text's name at this place */
    const char *constant;
    const LeafpressField *fields; /* LEAFPRESS_TABLE */
    uint32_t fieldCount;
    const char *note; /* null, or one more plain sentence without its full stop */
} LeafpressValue;

/* What one command takes (after the object a method acts on) and answers. */
typedef struct LeafpressSignature {
    const LeafpressValue *arguments;
    uint32_t argumentCount;
    const LeafpressValue *results;
    uint32_t resultCount;
    const char *note; /* null, or what else a script should know of the call */
} LeafpressSignature;

typedef const LeafpressSignature *(*LeafpressGetSignatures)(void);

#ifdef __cplusplus
}
#endif

#endif
