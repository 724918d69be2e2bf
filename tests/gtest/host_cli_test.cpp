// The tessary command line: exit codes and the one-line errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

std::string Quote(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Outcome Tessary(const std::string &arguments) {
    Outcome run;
    const std::string command = Quote(LEAFPRESS_HOST) + " " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Script(const std::string &name, const std::string &code) {
    const std::string path = testing::TempDir() + name;
    std::ofstream(path) << code;
    return path;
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
    EXPECT_EQ(Lines(all.output), 10u + 226u + 9u); // headings, texts (none for doc:__gc), blank lines between
    Outcome page = Tessary("--help page");
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(Lines(page.output), 1u + 110u);
    EXPECT_NE(page.output.find("status=page:SetLineWidth(linewidth) -- set stroking width\n"), std::string::npos);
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
    EXPECT_EQ(plugin.output, testing::TempDir() + "plugin_error.lua:3: Handle expected in argument 1!\n");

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
        {Quote(testing::TempDir() + "no_such_script.lua"), "cannot open script"},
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
