// tessary: runs a Lua script with the Leafpress plugin.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tessary-host/command_line.h"
#include "tessary-host/host.h"
#include "tessary-host/prompt.h"
#include "tessary-host/reference.h"

namespace {

const char kUsage[] =
    "usage: tessary [options] [SCRIPT [ARGS...]]   (no script: a prompt)\n"
    "       tessary --help [--markdown] [LIBRARY | COMMAND]\n"
    "       tessary --version\n"
    "options:\n";

void PrintUsage() {
    std::fputs(kUsage, stderr);
    std::fputs(tessary::kOptionsUsage, stderr);
}

// The plugin beside the binary, as in the build tree; else where an
// install puts it, found from the binary's own folder, so an installed tree
// works wherever it is moved.
std::string DefaultPlugin() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "leafpress.tsm";
    self[length] = '\0';
    std::string path(self);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string beside = folder + "/leafpress.tsm";
#ifdef LEAFPRESS_INSTALLED_PLUGIN
    if (access(beside.c_str(), F_OK) != 0) {
        if (char *installed = realpath((folder + "/" LEAFPRESS_INSTALLED_PLUGIN).c_str(), nullptr)) {
            const std::string found(installed);
            std::free(installed);
            return found;
        }
    }
#endif
    return beside;
}

}  // namespace

int main(int argc, char **argv) {
    tessary::CommandLine line;
    std::string error;
    if (!tessary::ParseCommandLine(argc, argv, line, tessary::options(), error)) {
        std::fprintf(stderr, "tessary: %s\n", error.c_str());
        PrintUsage();
        return 2;
    }
    const std::string plugin = line.plugin.empty() ? DefaultPlugin() : line.plugin;
    // libHaru's blocks and the interpreter's memory straight from the C
    // library: their counts are the test host's, which the leak and fault
    // tests run on.
    tessary::options().countAllocations = false;

    int status = 0;
    {
        tessary::Host host;
        if (!host.Load(plugin)) {
            std::fprintf(stderr, "tessary: %s\n", host.error().c_str());
            tessary::RemoveTempDirectory();
            return 2;
        }
        if (line.help) {
            const std::string text = tessary::HelpFor(host, line.helpName, line.markdown);
            if (text.empty()) {
                std::fprintf(stderr, "tessary: no library or command %s\n", line.helpName.c_str());
                status = 2;
            }
            std::fputs(text.c_str(), stdout);
        } else if (line.version) {
            std::fputs(host.VersionText().c_str(), stdout);
            std::printf("plugin file %s\n", plugin.c_str());
        } else if (!line.hasScript) {
            status = host.ScriptsCanRun() ? tessary::RunPrompt(host) : 2;
        } else {
            status = host.RunScript(line.script, line.arguments);
        }
        host.Close();
        if (*host.leftBehind())
            std::fprintf(stderr, "tessary: the plugin left behind %s\n", host.leftBehind());
    }
    tessary::RemoveTempDirectory();
    return status;
}
