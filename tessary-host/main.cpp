// tessary: runs a Lua script with the Leafpress plugin.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tessary-host/host.h"
#include "tessary-host/prompt.h"
#include "tessary-host/reference.h"

namespace {

const char kUsage[] =
    "usage: tessary [options] [SCRIPT [ARGS...]]   (no script: a prompt)\n"
    "       tessary --help [--markdown] [LIBRARY]\n"
    "       tessary --version\n"
    "options:\n"
    "  --plugin FILE        load this plugin instead of the one beside tessary\n"
    "  --host-version V.R   report this host version to the plugin\n"
    "  --no-services        hand the plugin no service record\n"
    "  --no-jpeg            offer no JPEG services\n";

std::string DefaultPlugin() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "leafpress.tsm";
    self[length] = '\0';
    std::string path(self);
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/leafpress.tsm";
}

bool ParseVersion(const char *text, uint32_t *version, uint32_t *revision) {
    unsigned v = 0, r = 0;
    if (std::sscanf(text, "%u.%u", &v, &r) != 2) return false;
    *version = v;
    *revision = r;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string plugin = DefaultPlugin();
    bool help = false, version = false, markdown = false;
    std::string helpLibrary;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string flag = argv[i];
        if (flag == "--plugin" && i + 1 < argc) {
            plugin = argv[++i];
        } else if (flag == "--host-version" && i + 1 < argc) {
            if (!ParseVersion(argv[++i], &tessary::options().hostVersion, &tessary::options().hostRevision)) {
                std::fprintf(stderr, "tessary: bad host version %s\n", argv[i]);
                return 2;
            }
        } else if (flag == "--no-services") {
            tessary::options().noServiceRecord = true;
        } else if (flag == "--no-jpeg") {
            tessary::options().noJpeg = true;
        } else if (flag == "--help") {
            help = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') helpLibrary = argv[++i];
        } else if (flag == "--markdown") {
            markdown = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') helpLibrary = argv[++i];
        } else if (flag == "--version") {
            version = true;
        } else {
            std::fprintf(stderr, "tessary: unknown option %s\n%s", flag.c_str(), kUsage);
            return 2;
        }
    }
    if (markdown && !help) {
        std::fprintf(stderr, "tessary: --markdown goes with --help\n%s", kUsage);
        return 2;
    }

    int status = 0;
    {
        tessary::Host host;
        if (!host.Load(plugin)) {
            std::fprintf(stderr, "tessary: %s\n", host.error().c_str());
            tessary::RemoveTempDirectory();
            return 2;
        }
        if (help) {
            const std::string text =
                markdown ? tessary::ReferenceMarkdown(host, helpLibrary) : host.HelpText(helpLibrary);
            if (text.empty()) {
                std::fprintf(stderr, "tessary: no library %s\n", helpLibrary.c_str());
                status = 2;
            }
            std::fputs(text.c_str(), stdout);
        } else if (version) {
            std::fputs(host.VersionText().c_str(), stdout);
        } else if (i >= argc) {
            status = tessary::RunPrompt(host);
        } else {
            const std::vector<std::string> arguments(argv + i + 1, argv + argc);
            status = host.RunScript(argv[i], arguments);
        }
        host.Close();
    }
    tessary::RemoveTempDirectory();
    return status;
}
