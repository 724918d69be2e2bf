/*
 * The Tessary service record: everything the host lends a plugin.
 *
 * The plugin and the stand-in host both include this header; it is the
 * plugin's only road outward. Plain C types only: the interpreter state is
 * an opaque pointer that the plugin hands back to the vm_* operations.
 */
#ifndef TESSARY_SERVICES_H
#define TESSARY_SERVICES_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VmState VmState;   /* the interpreter state, opaque */
typedef struct HostFile HostFile; /* a file opened by the host, opaque */

/* A script function or method: answers a result count or an error id. */
typedef int (*TessaryMethod)(VmState *L);

/* The host's built-in error ids, which a command may answer or raise. */
enum {
    ERR_MEM = 1000,
    ERR_OPEN_FILE = 1045,
    ERR_OPEN_TEMP = 1052,
    ERR_FIELD_MISSING = 1159,
    ERR_FIELD_STRING = 1197,
    ERR_FONT_NOT_FOUND = 1332,
    ERR_NO_IMAGEIO = 1685
};

/* Value kinds answered by vm_type. */
enum {
    VM_TNONE = -1,
    VM_TNIL = 0,
    VM_TBOOLEAN = 1,
    VM_TLIGHTUSERDATA = 2,
    VM_TNUMBER = 3,
    VM_TSTRING = 4,
    VM_TTABLE = 5,
    VM_TFUNCTION = 6,
    VM_TUSERDATA = 7,
    VM_TTHREAD = 8
};

/* Modes of host_fopen and host_fseek. */
enum { HOST_FILE_READ = 0, HOST_FILE_WRITE = 1, HOST_FILE_READ_FONT = 4 };
enum { HOST_SEEK_CURRENT = 0, HOST_SEEK_START = 1, HOST_SEEK_END = 2 };

/* host_alloc flags. */
enum { HOST_ALLOC_CLEAR = 1 };

/* A tag list is an array of items closed by the tag 0. */
typedef struct TessaryTag {
    uint32_t tag;
    void *data;
} TessaryTag;

enum { QUERY_RAISE_ERRORS = 44 };      /* data: int*, the host leaves 0 to forbid raising */
/* data: uint32_t*, set to 0 by the asker; a host of this project writes the
 * count of additions its record holds (below). The tag is this project's
 * own, so a host that does not know it leaves the 0. */
enum { QUERY_ADDITIONS = 0x4C504144 }; /* "LPAD" */
enum { BRUSH_WIDTH = 1, BRUSH_HEIGHT = 2 }; /* data: int* filled by host_lock_brush */

/* A host object identifier as vm_checkid fills it. */
typedef struct TessaryId {
    int32_t number;
    int32_t extra;
} TessaryId;

/* The fonts the host carries in memory: Sans, Sans Mono, Serif. */
typedef struct TessaryBuiltinFonts {
    const void *data[3];
    uint32_t size[3];
} TessaryBuiltinFonts;

enum { BUILTIN_VERA_SANS = 0, BUILTIN_VERA_SANS_MONO = 1, BUILTIN_VERA_SERIF = 2 };

typedef struct TessaryServices {
    /* Script interface. Index 1 is the first argument; negative indexes
     * count from the top of the stack. */
    int (*vm_gettop)(VmState *L);
    void (*vm_settop)(VmState *L, int index);
    void (*vm_pushvalue)(VmState *L, int index);
    int (*vm_type)(VmState *L, int index);
    int (*vm_isnumber)(VmState *L, int index);
    double (*vm_tonumber)(VmState *L, int index);
    const char *(*vm_tostring)(VmState *L, int index);
    void *(*vm_touserdata)(VmState *L, int index);
    const char *(*vm_checkstring)(VmState *L, int index, size_t *length);
    const char *(*vm_optstring)(VmState *L, int index, const char *fallback);
    double (*vm_checknumber)(VmState *L, int index);
    double (*vm_optnumber)(VmState *L, int index, double fallback);
    void (*vm_checktable)(VmState *L, int index);
    void (*vm_checktype)(VmState *L, int index, int type);
    const char *(*vm_checkfilename)(VmState *L, int index);
    void (*vm_checkid)(VmState *L, int index, TessaryId *id);
    void (*vm_pushnil)(VmState *L);
    void (*vm_pushnumber)(VmState *L, double value);
    void (*vm_pushstring)(VmState *L, const char *text);
    void (*vm_newtable)(VmState *L);
    void (*vm_gettable)(VmState *L, int index);
    void (*vm_rawget)(VmState *L, int index);
    void (*vm_rawgeti)(VmState *L, int index, int n);
    void (*vm_settable)(VmState *L, int index);
    void (*vm_rawset)(VmState *L, int index);
    void (*vm_rawseti)(VmState *L, int index, int n);
    void *(*vm_newuserdata)(VmState *L, size_t size);
    void (*vm_getmetatable)(VmState *L, const char *type_name);
    void (*vm_setmetatable)(VmState *L, int index);
    void (*vm_error)(VmState *L, int id); /* never returns */

    /* Plugin services. */
    int (*host_register_error)(const char *text);
    void (*host_set_error_string)(const char *text);
    void (*host_set_error_int)(int value);
    void *(*host_alloc)(size_t size, uint32_t flags, const char *tag);
    void (*host_free)(void *block);
    int (*host_query)(const TessaryTag *tags);
    int (*host_install_hook)(int kind, void (*hook)(void *), void *data);

    /* File services. */
    HostFile *(*host_fopen)(const char *name, int mode);
    int (*host_fclose)(HostFile *file);
    long (*host_fseek)(HostFile *file, long position, int mode);
    long (*host_fread)(HostFile *file, void *buffer, long bytes);
    long (*host_fwrite)(HostFile *file, const void *buffer, long bytes);
    int (*host_feof)(HostFile *file);
    int (*host_temp_name)(char name[1024]);
    int (*host_delete_file)(const char *name);

    /* Runtime library services. */
    void *(*clib_malloc)(size_t size);
    void (*clib_free)(void *block);
    int (*clib_vsnprintf)(char *buffer, size_t limit, const char *format, va_list values);
    int (*clib_strcmp)(const char *a, const char *b);
    time_t (*clib_time)(time_t *out);

    /* Brush services: the pixels stay lent until host_unlock_brush. */
    const uint32_t *(*host_lock_brush)(const TessaryId *id, const TessaryTag *tags);
    void (*host_unlock_brush)(const TessaryId *id);

    /* Font services. */
    const char *(*host_find_font)(const char *name, int weight, int slant, void *reserved,
                                  uint32_t *offset, int32_t *size, int *temporary);
    const TessaryBuiltinFonts *host_builtin_fonts;

    /* JPEG services, the libjpeg 6b compression interface (cinfo is a
     * jpeg_compress_struct); all null when the host has none. */
    void (*jpeg_CreateCompress)(void *cinfo, int version, size_t structsize);
    void (*jpeg_set_defaults)(void *cinfo);
    void (*jpeg_set_quality)(void *cinfo, int quality, int force_baseline);
    void (*jpeg_start_compress)(void *cinfo, int write_all_tables);
    unsigned (*jpeg_write_scanlines)(void *cinfo, unsigned char **rows, unsigned count);
    void (*jpeg_finish_compress)(void *cinfo);
    void (*jpeg_destroy_compress)(void *cinfo);

    /* -----------------------------------------------------------------
     * Additions. The operations above are the documented record, and a
     * host may hand over exactly those. What follows is offered by this
     * project's host only: a plugin learns how many of these fields the
     * record holds from host_query with QUERY_ADDITIONS, and reads none of
     * them when the host leaves the count at 0.
     *
     * 1. vm_testudata: the block of the value at index when it is a full
     *    userdata whose metatable is the one kept under type_name, with the
     *    block's size in *size; null otherwise (and for a block of no
     *    bytes, which holds nothing to test). The host may know a type
     *    name by its address (vm_getmetatable too): a plugin passes texts
     *    that stay unchanged while it is loaded.
     * 2. host_fdiscard: closes a file without keeping what was written to
     *    it; a file opened for writing leaves its target as it was.
     * 3. host_block_size: the bytes from address to the end of the memory
     *    block holding it, for the blocks the host gave scripts (the light
     *    userdata it hands out as memory pointers); -1 when the address
     *    lies in no block it knows.
     */
    void *(*vm_testudata)(VmState *L, int index, const char *type_name, size_t *size);
    int (*host_fdiscard)(HostFile *file);
    long (*host_block_size)(const void *address);
} TessaryServices;

/* The count of additions a host of this project offers today. */
enum { TESSARY_ADDITIONS = 3 };

/* The plugin record that InitPlugin fills. */
typedef struct TessaryPluginRecord {
    uint32_t capabilities;
    uint32_t plugin_version;
    uint32_t plugin_revision;
    uint32_t host_version;  /* in: the host's; out: the version required */
    uint32_t host_revision; /* in: the host's; out: the revision required */
    const char *display_name;
    const char *module_name;
    const char *author;
    const char *description;
    const char *copyright;
    const char *web_address;
    const char *date;
    uint32_t reserved;
    const char *help_file;
} TessaryPluginRecord;

/* One {name, function} pair of a command table; {0, 0} closes it. */
typedef struct TessaryCommand {
    const char *name;
    TessaryMethod function;
} TessaryCommand;

/* One help entry per command, in command order; no closing entry. */
typedef struct TessaryHelp {
    const char *text;
    uint32_t reserved;
} TessaryHelp;

/* One named constant; a record of zeros closes the table. */
typedef struct TessaryConstant {
    const char *name;
    const char *string_value;
    double number_value;
} TessaryConstant;

/* The header a plugin exports: magic "TESSARYX", version 1, lookup. */
typedef void *(*TessaryLookup)(const char *name);
typedef struct TessaryHeader {
    char magic[8];
    uint32_t version;
    TessaryLookup lookup;
} TessaryHeader;

#define TESSARY_HEADER_SYMBOL "TessaryPluginHeader"

/* Entry point signatures. */
typedef int (*TessaryInitPlugin)(TessaryPluginRecord *record, const TessaryServices *services,
                                 const char *arguments);
typedef void (*TessaryClosePlugin)(void);
typedef const char *(*TessaryGetBaseTable)(void);
typedef const TessaryCommand *(*TessaryGetCommands)(void);
typedef const TessaryConstant *(*TessaryGetConstants)(void);
typedef int (*TessaryInitLibrary)(void *arguments);
typedef void (*TessaryFreeLibrary)(void *arguments);
typedef int (*TessaryGetLibraryCount)(void);
typedef void (*TessarySetCurrentLibrary)(int index);
typedef uint32_t (*TessaryGetExtensions)(uint32_t capability);
typedef const TessaryHelp *(*TessaryGetHelpStrings)(void);
typedef int (*TessaryRequirePlugin)(void *arguments);

#ifdef __cplusplus
}
#endif

#endif
