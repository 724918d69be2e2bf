// A script library as the host receives it: its base name, its command
// table and its help table, made at compile time from the library's rows.
#pragma once

#include <array>
#include <cstddef>

#include "runtime/services.h"

// One script library: its base name, command table (closed by {0, 0}) and
// help table (one entry per command).
struct LibraryTable {
    const char *baseName;
    const TessaryCommand *commands;
    const TessaryHelp *help;
};

// The ten libraries, in the order the host walks them (commands/).
extern const LibraryTable kPdfLibrary, kDocLibrary, kPageLibrary, kImageLibrary, kFontLibrary,
    kOutlineLibrary, kEncoderLibrary, kExtGStateLibrary, kAnnotLibrary, kDestLibrary;

// One row of a library's table: name, method, help text.
struct MethodRow {
    const char *name;
    TessaryMethod function;
    const char *help;
};

template <size_t N>
struct LibraryTables {
    std::array<TessaryCommand, N + 1> commands{};
    std::array<TessaryHelp, N> help{};
};

template <size_t N>
constexpr LibraryTables<N> MakeTables(const MethodRow (&rows)[N]) {
    LibraryTables<N> tables;
    for (size_t i = 0; i < N; ++i) {
        tables.commands[i] = {rows[i].name, rows[i].function};
        tables.help[i] = {rows[i].help, 0};
    }
    tables.commands[N] = {nullptr, nullptr};
    return tables;
}

// A library's command and help tables, made from its rows at compile time.
template <const auto &Rows>
constexpr auto kTablesOf = MakeTables(Rows);

template <const auto &Rows>
constexpr LibraryTable LibraryOf(const char *baseName) {
    return {baseName, kTablesOf<Rows>.commands.data(), kTablesOf<Rows>.help.data()};
}
