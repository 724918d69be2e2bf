// tessary_test: the stand-in host with two more script globals for tests,
// `inspect` (PDF snapshots) and `host` (knobs and counters).
//
//   tessary_test [--plugin FILE] [--host-version V.R] [--no-services]
//                [--no-jpeg] SCRIPT [ARGS...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <limits.h>
#include <unistd.h>

#include "support.h"
#include "tessary-host/host.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kLoadError = 3;

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: tessary_test [--plugin FILE] [--host-version V.R] [--no-services] [--no-jpeg]"
                 " SCRIPT [ARGS...]\n");
}

std::string ExecutablePath() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "tessary_test";
    path[n] = '\0';
    return path;
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// "7.1" or "8": version and revision, each 0..65535.
bool ParseHostVersion(const char *text, uint32_t &version, uint32_t &revision) {
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || v > 65535) return false;
    unsigned long r = 0;
    if (*end == '.') {
        const char *start = end + 1;
        r = std::strtoul(start, &end, 10);
        if (end == start || r > 65535) return false;
    }
    if (*end != '\0' || text[0] == '-' || text[0] == '+') return false;
    version = static_cast<uint32_t>(v);
    revision = static_cast<uint32_t>(r);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string executable = ExecutablePath();
    std::string plugin = DirectoryOf(executable) + "/leafpress.tsm";
    tessary::Options &options = tessary::options();

    int next = 1;
    for (; next < argc; ++next) {
        const char *a = argv[next];
        if (std::strcmp(a, "--") == 0) {
            ++next;
            break;
        }
        if (std::strncmp(a, "--", 2) != 0) break;
        if (std::strcmp(a, "--plugin") == 0 && next + 1 < argc) {
            plugin = argv[++next];
        } else if (std::strcmp(a, "--host-version") == 0 && next + 1 < argc) {
            if (!ParseHostVersion(argv[++next], options.hostVersion, options.hostRevision)) {
                std::fprintf(stderr, "tessary_test: bad host version '%s' (V.R expected)\n", argv[next]);
                return kUsageError;
            }
        } else if (std::strcmp(a, "--no-services") == 0) {
            options.noServiceRecord = true;
        } else if (std::strcmp(a, "--no-jpeg") == 0) {
            options.noJpeg = true;
        } else {
            std::fprintf(stderr, "tessary_test: unknown or incomplete option '%s'\n", a);
            PrintUsage();
            return kUsageError;
        }
    }
    if (next >= argc) {
        PrintUsage();
        return kUsageError;
    }
    const std::string script = argv[next++];
    const std::vector<std::string> arguments(argv + next, argv + argc);

    int status = 0;
    {
        tessary::Host host;
        if (!host.Load(plugin)) {
            std::fprintf(stderr, "tessary_test: %s\n", host.error().c_str());
            return kLoadError;
        }
        if (host.state()) {
            tessary_test::RegisterInspect(host.state());
            tessary_test::RegisterHostKnobs(host.state(), executable, plugin);
        }
        status = host.RunScript(script, arguments);
        host.Close();
    }
    std::fflush(stdout);
    return status;
}
