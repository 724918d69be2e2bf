// A script library as the host receives it: its base name, its command
// table and its help table, made at compile time from the library's rows.
#pragma once

#include <array>
#include <cstddef>

#include "runtime/services.h"
#include "runtime/signatures.h"

// One script library: its base name, command table (closed by {0, 0}),
// help table and signatures (one entry per command each).
struct LibraryTable {
    const char *baseName;
    const TessaryCommand *commands;
    const TessaryHelp *help;
    const LeafpressSignature *signatures;
};

// The ten libraries, in the order the host walks them (commands/).
extern const LibraryTable kPdfLibrary, kDocLibrary, kPageLibrary, kImageLibrary, kFontLibrary,
    kOutlineLibrary, kEncoderLibrary, kExtGStateLibrary, kAnnotLibrary, kDestLibrary;

// A command as a row binds it: its function, and what it takes and answers
// (binding/method.h makes both).
struct Bound {
    TessaryMethod function;
    const LeafpressSignature *signature;
};

namespace library_detail {

// The count of names in a list of a help text, from `from` up to `end`
// (excluded): "[pattern,phase]" names two.
consteval int CountNames(const char *from, const char *end) {
    int count = 0;
    bool inName = false;
    for (const char *c = from; c != end; ++c) {
        const bool partOfName = *c != ',' && *c != '[' && *c != ']' && *c != ' ';
        if (partOfName && !inName) ++count;
        inName = partOfName;
    }
    return count;
}

// The names of a help text, "bl,rw=page:MeasureText(text,width,wordwrap) -- ...":
// its results (before '=') and its arguments (in parentheses); none for a
// text without parentheses.
struct HelpNames {
    bool parsed = false;
    int results = 0, arguments = 0;
};
consteval HelpNames NamesOf(const char *help) {
    if (help == nullptr) return {};
    const char *open = help;
    while (*open != '\0' && *open != '(') ++open;
    if (*open == '\0') return {};
    const char *close = open;
    while (*close != '\0' && *close != ')') ++close;
    const char *equals = help;
    while (equals != open && *equals != '=') ++equals;
    return {true, equals == open ? 0 : CountNames(help, equals), CountNames(open + 1, close)};
}

// Not constexpr: a row whose help text names another count of arguments or
// results than its command takes or answers stops the build here. A
// description whose arguments all carry their own names may name other
// arguments (the help text then names one the command does not read).
void HelpTextNamesAnotherCountOfArgumentsThanTheCommandTakes();
void HelpTextNamesAnotherCountOfResultsThanTheCommandAnswers();

consteval void CheckHelpText(const char *help, const LeafpressSignature &signature) {
    const HelpNames names = NamesOf(help);
    if (!names.parsed) return;
    bool ownNames = signature.argumentCount > 0;
    for (uint32_t i = 0; i < signature.argumentCount; ++i)
        if (signature.arguments[i].name == nullptr) ownNames = false;
    if (!ownNames && static_cast<uint32_t>(names.arguments) != signature.argumentCount)
        HelpTextNamesAnotherCountOfArgumentsThanTheCommandTakes();
    if (static_cast<uint32_t>(names.results) != signature.resultCount)
        HelpTextNamesAnotherCountOfResultsThanTheCommandAnswers();
}

}  // namespace library_detail

// One row of a library's table: name, method, help text.
struct MethodRow {
    const char *name;
    Bound bound;
    const char *help;
    consteval MethodRow(const char *rowName, Bound rowBound, const char *rowHelp)
        : name(rowName), bound(rowBound), help(rowHelp) {
        library_detail::CheckHelpText(help, *bound.signature);
    }
};

template <size_t N>
struct LibraryTables {
    std::array<TessaryCommand, N + 1> commands{};
    std::array<TessaryHelp, N> help{};
    std::array<LeafpressSignature, N> signatures{};
};

template <size_t N>
constexpr LibraryTables<N> MakeTables(const MethodRow (&rows)[N]) {
    LibraryTables<N> tables;
    for (size_t i = 0; i < N; ++i) {
        tables.commands[i] = {rows[i].name, rows[i].bound.function};
        tables.help[i] = {rows[i].help, 0};
        tables.signatures[i] = *rows[i].bound.signature;
    }
    tables.commands[N] = {nullptr, nullptr};
    return tables;
}

// A library's command, help and signature tables, made from its rows at
// compile time.
template <const auto &Rows>
constexpr auto kTablesOf = MakeTables(Rows);

template <const auto &Rows>
constexpr LibraryTable LibraryOf(const char *baseName) {
    return {baseName, kTablesOf<Rows>.commands.data(), kTablesOf<Rows>.help.data(),
            kTablesOf<Rows>.signatures.data()};
}
