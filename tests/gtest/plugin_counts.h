// What the plugin hands the host, counted: its libraries with the commands
// of each, and its constants. The tests of the frame, of the host's command
// line and of the reference read these numbers here, so a command added to
// a library changes its one count below.
#pragma once

#include <cstddef>
#include <string_view>

struct LibraryCount {
    const char *base;
    size_t commands;
};

inline constexpr LibraryCount kLibraryCounts[] = {
    {"pdf", 3},      {"doc:", 49},    {"page:", 110}, {"image:", 8}, {"font:", 10},
    {"outline:", 2}, {"encoder:", 4}, {"extgs:", 3},  {"annot:", 30}, {"dest:", 8},
};
inline constexpr size_t kLibraryCount = sizeof kLibraryCounts / sizeof kLibraryCounts[0];

// The commands of the library with that base name (0 for none).
constexpr size_t CommandsOf(std::string_view base) {
    for (const LibraryCount &library : kLibraryCounts)
        if (base == library.base) return library.commands;
    return 0;
}

inline constexpr size_t kCommandCount = [] {
    size_t total = 0;
    for (const LibraryCount &library : kLibraryCounts) total += library.commands;
    return total;
}();

// Every command has a help text but doc:__gc, the last of doc:, after Free.
inline constexpr size_t kHelpTextCount = kCommandCount - 1;

inline constexpr size_t kConstantCount = 386;

// The stand-in host's own script functions, each with its help text:
// CreateBrush, SetBrushPixel, LoadBrush, FreeBrush, AllocMem, PokeMem,
// PeekMem, FreeMem and the prompt's help.
inline constexpr size_t kHostFunctionCount = 9;
