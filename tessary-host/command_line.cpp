// The command line of the stand-in host.
#include "tessary-host/command_line.h"

#include <cstring>

#include "tessary-host/host.h"

namespace tessary {

// Turns the host's argv into a CommandLine and a set of Options, and holds the usage text for the
// options. ParseCommandLine walks the leading option words, then takes the first remaining word as
// the script and the rest as its arguments. Host versions go through ParseHostVersion, which reads
// its two numbers with ReadNumber. Results are built in local copies and handed over only at the
// end, so a refused command line changes nothing but the error text.
const char kOptionsUsage[] =
    "  --plugin FILE        load this plugin instead of the one beside the host\n"
    "  --host-version V.R   report this host version to the plugin\n"
    "  --no-services        hand the plugin no service record (no script can run)\n"
    "  --documented-services\n"
    "                       hand the plugin the documented services only, without\n"
    "                       this host's additions\n"
    "  --no-jpeg            offer no JPEG services\n"
    "  --no-jpeg-library    act as if libjpeg could not be loaded\n"
    "  --no-builtin-fonts   carry no built-in fonts, as without their package\n";

namespace {

// One decimal number of at most 32 bits; answers the first byte after it.
const char *ReadNumber(const char *text, uint32_t &value) {
    // At least one digit is required, so an empty text, a sign or a leading space is refused here.
    if (*text < '0' || *text > '9') return nullptr;
    uint64_t number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        number = number * 10 + static_cast<uint64_t>(*text - '0');
        // Checked after each digit, so the 64-bit product cannot wrap: 4294967295 passes, while
        // 4294967296 is refused at its tenth digit.
        if (number > UINT32_MAX) return nullptr;
    }
    value = static_cast<uint32_t>(number);
    return text;
}

}  // namespace

// For "10.1" the first read stops at the dot and the second must end at the terminating zero. The
// outputs are written only once both numbers are good.
bool ParseHostVersion(const char *text, uint32_t &version, uint32_t &revision) {
    uint32_t v = 0, r = 0;
    const char *rest = ReadNumber(text, v);
    if (rest == nullptr || *rest != '.') return false;
    rest = ReadNumber(rest + 1, r);
    if (rest == nullptr || *rest != '\0') return false;
    version = v;
    revision = r;
    return true;
}

bool ParseCommandLine(int argc, const char *const *argv, CommandLine &line, Options &options, std::string &error) {
    CommandLine parsed;
    // Starts from the caller's options, so knobs not named on the command line keep their values.
    Options knobs = options;
    int next = 1;
    // The value of the option at argv[next], or null with the error set.
    auto value = [&](const char *option) -> const char * {
        if (next + 1 >= argc) {
            error = std::string("option ") + option + " needs a value";
            return nullptr;
        }
        // Leaves next on the value, and the loop's own increment then steps past it. The value is
        // taken as it stands, even when it begins with "--".
        return argv[++next];
    };
    for (; next < argc; ++next) {
        const char *word = argv[next];
        if (std::strcmp(word, "--") == 0) {
            // The break skips the loop's increment, so "--" is stepped over here; the next word is
            // the script even if it looks like an option.
            ++next;
            break;
        }
        // A word with a single dash, such as "-x", also ends the options and becomes the script.
        if (std::strncmp(word, "--", 2) != 0) break;
        if (std::strcmp(word, "--plugin") == 0) {
            const char *file = value(word);
            if (file == nullptr) return false;
            // An empty plugin name stands for the default plugin, so it cannot be accepted as a
            // given file.
            if (*file == '\0') {
                error = "option --plugin needs a file name";
                return false;
            }
            parsed.plugin = file;
        } else if (std::strcmp(word, "--host-version") == 0) {
            const char *text = value(word);
            if (text == nullptr) return false;
            if (!ParseHostVersion(text, knobs.hostVersion, knobs.hostRevision)) {
                error = std::string("bad host version '") + text + "' (V.R expected, two whole numbers)";
                return false;
            }
        } else if (std::strcmp(word, "--no-services") == 0) {
            knobs.noServiceRecord = true;
        } else if (std::strcmp(word, "--documented-services") == 0) {
            knobs.documentedServices = true;
        } else if (std::strcmp(word, "--no-jpeg") == 0) {
            knobs.noJpeg = true;
        } else if (std::strcmp(word, "--no-jpeg-library") == 0) {
            knobs.noJpegLibrary = true;
        } else if (std::strcmp(word, "--no-builtin-fonts") == 0) {
            knobs.noBuiltinFonts = true;
        } else if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "--markdown") == 0) {
            (word[2] == 'h' ? parsed.help : parsed.markdown) = true;
            // The library or command is the next word, when there is one that is no option.
            if (next + 1 < argc && argv[next + 1][0] != '-') parsed.helpName = argv[++next];
        } else if (std::strcmp(word, "--version") == 0) {
            parsed.version = true;
        } else {
            error = std::string("unknown option ") + word;
            return false;
        }
    }
    // Checked after the loop, so the two options may come in either order.
    if (parsed.markdown && !parsed.help) {
        error = "--markdown goes with --help";
        return false;
    }
    if (next < argc) {
        parsed.hasScript = true;
        parsed.script = argv[next++];
        parsed.arguments.assign(argv + next, argv + argc);
    }
    line = parsed;
    options = knobs;
    return true;
}

}  // namespace tessary
