/* The yardstick: the smallest Lua 5.4 module over libHaru that the
 * benchmarks need. A handle is a userdata holding the object pointer;
 * luaL_checkudata is its only check. Method names and constants are the
 * plugin's, so bench/bare.lua runs the plugin's benchmark scripts on it. */
#include <stdlib.h>
#include <string.h>

#include <lauxlib.h>
#include <lua.h>

#include <hpdf.h>

#include "utf8_map.h"

/* Exposes libHaru to Lua as userdata that each hold one pointer. Results pass through push, which
   tags the pointer with a type name, and arguments come back through check, which demands that
   same name. Drawing and setting calls hand libHaru's status back as an integer. Only the document
   handle owns anything: pages, fonts, images and the rest belong to the document and must not be
   used once it is freed. luaopen_w1_bare has to register the type names before a handle can be
   made. */
static void *check(lua_State *L, int index, const char *type) {
    return *(void **)luaL_checkudata(L, index, type);
}
/* These macros expect a variable named L in scope. A value of another type raises a Lua argument
   error, so the libHaru call around the macro is not reached. */
#define DOC(i) ((HPDF_Doc)check(L, i, "bare.doc"))
#define PAGE(i) ((HPDF_Page)check(L, i, "bare.page"))
#define FONT(i) ((HPDF_Font)check(L, i, "bare.font"))
#define IMAGE(i) ((HPDF_Image)check(L, i, "bare.image"))
#define DEST(i) ((HPDF_Destination)check(L, i, "bare.dest"))
#define OUTLINE(i) ((HPDF_Outline)check(L, i, "bare.outline"))
/* Lua's double is narrowed to libHaru's single-precision real here. */
#define REAL(i) ((HPDF_REAL)luaL_checknumber(L, i))

/* A NULL from libHaru becomes nil, so a script can test for failure without a handle ever wrapping
   NULL at birth. */
static int push(lua_State *L, void *object, const char *type) {
    if (object == NULL) {
        lua_pushnil(L);
        return 1;
    }
    *(void **)lua_newuserdatauv(L, sizeof(void *), 0) = object;
    /* The type must be one that luaopen_w1_bare registered; otherwise the userdata gets no
       metatable and check refuses it later. */
    luaL_setmetatable(L, type);
    return 1;
}

/* A libHaru failure does not raise a Lua error here; the script sees a number other than HPDF_OK. */
static int status(lua_State *L, HPDF_STATUS s) {
    lua_pushinteger(L, (lua_Integer)s);
    return 1;
}

static int CreateDocument(lua_State *L) { return push(L, HPDF_New(NULL, NULL), "bare.doc"); }

/* Serves both as the method and as __gc. It takes the address of the stored pointer rather than
   DOC(1) so that it can clear it, which makes the collector's run after an explicit Free do
   nothing. */
static int Free(lua_State *L) {
    void **block = luaL_checkudata(L, 1, "bare.doc");
    if (*block != NULL) HPDF_Free(*block);
    *block = NULL;
    return 0;
}
static int SetCompressionMode(lua_State *L) { return status(L, HPDF_SetCompressionMode(DOC(1), luaL_checkinteger(L, 2))); }
static int SetPagesConfiguration(lua_State *L) { return status(L, HPDF_SetPagesConfiguration(DOC(1), luaL_checkinteger(L, 2))); }
static int AddPage(lua_State *L) { return push(L, HPDF_AddPage(DOC(1)), "bare.page"); }
/* Without a third argument the encoding is NULL, which leaves the choice to libHaru. */
static int GetFont(lua_State *L) {
    return push(L, HPDF_GetFont(DOC(1), luaL_checkstring(L, 2), luaL_optstring(L, 3, NULL)), "bare.font");
}
static int LoadJPEGImage(lua_State *L) {
    return push(L, HPDF_LoadJpegImageFromFile(DOC(1), luaL_checkstring(L, 2)), "bare.image");
}
/* Argument 2 is the block from AllocMem, followed by width, height, colour space and bits per
   component. */
static int CreateImageFromMem(lua_State *L) {
    return push(L,
                HPDF_LoadRawImageFromMem(DOC(1), lua_touserdata(L, 2), luaL_checkinteger(L, 3), luaL_checkinteger(L, 4),
                                         luaL_checkinteger(L, 5), luaL_checkinteger(L, 6)),
                "bare.image");
}
/* The answer is a font name, not a handle: the script passes it on to GetFont. The embedding flag
   must be an integer, as a Lua boolean fails the check. */
static int LoadTTFont(lua_State *L) {
    const char *name = HPDF_LoadTTFontFromFile(DOC(1), luaL_checkstring(L, 2), luaL_checkinteger(L, 3));
    if (name == NULL)
        lua_pushnil(L);
    else
        lua_pushstring(L, name);
    return 1;
}
/* A top entry or one below a parent; titles are taken as they are (no encoder). */
static int CreateOutline(lua_State *L) {
    /* The title sits at position 3, so a top entry needs an explicit nil as its parent. */
    HPDF_Outline parent = lua_isnil(L, 2) ? NULL : OUTLINE(2);
    return push(L, HPDF_CreateOutline(DOC(1), parent, luaL_checkstring(L, 3), NULL), "bare.outline");
}
static int UseUTFEncodings(lua_State *L) { return status(L, HPDF_UseUTFEncodings(DOC(1))); }
/* With the ToUnicode map the plugin writes for a "UTF-8" font. */
static int SaveToFile(lua_State *L) {
    HPDF_Doc doc = DOC(1);
    /* Must come before the save, since it rewrites the map streams in memory. It also removes the
       CMapName it looks for, so a second save leaves a mended font alone. */
    mend_utf8_fonts(doc);
    return status(L, HPDF_SaveToFile(doc, luaL_checkstring(L, 2)));
}

static int SetSize(lua_State *L) {
    return status(L, HPDF_Page_SetSize(PAGE(1), luaL_checkinteger(L, 2), luaL_checkinteger(L, 3)));
}
static int GetWidth(lua_State *L) {
    lua_pushnumber(L, HPDF_Page_GetWidth(PAGE(1)));
    return 1;
}
static int SetLineWidth(lua_State *L) { return status(L, HPDF_Page_SetLineWidth(PAGE(1), REAL(2))); }
static int SetRGBStroke(lua_State *L) { return status(L, HPDF_Page_SetRGBStroke(PAGE(1), REAL(2), REAL(3), REAL(4))); }
static int MoveTo(lua_State *L) { return status(L, HPDF_Page_MoveTo(PAGE(1), REAL(2), REAL(3))); }
static int LineTo(lua_State *L) { return status(L, HPDF_Page_LineTo(PAGE(1), REAL(2), REAL(3))); }
static int Stroke(lua_State *L) { return status(L, HPDF_Page_Stroke(PAGE(1))); }
static int Rectangle(lua_State *L) {
    return status(L, HPDF_Page_Rectangle(PAGE(1), REAL(2), REAL(3), REAL(4), REAL(5)));
}
static int Fill(lua_State *L) { return status(L, HPDF_Page_Fill(PAGE(1))); }
static int BeginText(lua_State *L) { return status(L, HPDF_Page_BeginText(PAGE(1))); }
static int EndText(lua_State *L) { return status(L, HPDF_Page_EndText(PAGE(1))); }
static int SetFontAndSize(lua_State *L) { return status(L, HPDF_Page_SetFontAndSize(PAGE(1), FONT(2), REAL(3))); }
static int TextOut(lua_State *L) {
    return status(L, HPDF_Page_TextOut(PAGE(1), REAL(2), REAL(3), luaL_checkstring(L, 4)));
}

static int DrawImage(lua_State *L) {
    return status(L, HPDF_Page_DrawImage(PAGE(1), IMAGE(2), REAL(3), REAL(4), REAL(5), REAL(6)));
}
static int CreateDestination(lua_State *L) { return push(L, HPDF_Page_CreateDestination(PAGE(1)), "bare.dest"); }
/* Reads one number from a table and leaves the stack as it found it. A missing field is nil and
   raises an error. */
static HPDF_REAL field(lua_State *L, int table, const char *name) {
    lua_getfield(L, table, name);
    const HPDF_REAL value = REAL(-1);
    lua_pop(L, 1);
    return value;
}
static int CreateLinkAnnot(lua_State *L) {
    /* The order follows the members of HPDF_Rect. C does not fix the order in which these calls
       run, which is harmless because each one restores the stack. */
    const HPDF_Rect rect = {field(L, 2, "left"), field(L, 2, "bottom"), field(L, 2, "right"), field(L, 2, "top")};
    return push(L, HPDF_Page_CreateLinkAnnot(PAGE(1), rect, DEST(3)), "bare.annot");
}

static int SetDestination(lua_State *L) { return status(L, HPDF_Outline_SetDestination(OUTLINE(1), DEST(2))); }

/* The host's memory blocks: light userdata over the C library's blocks. */
static int AllocMem(lua_State *L) {
    /* The collector does not manage light userdata, so the script must hand the block to FreeMem
       itself. */
    lua_pushlightuserdata(L, calloc(1, (size_t)luaL_checkinteger(L, 1)));
    return 1;
}
static int PokeMem(lua_State *L) {
    size_t size = 0;
    const char *bytes = luaL_checklstring(L, 3, &size);
    /* The offset counts bytes from 0: "abc" at offset 3 fills bytes 3 to 5. The explicit length
       lets zero bytes through, and the caller must keep offset plus length within the block. */
    memcpy((char *)lua_touserdata(L, 1) + luaL_checkinteger(L, 2), bytes, size);
    return 0;
}
static int FreeMem(lua_State *L) {
    free(lua_touserdata(L, 1));
    return 0;
}

static const luaL_Reg kPdf[] = {{"CreateDocument", CreateDocument}, {NULL, NULL}};
static const luaL_Reg kDoc[] = {
    {"Free", Free}, {"SetCompressionMode", SetCompressionMode}, {"SetPagesConfiguration", SetPagesConfiguration},
    {"AddPage", AddPage}, {"LoadJPEGImage", LoadJPEGImage}, {"CreateImageFromMem", CreateImageFromMem},
    {"GetFont", GetFont}, {"LoadTTFont", LoadTTFont}, {"CreateOutline", CreateOutline},
    {"UseUTFEncodings", UseUTFEncodings}, {"SaveToFile", SaveToFile}, {NULL, NULL}};
static const luaL_Reg kPage[] = {
    {"SetSize", SetSize}, {"GetWidth", GetWidth}, {"SetLineWidth", SetLineWidth}, {"SetRGBStroke", SetRGBStroke},
    {"MoveTo", MoveTo}, {"LineTo", LineTo}, {"Stroke", Stroke}, {"Rectangle", Rectangle}, {"Fill", Fill},
    {"BeginText", BeginText}, {"EndText", EndText}, {"SetFontAndSize", SetFontAndSize}, {"TextOut", TextOut},
    {"DrawImage", DrawImage}, {"CreateDestination", CreateDestination}, {"CreateLinkAnnot", CreateLinkAnnot},
    {NULL, NULL}};
static const luaL_Reg kOutline[] = {{"SetDestination", SetDestination}, {NULL, NULL}};
/* Types without methods still need a metatable, because check recognises a handle by it. */
static const luaL_Reg kNone[] = {{NULL, NULL}};
static const luaL_Reg kMemory[] = {{"AllocMem", AllocMem}, {"PokeMem", PokeMem}, {"FreeMem", FreeMem}, {NULL, NULL}};

/* Methods go into a separate __index table, so metatable entries such as __gc cannot be reached as
   methods of a handle. The stack ends as it began. */
static void methods(lua_State *L, const char *type, const luaL_Reg *list) {
    luaL_newmetatable(L, type);
    lua_newtable(L);
    luaL_setfuncs(L, list, 0);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

int luaopen_w1_bare(lua_State *L) {
    methods(L, "bare.doc", kDoc);
    luaL_getmetatable(L, "bare.doc");
    /* Collecting a document handle frees its document, so a script must keep the handle for as
       long as it uses the pages. */
    lua_pushcfunction(L, Free);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    methods(L, "bare.page", kPage);
    methods(L, "bare.font", kNone);
    methods(L, "bare.image", kNone);
    methods(L, "bare.dest", kNone);
    methods(L, "bare.annot", kNone);
    methods(L, "bare.outline", kOutline);
    /* The memory functions and the constants become globals; the returned module table holds only
       CreateDocument. */
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kMemory, 0);
    lua_pop(L, 1);
    lua_pushinteger(L, HPDF_PAGE_SIZE_A4);
    lua_setglobal(L, "HPDF_PAGE_SIZE_A4");
    lua_pushinteger(L, HPDF_PAGE_PORTRAIT);
    lua_setglobal(L, "HPDF_PAGE_PORTRAIT");
    lua_pushinteger(L, HPDF_COMP_ALL);
    lua_setglobal(L, "HPDF_COMP_ALL");
    lua_pushinteger(L, HPDF_CS_DEVICE_RGB);
    lua_setglobal(L, "HPDF_CS_DEVICE_RGB");
    luaL_newlib(L, kPdf);
    return 1;
}
