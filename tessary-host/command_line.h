// The command line of the stand-in host, shared by `tessary` and the test
// host, so both accept and refuse the same words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessary {

struct Options;

struct CommandLine {
    std::string plugin;       // --plugin FILE; empty: the plugin beside the binary
    bool help = false;        // --help [--markdown] [LIBRARY or COMMAND]
    bool markdown = false;
    std::string helpName;
    bool version = false;     // --version
    bool hasScript = false;
    std::string script;
    std::vector<std::string> arguments;
};

// Reads argv[1..]: options first, then the script and its arguments ("--"
// ends the options). The host's knobs (--host-version, --no-services,
// --no-jpeg, --no-builtin-fonts) go into options. False with a one-line reason in error;
// options then keep what they held.
bool ParseCommandLine(int argc, const char *const *argv, CommandLine &line, Options &options, std::string &error);

// "V.R": two decimal numbers of 32 bits each, nothing else (no sign, no
// space, no trailing text).
bool ParseHostVersion(const char *text, uint32_t &version, uint32_t &revision);

// The option lines of the usage text.
extern const char kOptionsUsage[];

}  // namespace tessary
