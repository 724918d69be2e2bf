/* The yardstick: the smallest Lua 5.4 module over libHaru that the
 * benchmarks need. A handle is a userdata holding the object pointer;
 * luaL_checkudata is its only check. Method names and constants are the
 * plugin's, so bench/bare.lua runs the plugin's benchmark scripts on it. */
#include <lauxlib.h>
#include <lua.h>

#include <hpdf.h>

/* Raises a Lua error when the value is not a userdata of this type. The stored pointer is answered
   unexamined, and is null for a document after Free. */
static void *check(lua_State *L, int index, const char *type) {
    return *(void **)luaL_checkudata(L, index, type);
}
#define DOC(i) ((HPDF_Doc)check(L, i, "bare.doc"))
#define PAGE(i) ((HPDF_Page)check(L, i, "bare.page"))
#define FONT(i) ((HPDF_Font)check(L, i, "bare.font"))
/* Narrows Lua's double to libHaru's single precision, so 0.1 arrives as the nearest float. */
#define REAL(i) ((HPDF_REAL)luaL_checknumber(L, i))

/* A null object becomes nil, so a script sees a failed creation as a missing value. Otherwise the
   handle takes the metatable registered under type, which luaopen_w1_bare has to create first. */
static int push(lua_State *L, void *object, const char *type) {
    if (object == NULL) {
        lua_pushnil(L);
        return 1;
    }
    *(void **)lua_newuserdatauv(L, sizeof(void *), 0) = object;
    luaL_setmetatable(L, type);
    return 1;
}

/* Hands libHaru's status to the script as a number instead of raising it; success is HPDF_OK,
   which is 0. */
static int status(lua_State *L, HPDF_STATUS s) {
    lua_pushinteger(L, (lua_Integer)s);
    return 1;
}

/* No error handler is installed, so failures show only in returned statuses and null objects. */
static int CreateDocument(lua_State *L) { return push(L, HPDF_New(NULL, NULL), "bare.doc"); }

/* Runs as the script's Free method and again as the finalizer. Clearing the stored pointer makes
   the second run do nothing, so the document is freed once. */
static int Free(lua_State *L) {
    void **block = luaL_checkudata(L, 1, "bare.doc");
    if (*block != NULL) HPDF_Free(*block);
    *block = NULL;
    return 0;
}
static int SetCompressionMode(lua_State *L) { return status(L, HPDF_SetCompressionMode(DOC(1), luaL_checkinteger(L, 2))); }
static int SetPagesConfiguration(lua_State *L) { return status(L, HPDF_SetPagesConfiguration(DOC(1), luaL_checkinteger(L, 2))); }
static int AddPage(lua_State *L) { return push(L, HPDF_AddPage(DOC(1)), "bare.page"); }
/* The encoding is optional: absent or nil passes NULL, and libHaru picks its default. */
static int GetFont(lua_State *L) {
    return push(L, HPDF_GetFont(DOC(1), luaL_checkstring(L, 2), luaL_optstring(L, 3, NULL)), "bare.font");
}
static int SaveToFile(lua_State *L) { return status(L, HPDF_SaveToFile(DOC(1), luaL_checkstring(L, 2))); }

static int SetSize(lua_State *L) {
    return status(L, HPDF_Page_SetSize(PAGE(1), luaL_checkinteger(L, 2), luaL_checkinteger(L, 3)));
}
/* Answers a width, not a status like the setters around it. */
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

/* This list becomes the module table; the lists below become methods found through a handle's
   metatable. The NULL pair ends each list for luaL_setfuncs. */
static const luaL_Reg kPdf[] = {{"CreateDocument", CreateDocument}, {NULL, NULL}};
static const luaL_Reg kDoc[] = {
    {"Free", Free}, {"SetCompressionMode", SetCompressionMode}, {"SetPagesConfiguration", SetPagesConfiguration},
    {"AddPage", AddPage}, {"GetFont", GetFont}, {"SaveToFile", SaveToFile}, {NULL, NULL}};
static const luaL_Reg kPage[] = {
    {"SetSize", SetSize}, {"GetWidth", GetWidth}, {"SetLineWidth", SetLineWidth}, {"SetRGBStroke", SetRGBStroke},
    {"MoveTo", MoveTo}, {"LineTo", LineTo}, {"Stroke", Stroke}, {"Rectangle", Rectangle}, {"Fill", Fill},
    {"BeginText", BeginText}, {"EndText", EndText}, {"SetFontAndSize", SetFontAndSize}, {"TextOut", TextOut},
    {NULL, NULL}};
/* Fonts have no methods, but still need a metatable of their own, since FONT recognises a handle
   by it. */
static const luaL_Reg kFont[] = {{NULL, NULL}};

/* Puts the functions in a separate table behind __index, so a script's handle:Name() finds them.
   The final pop removes the metatable and leaves the stack as it was. */
static void methods(lua_State *L, const char *type, const luaL_Reg *list) {
    luaL_newmetatable(L, type);
    lua_newtable(L);
    luaL_setfuncs(L, list, 0);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

int luaopen_w1_bare(lua_State *L) {
    methods(L, "bare.doc", kDoc);
    /* The finalizer is in place before a document handle can exist: Lua marks an object for
       finalization when its metatable is set, and only if __gc is already there. Pages and fonts
       get none because HPDF_Free releases them with their document. */
    luaL_getmetatable(L, "bare.doc");
    lua_pushcfunction(L, Free);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    methods(L, "bare.page", kPage);
    methods(L, "bare.font", kFont);
    /* The constants become globals, while CreateDocument is reached through the returned table. */
    lua_pushinteger(L, HPDF_PAGE_SIZE_A4);
    lua_setglobal(L, "HPDF_PAGE_SIZE_A4");
    lua_pushinteger(L, HPDF_PAGE_PORTRAIT);
    lua_setglobal(L, "HPDF_PAGE_PORTRAIT");
    lua_pushinteger(L, HPDF_COMP_ALL);
    lua_setglobal(L, "HPDF_COMP_ALL");
    luaL_newlib(L, kPdf);
    return 1;
}
