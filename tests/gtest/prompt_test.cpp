// `tessary` without a script: the prompt, fed through a pipe, and at a
// pseudo-terminal, where readline edits the line and Tab completes it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

namespace {

std::string HelpOf(const std::string &name) {
    return RunShell(ShellQuote(LEAFPRESS_HOST) + " --help " + ShellQuote(name)).output;
}

}  // namespace

// `help` alone tells how to ask; help(x) prints what `tessary --help`
// prints for the library or command x is, whatever names it: its table, a
// handle, the command itself, or its name.
TEST(Prompt, Help) {
    const Session overview = Prompt("help", "help\nhelp()\n");
    EXPECT_EQ(overview.status, 0);
    EXPECT_EQ(overview.err, "");
    const std::string first = overview.out.substr(0, overview.out.size() / 2);
    EXPECT_EQ(overview.out, first + first);
    EXPECT_EQ(first.find("help(x) prints the help of a library or a command:\n"), 0u) << first;
    EXPECT_NE(first.find("Libraries: pdf, doc, page, image, font, outline, encoder, extgs, annot, dest.\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("The host's own functions: CreateBrush, SetBrushPixel, LoadBrush, FreeBrush, AllocMem, "
                         "PokeMem, PeekMem, FreeMem, help.\n"),
              std::string::npos)
        << first;

    struct Row {
        std::string code, name;
    };
    const Row rows[] = {
        {"help(pdf)", "pdf"},
        {"help('page')", "page"},
        {"help(pdf.CreateDocument():AddPage())", "page"},
        {"help(pdf.CreateDocument():GetFont('Helvetica'))", "font"},
        {"help(pdf.CreateDocument)", "pdf.CreateDocument"},
        {"help(pdf.CreateDocument().AddPage)", "doc:AddPage"},
        {"help(pdf.CreateDocument():GetFont('Helvetica').TextWidth)", "font:TextWidth"},
        {"help('page:TextOut')", "page:TextOut"},
        {"help('TextWidth')", "TextWidth"},
        {"help(CreateBrush)", "CreateBrush"},
        {"help('LoadBrush')", "LoadBrush"},
        {"help(help)", "help"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        const Session s = Prompt("help-row", row.code + "\n");
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.err, "");
        const std::string expected = HelpOf(row.name);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(s.out, expected);
    }

    const Session wrong = Prompt("help-wrong", "help(42)\nhelp('NoSuchCommand')\nhelp(print)\nprint('on')\n");
    EXPECT_EQ(wrong.out, "on\n");
    EXPECT_EQ(wrong.err,
              "stdin:1: help: a number value is no library, handle or command of the plugin (a name in quotes, as "
              "help(\"TextOut\"), is looked up by name)\n"
              "stdin:1: help: no library or command is named NoSuchCommand\n"
              "stdin:1: help: a function value is no library, handle or command of the plugin (a name in quotes, "
              "as help(\"TextOut\"), is looked up by name)\n");
    // Scripts have no help of the prompt's.
    const std::string script = PrivateTempPath("help.lua");
    WriteFile(script, "print(help)\n");
    EXPECT_EQ(RunShell(ShellQuote(LEAFPRESS_HOST) + " " + ShellQuote(script)).output, "nil\n");
    std::remove(script.c_str());
}

namespace {

// The prompt at a pseudo-terminal, as a user has it. Keys go in; what the
// terminal shows comes back, echo and all.
class Terminal {
public:
    Terminal() {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            // A plain terminal and no one's key bindings.
            setenv("TERM", "dumb", 1);
            setenv("INPUTRC", "/dev/null", 1);
            execl(LEAFPRESS_HOST, LEAFPRESS_HOST, static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    bool started() const { return pid_ > 0; }

    // Types the keys, then reads until the screen shows `until` since the
    // keys went in; answers what it showed (all of it, on a timeout).
    std::string Type(const std::string &keys, const std::string &until) {
        if (!keys.empty() && write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return "";
        std::string shown;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shown.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            shown.append(buffer, static_cast<size_t>(n));
        }
        return shown;
    }

    // Ends the input; answers the exit code.
    int Close() {
        Type("\x04", "\n");
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
};

bool Shows(const std::string &screen, const std::string &text) { return screen.find(text) != std::string::npos; }

}  // namespace

// Tab completes a global, a constant, a library's function and, after
// `obj:`, the methods of obj's kind, and only those; twice lists the
// choices. The completed line then runs.
TEST(Prompt, TabCompletesAtATerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.started());
    ASSERT_PRED2(Shows, terminal.Type("", "> "), "help tells more");
    struct Row {
        std::string keys, shows;
    };
    const Row rows[] = {
        // A library's function: the line becomes pdf.CreateDocument().
        {"pdf.Cr\t()\n", "leafpress.tsm.doc: 0x"},
        {"doc = pdf.CreateDocument()\n", "> "},
        {"page = doc:AddPage()\n", "> "},
        {"font = doc:GetFont('Helvetica')\n", "> "},
        // Methods of the object's own kind: a page's width, a font's cap height.
        {"page:GetWi\t()\n", "595\r\n"},
        {"font:GetCapH\t()\n", "718\r\n"},
        // A page has no GetCapHeight: nothing is completed, the call fails.
        {"page:GetCapH\t()\n", "attempt to call a nil value (method 'GetCapH')"},
        // A method whose name is shared: the kind decides what it measures.
        {"font:TextW\t('Hi', 2).width\n", "944\r\n"},
        // Globals: a host function and a constant.
        {"CreateBr\t(1, 2, 2, 0); FreeBrush(1); print('brushed')\n", "brushed\r\n"},
        {"HPDF_PAGE_SIZE_A\t\t", "HPDF_PAGE_SIZE_A5"},
        {"4\n", "3\r\n"},
        // A keyword.
        {"loc\t n = 7; print(n * 6)\n", "42\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.keys);
        const std::string screen = terminal.Type(row.keys, row.shows);
        EXPECT_PRED2(Shows, screen, row.shows);
    }
    // The choices, listed: those of the pdf table, and a font's getters
    // without a page's.
    const std::string pdf = terminal.Type("pdf.\t\t", "pdf.IsPDF");
    for (const char *name : {"pdf.CreateDocument", "pdf.GetVersion", "pdf.IsPDF"}) EXPECT_PRED2(Shows, pdf, name);
    terminal.Type("\x15", "> ");  // the line is dropped
    const std::string getters = terminal.Type("font:Get\t\t", "\n> font:Get");
    for (const char *name : {"font:GetAscent", "font:GetCapHeight", "font:GetUnicodeWidth", "font:GetXHeight"})
        EXPECT_PRED2(Shows, getters, name);
    EXPECT_FALSE(Shows(getters, "font:GetWidth")) << getters;
    const std::string dropped = terminal.Type("\x15print('dropped')\n", "dropped\r\n");
    EXPECT_PRED2(Shows, dropped, "dropped\r\n");
    EXPECT_EQ(terminal.Close(), 0);
}
