// The Markdown reference of `tessary --help --markdown`. Everything in it
// comes from the plugin's tables, so it cannot drift from the plugin: the
// command and help tables give the sections, the help texts
// ("results=lib:Name(arguments) -- description") the arguments and results,
// the constant table the constants; the host's own functions come from
// its table of them (HostFunction). Its functions are marked cold: they
// run for that one command, so they are kept small and apart from the code
// every script runs.
#include "tessary-host/reference.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "tessary-host/host.h"

namespace tessary {

[[gnu::cold]] std::string Anchor(const std::string &heading) {
    std::string anchor;
    for (unsigned char c : heading) {
        if (std::isalnum(c) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(c));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

namespace {

// ---------------------------------------------------------------------------
// Help texts

struct Argument {
    std::string name;
    bool optional = false;
};

struct Command {
    std::string name;     // as in the command table
    std::string heading;  // "doc:SetPassword", "pdf.IsPDF"
    std::string help;     // the whole help text; empty when there is none
    std::string call;     // the help text before " -- "
    std::string description;
    std::vector<std::string> results;
    std::vector<Argument> arguments;
    bool parsed = false;  // the help text has the form results=name(arguments)
};

[[gnu::cold]] std::vector<std::string> SplitList(const std::string &text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > start) items.push_back(text.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

// "ownerpwd[,userpwd]", "[pattern,phase]": names inside brackets are optional.
[[gnu::cold]] bool ParseArguments(const std::string &text, std::vector<Argument> &arguments) {
    int depth = 0;
    std::string name;
    auto flush = [&] {
        if (!name.empty()) arguments.push_back({name, depth > 0});
        name.clear();
    };
    for (char c : text) {
        if (c == '[') {
            flush();
            ++depth;
        } else if (c == ']') {
            flush();
            if (--depth < 0) return false;
        } else if (c == ',') {
            flush();
        } else if (c != ' ') {
            name += c;
        }
    }
    flush();
    return depth == 0;
}

[[gnu::cold]] Command ReadCommand(const std::string &library, const TessaryCommand &entry, const char *help) {
    Command command;
    command.name = entry.name;
    const bool methods = !library.empty() && library.back() == ':';
    command.heading = methods ? library + command.name : library + "." + command.name;
    if (help == nullptr) return command;
    command.help = help;
    const size_t dashes = command.help.find(" -- ");
    command.call = command.help.substr(0, dashes);
    if (dashes != std::string::npos) command.description = command.help.substr(dashes + 4);
    const size_t open = command.call.find('(');
    const size_t close = command.call.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return command;
    const std::string head = command.call.substr(0, open);
    const size_t equals = head.find('=');
    if (equals != std::string::npos) command.results = SplitList(head.substr(0, equals));
    command.parsed = ParseArguments(command.call.substr(open + 1, close - open - 1), command.arguments);
    return command;
}

// ---------------------------------------------------------------------------
// Markdown


// A table cell: '|' would end the cell.
[[gnu::cold]] std::string Cell(const std::string &text) {
    std::string cell;
    for (char c : text) {
        if (c == '|') cell += '\\';
        cell += c;
    }
    return cell;
}

std::string Code(const std::string &text) { return "`" + text + "`"; }

// "1 library", "2 libraries".
std::string Count(size_t n, const char *one, const char *many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Names as code in Markdown, as they are in plain text.
[[gnu::cold]] std::string NameList(const std::vector<std::string> &names, bool markdown) {
    std::string list;
    for (const std::string &name : names) list += (list.empty() ? "" : ", ") + (markdown ? Code(name) : name);
    return list;
}

// What the reference says of a command besides its help text: a label and
// its value for each line, the same in Markdown and in plain text.
[[gnu::cold]] std::vector<std::pair<std::string, std::string>> Facts(const Command &command, bool markdown) {
    std::vector<std::pair<std::string, std::string>> facts;
    if (!command.parsed) return facts;
    std::vector<std::string> required, optional;
    for (const Argument &a : command.arguments) (a.optional ? optional : required).push_back(a.name);
    std::string arguments = command.arguments.empty() ? "none" : NameList(required, markdown);
    if (!optional.empty())
        arguments += std::string(required.empty() ? "" : "; ") + "optional " + NameList(optional, markdown);
    facts.emplace_back("arguments", arguments);
    facts.emplace_back("results", command.results.empty() ? std::string("none") : NameList(command.results, markdown));
    return facts;
}

[[gnu::cold]] std::string NoHelpText(const Command &command, bool methods, bool markdown) {
    if (methods && command.name == "__gc")
        return std::string("No help text: the host installs it as the ") + (markdown ? "`__gc`" : "__gc") +
               " metamethod of these handles, and the interpreter calls it when it collects one.";
    return "No help text.";
}

[[gnu::cold]] void WriteCommand(std::string &out, const Command &command, bool methods) {
    out += "### " + command.heading + "\n\n";
    if (command.help.empty()) {
        out += NoHelpText(command, methods, true) + "\n\n";
        return;
    }
    out += "    " + command.help + "\n\n";
    const auto facts = Facts(command, true);
    for (const auto &[label, value] : facts) out += "- " + label + ": " + value + "\n";
    if (!facts.empty()) out += "\n";
}

// One command for `tessary --help NAME`: its heading, then its help text and
// what the reference says of it, indented.
[[gnu::cold]] void WriteCommandText(std::string &out, const Command &command, bool methods) {
    out += command.heading + "\n";
    if (command.help.empty()) {
        out += "  " + NoHelpText(command, methods, false) + "\n";
        return;
    }
    out += "  " + command.help + "\n";
    for (const auto &[label, value] : Facts(command, false)) out += "  " + label + ": " + value + "\n";
}

[[gnu::cold]] void WriteLibrary(std::string &out, const Host::Library &library, const std::string &moduleName) {
    const std::string &base = library.baseName;
    const bool methods = !base.empty() && base.back() == ':';
    const std::string bare = methods ? base.substr(0, base.size() - 1) : base;
    std::vector<Command> commands;
    if (library.commands != nullptr)
        for (size_t i = 0; library.commands[i].name != nullptr; ++i)
            commands.push_back(ReadCommand(base, library.commands[i], library.help ? library.help[i].text : nullptr));

    out += "## " + base + "\n\n";
    if (methods)
        out += "Methods of " + Code(bare) + " handles (type " + Code(moduleName + ".tsm." + bare) + "), called as " +
               Code(bare + ":Name(...)") + ". " + std::to_string(commands.size()) + " commands.\n\n";
    else
        out += "Functions of the global table " + Code(bare) + ", called as " + Code(bare + ".Name(...)") + ". " +
               std::to_string(commands.size()) + " commands.\n\n";
    if (commands.empty()) return;
    out += "| command | description |\n|---|---|\n";
    for (const Command &command : commands)
        out += "| [" + Code(command.name) + "](#" + Anchor(command.heading) + ") | " + Cell(command.description) +
               " |\n";
    out += "\n";
    for (const Command &command : commands) WriteCommand(out, command, methods);
}

// ---------------------------------------------------------------------------
// Constants

[[gnu::cold]] std::vector<std::string> Words(const std::string &name) {
    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        const size_t bar = name.find('_', start);
        words.push_back(name.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return words;
        start = bar + 1;
    }
}

[[gnu::cold]] size_t CommonWords(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

struct ConstantGroup {
    std::vector<const TessaryConstant *> members;
    std::vector<std::string> prefix;  // the words all members' names start with

    bool Enumeration() const {  // numbers 0, 1, 2, ... in table order
        if (members.size() < 2) return false;
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i]->string_value || members[i]->number_value != static_cast<double>(i)) return false;
        return true;
    }
    // A prefix of one word (the vendor's) says nothing about the group.
    bool Generic() const { return members.size() == 1 || prefix.size() < 2; }
    [[gnu::cold]] void Add(const TessaryConstant *c) {
        const std::vector<std::string> words = Words(c->name);
        if (members.empty())
            prefix = words;
        else
            prefix.resize(CommonWords(prefix, words));
        members.push_back(c);
    }
};

// The key of the prefix test: the first two words ("HPDF_PAGE").
[[gnu::cold]] std::string Key(const TessaryConstant *c) {
    const std::vector<std::string> words = Words(c->name);
    return words.size() < 2 ? words[0] : words[0] + "_" + words[1];
}

// Steps of a run of flags or codes: small and upwards.
[[gnu::cold]] bool Rising(const TessaryConstant *a, const TessaryConstant *b) {
    if (a->string_value || b->string_value) return false;
    return b->number_value > a->number_value && b->number_value <= a->number_value + 64;
}

// The table lists its constants in groups; the names and values show where
// one ends. An enumeration (0, 1, 2, ...) ends where its numbers stop
// counting up and the name's key changes, or where a new one starts at 0.
// Any other group ends where the key changes, unless the values go on
// rising in small steps (flags, error codes). Then neighbours with nothing
// in common beyond the vendor's word, or too small to stand alone, are
// listed together.
[[gnu::cold]] std::vector<ConstantGroup> GroupConstants(const TessaryConstant *table) {
    std::vector<ConstantGroup> groups;
    for (const TessaryConstant *c = table; c->name != nullptr; ++c) {
        bool split = groups.empty();
        if (!split) {
            const ConstantGroup &group = groups.back();
            const TessaryConstant *last = group.members.back();
            const bool keyChanges = Key(last) != Key(c);
            if (group.Enumeration()) {
                const bool counts = !c->string_value && c->number_value == static_cast<double>(group.members.size());
                split = !counts && (keyChanges || (!c->string_value && c->number_value == 0));
            } else {
                split = keyChanges && !Rising(last, c);
            }
        }
        if (split) groups.emplace_back();
        groups.back().Add(c);
    }
    std::vector<ConstantGroup> merged;
    auto loose = [](const ConstantGroup &g) { return !g.Enumeration() && (g.Generic() || g.members.size() <= 2); };
    for (ConstantGroup &group : groups) {
        if (!merged.empty() && loose(merged.back()) && loose(group) && (merged.back().Generic() || group.Generic())) {
            for (const TessaryConstant *c : group.members) merged.back().Add(c);
        } else {
            merged.push_back(std::move(group));
        }
    }
    return merged;
}

// The shortest text that reads back as the same double.
[[gnu::cold]] std::string FormatNumber(double value) {
    char text[64];
    if (std::floor(value) == value && std::fabs(value) < 9007199254740992.0) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        return text;
    }
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

[[gnu::cold]] std::string Join(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &w : words) text += w + "_";
    return text;
}

// "`HPDF_PAGE_SIZE_*`"; with the first and last name where other groups'
// names start with the same prefix, or where the prefix is only the vendor's.
[[gnu::cold]] std::string GroupHeading(const std::vector<ConstantGroup> &groups, size_t g) {
    const ConstantGroup &group = groups[g];
    const std::string first = group.members.front()->name, last = group.members.back()->name;
    if (group.members.size() == 1) return Code(first);
    const std::string range = Code(first) + " to " + Code(last);
    if (group.Generic()) return range;
    const std::string prefix = Join(group.prefix);
    for (size_t o = 0; o < groups.size(); ++o) {
        if (o == g) continue;
        for (const TessaryConstant *c : groups[o].members)
            if (std::strncmp(c->name, prefix.c_str(), prefix.size()) == 0)
                return Code(prefix + "*") + " (" + range + ")";
    }
    return Code(prefix + "*");
}

[[gnu::cold]] void WriteConstants(std::string &out, const TessaryConstant *table) {
    size_t count = 0;
    for (const TessaryConstant *c = table; c->name != nullptr; ++c) ++count;
    const std::vector<ConstantGroup> groups = GroupConstants(table);
    out += "## Constants\n\n" + std::to_string(count) +
           " globals, in the order of the plugin's table, grouped by the prefix of their names. Numbers are "
           "exact; texts are quoted.\n\n";
    for (size_t g = 0; g < groups.size(); ++g) {
        out += "### " + GroupHeading(groups, g) + "\n\n| name | value |\n|---|---|\n";
        for (const TessaryConstant *c : groups[g].members) {
            const std::string value =
                c->string_value ? "\"" + std::string(c->string_value) + "\"" : FormatNumber(c->number_value);
            out += "| " + Code(c->name) + " | " + Cell(value) + " |\n";
        }
        out += "\n";
    }
}

// ---------------------------------------------------------------------------
// The host's own functions

constexpr const char kHostSection[] = "Host functions";

// "the call -- description": the description.
[[gnu::cold]] std::string Description(const HostFunction &f) {
    const char *dashes = std::strstr(f.call, " -- ");
    return dashes ? dashes + 4 : "";
}

// Its call, each argument with what it is, what it answers and what it
// raises: in Markdown the reference's section, else indented text.
[[gnu::cold]] void WriteHostFunction(std::string &out, const HostFunction &f, bool markdown) {
    const std::string item = markdown ? "- " : "  ", inner = markdown ? "  - " : "    ";
    if (markdown)
        out += "### " + std::string(f.name) + "\n\n    " + f.call + "\n\n";
    else
        out += std::string(f.name) + "\n  " + f.call + "\n";
    if (f.arguments[0].name == nullptr) {
        out += item + "arguments: none\n";
    } else {
        out += item + "arguments:\n";
        for (const HostFunction::Argument *a = f.arguments; a < std::end(f.arguments) && a->name; ++a)
            out += inner + (markdown ? Code(a->name) : std::string(a->name)) + ": " + a->what + "\n";
    }
    out += item + "results: " + f.results + "\n";
    out += item + "raises:\n";
    for (const char *const *r = f.raises; r < std::end(f.raises) && *r; ++r) out += inner + *r + "\n";
    if (markdown) out += "\n";
}

[[gnu::cold]] void WriteHostFunctions(std::string &out) {
    size_t count = 0;
    for (const HostFunction *table : kHostFunctionTables)
        for (const HostFunction *f = table; f->name != nullptr; ++f) ++count;
    out += std::string("## ") + kHostSection + "\n\n" +
           "Globals of the stand-in host `tessary` itself, beside the plugin's libraries: brushes, the host's "
           "pictures (pixels 0xAARRGGBB, rows from the top) that `doc:CreateImageFromBrush` turns into images, "
           "and memory blocks, whose bytes `doc:CreateImageFromMem` reads; `help` only at the prompt. Called as "
           "`Name(...)`; a script's arguments are in the global table `arg`. " +
           Count(count, "function", "functions") + ".\n\n";
    out += "| function | description |\n|---|---|\n";
    for (const HostFunction *table : kHostFunctionTables)
        for (const HostFunction *f = table; f->name != nullptr; ++f)
            out += "| [" + Code(f->name) + "](#" + Anchor(f->name) + ") | " + Cell(Description(*f)) + " |\n";
    out += "\n";
    for (const HostFunction *table : kHostFunctionTables)
        for (const HostFunction *f = table; f->name != nullptr; ++f) WriteHostFunction(out, *f, true);
}

// `tessary --help` without a name: the host's functions after the
// plugin's libraries, one line each.
[[gnu::cold]] std::string HostFunctionLines() {
    std::string out = "host functions\n";
    for (const HostFunction *table : kHostFunctionTables)
        for (const HostFunction *f = table; f->name != nullptr; ++f) out += std::string("  ") + f->call + "\n";
    return out;
}

// The host's function of that name, as `tessary --help NAME` prints it;
// empty when it has none.
[[gnu::cold]] std::string HostFunctionHelp(const std::string &name, bool markdown) {
    std::string out;
    for (const HostFunction *table : kHostFunctionTables)
        for (const HostFunction *f = table; f->name != nullptr; ++f)
            if (name == f->name) WriteHostFunction(out, *f, markdown);
    if (markdown && !out.empty()) out.pop_back();  // one newline at the end, as CommandHelp's
    return out;
}

// The library a name means: "page", "page:" or "pdf".
[[gnu::cold]] bool NamesLibrary(const Host::Library &library, const std::string &name) {
    std::string bare = library.baseName;
    if (!bare.empty() && bare.back() == ':') bare.pop_back();
    return name == bare || name == library.baseName;
}

}  // namespace

[[gnu::cold]] std::string CommandHelp(const Host &host, const std::string &name, bool markdown) {
    // "page:TextOut" or "pdf.IsPDF" (either mark for any library), else a bare name.
    const size_t mark = name.find_first_of(":.");
    const std::string library = mark == std::string::npos ? std::string() : name.substr(0, mark);
    const std::string command = mark == std::string::npos ? name : name.substr(mark + 1);
    if (command.empty()) return "";
    std::string out;
    for (const Host::Library &lib : host.libraries()) {
        if (!library.empty() && !NamesLibrary(lib, library)) continue;
        if (lib.commands == nullptr) continue;
        const bool methods = !lib.baseName.empty() && lib.baseName.back() == ':';
        for (size_t i = 0; lib.commands[i].name != nullptr; ++i) {
            if (command != lib.commands[i].name) continue;
            const Command found = ReadCommand(lib.baseName, lib.commands[i], lib.help ? lib.help[i].text : nullptr);
            if (markdown) {
                WriteCommand(out, found, methods);
            } else {
                if (!out.empty()) out += "\n";
                WriteCommandText(out, found, methods);
            }
        }
    }
    // One newline at the end, none doubled.
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

[[gnu::cold]] std::string HelpFor(const Host &host, const std::string &name, bool markdown) {
    if (name.empty()) return markdown ? ReferenceMarkdown(host) : host.HelpText("") + "\n" + HostFunctionLines();
    const std::string library = markdown ? ReferenceMarkdown(host, name) : host.HelpText(name);
    if (!library.empty()) return library;
    // Commands of the plugin, then a function of the host's, of that name.
    const std::string commands = CommandHelp(host, name, markdown), function = HostFunctionHelp(name, markdown);
    return commands.empty() || function.empty() ? commands + function : commands + "\n" + function;
}

[[gnu::cold]] std::string ReferenceMarkdown(const Host &host, const std::string &only) {
    const TessaryPluginRecord &record = host.record();
    const std::string moduleName = record.module_name ? record.module_name : "plugin";
    std::vector<const Host::Library *> libraries;
    size_t commands = 0, constants = 0;
    for (const Host::Library &library : host.libraries()) {
        std::string bare = library.baseName;
        if (!bare.empty() && bare.back() == ':') bare.pop_back();
        if (!only.empty() && only != bare && only != library.baseName) continue;
        libraries.push_back(&library);
        if (library.commands)
            for (const TessaryCommand *c = library.commands; c->name != nullptr; ++c) ++commands;
        if (library.constants)
            for (const TessaryConstant *c = library.constants; c->name != nullptr; ++c) ++constants;
    }
    if (libraries.empty()) return "";

    std::string out = "# " + std::string(record.display_name ? record.display_name : moduleName) + " reference\n\n";
    out += std::string(record.display_name ? record.display_name : moduleName) + " " +
           std::to_string(record.plugin_version) + "." + std::to_string(record.plugin_revision) +
           (record.date ? std::string(" (") + record.date + ")" : std::string()) + ": " +
           Count(libraries.size(), "library", "libraries") + ", " + Count(commands, "command", "commands") + ", " +
           Count(constants, "constant", "constants") + ".\n\n";
    out += "Written by `tessary --help --markdown` from the plugin's own tables; `scripts/reference` writes it "
           "again. Each command is shown with its help text, `results=library:Name(arguments) -- description`. "
           "Arguments in brackets are optional; a `$` at the end of a name marks a text.\n\n";
    out += "## Contents\n\n";
    for (const Host::Library *library : libraries)
        out += "- [" + Code(library->baseName) + "](#" + Anchor(library->baseName) + ")\n";
    if (only.empty()) out += std::string("- [") + kHostSection + "](#" + Anchor(kHostSection) + ")\n";
    if (constants) out += "- [Constants](#constants)\n";
    out += "\n";
    for (const Host::Library *library : libraries) WriteLibrary(out, *library, moduleName);
    if (only.empty()) WriteHostFunctions(out);
    for (const Host::Library *library : libraries)
        if (library->constants) WriteConstants(out, library->constants);
    // One newline at the end, none doubled.
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

}  // namespace tessary
