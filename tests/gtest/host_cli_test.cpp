// The tessary command line: exit codes and the one-line errors.
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "plugin_counts.h"
#include "run_command.h"

namespace {

using Outcome = CommandOutcome;

std::string Quote(const std::string &word) { return ShellQuote(word); }

// Runs tessary with the arguments (shell words), in folder when one is given.
Outcome Tessary(const std::string &arguments, const std::string &folder = "") {
    return RunShell((folder.empty() ? "" : "cd " + Quote(folder) + " && ") + Quote(LEAFPRESS_HOST) + " " +
                    arguments + " 2>&1");
}

// A name in the temporary folder private to this process: test processes
// run side by side and must not share a script.
std::string Scratch(const std::string &name) { return PrivateTempPath("cli-" + name); }

std::string Script(const std::string &name, const std::string &code) {
    const std::string path = Scratch(name);
    std::ofstream(path) << code;
    return path;
}

bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

size_t Lines(const std::string &text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

TEST(HostCommandLine, VersionAndHelp) {
    Outcome version = Tessary("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find("tessary 7.1"), std::string::npos) << version.output;
    EXPECT_NE(version.output.find("Leafpress 2.0 (22.03.26)"), std::string::npos) << version.output;

    Outcome all = Tessary("--help");
    EXPECT_EQ(all.status, 0);
    // Headings, texts (none for doc:__gc), blank lines between; then the
    // host's functions: a blank line, a heading and one line each.
    EXPECT_EQ(Lines(all.output), kLibraryCount + kHelpTextCount + (kLibraryCount - 1) + 2u + kHostFunctionCount);
    // A library: its heading, then each help text and, under it, a line
    // for each argument and each result.
    Outcome page = Tessary("--help page");
    EXPECT_EQ(page.status, 0);
    size_t texts = 0;
    std::istringstream lines(page.output);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') ++texts;
    EXPECT_EQ(texts, CommandsOf("page:"));
    EXPECT_EQ(page.output.find("page:\n"), 0u);
    EXPECT_NE(page.output.find("\n  status=page:SetLineWidth(linewidth) -- set stroking width\n"
                               "    linewidth: number, at least 0\n"
                               "    result status: status, 0 when done\n"),
              std::string::npos)
        << page.output;
    EXPECT_EQ(Tessary("--help doc:").output, Tessary("--help doc").output);
    EXPECT_EQ(Tessary("--help nosuchlibrary").status, 2);
}

TEST(HostCommandLine, ScriptsAndTheirErrors) {
    Outcome ok = Tessary(Quote(Script("ok.lua", "print(#arg, arg[1], arg[2])")) + " one two");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, "2\tone\ttwo\n");

    // A plugin error carries the script's file and line.
    Outcome plugin = Tessary(Quote(Script("plugin_error.lua", "local d = pdf.CreateDocument()\n\nd.GetError(42)\n")));
    EXPECT_EQ(plugin.status, 1);
    EXPECT_EQ(plugin.output, Scratch("plugin_error.lua") + ":3: Handle expected in argument 1!\n");

    // The host's own argument error, with the raw position.
    Outcome argument = Tessary(Quote(Script("argument_error.lua", "local d = pdf.CreateDocument()\nd:SaveToFile()\n")));
    EXPECT_EQ(argument.status, 1);
    EXPECT_NE(argument.output.find("argument_error.lua:2: bad argument #2 to 'SaveToFile' (string expected, got no value)"),
              std::string::npos)
        << argument.output;

    Outcome lua = Tessary(Quote(Script("lua_error.lua", "local x = nil\nx.y = 1\n")));
    EXPECT_EQ(lua.status, 1);
    EXPECT_NE(lua.output.find("lua_error.lua:2:"), std::string::npos) << lua.output;

    Outcome syntax = Tessary(Quote(Script("syntax_error.lua", "if then\n")));
    EXPECT_EQ(syntax.status, 1);
}

TEST(HostCommandLine, MissingScriptOrPlugin) {
    struct Row {
        std::string arguments, message;
    };
    const std::string script = Quote(Script("fine.lua", "print('never')"));
    const std::string fixtures = LEAFPRESS_FIXTURES;
    const Row rows[] = {
        {Quote(Scratch("no_such_script.lua")), "cannot open script"},
        {"--plugin /no/such/plugin.tsm " + script, "cannot load plugin /no/such/plugin.tsm"},
        {"--plugin " + Quote(script.substr(1, script.size() - 2)) + " " + script, "cannot load plugin"},
        {"--plugin " + Quote(fixtures + "/plugin_without_header.tsm") + " " + script, "is not a Tessary plugin"},
        {"--plugin " + Quote(fixtures + "/plugin_wrong_version.tsm") + " " + script, "has plugin header version 2"},
        {"--host-version 7.0 " + script, "needs host version 7.1, this host is 7.0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments);
        Outcome run = Tessary(row.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
        EXPECT_EQ(Lines(run.output), 1u) << run.output;
    }
    // Without a script tessary opens a prompt; an unknown option shows the usage.
    Outcome unknown = Tessary("--no-such-option");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("usage: tessary"), std::string::npos) << unknown.output;
    // Versions above 7.1 run the plugin.
    EXPECT_EQ(Tessary("--host-version 8.0 " + script).status, 0);
}

TEST(HostCommandLine, OptionsAreReadStrictly) {
    struct Row {
        std::string arguments, message;
    };
    const std::string script = Quote(Script("strict.lua", "print('ran')"));
    const Row rows[] = {
        {"--host-version 7.1garbage " + script, "bad host version '7.1garbage'"},
        {"--host-version +7.1 " + script, "bad host version '+7.1'"},
        {"--host-version -1.5 " + script, "bad host version '-1.5'"},
        {"--host-version 99999999999.1 " + script, "bad host version '99999999999.1'"},
        {"--host-version 4294967296.0 " + script, "bad host version '4294967296.0'"},
        {"--host-version 7 " + script, "bad host version '7'"},
        {"--host-version 7. " + script, "bad host version '7.'"},
        {"--host-version ' 7.1' " + script, "bad host version ' 7.1'"},
        {script + " --plugin", "ran"},  // after the script, words are the script's
        {"--plugin", "option --plugin needs a value"},
        {"--host-version", "option --host-version needs a value"},
        {"--plugin '' " + script, "option --plugin needs a file name"},
        {"--frobnicate " + script, "unknown option --frobnicate"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments);
        Outcome run = Tessary(row.arguments);
        const bool runs = row.message == "ran";
        EXPECT_EQ(run.status, runs ? 0 : 2);
        EXPECT_EQ(run.output.find(row.message), runs ? 0u : std::string("tessary: ").size()) << run.output;
    }
}

// The plugin decides by version, then revision, whether the host is recent
// enough to keep its service record; the host must decide the same, or it
// would run a plugin that kept nothing.
TEST(HostCommandLine, VersionsCompareAsThePluginCompares) {
    const std::string script = Quote(Script("version.lua", "print(pdf.GetVersion())"));
    for (const char *older : {"6.1001", "0.7001", "7.0", "6.4294967295"}) {
        SCOPED_TRACE(older);
        Outcome run = Tessary(std::string("--host-version ") + older + " " + script);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find(std::string("needs host version 7.1, this host is ") + older), std::string::npos)
            << run.output;
    }
    for (const char *recent : {"7.1", "7.4294967295", "8.0", "4294967295.0"}) {
        SCOPED_TRACE(recent);
        Outcome run = Tessary(std::string("--host-version ") + recent + " " + script);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "2.3.0\n");
    }
}

TEST(HostCommandLine, APluginNameWithoutASlashIsAFileInTheCurrentFolder) {
    const std::string plugin = LEAFPRESS_PLUGIN;
    const std::string folder = plugin.substr(0, plugin.rfind('/'));
    const std::string name = plugin.substr(plugin.rfind('/') + 1);
    const std::string script = Quote(Script("here.lua", "print(pdf.GetVersion())"));
    Outcome here = Tessary("--plugin " + Quote(name) + " " + script, folder);
    EXPECT_EQ(here.status, 0) << here.output;
    EXPECT_EQ(here.output, "2.3.0\n");
    Outcome elsewhere = Tessary("--plugin " + Quote(name) + " " + script, testing::TempDir());
    EXPECT_EQ(elsewhere.status, 2);
    EXPECT_NE(elsewhere.output.find("cannot load plugin " + name + ": ./" + name), std::string::npos)
        << elsewhere.output;
}

TEST(HostCommandLine, WithoutServicesNoScriptRuns) {
    Outcome run = Tessary("--no-services " + Quote(Script("no_services.lua", "print(pdf.GetVersion())")));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output.find("tessary: no script can run without a service record (--no-services)"), 0u)
        << run.output;
    EXPECT_EQ(Lines(run.output), 1u) << run.output;
    Outcome prompt = Tessary("--no-services < /dev/null");
    EXPECT_EQ(prompt.status, 2);
    EXPECT_EQ(prompt.output.find("tessary: no script can run without a service record"), 0u) << prompt.output;
    // The plugin record alone is still read.
    Outcome version = Tessary("--no-services --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find("Leafpress 2.0 (22.03.26)"), std::string::npos) << version.output;
}

// What a plugin keeps of what the host lent is reported when the host
// closes: memory, an open file, a locked brush, a temporary file.
TEST(HostCommandLine, WhatThePluginKeptIsReportedAtClose) {
    const std::string plugin = Quote(std::string(LEAFPRESS_FIXTURES) + "/plugin_bad_answers.tsm");
    const std::string kept = Script("kept.txt", "anything");
    // The block is dropped on purpose: a leak checker in the host would
    // report it too, and whether it finds a stale copy of the pointer
    // somewhere depends on the build.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const std::string saved = asan ? asan : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    Outcome run = Tessary("--plugin " + plugin + " " +
                          Quote(Script("keep.lua", "CreateBrush(1, 2, 2, 0)\nodd.Keep(arg[1])")) + " " + Quote(kept));
    if (asan) setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char *what : {"1 blocks tagged \"kept\"", "1 open files", "1 locked brushes", "1 temporary files"})
        EXPECT_NE(run.output.find(what), std::string::npos) << what << " in " << run.output;
    EXPECT_EQ(run.output.find("tessary: the plugin left behind "), 0u) << run.output;
}

// A plugin whose commands answer more results than they pushed: the host
// refuses the answer instead of handing the script the values below.
TEST(HostCommandLine, AnAnswerBeyondWhatACommandPushedIsRefused) {
    const std::string plugin = Quote(std::string(LEAFPRESS_FIXTURES) + "/plugin_bad_answers.tsm");
    struct Row {
        std::string code;
        int status;
        std::string output;
    };
    const Row rows[] = {
        {"print(odd.Fine(3))", 0, "3\t7\n"},
        {"local a, b = odd.Short(3)\nprint(a, b)", 1, "answers.lua:1: command 'Short' answered 2 results but pushed 1\n"},
        {"print(odd.Nothing(1, 2, 3))", 1, "answers.lua:1: command 'Nothing' answered 5 results but pushed 0\n"},
        {"print(pcall(odd.Nothing))", 0, "false\ta command answered 5 results but pushed 0\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        Outcome run = Tessary("--plugin " + plugin + " " + Quote(Script("answers.lua", row.code)));
        EXPECT_EQ(run.status, row.status) << run.output;
        EXPECT_TRUE(EndsWith(run.output, row.output)) << run.output;
        EXPECT_EQ(Lines(run.output), 1u) << run.output;
    }
}

// Any error object ends the script with exit code 1 and one line, as in
// Lua's own interpreter; none ends the host with a panic.
TEST(HostCommandLine, EveryErrorObjectEndsTheScriptCleanly) {
    struct Row {
        std::string code, output;
    };
    const Row rows[] = {
        {"error(setmetatable({}, {__tostring = function() return 'told' end}))", "told\n"},
        {"error(setmetatable({}, {__tostring = function() error('raised in tostring') end}))",
         "objects.lua:1: raised in tostring\n"},
        // A __tostring that raises its own object again and again.
        {"local t\nt = setmetatable({}, {__tostring = function(self) error(self) end})\nerror(t)", "\n"},
        {"error(setmetatable({}, {__tostring = function() return 42 end}))", "(error object is a table value)\n"},
        {"error({})", "(error object is a table value)\n"},
        {"error()", "(error object is a nil value)\n"},
        {"error(12)", "12\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        Outcome run = Tessary(Quote(Script("objects.lua", row.code)));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.output.find("PANIC"), std::string::npos) << run.output;
        EXPECT_EQ(Lines(run.output), 1u) << run.output;
        EXPECT_TRUE(EndsWith(run.output, row.output)) << run.output;
    }
}
