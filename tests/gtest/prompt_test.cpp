// `tessary` without a script: the prompt, fed through a pipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run_command.h"
#include "test_files.h"

namespace {

// Starts the command with no script argument, pipes text into it, and compares the exit code and
// the two output streams with exact strings. Prompt writes the input to a temporary file, runs one
// shell pipeline and returns a Session. The tests build on that: one takes its expected text from
// a script run, one follows a whole document session, and one ends the input early.
struct Session {
    int status = -1;
    std::string out, err;
};

// Pipes input to a prompt; stdout and stderr apart.
Session Prompt(const std::string &name, const std::string &input) {
    const std::string in = PrivateTempPath(name + ".in"), err = PrivateTempPath(name + ".err");
    WriteFile(in, input);
    // A pipeline's status is that of its last command, so run.status is the prompt's and not
    // cat's. RunShell captures only stdout, hence the file for stderr.
    const CommandOutcome run =
        RunShell("cat " + ShellQuote(in) + " | " + ShellQuote(LEAFPRESS_HOST) + " 2>" + ShellQuote(err));
    Session session{run.status, run.output, ReadFile(err)};
    std::remove(in.c_str());
    std::remove(err.c_str());
    return session;
}

}  // namespace

TEST(Prompt, AnswersACall) {
    const Session s = Prompt("call", "pdf.GetVersion()\n");
    EXPECT_EQ(s.status, 0);
    const std::string version = PrivateTempPath("version.lua");
    WriteFile(version, "print(pdf.GetVersion())\n");
    // The same call made from a script supplies the expected text, so no version is written into
    // the test.
    const CommandOutcome script = RunShell(ShellQuote(LEAFPRESS_HOST) + " " + ShellQuote(version));
    std::remove(version.c_str());
    ASSERT_EQ(script.status, 0);
    EXPECT_EQ(s.out, script.output);
    EXPECT_EQ(s.err, "");
}

// Statements run, expressions print their values, unfinished statements
// read on, and an error prints on stderr while the prompt goes on.
TEST(Prompt, ASessionWithADocument) {
    const std::string pdf = PrivateTempPath("prompt.pdf");
    const Session s = Prompt("session",
                             "doc = pdf.CreateDocument()\n"
                             "page = doc:AddPage()\n"
                             "page:SetSize(HPDF_PAGE_SIZE_A5, HPDF_PAGE_LANDSCAPE)\n"
                             "page:GetWidth() > page:GetHeight(), HPDF_COMP_ALL, HPDF_DEF_FONT\n"
                             "nosuch()\n"
                             "page:SetRotate(45)\n"
                             "doc:GetError()\n"
                             "doc:ResetError()\n"
                             "local n = 3\n"
                             "n\n"
                             "for i = 1, 2 do\n"
                             "  print('line', i)\n"
                             "end\n"
                             "\n"
                             "doc:SaveToFile('" + pdf + "')\n");
    EXPECT_EQ(s.status, 0);
    // Assignments print nothing; the first 0 is SetSize, the last SaveToFile. The nil is n: its
    // local ended with the line that declared it.
    EXPECT_EQ(s.out,
              "0\n"
              "true\t15\tHelvetica\n"
              "4179\n"
              "nil\n"
              "line\t1\n"
              "line\t2\n"
              "0\n");
    EXPECT_EQ(s.err,
              "stdin:1: attempt to call a nil value (global 'nosuch')\n"
              "stdin:1: Specified value is not multiple of 90. (detail 45)\n");
    EXPECT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-");
    std::remove(pdf.c_str());
}

TEST(Prompt, UnfinishedAtTheEndOfInput) {
    const Session s = Prompt("unfinished", "x = 1\nif x then\n  print(x)\n");
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "stdin:2: 'end' expected (to close 'if' at line 1) near <eof>\n");
    const Session empty = Prompt("empty", "");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out + empty.err, "");
}
