// tessary_test: the stand-in host with three more script globals for tests,
// `inspect` (PDF snapshots), `testimage` (JPEG and PNG files) and `host`
// (knobs and counters, and the plugin's signatures).
//
//   tessary_test [options] SCRIPT [ARGS...]   (the options of tessary)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <limits.h>
#include <unistd.h>

#include "support.h"
#include "tessary-host/command_line.h"
#include "tessary-host/host.h"
#include "tessary-host/reference.h"

namespace {

// Runs a script, or prints help or the version, in a host with the test globals added. main parses
// the command line into the process-wide options, loads the plugin, registers the globals, does
// the requested job and closes the host to see what the plugin still holds. The exit status is 2
// for a usage error, 3 when the plugin does not load, 1 for leftovers after a run that otherwise
// gave 0, and else what the script returned.
constexpr int kUsageError = 2;
constexpr int kLoadError = 3;

void PrintUsage() {
    std::fputs("usage: tessary_test [options] SCRIPT [ARGS...]\n"
               "       tessary_test --help [--markdown] [LIBRARY | COMMAND]\n"
               "       tessary_test --version\n"
               "options:\n",
               stderr);
    std::fputs(tessary::kOptionsUsage, stderr);
}

std::string ExecutablePath() {
    char path[PATH_MAX];
    // readlink adds no end mark, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // With this bare name DirectoryOf answers ".", and the plugin is looked for in the current
    // directory.
    if (n <= 0) return "tessary_test";
    path[n] = '\0';
    return path;
}

std::string DirectoryOf(const std::string &path) {
    // "/opt/bin/x" gives "/opt/bin" and "x" gives ".".
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char **argv) {
    const std::string executable = ExecutablePath();
    tessary::CommandLine line;
    std::string error;
    if (!tessary::ParseCommandLine(argc, argv, line, tessary::options(), error)) {
        std::fprintf(stderr, "tessary_test: %s\n", error.c_str());
        PrintUsage();
        return kUsageError;
    }
    if (!line.help && !line.version && !line.hasScript) {
        PrintUsage();
        return kUsageError;
    }
    tessary::options().countLibHarusBytes = true; // before the plugin makes any block
    const std::string plugin = line.plugin.empty() ? DirectoryOf(executable) + "/leafpress.tsm" : line.plugin;

    int status = 0;
    {
        tessary::Host host;
        if (!host.Load(plugin)) {
            std::fprintf(stderr, "tessary_test: %s\n", host.error().c_str());
            return kLoadError;
        }
        if (host.state()) {
            tessary_test::RegisterInspect(host.state());
            tessary_test::RegisterTestImage(host.state());
            // Makes the global `host`, which RegisterSignatures extends, so these two calls must
            // stay in this order.
            tessary_test::RegisterHostKnobs(host.state(), executable, plugin);
            tessary_test::RegisterSignatures(host.state(), host);
        }
        if (line.help) {
            const std::string text = tessary::HelpFor(host, line.helpName, line.markdown);
            if (text.empty()) {
                std::fprintf(stderr, "tessary_test: no library or command %s\n", line.helpName.c_str());
                status = kUsageError;
            }
            std::fputs(text.c_str(), stdout);
        } else if (line.version) {
            std::fputs(host.VersionText().c_str(), stdout);
        } else {
            status = host.RunScript(line.script, line.arguments);
        }
        // Closed by hand and not left to the destructor, because leftBehind is asked after the
        // close.
        host.Close();
        // Stricter than tessary: what the plugin did not give back fails the run.
        if (*host.leftBehind()) {
            std::fprintf(stderr, "tessary_test: the plugin left behind %s\n", host.leftBehind());
            // A failure of the script keeps its own status.
            if (status == 0) status = 1;
        }
    }
    std::fflush(stdout);
    return status;
}
