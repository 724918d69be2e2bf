// `cmake --install BUILD --prefix DIR`: the host, the plugin, the documents
// and the examples where a user looks for them, and an installed tessary
// that finds its plugin and runs an example, wherever the tree is moved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "run_command.h"
#include "test_files.h"

namespace {

bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The line of text that follows `start` in text, without its newline.
std::string LineAfter(const std::string &text, const std::string &start) {
    const size_t at = text.find(start);
    if (at == std::string::npos) return "";
    const size_t from = at + start.size();
    return text.substr(from, text.find('\n', from) - from);
}

}  // namespace

TEST(Install, IntoATemporaryPrefix) {
    const std::string build = LEAFPRESS_BUILD_DIR;
    const std::string folder = PrivateTempPath("install");
    const std::string prefix = folder + "/prefix";
    ASSERT_EQ(RunShell("mkdir -p " + ShellQuote(folder)).status, 0);
    // The install records what it wrote in the build tree's manifest, which
    // an install of the user's own may have written: that one is put back.
    const std::string manifest = build + "/install_manifest.txt";
    const bool hadManifest = Exists(manifest);
    const std::string savedManifest = hadManifest ? ReadFile(manifest) : "";
    const CommandOutcome install =
        RunShell("cmake --install " + ShellQuote(build) + " --prefix " + ShellQuote(prefix) + " 2>&1");
    if (hadManifest) WriteFile(manifest, savedManifest);
    else std::remove(manifest.c_str());
    ASSERT_EQ(install.status, 0) << install.output;

    const std::string docs = prefix + "/share/doc/leafpress";
    for (const std::string &file :
         {prefix + "/bin/tessary", prefix + "/" LEAFPRESS_PLUGIN_INSTALL_DIR "/leafpress.tsm", docs + "/README.md",
          docs + "/docs/guide.md", docs + "/docs/reference.md", docs + "/docs/gallery/hello.png",
          docs + "/examples/hello.lua", docs + "/examples/invoice.lua", docs + "/examples/data/photo.jpg"})
        EXPECT_TRUE(Exists(file)) << file;

    // Run from elsewhere, and again once the tree has moved.
    const std::string moved = folder + "/moved";
    for (const std::string &root : {prefix, moved}) {
        SCOPED_TRACE(root);
        if (root == moved) {
            ASSERT_EQ(std::rename(prefix.c_str(), moved.c_str()), 0);
        }
        const std::string tessary = ShellQuote(root + "/bin/tessary");
        const std::string pdf = folder + "/hello.pdf";
        const CommandOutcome run = RunShell("cd / && " + tessary + " " +
                                            ShellQuote(root + "/share/doc/leafpress/examples/hello.lua") + " " +
                                            ShellQuote(pdf) + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "libHaru 2.3.0\nwrote " + pdf + "\n");
        const CommandOutcome check = RunShell("qpdf --check " + ShellQuote(pdf) + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.output;
        std::remove(pdf.c_str());

        // --version names the plugin's version, the one the README's
        // changes give first, and the file it was loaded from.
        const CommandOutcome version = RunShell(tessary + " --version 2>&1");
        EXPECT_EQ(version.status, 0) << version.output;
        EXPECT_EQ(LineAfter(version.output, "plugin file "), root + "/" LEAFPRESS_PLUGIN_INSTALL_DIR "/leafpress.tsm");
        const std::string plugin = LineAfter(version.output, "\nLeafpress ");
        ASSERT_FALSE(plugin.empty()) << version.output;
        const std::string readme = ReadFile(root + "/share/doc/leafpress/README.md");
        const size_t changes = readme.find("\n## Changes\n");
        ASSERT_NE(changes, std::string::npos);
        EXPECT_EQ(LineAfter(readme.substr(changes), "\n### "), plugin);
    }
    RunShell("rm -rf " + ShellQuote(folder));
}
