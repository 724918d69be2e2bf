// The interactive prompt: lines from standard input run on the interpreter
// that holds the plugin's libraries and constants, with a `help` of its own
// and, at a terminal, Tab completion of names. Its functions are marked
// cold, as the reference's are (reference.cpp): scripts never run them.
#include "tessary-host/prompt.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "tessary-host/host.h"
#include "tessary-host/reference.h"

namespace tessary {

namespace {

// Errors name the prompt's lines as "stdin:1: ...".
constexpr const char kChunkName[] = "=stdin";
// The end of a syntax error that only says the text stopped too early.
constexpr const char kUnfinished[] = "<eof>";

[[gnu::cold]] void WriteError(lua_State *L, int index) {
    size_t length = 0;
    const char *message = luaL_tolstring(L, index, &length);
    std::fwrite(message, 1, length, stderr);
    if (length == 0 || message[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
    lua_pop(L, 1);
}

// Runs under lua_pcall with (source, at end of input). Compiles the source
// as an expression, else as a statement, and runs it: values print to
// stdout, errors to stderr. Answers true when the statement is unfinished
// and more input may finish it.
[[gnu::cold]] int EvaluateChunk(lua_State *L) {
    size_t length = 0;
    const char *source = luaL_checklstring(L, 1, &length);
    const bool atEnd = lua_toboolean(L, 2);
    lua_pushliteral(L, "return ");
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
    size_t expressionLength = 0;
    const char *expression = lua_tolstring(L, -1, &expressionLength);
    if (luaL_loadbuffer(L, expression, expressionLength, kChunkName) == LUA_OK) {
        lua_remove(L, -2);
    } else {
        lua_pop(L, 2);
        if (luaL_loadbuffer(L, source, length, kChunkName) != LUA_OK) {
            size_t messageLength = 0;
            const char *message = lua_tolstring(L, -1, &messageLength);
            const size_t mark = sizeof kUnfinished - 1;
            if (!atEnd && message && messageLength >= mark &&
                std::strcmp(message + messageLength - mark, kUnfinished) == 0) {
                lua_pushboolean(L, 1);
                return 1;
            }
            WriteError(L, -1);
            lua_pushboolean(L, 0);
            return 1;
        }
    }
    const int base = lua_gettop(L);
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
        WriteError(L, -1);
    } else if (lua_gettop(L) >= base) {
        for (int i = base; i <= lua_gettop(L); ++i) {
            size_t textLength = 0;
            const char *text = luaL_tolstring(L, i, &textLength);
            if (i > base) std::fputc('\t', stdout);
            std::fwrite(text, 1, textLength, stdout);
            lua_pop(L, 1);
        }
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    lua_pushboolean(L, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// help
//
// An error in the interpreter leaves a C function by a long jump, which
// runs no destructor: the functions that call the interpreter hold only C
// strings, and the texts made with the host's tables (which raise nothing)
// are kept in one buffer that outlives every call.

// The host whose plugin `help` describes; the prompt's one interpreter.
const Host *gHelpHost = nullptr;
std::string gHelpText;

constexpr size_t kNameSize = 256;

[[gnu::cold]] bool IsMethodLibrary(const std::string &base) { return !base.empty() && base.back() == ':'; }

// "page" of "page:", "pdf" of "pdf", into name; false when it does not fit.
[[gnu::cold]] bool BareName(const std::string &base, char (&name)[kNameSize]) {
    const size_t length = base.size() - (IsMethodLibrary(base) ? 1 : 0);
    if (length >= kNameSize) return false;
    std::memcpy(name, base.data(), length);
    name[length] = '\0';
    return true;
}

// The type name the host keeps a method library's metatable under.
[[gnu::cold]] bool TypeName(const Host &host, const char *bare, char (&name)[kNameSize]) {
    const char *module = host.record().module_name;
    const int length = std::snprintf(name, kNameSize, "%s.tsm.%s", module ? module : "plugin", bare);
    return length > 0 && static_cast<size_t>(length) < kNameSize;
}

// Pushes the table that holds a library's commands as scripts reach them:
// a method library's __index, or the global table of the others (nil when
// there is none).
[[gnu::cold]] void PushCommandTable(lua_State *L, const Host &host, const Host::Library &library) {
    char bare[kNameSize], type[kNameSize];
    if (!BareName(library.baseName, bare)) {
        lua_pushnil(L);
    } else if (!IsMethodLibrary(library.baseName)) {
        lua_getglobal(L, bare);
    } else if (!TypeName(host, bare, type)) {
        lua_pushnil(L);
    } else if (luaL_getmetatable(L, type) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_pushnil(L);
    } else {
        lua_getfield(L, -1, "__index");
        lua_remove(L, -2);
    }
}

// Pushes the name of the library or command the value at index is (a
// library's global table, a handle, one of the commands, one of the host's
// functions or `help` itself), or nil.
[[gnu::cold]] void PushHelpName(lua_State *L, const Host &host, int index) {
    for (const HostFunction *table : kHostFunctionTables)
        for (const HostFunction *f = table; f->name != nullptr; ++f) {
            lua_getglobal(L, f->name);
            const bool same = lua_rawequal(L, -1, index);
            lua_pop(L, 1);
            if (same) {
                lua_pushstring(L, f->name);
                return;
            }
        }
    for (const Host::Library &library : host.libraries()) {
        char bare[kNameSize], type[kNameSize];
        if (!BareName(library.baseName, bare)) continue;
        const bool methods = IsMethodLibrary(library.baseName);
        if (methods && lua_isuserdata(L, index) && TypeName(host, bare, type) && lua_getmetatable(L, index)) {
            luaL_getmetatable(L, type);
            const bool same = lua_rawequal(L, -1, -2);
            lua_pop(L, 2);
            if (same) {
                lua_pushstring(L, bare);
                return;
            }
        }
        PushCommandTable(L, host, library);
        if (!methods && lua_rawequal(L, -1, index)) {
            lua_pop(L, 1);
            lua_pushstring(L, bare);
            return;
        }
        if (lua_isfunction(L, index) && lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                if (lua_rawequal(L, -1, index) && lua_type(L, -2) == LUA_TSTRING) {
                    lua_pushfstring(L, "%s%s%s", bare, methods ? ":" : ".", lua_tostring(L, -2));
                    lua_replace(L, -4);
                    lua_pop(L, 2);
                    return;
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    lua_pushnil(L);
}

[[gnu::cold]] void SetHelpOverview(const Host &host) {
    std::string libraries;
    for (const Host::Library &library : host.libraries()) {
        char bare[kNameSize];
        if (BareName(library.baseName, bare)) libraries += (libraries.empty() ? "" : ", ") + std::string(bare);
    }
    std::string functions;
    for (const HostFunction *table : kHostFunctionTables)
        for (const HostFunction *f = table; f->name != nullptr; ++f)
            functions += (functions.empty() ? "" : ", ") + std::string(f->name);
    gHelpText = "help(x) prints the help of a library or a command:\n"
                "  help(pdf), help(\"page\")     the commands of a library\n"
                "  help(doc), with a handle    the methods of its kind\n"
                "  help(page.TextOut)          one command; so do help(\"page:TextOut\") and "
                "help(\"TextOut\")\n"
                "  help(LoadBrush)             one of the host's own functions; so does help(\"LoadBrush\")\n"
                "Libraries: " + libraries + ".\n"
                "The host's own functions: " + functions + ".\n"
                "At a terminal, Tab completes globals, constants and, after obj: or obj., the names it holds.";
}

// The help of what name names; false when it names nothing.
[[gnu::cold]] bool SetHelpFor(const Host &host, const char *name) {
    gHelpText = HelpFor(host, name, false);
    while (!gHelpText.empty() && gHelpText.back() == '\n') gHelpText.pop_back();
    return !gHelpText.empty();
}

// help(x): x a library's table or name, a handle, a command or its name.
[[gnu::cold]] int CallHelp(lua_State *L) {
    if (lua_gettop(L) < 2) {
        SetHelpOverview(*gHelpHost);
    } else if (lua_type(L, 2) == LUA_TSTRING) {
        if (!SetHelpFor(*gHelpHost, lua_tostring(L, 2)))
            return luaL_error(L, "help: no library or command is named %s", lua_tostring(L, 2));
    } else {
        PushHelpName(L, *gHelpHost, 2);
        if (lua_isnil(L, -1) || !SetHelpFor(*gHelpHost, lua_tostring(L, -1)))
            return luaL_error(L, "help: a %s value is no library, handle or command of the plugin "
                                 "(a name in quotes, as help(\"TextOut\"), is looked up by name)",
                              luaL_typename(L, 2));
    }
    lua_getglobal(L, "print");
    lua_pushlstring(L, gHelpText.data(), gHelpText.size());
    lua_call(L, 1, 0);
    return 0;
}

[[gnu::cold]] int HelpToString(lua_State *L) {
    SetHelpOverview(*gHelpHost);
    lua_pushlstring(L, gHelpText.data(), gHelpText.size());
    return 1;
}

}  // namespace

const HostFunction kPromptFunctions[] = {
    {"help", nullptr, "help([x]) -- print the help of a library, a command or a host function (at the prompt only)",
     {{"x", "optional: a library's table (pdf), a handle (the methods of its kind), a command (page.TextOut), one "
            "of the host's functions (LoadBrush), or a name in quotes (\"page\", \"page:TextOut\", \"TextOut\", "
            "\"LoadBrush\"); without it, how to ask"}},
     "none; it prints the help, as tessary --help NAME does; help alone (not called) prints how to ask",
     {"\"help: no library or command is named NAME\"",
      "\"help: a TYPE value is no library, handle or command of the plugin (...)\": x is none of the above"}},
    {nullptr, nullptr, nullptr, {}, nullptr, {}},
};

namespace {

// `help` is a table that prints its overview and can be called, so that
// both `help` and `help(x)` answer.
[[gnu::cold]] int InstallHelp(lua_State *L) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, CallHelp);
    lua_setfield(L, -2, "__call");
    lua_pushcfunction(L, HelpToString);
    lua_setfield(L, -2, "__tostring");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "help");
    return 0;
}

// ---------------------------------------------------------------------------
// Completion

constexpr const char *kKeywords[] = {"and",   "break", "do",     "else", "elseif", "end",   "false", "for",
                                     "function", "goto", "if",   "in",   "local",  "nil",   "not",   "or",
                                     "repeat", "return", "then", "true", "until",  "while"};

[[gnu::cold]] bool IsName(const char *text, size_t length) {
    if (length == 0 || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 0; i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '_') return false;
    return true;
}

// Adds to the table at -2 lead .. key for each string key of the table at
// -1 that starts with the partial name (only functions when wanted).
[[gnu::cold]] void AddKeys(lua_State *L, const char *lead, size_t leadLength, const char *partial, bool functions) {
    const size_t partialLength = std::strlen(partial);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        size_t keyLength = 0;
        const char *key = lua_type(L, -2) == LUA_TSTRING ? lua_tolstring(L, -2, &keyLength) : nullptr;
        if (key && IsName(key, keyLength) && std::strncmp(key, partial, partialLength) == 0 &&
            (!functions || lua_isfunction(L, -1))) {
            lua_pushlstring(L, lead, leadLength);
            lua_pushvalue(L, -3);
            lua_concat(L, 2);
            lua_rawseti(L, -5, static_cast<lua_Integer>(lua_rawlen(L, -5)) + 1);
        }
        lua_pop(L, 1);
    }
}

// The answer, empty: the list at 2.
[[gnu::cold]] int Nothing(lua_State *L) {
    lua_settop(L, 2);
    return 1;
}

// Runs protected with (the word as a C string): answers a list of the
// words it may become. A word without '.' or ':' is a global or a keyword;
// "a.b:c" names what the globals hold, looked up without running any of
// the script's code, and after ':' only its methods are offered: for a
// handle, those of its kind.
[[gnu::cold]] int CompletionCandidates(lua_State *L) {
    const char *word = static_cast<const char *>(lua_touserdata(L, 1));
    const size_t length = std::strlen(word);
    lua_settop(L, 1);
    lua_newtable(L);  // 2: the answer
    size_t mark = length;
    while (mark > 0 && word[mark - 1] != '.' && word[mark - 1] != ':') --mark;
    const char *partial = word + mark;
    if (mark == 0) {
        for (const char *keyword : kKeywords)
            if (std::strncmp(keyword, word, length) == 0) {
                lua_pushstring(L, keyword);
                lua_rawseti(L, 2, static_cast<lua_Integer>(lua_rawlen(L, 2)) + 1);
            }
        lua_pushglobaltable(L);
        AddKeys(L, "", 0, partial, false);
        lua_settop(L, 2);
        return 1;
    }
    // The value the names before the last mark lead to, from the globals.
    lua_pushglobaltable(L);
    size_t start = 0;
    while (start < mark - 1) {
        size_t end = start;
        while (end < mark - 1 && word[end] != '.' && word[end] != ':') ++end;
        if (!IsName(word + start, end - start)) return Nothing(L);
        if (!lua_istable(L, -1)) {
            // A handle's, or a string's, names are those of its metatable's __index.
            if (!lua_getmetatable(L, -1)) return Nothing(L);
            lua_getfield(L, -1, "__index");
            if (!lua_istable(L, -1)) return Nothing(L);
        }
        lua_pushlstring(L, word + start, end - start);
        lua_rawget(L, -2);
        start = end + 1;
    }
    const bool methods = word[mark - 1] == ':';
    const int value = lua_gettop(L);
    if (lua_istable(L, value)) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, value);
        AddKeys(L, word, mark, partial, methods);
        lua_settop(L, value);
    }
    if (lua_getmetatable(L, value)) {
        lua_getfield(L, -1, "__index");
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_insert(L, -2);
            AddKeys(L, word, mark, partial, methods);
        }
    }
    lua_settop(L, 2);
    return 1;
}

// Line editing at a terminal, from readline when it is installed. Loaded
// when a prompt first reads from a terminal, so that no script run pays
// for it. Completion is offered when this readline has its interface.
using CompletionGenerator = char *(*)(const char *text, int state);
using CompletionFunction = char **(*)(const char *text, int start, int end);

struct LineEditor {
    char *(*readline)(const char *prompt) = nullptr;
    void (*add_history)(const char *line) = nullptr;
    char **(*completion_matches)(const char *text, CompletionGenerator generator) = nullptr;
    CompletionFunction *attempted_completion_function = nullptr;
    int *attempted_completion_over = nullptr;
    int *completion_append_character = nullptr;
    const char **basic_word_break_characters = nullptr;
    const char **readline_name = nullptr;
};

const LineEditor *gEditor = nullptr;
lua_State *gCompletionState = nullptr;
std::vector<std::string> gCandidates;
size_t gNextCandidate = 0;

[[gnu::cold]] char *NextCandidate(const char *, int state) {
    if (state == 0) gNextCandidate = 0;
    if (gNextCandidate >= gCandidates.size()) return nullptr;
    return strdup(gCandidates[gNextCandidate++].c_str());
}

// Readline's hook: the candidates for the word before the cursor, and no
// file names when there are none.
[[gnu::cold]] char **Complete(const char *text, int, int) {
    *gEditor->attempted_completion_over = 1;
    *gEditor->completion_append_character = '\0';
    gCandidates.clear();
    lua_State *L = gCompletionState;
    // Nothing that allocates runs unprotected: the word goes in as it is.
    lua_pushcfunction(L, CompletionCandidates);
    lua_pushlightuserdata(L, const_cast<char *>(text));
    if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_istable(L, -1)) {
        const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, -1));
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_rawgeti(L, -1, i);
            size_t length = 0;
            if (const char *candidate = lua_tolstring(L, -1, &length)) gCandidates.emplace_back(candidate, length);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return gEditor->completion_matches(text, NextCandidate);
}

// A word ends at blanks, quotes and Lua's operators; '.' and ':' stay in it.
constexpr const char kWordBreaks[] = " \t\n\"'`@$><=;|&{}()[]+-*/%^#~,";

[[gnu::cold]] const LineEditor *Readline() {
    static const LineEditor editor = [] {
        LineEditor found;
        void *library = dlopen("libreadline.so.8", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return found;
        found.readline = reinterpret_cast<char *(*)(const char *)>(dlsym(library, "readline"));
        found.add_history = reinterpret_cast<void (*)(const char *)>(dlsym(library, "add_history"));
        if (found.readline == nullptr || found.add_history == nullptr) {
            dlclose(library);
            return LineEditor{};
        }
        found.completion_matches =
            reinterpret_cast<char **(*)(const char *, CompletionGenerator)>(dlsym(library, "rl_completion_matches"));
        found.attempted_completion_function =
            static_cast<CompletionFunction *>(dlsym(library, "rl_attempted_completion_function"));
        found.attempted_completion_over = static_cast<int *>(dlsym(library, "rl_attempted_completion_over"));
        found.completion_append_character = static_cast<int *>(dlsym(library, "rl_completion_append_character"));
        found.basic_word_break_characters =
            static_cast<const char **>(dlsym(library, "rl_basic_word_break_characters"));
        found.readline_name = static_cast<const char **>(dlsym(library, "rl_readline_name"));
        return found;
    }();
    return editor.readline ? &editor : nullptr;
}

// Hands readline the completion hook, when it has what the hook needs.
[[gnu::cold]] void OfferCompletion(const LineEditor *editor, lua_State *L) {
    if (editor->readline_name) *editor->readline_name = "tessary";
    if (!editor->completion_matches || !editor->attempted_completion_function ||
        !editor->attempted_completion_over || !editor->completion_append_character ||
        !editor->basic_word_break_characters)
        return;
    gEditor = editor;
    gCompletionState = L;
    *editor->basic_word_break_characters = kWordBreaks;
    *editor->attempted_completion_function = Complete;
}

// One line without its newline; false at the end of input.
[[gnu::cold]] bool ReadLine(bool terminal, const char *prompt, std::string &line) {
    line.clear();
    if (const LineEditor *editor = terminal ? Readline() : nullptr) {
        char *text = editor->readline(prompt);
        if (text == nullptr) return false;
        line = text;
        if (*text != '\0') editor->add_history(text);
        std::free(text);
        return true;
    }
    if (terminal) {
        std::fputs(prompt, stdout);
        std::fflush(stdout);
    }
    int c;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n') return true;
        line += static_cast<char>(c);
    }
    return any;
}

// Answers true when the chunk is unfinished.
[[gnu::cold]] bool Evaluate(lua_State *L, const std::string &chunk, bool atEnd) {
    lua_pushcfunction(L, EvaluateChunk);
    lua_pushlstring(L, chunk.data(), chunk.size());
    lua_pushboolean(L, atEnd);
    bool unfinished = false;
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        const char *message = lua_tostring(L, -1);
        std::fprintf(stderr, "%s\n", message ? message : "error while printing a result");
    } else {
        unfinished = lua_toboolean(L, -1);
    }
    lua_pop(L, 1);
    return unfinished;
}

}  // namespace

[[gnu::cold]] int RunPrompt(Host &host) {
    lua_State *L = host.state();
    if (L == nullptr) {
        std::fprintf(stderr, "tessary: no plugin loaded\n");
        return 2;
    }
    gHelpHost = &host;
    lua_pushcfunction(L, InstallHelp);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        WriteError(L, -1);
        lua_pop(L, 1);
    }
    const bool terminal = isatty(STDIN_FILENO) != 0;
    if (terminal) {
        if (const LineEditor *editor = Readline()) OfferCompletion(editor, L);
        std::fputs(host.VersionText().c_str(), stdout);
        std::fputs("An expression prints its values; help tells more; end with Ctrl-D.\n", stdout);
    }
    std::string chunk, line;
    while (ReadLine(terminal, chunk.empty() ? "> " : ">> ", line)) {
        chunk = chunk.empty() ? line : chunk + "\n" + line;
        if (!Evaluate(L, chunk, false)) chunk.clear();
    }
    if (!chunk.empty()) Evaluate(L, chunk, true);
    if (terminal) std::fputc('\n', stdout);
    return 0;
}

}  // namespace tessary
