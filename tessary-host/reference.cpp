// The Markdown reference of `tessary --help --markdown`, and what
// `tessary --help NAME` prints. Everything in it comes from the plugin's
// tables, so it cannot drift from the plugin: the command and help tables
// give the sections, the help texts ("results=lib:Name(arguments) --
// description") the names of the arguments and results, the plugin's
// signatures (runtime/signatures.h) what each of them is, the constant
// table the constants; the host's own functions come from its table of
// them (HostFunction). A plugin without signatures gets the names alone.
// Its functions are marked cold: they run for that one command, so they are
// kept small and apart from the code every script runs.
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
    const LeafpressSignature *signature = nullptr;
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

[[gnu::cold]] Command ReadCommand(const std::string &library, const TessaryCommand &entry, const char *help,
                                  const LeafpressSignature *signature) {
    Command command;
    command.signature = signature;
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

// The shortest text that reads back as the same double.
[[gnu::cold]] std::string FormatNumber(double value) {
    char text[64];
    if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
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

// ---------------------------------------------------------------------------
// What an argument or a result is, in words

// What the words of the reference's lines mean, said once before them.
constexpr const char kValueWords[] =
    "Under each help text, what the command takes (after the handle a method is called on) and what it answers, "
    "as the plugin reads and checks them. A number is a Lua number, taken as a single-precision real; an integer "
    "a number truncated toward zero to 32 bits; a flag an integer, 0 for no; a text a string without zero bytes. "
    "A range or a list of constants says which values a call takes: another is refused with an error, unless "
    "the line says otherwise. A handle of another kind than the one named is refused. A status is libHaru's: 0 "
    "when the call is done. libHaru's errors are raised as script errors, so another status comes back only "
    "where libHaru answers without raising (a nil object, a text that does not fit).\n\n";

// The phrases for the values of one plugin: its constants name the
// constants a value takes.
struct Phrases {
    const TessaryConstant *constants = nullptr;
    bool markdown = false;

    std::string Name(const std::string &name) const { return markdown ? Code(name) : name; }

    // "HPDF_BUTT_END (0)", ... the constants from first up to the one of
    // value high, as the table lists them; empty when they are not there.
    [[gnu::cold]] std::vector<std::pair<std::string, double>> Family(const LeafpressValue &v) const {
        std::vector<std::pair<std::string, double>> family;
        if (constants == nullptr || v.constant == nullptr) return family;
        const TessaryConstant *c = constants;
        while (c->name != nullptr && std::strcmp(c->name, v.constant) != 0) ++c;
        if (c->name == nullptr || c->string_value != nullptr || c->number_value != v.low) return family;
        for (; c->name != nullptr && c->string_value == nullptr && c->number_value <= v.high; ++c) {
            if (!family.empty() && c->number_value <= family.back().second) break;
            family.emplace_back(c->name, c->number_value);
        }
        if (family.empty() || family.back().second != v.high) family.clear();
        return family;
    }

    // "A (0), B (1) or C (2)"; a long run of numbers counted one by one as
    // "A (0) to Z (16)".
    [[gnu::cold]] std::string Constants(const LeafpressValue &v, const char *last) const {
        const auto family = Family(v);
        if (family.empty()) return "from " + FormatNumber(v.low) + " to " + FormatNumber(v.high);
        auto item = [&](const std::pair<std::string, double> &c) {
            return Name(c.first) + " (" + FormatNumber(c.second) + ")";
        };
        const bool counted = family.back().second - family.front().second == static_cast<double>(family.size() - 1);
        if (counted && family.size() > 4) return item(family.front()) + " to " + item(family.back());
        std::string text;
        for (size_t i = 0; i < family.size(); ++i)
            text += (i == 0 ? "" : i + 1 == family.size() ? std::string(" ") + last + " " : ", ") + item(family[i]);
        return text;
    }

    [[gnu::cold]] std::string Range(const LeafpressValue &v) const {
        switch (v.range) {
        case LEAFPRESS_FINITE:
            return "finite; one beyond -32767 or 32767 is written as that limit";
        case LEAFPRESS_BETWEEN:
            if (std::isinf(v.high)) return "at least " + FormatNumber(v.low);
            if (std::isinf(v.low)) return "at most " + FormatNumber(v.high);
            return FormatNumber(v.low) + " to " + FormatNumber(v.high);
        case LEAFPRESS_ABOVE:
            return "above " + FormatNumber(v.low) + ", at most " + FormatNumber(v.high);
        case LEAFPRESS_CONSTANTS:
            return Family(v).size() == 2 ? Constants(v, "or") : "one of " + Constants(v, "or");
        case LEAFPRESS_BITS:
            return "a sum of " + Constants(v, "and");
        case LEAFPRESS_WHOLE_TEXT:
            return "at most 65535 bytes, of characters its encoder can write";
        default:
            return "";
        }
    }

    // "left, bottom, right, top" of numbers; fields of several kinds each
    // with theirs.
    [[gnu::cold]] std::string Fields(const LeafpressValue &v) const {
        auto kind = [](const LeafpressField &f) -> std::string {
            const char *name = f.kind == LEAFPRESS_NUMBER    ? "numbers"
                               : f.kind == LEAFPRESS_INTEGER ? "integers"
                               : f.kind == LEAFPRESS_FLAG    ? "flags"
                               : f.kind == LEAFPRESS_LIST    ? "lists of numbers"
                                                             : "texts";
            return std::string(f.flags & LEAFPRESS_OPTIONAL ? "optional " : "") + name;
        };
        std::string text;
        for (uint32_t i = 0; i < v.fieldCount;) {
            uint32_t j = i;
            std::string names;
            while (j < v.fieldCount && kind(v.fields[j]) == kind(v.fields[i]))
                names += (names.empty() ? "" : ", ") + Name(v.fields[j++].name);
            std::string what = kind(v.fields[i]);
            // One field: its kind in the singular.
            if (j - i == 1) {
                const size_t plural = what.find("s of");
                if (plural != std::string::npos) what.erase(plural, 1);
                else if (what.back() == 's') what.pop_back();
            }
            text += (text.empty() ? "" : "; ") + names + ": " + what;
            i = j;
        }
        return "{" + text + "}";
    }

    [[gnu::cold]] std::string Kind(const LeafpressValue &v) const {
        switch (v.kind) {
        case LEAFPRESS_NUMBER: return "number";
        case LEAFPRESS_INTEGER:
            return v.flags & LEAFPRESS_LOW_16_BITS ? "integer, of which the low 16 bits are taken" : "integer";
        case LEAFPRESS_FLAG: return "flag (an integer, 0 for no)";
        case LEAFPRESS_TEXT: return "text";
        case LEAFPRESS_BYTES: return "text of any bytes";
        case LEAFPRESS_FILE_NAME: return "file name";
        case LEAFPRESS_HANDLE: {
            std::string type = v.type ? v.type : "object";
            const size_t dot = type.rfind('.');
            if (dot != std::string::npos) type = type.substr(dot + 1);
            return type + " handle" + (v.flags & LEAFPRESS_OWN_DOCUMENT ? " of the same document" : "");
        }
        case LEAFPRESS_TABLE: return "table " + Fields(v);
        case LEAFPRESS_LIST: return "list of integers";
        case LEAFPRESS_MEMORY: return "memory block (the light userdata of AllocMem)";
        case LEAFPRESS_IDENTIFIER: return "integer, the number the host knows an object by";
        case LEAFPRESS_STATUS: return "status, 0 when done";
        default: return "value";
        }
    }

    // "number, 0 to 1; optional, 1 when absent; what it is".
    [[gnu::cold]] std::string Value(const LeafpressValue &v, bool argument) const {
        std::string text = Kind(v);
        const std::string range = Range(v);
        if (!range.empty()) text += (v.kind == LEAFPRESS_TABLE ? ", its numbers " : ", ") + range;
        if (v.flags & LEAFPRESS_OR_NIL) text += ", or nil";
        if (argument && v.range == LEAFPRESS_CONSTANTS && !(v.flags & LEAFPRESS_CHECKED) && v.note == nullptr)
            text += "; another is not refused";
        if (argument && (v.flags & LEAFPRESS_OPTIONAL)) {
            const bool number =
                v.kind == LEAFPRESS_NUMBER || v.kind == LEAFPRESS_INTEGER || v.kind == LEAFPRESS_FLAG;
            text += number ? "; optional, " + FormatNumber(v.fallback) + " when absent" : "; optional";
        }
        if (v.note != nullptr) text += std::string("; ") + v.note;
        return text;
    }
};

// What the reference says of a command besides its help text: for each
// argument and each result its name and what it is (from the signature,
// else only the names of the help text), and a note on the call.
struct Facts {
    bool described = false;  // from the plugin's signature
    std::vector<std::pair<std::string, std::string>> arguments, results;
    std::string note;
};

[[gnu::cold]] Facts FactsOf(const Command &command, const Phrases &words) {
    Facts facts;
    const LeafpressSignature *s = command.signature;
    if (s != nullptr) {
        facts.described = true;
        for (uint32_t i = 0; i < s->argumentCount; ++i) {
            const LeafpressValue &v = s->arguments[i];
            std::string name = v.name ? v.name
                               : command.parsed && i < command.arguments.size() ? command.arguments[i].name
                                                                                 : "argument " + std::to_string(i + 1);
            facts.arguments.emplace_back(words.Name(name), words.Value(v, true));
        }
        for (uint32_t i = 0; i < s->resultCount; ++i) {
            const LeafpressValue &v = s->results[i];
            std::string name = v.name                        ? v.name
                               : i < command.results.size() ? command.results[i]
                                                            : "result " + std::to_string(i + 1);
            facts.results.emplace_back(words.Name(name), words.Value(v, false));
        }
        if (s->note != nullptr) facts.note = s->note;
        return facts;
    }
    if (!command.parsed) return facts;
    for (const Argument &a : command.arguments)
        facts.arguments.emplace_back(words.Name(a.name), a.optional ? "optional" : "");
    for (const std::string &r : command.results) facts.results.emplace_back(words.Name(r), "");
    return facts;
}

// The names alone, as a plugin without signatures gives them:
// "`ownerpwd`; optional `userpwd`".
[[gnu::cold]] std::string NamesOnly(const std::vector<std::pair<std::string, std::string>> &values) {
    if (values.empty()) return "none";
    std::string required, optional;
    for (const auto &[name, what] : values) {
        std::string &list = what.empty() ? required : optional;
        list += (list.empty() ? "" : ", ") + name;
    }
    return required + (optional.empty() ? "" : (required.empty() ? "" : "; ") + std::string("optional ") + optional);
}

[[gnu::cold]] std::string NoHelpText(const Command &command, bool methods, bool markdown) {
    if (methods && command.name == "__gc")
        return std::string("No help text: the host installs it as the ") + (markdown ? "`__gc`" : "__gc") +
               " metamethod of these handles, and the interpreter calls it when it collects one.";
    return "No help text.";
}

// A list of values under its label: "- arguments:" and one "  - `x`: ..."
// line each, or "- arguments: none"; in plain text indented instead.
[[gnu::cold]] void WriteValues(std::string &out, const char *label,
                               const std::vector<std::pair<std::string, std::string>> &values, bool markdown,
                               const std::string &indent) {
    const std::string item = markdown ? "- " : indent, inner = markdown ? "  - " : indent + "  ";
    if (values.empty()) {
        out += item + label + ": none\n";
        return;
    }
    out += item + label + ":\n";
    for (const auto &[name, what] : values) out += inner + name + ": " + what + "\n";
}

[[gnu::cold]] void WriteFacts(std::string &out, const Facts &facts, bool markdown, const std::string &indent) {
    if (!facts.described) {
        // A plugin without signatures: the help text's names alone.
        out += (markdown ? "- " : indent) + "arguments: " + NamesOnly(facts.arguments) + "\n";
        out += (markdown ? "- " : indent) + "results: " + NamesOnly(facts.results) + "\n";
        return;
    }
    WriteValues(out, "arguments", facts.arguments, markdown, indent);
    WriteValues(out, "results", facts.results, markdown, indent);
    if (!facts.note.empty()) out += (markdown ? "- " : indent) + "note: " + facts.note + "\n";
}

[[gnu::cold]] void WriteCommand(std::string &out, const Command &command, bool methods, const Phrases &words) {
    out += "### " + command.heading + "\n\n";
    if (command.help.empty()) {
        out += NoHelpText(command, methods, true) + "\n\n";
        return;
    }
    out += "    " + command.help + "\n\n";
    const Facts facts = FactsOf(command, words);
    if (!facts.described && !command.parsed) return;
    WriteFacts(out, facts, true, "");
    out += "\n";
}

// One command for `tessary --help NAME`: its heading, then its help text and
// what the reference says of it, indented.
[[gnu::cold]] void WriteCommandText(std::string &out, const Command &command, bool methods, const Phrases &words) {
    out += command.heading + "\n";
    if (command.help.empty()) {
        out += "  " + NoHelpText(command, methods, false) + "\n";
        return;
    }
    out += "  " + command.help + "\n";
    const Facts facts = FactsOf(command, words);
    if (facts.described || command.parsed) WriteFacts(out, facts, false, "  ");
}

// One command in `tessary --help LIBRARY`: its help text, then a line for
// each argument and each result, indented under it.
[[gnu::cold]] void WriteCommandLines(std::string &out, const Command &command, const Phrases &words) {
    if (command.help.empty()) return;
    out += "  " + command.help + "\n";
    const Facts facts = FactsOf(command, words);
    if (!facts.described) return;
    for (const auto &[name, what] : facts.arguments) out += "    " + name + ": " + what + "\n";
    for (const auto &[name, what] : facts.results) out += "    result " + name + ": " + what + "\n";
    if (!facts.note.empty()) out += "    note: " + facts.note + "\n";
}

[[gnu::cold]] std::vector<Command> CommandsOf(const Host::Library &library) {
    std::vector<Command> commands;
    if (library.commands != nullptr)
        for (size_t i = 0; library.commands[i].name != nullptr; ++i)
            commands.push_back(ReadCommand(library.baseName, library.commands[i],
                                           library.help ? library.help[i].text : nullptr,
                                           library.signatures ? &library.signatures[i] : nullptr));
    return commands;
}

// The constants of the plugin, wherever it hands them over.
[[gnu::cold]] const TessaryConstant *ConstantsOf(const Host &host) {
    for (const Host::Library &library : host.libraries())
        if (library.constants != nullptr) return library.constants;
    return nullptr;
}

[[gnu::cold]] void WriteLibrary(std::string &out, const Host::Library &library, const std::string &moduleName,
                                const Phrases &words) {
    const std::string &base = library.baseName;
    const bool methods = !base.empty() && base.back() == ':';
    const std::string bare = methods ? base.substr(0, base.size() - 1) : base;
    const std::vector<Command> commands = CommandsOf(library);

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
    for (const Command &command : commands) WriteCommand(out, command, methods, words);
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
    const Phrases words{ConstantsOf(host), markdown};
    std::string out;
    for (const Host::Library &lib : host.libraries()) {
        if (!library.empty() && !NamesLibrary(lib, library)) continue;
        if (lib.commands == nullptr) continue;
        const bool methods = !lib.baseName.empty() && lib.baseName.back() == ':';
        for (const Command &found : CommandsOf(lib)) {
            if (command != found.name) continue;
            if (markdown) {
                WriteCommand(out, found, methods, words);
            } else {
                if (!out.empty()) out += "\n";
                WriteCommandText(out, found, methods, words);
            }
        }
    }
    // One newline at the end, none doubled.
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

[[gnu::cold]] std::string LibraryHelp(const Host &host, const std::string &name) {
    const Phrases words{ConstantsOf(host), false};
    std::string out;
    for (const Host::Library &library : host.libraries()) {
        if (!NamesLibrary(library, name)) continue;
        if (!out.empty()) out += "\n";
        out += library.baseName + "\n";
        for (const Command &command : CommandsOf(library)) WriteCommandLines(out, command, words);
    }
    return out;
}

[[gnu::cold]] std::string HelpFor(const Host &host, const std::string &name, bool markdown) {
    if (name.empty()) return markdown ? ReferenceMarkdown(host) : host.HelpText("") + "\n" + HostFunctionLines();
    const std::string library = markdown ? ReferenceMarkdown(host, name) : LibraryHelp(host, name);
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
    bool described = false;
    for (const Host::Library *library : libraries) described = described || library->signatures != nullptr;
    if (described) out += kValueWords;
    out += "## Contents\n\n";
    for (const Host::Library *library : libraries)
        out += "- [" + Code(library->baseName) + "](#" + Anchor(library->baseName) + ")\n";
    if (only.empty()) out += std::string("- [") + kHostSection + "](#" + Anchor(kHostSection) + ")\n";
    if (constants) out += "- [Constants](#constants)\n";
    out += "\n";
    const Phrases words{ConstantsOf(host), true};
    for (const Host::Library *library : libraries) WriteLibrary(out, *library, moduleName, words);
    if (only.empty()) WriteHostFunctions(out);
    for (const Host::Library *library : libraries)
        if (library->constants) WriteConstants(out, library->constants);
    // One newline at the end, none doubled.
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

}  // namespace tessary
