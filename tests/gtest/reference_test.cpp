// `tessary --help --markdown`: the reference written from the plugin's
// tables, and the checked-in docs/reference.md that must equal it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_counts.h"
#include "run_command.h"
#include "tessary-host/reference.h"
#include "test_files.h"

namespace {

// Runs the host program through the shell and waits for its outcome. The arguments are pasted in
// as they are, so a caller quotes a path with ShellQuote first. Standard error is folded into the
// output, which lets tests compare error messages the same way as help text.
CommandOutcome Tessary(const std::string &arguments) {
    return RunShell(ShellQuote(LEAFPRESS_HOST) + " " + arguments + " 2>&1");
}

// A final newline adds no empty line at the end, while empty lines in the middle are kept:
// "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines at all.
std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// compare() cuts the range to the text's own length, so a text shorter than the start simply
// compares unequal, and an empty line can be passed without a length check.
bool StartsWith(const std::string &text, const std::string &start) { return text.compare(0, start.size(), start) == 0; }

// The reference as the plugin writes it now, read once.
const std::string &Reference() {
    // The function-local static means one run of the host per test process, however many tests
    // ask. Only the output is kept and not the exit status, which is why the first test below
    // asserts that the text is not empty.
    static const std::string text = Tessary("--help --markdown").output;
    return text;
}

// What a command's section says under its help text: each argument and
// result as "`name`: what", and its note.
struct Described {
    // The flags are apart from the lists because an empty list has two causes: "- arguments: none"
    // sets the flag and adds nothing, while a section that lacks the line leaves the flag false.
    bool hasArguments = false, hasResults = false;
    std::vector<std::string> arguments, results;
    std::string note;
};

// What the reference says, line by line: the library section and command
// heading each help text stands under, the bullet lines of each command,
// what it takes and answers, and the group and value of each constant.
struct Parsed {
    // The first two maps are keyed by the help text without its indent, and helpOf goes the other
    // way. A help text that stood under two headings would keep only the later one, which the test
    // of help texts notices through its set of used headings.
    std::map<std::string, std::string> helpSection, helpHeading, helpOf;  // helpOf: heading -> help text
    std::map<std::string, std::vector<std::string>> bullets;  // heading -> "- ..." lines
    std::map<std::string, Described> described;                // heading -> its lines
    std::map<std::string, std::string> constantGroup, constantValue;
    // Counts the table rows of each name. The group and value maps keep only the last row, so a
    // constant listed twice shows up here alone.
    std::map<std::string, int> constantRows;
    std::map<std::string, std::set<std::string>> headings;  // per section
    std::set<std::string> anchors;
    std::vector<std::string> links;
};

using tessary::Anchor;

// Walks the lines once and carries three things along: the current section, the current heading
// and the last top-level bullet. The order of the blocks in the loop matters, since the first one
// reads the heading before a heading line changes it.
Parsed Parse(const std::string &markdown) {
    Parsed parsed;
    std::string section, heading, list;
    for (const std::string &line : SplitLines(markdown)) {
        // Host functions have bullets of another shape, read by HostSections, and constants have
        // table rows, so neither gets a Described entry. An entry comes into being with the first
        // line after a heading, even an empty line, so a command without bullets still has one
        // with both flags false.
        if (section != "Host functions" && section != "Constants" && !heading.empty()) {
            Described &d = parsed.described[heading];
            if (line == "- arguments:" || line == "- arguments: none") d.hasArguments = true;
            if (line == "- results:" || line == "- results: none") d.hasResults = true;
            if (StartsWith(line, "- ")) list = line;
            if (StartsWith(line, "- note: ")) d.note = line.substr(8);
            // A nested line belongs to the top-level bullet above it, which list remembers. Under
            // "- arguments:" it is an argument, and under any other bullet it counts as a result.
            // The four characters cut off are the indent and the dash.
            if (StartsWith(line, "  - ")) (list == "- arguments:" ? d.arguments : d.results).push_back(line.substr(4));
        }
        // A new section drops the heading, so bullets between it and the first "### " line are
        // credited to no command of the section before.
        if (StartsWith(line, "## ")) {
            section = line.substr(3);
            heading.clear();
            parsed.anchors.insert(Anchor(section));
        } else if (StartsWith(line, "### ")) {
            heading = line.substr(4);
            parsed.headings[section].insert(heading);
            parsed.anchors.insert(Anchor(heading));
        } else if (StartsWith(line, "    ")) {
            // Four leading spaces mark a help text. Nested bullets have two, so they do not reach
            // this branch.
            parsed.helpSection[line.substr(4)] = section;
            parsed.helpHeading[line.substr(4)] = heading;
            parsed.helpOf[heading] = line.substr(4);
        } else if (StartsWith(line, "- ") && !heading.empty()) {
            parsed.bullets[heading].push_back(line);
        } else if (section == "Constants" && StartsWith(line, "| `")) {
            // For a row "| `HPDF_FILL` | 0 |" the closing backtick is found at 12, the name is the
            // 9 characters from 3, and what follows the separator is "0 |". The last " |" is then
            // cut off, searched from the right so that a value holding the same characters stays
            // whole. A row without the separator is skipped.
            const size_t end = line.find("` | ");
            if (end == std::string::npos) continue;
            const std::string name = line.substr(3, end - 3);
            std::string value = line.substr(end + 4);
            value = value.substr(0, value.rfind(" |"));
            parsed.constantGroup[name] = heading;
            parsed.constantValue[name] = value;
            ++parsed.constantRows[name];
        }
        // Stands outside the chain above, so links are gathered from headings, bullets and table
        // rows alike. Each is stored without its "#", in the form the anchors set holds, and a
        // line may hold several.
        for (size_t at = line.find("](#"); at != std::string::npos; at = line.find("](#", at + 3))
            parsed.links.push_back(line.substr(at + 3, line.find(')', at) - at - 3));
    }
    return parsed;
}

}  // namespace

TEST(Reference, CheckedInFileIsWhatThePluginPrints) {
    const std::string path = std::string(LEAFPRESS_SOURCE_DIR) + "/docs/reference.md";
    const std::string checkedIn = ReadFile(path);
    ASSERT_FALSE(Reference().empty());
    // The whole texts decide. The line-by-line comparison that follows only finds a place to
    // report, and it cannot see a difference in the final newline: both sides then read "<end>".
    if (checkedIn == Reference()) return;
    const std::vector<std::string> want = SplitLines(Reference()), have = SplitLines(checkedIn);
    // Stops at the first differing line or at the end of the shorter text, so the index may equal
    // either size. The message therefore checks it against each list and prints "<end>" for the
    // one that ran out. The number shown counts from 1.
    size_t line = 0;
    while (line < want.size() && line < have.size() && want[line] == have[line]) ++line;
    ADD_FAILURE() << "docs/reference.md differs from what the plugin prints (first at line " << line + 1
                  << ":\n  file:   " << (line < have.size() ? have[line] : "<end>")
                  << "\n  plugin: " << (line < want.size() ? want[line] : "<end>")
                  << ")\nRegenerate it with scripts/reference and commit it.";
}

// Each library has one heading per command of its table, and every help
// text of `tessary --help` stands under one of its own library's headings,
// each under another.
TEST(Reference, EveryCommandWithItsHelpText) {
    // Not const, unlike in the other tests, because two sections are erased from its headings
    // further down.
    Parsed parsed = Parse(Reference());
    // The commands as scripts see them: the pdf table, and each handle
    // type's methods (and its __gc).
    const std::string script = PrivateTempPath("commands.lua");
    // Prints one "section, tab, heading" line per command, spelled as the reference spells them. A
    // metatable named leafpress.tsm.doc, for example, gives the section "doc:" and headings such
    // as "doc:SetPassword". __gc sits in the metatable itself and not in __index, so it needs a
    // line of its own.
    WriteFile(script,
              "for k in pairs(pdf) do print('pdf', 'pdf.' .. k) end\n"
              "for name, mt in pairs(debug.getregistry()) do\n"
              "  local lib = type(name) == 'string' and name:match('^leafpress%.tsm%.(%a+)$')\n"
              "  if lib then\n"
              "    for k in pairs(mt.__index) do print(lib .. ':', lib .. ':' .. k) end\n"
              "    if mt.__gc then print(lib .. ':', lib .. ':__gc') end\n"
              "  end\n"
              "end\n");
    const CommandOutcome listed = Tessary(ShellQuote(script));
    // Removed before the status is asserted, since a failed ASSERT leaves the test at once and the
    // file would stay behind.
    std::remove(script.c_str());
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::map<std::string, std::set<std::string>> commands;
    for (const std::string &line : SplitLines(listed.output)) {
        const size_t tab = line.find('\t');
        commands[line.substr(0, tab)].insert(line.substr(tab + 1));
    }
    EXPECT_EQ(commands.size(), kLibraryCount);
    // erase() returns how many entries it removed, so this proves the section was there and at the
    // same time takes it out. What remains are the library sections, which the comparison below
    // wants equal to the script's list in both directions: a missing heading fails, and so does
    // one too many.
    EXPECT_EQ(parsed.headings.erase("Constants"), 1u);
    EXPECT_EQ(parsed.headings.erase("Host functions"), 1u);  // Reference.HostFunctions
    EXPECT_EQ(parsed.headings, commands);

    const CommandOutcome plain = Tessary("--help");
    ASSERT_EQ(plain.status, 0);
    std::string library;
    std::set<std::string> used;
    size_t texts = 0;
    for (const std::string &line : SplitLines(plain.output)) {
        if (line.empty()) continue;
        if (line == "host functions") break;  // the host's own, after the plugin's
        // In the plain help a line without indent names a library, and the help texts below it are
        // indented by two spaces. The name has the same form as the reference's section, such as
        // "page:".
        if (line[0] != ' ') {
            library = line;
            continue;
        }
        const std::string help = line.substr(2);
        ++texts;
        SCOPED_TRACE(help);
        // An ASSERT because the lines below use at(), which throws for a text the reference does
        // not have.
        ASSERT_EQ(parsed.helpSection.count(help), 1u);
        EXPECT_EQ(parsed.helpSection.at(help), library);
        EXPECT_EQ(commands[library].count(parsed.helpHeading.at(help)), 1u);
        // insert() answers false in second when the heading was already taken, so two help texts
        // cannot share one heading.
        EXPECT_TRUE(used.insert(parsed.helpHeading.at(help)).second);
    }
    EXPECT_EQ(texts, kHelpTextCount);
    // Every link inside the reference must lead to the anchor of one of its section or command
    // headings.
    for (const std::string &link : parsed.links) EXPECT_EQ(parsed.anchors.count(link), 1u) << "#" << link;
    // One per command, one per contents entry (the libraries, the
    // constants and the host functions), one per host function.
    EXPECT_EQ(parsed.links.size(), kCommandCount + kLibraryCount + 2 + kHostFunctionCount);
}

namespace {

// The names in a help text's lists: its results, before '=', and its
// arguments, in parentheses.
std::vector<std::string> HelpNames(const std::string &help, bool results) {
    // For "status=doc:SetPassword(ownerpwd[,userpwd])" the results are "status" and the arguments
    // "ownerpwd" and "userpwd". Without an '=' the search gives npos, which is not below the
    // parenthesis, so there are no results; an '=' further right, in the description, is passed
    // over for the same reason.
    const size_t open = help.find('('), close = help.find(')'), equals = help.find('=');
    std::string list = results ? (equals < open ? help.substr(0, equals) : "") : help.substr(open + 1, close - open - 1);
    std::vector<std::string> names;
    std::string name;
    // The added comma closes the last name, so no step is needed after the loop. Empty names are
    // dropped, which makes "()" an empty list, and the square brackets of optional arguments
    // vanish along with the spaces.
    for (char c : list + ",") {
        if (c == ',') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else if (c != '[' && c != ']' && c != ' ') {
            name += c;
        }
    }
    return names;
}

// Both cut at the first "`: ". From "`doc`: doc handle" the name is "doc", without its backticks,
// and the rest is "doc handle".
std::string NameOf(const std::string &line) { return line.substr(1, line.find("`: ") - 1); }
std::string WhatOf(const std::string &line) { return line.substr(line.find("`: ") + 3); }

}  // namespace

// Every command says what each argument is and what it answers: the kind
// first, under the names of its help text, and only constants the plugin
// has (each list of constants found in its table).
TEST(Reference, EveryCommandSaysWhatItTakesAndAnswers) {
    const Parsed parsed = Parse(Reference());
    // The kind must open the description and end at a comma, a semicolon, a space or the end of
    // the line. So "integer, one of ..." passes, while "integers" does not pass as an integer.
    const std::regex argumentKind(
        "^(number|integer|flag \\(an integer, 0 for no\\)|text|text of any bytes|file name|[a-z]+ handle|"
        "table \\{.+\\}|list of integers|memory block)(,|;|$| )");
    // A shorter list than for arguments: results have the status kind, and they have no flags,
    // file names, lists or memory blocks. A kind the reference newly uses for a result has to be
    // added here.
    const std::regex resultKind("^(status, 0 when done|number|integer|text|[a-z]+ handle|table \\{.+\\})(,|;|$| )");
    const std::regex constant("HPDF_[A-Z0-9_]+");
    size_t commands = 0;
    for (const auto &[heading, help] : parsed.helpOf) {
        // Parse keeps no Described for the host's functions, so the assertion below would fail for
        // them. The HostFunctions test checks their sections.
        if (parsed.helpSection.at(help) == "Host functions") continue;
        ++commands;
        SCOPED_TRACE(heading);
        ASSERT_EQ(parsed.described.count(heading), 1u);
        const Described &d = parsed.described.at(heading);
        EXPECT_TRUE(d.hasArguments);
        EXPECT_TRUE(d.hasResults);
        std::vector<std::string> arguments, results;
        for (const std::string &line : d.arguments) {
            arguments.push_back(NameOf(line));
            EXPECT_TRUE(std::regex_search(WhatOf(line), argumentKind)) << line;
        }
        for (const std::string &line : d.results) {
            results.push_back(NameOf(line));
            EXPECT_TRUE(std::regex_search(WhatOf(line), resultKind)) << line;
        }
        // Compared as whole lists, so names, count and order must all agree with what stands
        // before the '=' of the help text.
        EXPECT_EQ(results, HelpNames(help, true));
        // The help text's names, unless the note says which of them the
        // command does not read.
        const std::vector<std::string> named = HelpNames(help, false);
        // Names may differ only where the note owns up to it: each name of the help text without
        // an argument line must be named there as not read. font:MeasureText is such a case, with
        // its len.
        if (arguments != named) {
            for (const std::string &name : named)
                if (std::find(arguments.begin(), arguments.end(), name) == arguments.end())
                    EXPECT_NE(d.note.find("the help text's " + name + " is not read"), std::string::npos) << d.note;
        }
        for (const std::string &line : d.arguments) {
            // count() on this map tells only whether the constant has a row at all. How many rows
            // it has is checked by the test of constants.
            for (auto m = std::sregex_iterator(line.begin(), line.end(), constant); m != std::sregex_iterator(); ++m)
                EXPECT_EQ(parsed.constantRows.count(m->str()), 1u) << m->str() << " in " << line;
            // The names of the constants belong right after "one of" and "a sum of". Either phrase
            // running straight into "from" means that the list between them is empty.
            EXPECT_EQ(line.find("one of from"), std::string::npos) << line;
            EXPECT_EQ(line.find("a sum of from"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(commands, kHelpTextCount);
}

// A few descriptions that matter, line by line.
TEST(Reference, WhatArgumentsAndResultsAre) {
    const Parsed parsed = Parse(Reference());
    struct Row {
        std::string heading;
        std::vector<std::string> arguments, results;
    };
    // Shared by the rows for coordinates of page:TextOut and page:TextRect, whose descriptions
    // must be word for word the same.
    const std::string finite = "number, finite; one beyond -32767 or 32767 is written as that limit";
    const Row rows[] = {
        {"pdf.CreateDocument", {}, {"`doc`: doc handle, or nil; nil when libHaru cannot make one"}},
        {"pdf.IsPDF", {"`f$`: file name"}, {"`ok`: integer; 1 when the file starts with \"%PDF\", else 0"}},
        {"doc:ResetError", {}, {}},
        {"doc:SetPassword", {"`ownerpwd`: text", "`userpwd`: text; optional"}, {"`status`: status, 0 when done"}},
        {"page:TextOut", {"`xpos`: " + finite, "`ypos`: " + finite, "`text`: text"}, {"`status`: status, 0 when done"}},
        // A font's name, for doc:GetFont, and not a font.
        {"doc:LoadTTFont",
         {"`filename`: file name",
          "`embedding`: flag (an integer, 0 for no); whether the font is embedded in the file",
          "`index`: integer; optional, -1 when absent; the font's index in a collection; -1: a plain TrueType file"},
         {"`font`: text, or nil; the font's name, which doc:GetFont takes (no font handle)"}},
        {"dest:SetXYZ",
         {"`left`: number, 0 to 32767", "`top`: number, 0 to 32767",
          "`zoom`: number, above 0.08, at most 32; a factor: 1 is 100 %"},
         {"`status`: status, 0 when done"}},
        {"page:SetFontAndSize", {"`font`: font handle", "`size`: number, above 0, at most 600"},
         {"`status`: status, 0 when done"}},
        {"page:CreateTextAnnot",
         {"`rect`: table {`left`, `bottom`, `right`, `top`: numbers}, its numbers -32767 to 32767",
          "`text`: text, at most 65535 bytes, of characters its encoder can write",
          "`encoder`: encoder handle of the same document, or nil; nil: the text's bytes as they are"},
         {"`ant`: annot handle, or nil"}},
        {"page:SetLineCap",
         {"`linecap`: integer, one of `HPDF_BUTT_END` (0), `HPDF_ROUND_END` (1) or `HPDF_PROJECTING_SQUARE_END` (2)"},
         {"`status`: status, 0 when done"}},
        {"page:SetDash",
         {"`pattern`: list of integers, 1 to 100; optional; up to 8 dash and gap lengths from element 0, up to the "
          "first nil; 0 is taken as 1; nil: a solid line",
          "`phase`: integer; where the pattern starts; not read without a pattern"},
         {"`status`: status, 0 when done"}},
        {"page:TextRect",
         {"`left`: " + finite, "`top`: " + finite, "`right`: " + finite, "`bottom`: " + finite, "`text`: text",
          "`align`: integer, one of `HPDF_TALIGN_LEFT` (0), `HPDF_TALIGN_RIGHT` (1), `HPDF_TALIGN_CENTER` (2) or "
          "`HPDF_TALIGN_JUSTIFY` (3); any other lays the lines out as HPDF_TALIGN_LEFT"},
         {"`status`: status, 0 when done; HPDF_PAGE_INSUFFICIENT_SPACE (4214) when the text does not fit, after "
          "what fits is drawn",
          "`len`: integer; the count of the text's bytes placed"}},
        {"image:GetSize", {}, {"`w`: number; pixels", "`h`: number; pixels"}},
        {"font:GetBBox", {}, {"`bbox`: table {`left`, `bottom`, `right`, `top`: numbers}"}},
        {"doc:SetViewerPreference",
         {"`flags`: integer, a sum of `HPDF_HIDE_TOOLBAR` (1), `HPDF_HIDE_MENUBAR` (2), `HPDF_HIDE_WINDOW_UI` (4), "
          "`HPDF_FIT_WINDOW` (8) and `HPDF_CENTER_WINDOW` (16)"},
         {"`status`: status, 0 when done"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.heading);
        ASSERT_EQ(parsed.described.count(row.heading), 1u);
        EXPECT_EQ(parsed.described.at(row.heading).arguments, row.arguments);
        EXPECT_EQ(parsed.described.at(row.heading).results, row.results);
        // A heading gets an entry here only when a bullet is pushed for it, so once at() has found
        // it there is a first element to read.
        const std::vector<std::string> &bullets = parsed.bullets.at(row.heading);
        // The arguments line must be the first bullet of the section, and it says "none" exactly
        // when the row expects no arguments.
        EXPECT_EQ(bullets[0], row.arguments.empty() ? "- arguments: none" : "- arguments:");
    }
    EXPECT_EQ(parsed.described.at("image:GetSize").note, "nothing is answered when libHaru has no size to give");
    EXPECT_EQ(parsed.described.at("font:MeasureText").note,
              "the help text's len is not read: the text's own length is measured");
    // The section of __gc has a heading but no bullet lines, as it has no help text to describe.
    EXPECT_EQ(parsed.bullets.count("doc:__gc"), 0u);
}

// A plugin that gives no signatures (as any other than Leafpress): the
// names of its help texts alone.
TEST(Reference, APluginWithoutSignaturesGetsTheNamesAlone) {
    // Quoted here once, so the commands below paste it in as it stands.
    const std::string plugin = ShellQuote(std::string(LEAFPRESS_FIXTURES) + "/plugin_bad_answers.tsm");
    const CommandOutcome fine = Tessary("--plugin " + plugin + " --help odd.Fine");
    EXPECT_EQ(fine.status, 0);
    // Compared to the letter, including the two spaces before b. Without descriptions each list
    // fits on one line, where Leafpress's own commands get a line per name.
    EXPECT_EQ(fine.output, "odd.Fine\n  a, b=odd.Fine(a)\n  arguments: a\n  results: a,  b\n");
    const CommandOutcome library = Tessary("--plugin " + plugin + " --help odd");
    EXPECT_EQ(library.output, "odd\n  a, b=odd.Fine(a)\n  a, b=odd.Short(a)\n  odd.Nothing()\n  odd.Keep(name)\n");
    const CommandOutcome markdown = Tessary("--plugin " + plugin + " --help --markdown");
    // The same in Markdown: the names follow "- arguments:" on its own line, with no nested
    // bullets, and a command without results says "none".
    EXPECT_NE(markdown.output.find("### odd.Keep\n\n    odd.Keep(name)\n\n- arguments: `name`\n- results: none\n"),
              std::string::npos)
        << markdown.output;
    EXPECT_EQ(markdown.output.find("Under each help text"), std::string::npos);
}

// Each constant once, with the value scripts see, in the group of its kind.
TEST(Reference, ConstantsWithTheirValuesAndGroups) {
    const Parsed parsed = Parse(Reference());
    const std::string script = PrivateTempPath("constants.lua");
    // Lists every global whose name starts with HPDF_, a tab and its value. Strings are put in
    // quotes, which is how the check below tells them from numbers, and 17 significant digits are
    // enough for a double to be read back unchanged.
    WriteFile(script,
              "local names = {}\n"
              "for k in pairs(_G) do if type(k) == 'string' and k:match('^HPDF_') then names[#names + 1] = k end end\n"
              "table.sort(names)\n"
              "for _, k in ipairs(names) do\n"
              "  local v = _G[k]\n"
              "  print(k, type(v) == 'string' and ('\"' .. v .. '\"') or string.format('%.17g', v))\n"
              "end\n");
    const CommandOutcome globals = Tessary(ShellQuote(script));
    std::remove(script.c_str());
    ASSERT_EQ(globals.status, 0) << globals.output;
    size_t count = 0;
    for (const std::string &line : SplitLines(globals.output)) {
        const size_t tab = line.find('\t');
        const std::string name = line.substr(0, tab), value = line.substr(tab + 1);
        ++count;
        SCOPED_TRACE(name);
        // This line asks whether the reference has the constant, and the next one whether it has
        // it in a single row. The first is an ASSERT because at() throws for a missing name.
        ASSERT_EQ(parsed.constantRows.count(name), 1u);
        EXPECT_EQ(parsed.constantRows.at(name), 1);
        const std::string &shown = parsed.constantValue.at(name);
        // Text must match exactly, quotes included. Numbers are compared after parsing, as the two
        // sides may spell one value differently: 0.1 and 0.10000000000000001 read back as the same
        // double.
        if (value[0] == '"')
            EXPECT_EQ(shown, value);
        else
            EXPECT_EQ(std::strtod(shown.c_str(), nullptr), std::strtod(value.c_str(), nullptr)) << shown;
    }
    EXPECT_EQ(count, kConstantCount);
    // Every global was found in the table above, so equal counts also rule out rows for constants
    // that scripts do not have.
    EXPECT_EQ(parsed.constantRows.size(), count);

    // Each pair holds two members of one kind, often its first and its last, so a group that was
    // split somewhere between them shows up here.
    const std::pair<const char *, const char *> together[] = {
        {"HPDF_PAGE_SIZE_LETTER", "HPDF_PAGE_SIZE_EOF"},   {"HPDF_PAGE_PORTRAIT", "HPDF_PAGE_LANDSCAPE"},
        {"HPDF_ENCODER_TYPE_SINGLE_BYTE", "HPDF_ENCODER_UNKNOWN"}, {"HPDF_BUTT_END", "HPDF_LINECAP_EOF"},
        {"HPDF_FILL", "HPDF_RENDERING_MODE_EOF"},          {"HPDF_COMP_NONE", "HPDF_COMP_MASK"},
        {"HPDF_BS_DEF_WIDTH", "HPDF_BS_UNDERLINED"},       {"HPDF_HIDE_TOOLBAR", "HPDF_CENTER_WINDOW"},
        {"HPDF_ARRAY_COUNT_ERR", "HPDF_INVALID_ICC_COMPONENT_NUM"},
    };
    for (const auto &[a, b] : together)
        EXPECT_EQ(parsed.constantGroup.at(a), parsed.constantGroup.at(b)) << a << " " << b;
    // The opposite check, on constants of different kinds. HPDF_PAGE_SIZE_EOF and
    // HPDF_PAGE_PORTRAIT show why it is needed: they share the start HPDF_PAGE_ and must still
    // stand in two groups.
    const std::pair<const char *, const char *> apart[] = {
        {"HPDF_PAGE_LAYOUT_EOF", "HPDF_PAGE_MODE_USE_NONE"}, {"HPDF_PAGE_SIZE_EOF", "HPDF_PAGE_PORTRAIT"},
        {"HPDF_LINECAP_EOF", "HPDF_MITER_JOIN"},             {"HPDF_CENTER_WINDOW", "HPDF_LIMIT_MAX_INT"},
        {"HPDF_STAMP_ANNOT_FORPUBLICRELEASE", "HPDF_ARRAY_COUNT_ERR"},
        {"HPDF_ANNOT_HIGHLIGHT_MODE_EOF", "HPDF_ANNOT_ICON_COMMENT"},
    };
    for (const auto &[a, b] : apart)
        EXPECT_NE(parsed.constantGroup.at(a), parsed.constantGroup.at(b)) << a << " " << b;
    // Group headings come in two forms: a shared start with a star, and, as on the next line, the
    // first and last name of a run whose names have no such start in common.
    EXPECT_EQ(parsed.constantGroup.at("HPDF_PAGE_SIZE_A4"), "`HPDF_PAGE_SIZE_*`");
    EXPECT_EQ(parsed.constantGroup.at("HPDF_MITER_JOIN"), "`HPDF_MITER_JOIN` to `HPDF_LINEJOIN_EOF`");
}

TEST(Reference, CommandLine) {
    const CommandOutcome page = Tessary("--help --markdown page");
    EXPECT_EQ(page.status, 0);
    // The newline on each side makes this match a whole line, so a "### page:..." heading cannot
    // be mistaken for the section.
    EXPECT_NE(page.output.find("\n## page:\n"), std::string::npos);
    EXPECT_EQ(page.output.find("\n## doc:\n"), std::string::npos);
    EXPECT_EQ(page.output.find("\n## Constants\n"), std::string::npos);
    const std::string summary = ": 1 library, " + std::to_string(CommandsOf("page:")) + " commands, 0 constants.\n";
    EXPECT_NE(page.output.find(summary), std::string::npos);
    // The two options may come in either order, and the library's name still follows them.
    EXPECT_EQ(Tessary("--markdown --help page").output, page.output);
    // The constants go with the pdf library: asking for pdf prints their section, and asking for
    // page, above, does not.
    EXPECT_NE(Tessary("--help --markdown pdf").output.find("\n## Constants\n"), std::string::npos);
    // Status 2 stands for a command line that cannot be served, here a library that does not exist
    // and, on the next line, --markdown without --help.
    EXPECT_EQ(Tessary("--help --markdown nosuchlibrary").status, 2);
    EXPECT_EQ(Tessary("--markdown").status, 2);
    // --markdown is no library name of plain --help.
    EXPECT_EQ(Tessary("--help --markdown").status, 0);
}

// `tessary --help NAME`: one command by its library and name, or every
// command of a bare name; with --markdown its section of the reference.
TEST(Reference, OneCommand) {
    const CommandOutcome textOut = Tessary("--help page:TextOut");
    EXPECT_EQ(textOut.status, 0);
    EXPECT_EQ(textOut.output,
              "page:TextOut\n"
              "  status=page:TextOut(xpos,ypos,text) -- print text at position\n"
              "  arguments:\n"
              "    xpos: number, finite; one beyond -32767 or 32767 is written as that limit\n"
              "    ypos: number, finite; one beyond -32767 or 32767 is written as that limit\n"
              "    text: text\n"
              "  results:\n"
              "    status: status, 0 when done\n");
    // A bare name is enough when one library has it, and '.' and ':' are interchangeable between
    // library and command. Each spelling must print the very same text.
    EXPECT_EQ(Tessary("--help TextOut").output, textOut.output);
    EXPECT_EQ(Tessary("--help page.TextOut").output, textOut.output);
    EXPECT_EQ(Tessary("--help pdf:IsPDF").output, Tessary("--help pdf.IsPDF").output);
    EXPECT_EQ(Tessary("--help doc:SetPassword").output,
              "doc:SetPassword\n"
              "  status=doc:SetPassword(ownerpwd[,userpwd]) -- set document password\n"
              "  arguments:\n"
              "    ownerpwd: text\n"
              "    userpwd: text; optional\n"
              "  results:\n"
              "    status: status, 0 when done\n"
              "  note: the two passwords must differ in their first 32 bytes; setting one turns encryption on\n");
    // A name two libraries share: both, in the order of the libraries.
    const CommandOutcome width = Tessary("--help TextWidth");
    EXPECT_EQ(width.status, 0);
    // The page command has to come first, at position 0, and the font command after an empty line.
    // Searching for "\n\nfont:" checks the order and the gap in one go.
    const size_t page = width.output.find("page:TextWidth\n  w=page:TextWidth(text)");
    const size_t font = width.output.find("\n\nfont:TextWidth\n  t=font:TextWidth(text,len)");
    EXPECT_EQ(page, 0u) << width.output;
    EXPECT_NE(font, std::string::npos) << width.output;
    EXPECT_EQ(Tessary("--help doc:__gc").output,
              "doc:__gc\n  No help text: the host installs it as the __gc metamethod of these handles, and the "
              "interpreter calls it when it collects one.\n");

    // In Markdown, exactly the command's section of the reference.
    for (const char *name : {"page:TextOut", "doc:SetPassword", "pdf.IsPDF", "image:GetSize", "doc:__gc"}) {
        SCOPED_TRACE(name);
        const CommandOutcome section = Tessary(std::string("--help --markdown ") + name);
        EXPECT_EQ(section.status, 0);
        EXPECT_EQ(section.output.find("### " + std::string(name) + "\n"), 0u) << section.output;
        // The added newlines tie the match to whole lines, so the printed section must stand in
        // the full reference as a block of its own and not as part of a longer line.
        EXPECT_NE(Reference().find("\n" + section.output + "\n"), std::string::npos) << section.output;
    }

    // Five near misses: an unknown command, an unknown library, a command that belongs to another
    // library, a wrong case, and a library's name with no command, which is the one that succeeds.
    for (const char *name : {"page:NoSuch", "nosuch:TextOut", "font:TextOut", "textout", "page:"}) {
        SCOPED_TRACE(name);
        const CommandOutcome missing = Tessary(std::string("--help ") + name);
        if (std::string(name) == "page:") {
            EXPECT_EQ(missing.status, 0);  // a library
            continue;
        }
        EXPECT_EQ(missing.status, 2);
        EXPECT_EQ(missing.output, std::string("tessary: no library or command ") + name + "\n");
    }
}

namespace {

// The names in a call's parentheses: "CreateBrush(id,width,height[,argb])".
std::vector<std::string> CallArguments(const std::string &call) {
    // Only the first pair of parentheses counts, so others in the description behind the call are
    // ignored. The example above gives id, width, height and argb.
    const size_t open = call.find('('), close = call.find(')');
    std::vector<std::string> names;
    std::string name;
    // Runs up to and including the closing parenthesis, which ends the last name as a comma ends
    // the others. Empty parentheses give no names.
    for (size_t i = open + 1; i <= close; ++i) {
        const char c = call[i];
        if (c == ',' || c == ')') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else if (c != '[' && c != ']' && c != ' ') {
            name += c;
        }
    }
    return names;
}

struct HostFunctionSection {
    std::string call;
    std::vector<std::string> bullets;  // "- ..." lines
    std::vector<std::string> arguments, raises;  // the "  - " lines under each
};

// The reference's section of the host's functions, by heading.
std::map<std::string, HostFunctionSection> HostSections(const std::string &markdown) {
    std::map<std::string, HostFunctionSection> sections;
    bool inside = false;
    std::string heading, list;
    for (const std::string &line : SplitLines(markdown)) {
        // Each section heading sets this anew, so reading starts at "## Host functions" and stops
        // at the next section, whatever it is called.
        if (StartsWith(line, "## ")) inside = line == "## Host functions";
        if (!inside) continue;
        if (StartsWith(line, "### ")) {
            heading = line.substr(4);
            // Creates the entry even if nothing follows the heading. The function then appears in
            // the map with an empty call and fails the tests, where it would otherwise be missing
            // unseen.
            sections[heading];
        } else if (heading.empty()) {
            continue;
        } else if (StartsWith(line, "    ")) {
            sections[heading].call = line.substr(4);
        } else if (StartsWith(line, "- ")) {
            sections[heading].bullets.push_back(line);
            // Remembered so that the nested lines below go to the right list: to arguments under
            // "- arguments:", and to raises under any other bullet.
            list = line;
        } else if (StartsWith(line, "  - ")) {
            (list == "- arguments:" ? sections[heading].arguments : sections[heading].raises).push_back(line.substr(4));
        }
    }
    return sections;
}

// A message as the help quotes it, "CreateBrush: bad brush size W x H",
// as a pattern: its words in capitals, and "...", stand for any text.
std::regex MessagePattern(const std::string &quoted) {
    // The placeholder pattern is meant for text that is already escaped, so it looks for "..."
    // with a backslash before each dot. The word boundaries keep capitals inside a longer word,
    // such as the N of PNG, from being taken for a placeholder. Both patterns are built once.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])"),
        placeholder(R"(\b(ID|W|H|X|Y|N|O|S|FILE|REASON|ADDRESS|NAME|TYPE)\b|\\\.\\\.\\\.)");
    // Escaping comes first, or the ".+" put in for the placeholders would itself be escaped.
    // "CreateBrush: bad brush size W x H" becomes "^CreateBrush: bad brush size .+ x .+$", which
    // fits "CreateBrush: bad brush size 0 x 4".
    const std::string escaped = std::regex_replace(quoted, special, R"(\$&)");
    return std::regex("^" + std::regex_replace(escaped, placeholder, ".+") + "$");
}

}  // namespace

// The host's own functions have a section each: every argument of the call
// with what it is, what it answers and what it raises. `--help NAME` prints
// it, and every function a script gets beside Lua's own has one.
TEST(Reference, HostFunctions) {
    const std::map<std::string, HostFunctionSection> sections = HostSections(Reference());
    const std::string script = PrivateTempPath("globals.lua");
    // Prints the global functions that are not in the list of Lua's own. The libraries are tables
    // and so are not printed. A newer Lua with another global function would need its name added
    // to the list.
    WriteFile(script,
              "local lua = {}\n"
              "for name in ('assert collectgarbage dofile error getmetatable ipairs load loadfile next pairs pcall '\n"
              "  .. 'print rawequal rawget rawlen rawset require select setmetatable tonumber tostring type warn '\n"
              "  .. 'xpcall'):gmatch('%a+') do lua[name] = true end\n"
              "for k, v in pairs(_G) do if type(v) == 'function' and not lua[k] then print(k) end end\n");
    const CommandOutcome listed = Tessary(ShellQuote(script));
    std::remove(script.c_str());
    ASSERT_EQ(listed.status, 0) << listed.output;
    // Put in by hand because a script does not see help; it exists only at the interactive prompt.
    std::set<std::string> functions{"help"};  // the prompt's
    for (const std::string &line : SplitLines(listed.output)) functions.insert(line);
    std::set<std::string> described;
    for (const auto &[name, section] : sections) described.insert(name);
    // Equal sets mean both that each function has a section and that no section describes a
    // function that is gone. The count on the next line makes adding one a deliberate change here.
    EXPECT_EQ(described, functions);
    EXPECT_EQ(functions.size(), 9u);

    std::string lines = "host functions\n";
    for (const auto &[name, section] : sections) {
        SCOPED_TRACE(name);
        // "CreateBrush(...)" or "block=AllocMem(...)", then what it does.
        const size_t equals = section.call.find('='), open = section.call.find('(');
        // Skips the result, if there is one: in "block=AllocMem(" the '=' is at 5, so the 9
        // characters from 6 must be "AllocMem(". An '=' behind the opening parenthesis belongs to
        // the arguments or the description, and the call then starts at 0.
        EXPECT_EQ(section.call.substr(equals == std::string::npos || equals > open ? 0 : equals + 1,
                                      name.size() + 1),
                  name + "(");
        EXPECT_NE(section.call.find(") -- "), std::string::npos);
        // An argument line for each name of the call, in its order, each
        // saying its kind first.
        const std::vector<std::string> names = CallArguments(section.call);
        // The loop indexes both lists together, so unequal sizes must end the test here.
        ASSERT_EQ(section.arguments.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(section.arguments[i].find("`" + names[i] + "`: "), 0u) << section.arguments[i];
            // The 4 added to the name's length covers two backticks, the colon and the space: for
            // "`id`: integer" the text from 6 on is "integer".
            const std::string what = section.arguments[i].substr(names[i].size() + 4);
            EXPECT_TRUE(std::regex_search(what, std::regex("^(optional )?(integer|text|light userdata)|^optional: ")))
                << what;
        }
        // Exactly arguments, results and raises, in this order. The ASSERT also guards the three
        // indexes below.
        ASSERT_EQ(section.bullets.size(), 3u);
        EXPECT_EQ(section.bullets[0], names.empty() ? "- arguments: none" : "- arguments:");
        EXPECT_TRUE(StartsWith(section.bullets[1], "- results: ")) << section.bullets[1];
        EXPECT_EQ(section.bullets[2], "- raises:");
        EXPECT_FALSE(section.raises.empty());
        // Each line opens with the quoted message. The test of mistakes depends on it, as it takes
        // the message from the second character up to the next quotation mark.
        for (const std::string &raise : section.raises) EXPECT_EQ(raise[0], '"') << raise;

        // Its own help, in plain text and as its section of the reference.
        const CommandOutcome plain = Tessary("--help " + name);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.output.find(name + "\n  " + section.call + "\n  arguments:"), 0u) << plain.output;
        for (const std::string &raise : section.raises)
            EXPECT_NE(plain.output.find("\n    " + raise + "\n"), std::string::npos) << raise;
        const CommandOutcome markdown = Tessary("--help --markdown " + name);
        EXPECT_EQ(markdown.status, 0);
        EXPECT_EQ(markdown.output.find("### " + name + "\n"), 0u);
        EXPECT_NE(Reference().find("\n" + markdown.output + "\n"), std::string::npos) << markdown.output;
    }
    // `tessary --help` lists them after the plugin's libraries.
    for (const char *name : {"CreateBrush", "SetBrushPixel", "LoadBrush", "FreeBrush", "AllocMem", "PokeMem",
                             "PeekMem", "FreeMem", "help"})
        lines += "  " + sections.at(name).call + "\n";
    const std::string all = Tessary("--help").output;
    // Guards the subtraction on the next line, which is unsigned and would wrap if the help were
    // shorter than the expected lines.
    ASSERT_GT(all.size(), lines.size());
    // Compares the tail of the help, so the host's functions must come last, in the order of the
    // list above and not in the map's alphabetical one, with nothing behind them.
    EXPECT_EQ(all.substr(all.size() - lines.size()), lines);
}

// What the host's functions raise for a script's mistakes is what their
// help says they raise, and each error the help lists can be met (but the
// lack of memory and the plugin's lock, which no script makes at will).
TEST(Reference, HostFunctionsRaiseWhatTheirHelpSays) {
    const std::map<std::string, HostFunctionSection> sections = HostSections(Reference());
    struct Mistake {
        const char *function, *code;
    };
    // Each row runs in a host process of its own, so no brush or block is left from an earlier
    // row, and a mistake that needs one makes it in its own code. arg[0] is the script itself, a
    // file that is no picture, and arg[1] a scratch path the code may write to.
    const Mistake mistakes[] = {
        {"CreateBrush", "CreateBrush('one', 1, 1)"},
        {"CreateBrush", "CreateBrush(1, 1.5, 1)"},
        {"CreateBrush", "CreateBrush(1 << 40, 1, 1)"},
        {"CreateBrush", "CreateBrush(1, 2, 2, -1)"},
        {"CreateBrush", "CreateBrush(1, 0, 4)"},
        {"CreateBrush", "CreateBrush(1, (1 << 31) - 1, (1 << 31) - 1)"},
        {"SetBrushPixel", "SetBrushPixel(1, 0, 0)"},
        {"SetBrushPixel", "SetBrushPixel(9, 0, 0, 0)"},
        {"SetBrushPixel", "CreateBrush(1, 2, 2) SetBrushPixel(1, 2, 0, 0)"},
        {"LoadBrush", "LoadBrush(1, 'a\\0b')"},
        {"LoadBrush", "LoadBrush(1, 'no-such-picture.png')"},
        {"LoadBrush", "LoadBrush(1, arg[0])"},
        {"LoadBrush", "local f = io.open(arg[1], 'wb') f:write('\\137PNG\\r\\n\\26\\n' .. ('\\0'):rep(8)) f:close() "
                      "LoadBrush(1, arg[1])"},
        {"FreeBrush", "FreeBrush({})"},
        {"FreeBrush", "FreeBrush(9)"},
        {"AllocMem", "AllocMem(0)"},
        {"AllocMem", "AllocMem()"},
        {"PokeMem", "PokeMem({}, 0, 'a')"},
        {"PokeMem", "PokeMem(AllocMem(4), 2, 'abc')"},
        {"PokeMem", "local b = AllocMem(1) FreeMem(b) PokeMem(b, 0, '')"},
        {"PeekMem", "PeekMem(AllocMem(4), -1, 1)"},
        {"PeekMem", "PeekMem(AllocMem(4))"},
        {"PeekMem", "local b = AllocMem(1) FreeMem(b) PeekMem(b, 0, 0)"},
        {"FreeMem", "FreeMem(io.stdout)"},
        {"FreeMem", "local b = AllocMem(1) FreeMem(b) FreeMem(b)"},
        {"help", "help(42)"},
        {"help", "help('NoSuchCommand')"},
    };
    std::map<std::string, std::set<size_t>> met;  // the raises lines each function's mistakes met
    for (const Mistake &mistake : mistakes) {
        SCOPED_TRACE(mistake.code);
        const HostFunctionSection &section = sections.at(mistake.function);
        // The scratch file exists only if the mistake writes it. Removing it below does no harm
        // otherwise, as the result is not looked at.
        const std::string script = PrivateTempPath("mistake.lua"), scratch = PrivateTempPath("mistake.png");
        // help exists only at the prompt, so its mistakes are typed into the host's standard input
        // instead of being run as a script.
        const bool prompt = std::string(mistake.function) == "help";
        std::string message;
        if (prompt) {
            WriteFile(script, std::string(mistake.code) + "\n");
            // The order of the redirections matters: standard error is first pointed at the
            // captured output, and only then is standard output thrown away. What is left is the
            // error message without the prompt's own text.
            const CommandOutcome run =
                RunShell(ShellQuote(LEAFPRESS_HOST) + " <" + ShellQuote(script) + " 2>&1 >/dev/null");
            message = run.output;
        } else {
            WriteFile(script, std::string("local ok, message = pcall(function() ") + mistake.code +
                                  " end) print(ok, message)\n");
            message = Tessary(ShellQuote(script) + " " + ShellQuote(scratch)).output;
            ASSERT_TRUE(StartsWith(message, "false\t")) << message;
            // Drops "false" and the tab, six characters.
            message = message.substr(6);
        }
        std::remove(script.c_str());
        std::remove(scratch.c_str());
        // Without the script's place ("stdin:1: " at the prompt) and the line's end.
        if (!message.empty() && message.back() == '\n') message.pop_back();
        const std::string place = (prompt ? std::string("stdin") : script) + ":1: ";
        EXPECT_TRUE(StartsWith(message, place)) << message;
        // Asked again because the EXPECT above reports a mismatch but does not stop the test, and
        // cutting off a place that is not there would garble the message.
        if (StartsWith(message, place)) message = message.substr(place.size());
        bool found = false;
        for (size_t i = 0; i < section.raises.size(); ++i) {
            const std::string &raise = section.raises[i];
            const size_t end = raise.find('"', 1);
            // The whole message has to fit the quoted part; what follows the closing quotation
            // mark in the help is explanation and is left out. The loop goes on after a match, so
            // a message that fits two lines counts as met for both.
            if (std::regex_match(message, MessagePattern(raise.substr(1, end - 1)))) {
                met[mistake.function].insert(i);
                found = true;
            }
        }
        EXPECT_TRUE(found) << mistake.function << " raised \"" << message << "\", which its help does not list";
    }
    for (const auto &[name, section] : sections)
        for (size_t i = 0; i < section.raises.size(); ++i) {
            const std::string &raise = section.raises[i];
            // The two kinds of error named above this test, recognised by their wording. If that
            // wording changes in the help, it has to change here too.
            if (raise.find("not enough memory") != std::string::npos || raise.find("is locked") != std::string::npos)
                continue;
            // met[name] makes an empty set for a function that has no mistakes in the table, so
            // each of its other lines is then reported as not met.
            EXPECT_EQ(met[name].count(i), 1u) << name << ": no mistake raises " << raise;
        }
}
