// The interactive prompt: lines from standard input run on the interpreter
// that holds the plugin's libraries and constants. Its functions are marked
// cold, as the reference's are (reference.cpp): scripts never run them.
#include "tessary-host/prompt.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "tessary-host/host.h"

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

// Line editing at a terminal, from readline when it is installed. Loaded
// when a prompt first reads from a terminal, so that no script run pays
// for it.
struct LineEditor {
    char *(*readline)(const char *prompt) = nullptr;
    void (*add_history)(const char *line) = nullptr;
};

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
        return found;
    }();
    return editor.readline ? &editor : nullptr;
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
    const bool terminal = isatty(STDIN_FILENO) != 0;
    if (terminal) {
        std::fputs(host.VersionText().c_str(), stdout);
        std::fputs("An expression prints its values; end with Ctrl-D.\n", stdout);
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
