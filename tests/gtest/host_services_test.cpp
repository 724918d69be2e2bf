// The stand-in host's memory, file and clock services.
#include <dirent.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "tessary-host/host.h"

#include "test_files.h"

namespace {

// The set compares whole folders by name whatever order the system lists them in, so one stray
// temporary file is enough to fail a comparison with {"doc.pdf"}.
std::set<std::string> Listing(const std::string &directory) { return FolderNames(directory); }

// Masking with 07777 drops the file type bits of st_mode, so the answer compares directly with
// octal modes such as 0640. When stat fails, the failure is recorded and the zeroed struct makes
// the answer 0.
mode_t PermissionsOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A fresh host state, a scratch directory, and the environment as it was.
class HostServices : public ::testing::Test {
  protected:
    // The host's options and counters are shared by the whole process, so they are put back to
    // defaults before a test and again after it. Otherwise a limit such as shortWriteAfter would
    // carry over into the next test.
    void SetUp() override {
        tessary::options() = tessary::Options{};
        tessary::options().countLibHarusBytes = true; // as the test host; counted from here
        tessary::counters() = tessary::Counters{};
        tessary::FillMemoryServices(services_);
        tessary::FillFileServices(services_);
        // mkdtemp replaces the XXXXXX inside the string itself, so it needs a writable buffer; the
        // path is copied to dir_ once the folder exists.
        std::string pattern = ::testing::TempDir() + "host-services-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The comma makes both assignments the body of the if. The flag is needed because a
        // variable set to an empty string must be restored as empty, not unset.
        if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH")) savedEpoch_ = epoch, hadEpoch_ = true;
    }

    void TearDown() override {
        // unlink removes files but no folders, and rmdir needs an empty folder, so a test that
        // makes a subfolder has to remove it itself.
        for (const std::string &name : Listing(dir_)) unlink((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
        if (hadEpoch_)
            setenv("SOURCE_DATE_EPOCH", savedEpoch_.c_str(), 1);
        else
            unsetenv("SOURCE_DATE_EPOCH");
        tessary::options() = tessary::Options{};
        tessary::options().countLibHarusBytes = true; // as the test host; counted from here
        tessary::counters() = tessary::Counters{};
    }

    std::string Path(const char *name) const { return dir_ + "/" + name; }

    // Writes text through the host's write mode; answers host_fclose's answer.
    int WriteThroughHost(const std::string &path, const std::string &text) {
        // The count answered by host_fwrite is not looked at here, since an incomplete file shows
        // in the answer of host_fclose. A failed open answers 0, just like a failed close.
        HostFile *file = services_.host_fopen(path.c_str(), HOST_FILE_WRITE);
        EXPECT_NE(file, nullptr);
        if (!file) return 0;
        services_.host_fwrite(file, text.data(), static_cast<long>(text.size()));
        return services_.host_fclose(file);
    }

    TessaryServices services_{};
    std::string dir_;
    std::string savedEpoch_;
    bool hadEpoch_ = false;
};

TEST_F(HostServices, ShortWriteKeepsTheOldFileAndLeavesNothingBehind) {
    const std::string target = Path("doc.pdf");
    WriteFile(target, "old contents");
    // The limit counts bytes of the file: the first write of 12 bytes lands 4 and says so, the
    // next one lands none, and the close then answers 0 instead of replacing the target.
    tessary::options().shortWriteAfter = 4;

    HostFile *file = services_.host_fopen(target.c_str(), HOST_FILE_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(services_.host_fwrite(file, "new contents", 12), 4);
    EXPECT_EQ(services_.host_fwrite(file, "more", 4), 0) << "every write after the limit fails";
    EXPECT_EQ(services_.host_fclose(file), 0) << "an incomplete file is no success";

    EXPECT_EQ(ReadFile(target), "old contents");
    // Checks that the partial data went away too: a temporary file left beside the target would be
    // a second name here.
    EXPECT_EQ(Listing(dir_), std::set<std::string>{"doc.pdf"});
    EXPECT_EQ(tessary::counters().openFiles, 0);
}

TEST_F(HostServices, CleanCloseReplacesTheFileOnlyAtClose) {
    const std::string target = Path("doc.pdf");
    WriteFile(target, "old contents");
    // 0640 differs from the 0644 that a new file gets under the usual mask, so a replacement that
    // forgot to copy the old mode would be noticed.
    chmod(target.c_str(), 0640);

    HostFile *file = services_.host_fopen(target.c_str(), HOST_FILE_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(services_.host_fwrite(file, "new contents", 12), 12);
    // Read while the host file is still open: a reader, or a crash at this point, must find the
    // complete old document and no mixture of the two.
    EXPECT_EQ(ReadFile(target), "old contents") << "the old file stays until the close";
    EXPECT_EQ(services_.host_fclose(file), 1);

    EXPECT_EQ(ReadFile(target), "new contents");
    EXPECT_EQ(PermissionsOf(target), 0640u) << "the replacement keeps the old permissions";
    EXPECT_EQ(Listing(dir_), std::set<std::string>{"doc.pdf"});
}

TEST_F(HostServices, NewFileGetsOrdinaryPermissions) {
    const std::string target = Path("fresh.pdf");
    // The mask is fixed so that the expected mode does not depend on who runs the test: 0666
    // without 022 is 0644. It belongs to the whole process, so it is restored before the checks.
    mode_t mask = umask(022);
    EXPECT_EQ(WriteThroughHost(target, "%PDF"), 1);
    umask(mask);
    EXPECT_EQ(ReadFile(target), "%PDF");
    EXPECT_EQ(PermissionsOf(target), 0644u);
}

TEST_F(HostServices, WriteFailsWhereNoFileCanBeMade) {
    EXPECT_EQ(services_.host_fopen(Path("missing/doc.pdf").c_str(), HOST_FILE_WRITE), nullptr);
    EXPECT_EQ(services_.host_fopen(dir_.c_str(), HOST_FILE_WRITE), nullptr) << "a directory";
    // On Linux a plain fopen of a folder for reading succeeds and fails later at the first read,
    // so the host has to refuse it at the open.
    EXPECT_EQ(services_.host_fopen(dir_.c_str(), HOST_FILE_READ), nullptr) << "a directory";
    EXPECT_EQ(services_.host_fopen(Path("absent").c_str(), HOST_FILE_READ), nullptr);
    // A refused open must not be counted, or the host would report an open file that nobody can
    // close.
    EXPECT_EQ(tessary::counters().openFiles, 0);
    EXPECT_TRUE(Listing(dir_).empty());
}

TEST_F(HostServices, DiscardedWriteKeepsTheOldFile) {
    const std::string target = Path("doc.pdf");
    WriteFile(target, "old contents");
    HostFile *file = services_.host_fopen(target.c_str(), HOST_FILE_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(services_.host_fwrite(file, "new contents", 12), 12);
    // Discarding ends the file as a close does, so the handle must not be used afterwards and
    // openFiles drops back to 0. It answers 1 although the target stays as it was: dropping the
    // data is the success here.
    EXPECT_EQ(services_.host_fdiscard(file), 1);
    EXPECT_EQ(ReadFile(target), "old contents");
    EXPECT_EQ(Listing(dir_), std::set<std::string>{"doc.pdf"});
    EXPECT_EQ(tessary::counters().openFiles, 0);
}

// Large writes go straight to the file and small ones wait in the host's
// buffer: mixed, they still land in order, and a full disk under a large
// one fails the file.
TEST_F(HostServices, LargeAndSmallWritesLandInOrder) {
    const std::string target = Path("doc.pdf");
    // The repeating alphabet makes misplaced data visible: the pieces cut from offsets 7, 3 and 5
    // start with h, d and f, so swapping two of them, or losing a few bytes, changes the result.
    std::string large(100000, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
    // The sizes alternate between a few bytes and many thousands, so a large write repeatedly
    // follows small ones that may still be waiting in the buffer. If the buffer were not emptied
    // first, "middle" would land after the piece that follows it.
    const std::string pieces[] = {"head",   large,    "middle", large.substr(0, 40000), large.substr(7, 32768),
                                  large.substr(3, 5000), "tail", large.substr(5, 4095)};
    std::string expected;
    HostFile *file = services_.host_fopen(target.c_str(), HOST_FILE_WRITE);
    ASSERT_NE(file, nullptr);
    for (const std::string &piece : pieces) {
        EXPECT_EQ(services_.host_fwrite(file, piece.data(), static_cast<long>(piece.size())),
                  static_cast<long>(piece.size()));
        expected += piece;
    }
    EXPECT_EQ(services_.host_fclose(file), 1);
    // Compared with EXPECT_TRUE because EXPECT_EQ would print both strings on failure, 181877
    // bytes apiece.
    EXPECT_TRUE(ReadFile(target) == expected) << "the file holds other bytes";

    WriteFile(target, "old contents");
    // All three limits lie below the 100000 bytes written, from nothing fitting to one byte too
    // few. The write answers 0 in all of them, unlike the short write above, which answers the
    // part that landed.
    for (long full : {0L, 10L, 99999L}) {
        SCOPED_TRACE(full);
        tessary::options().diskFullAfter = full;
        file = services_.host_fopen(target.c_str(), HOST_FILE_WRITE);
        ASSERT_NE(file, nullptr);
        // Cleared first, so that the ENOSPC seen below comes from this write and not from the
        // round before.
        errno = 0;
        EXPECT_EQ(services_.host_fwrite(file, large.data(), static_cast<long>(large.size())), 0);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(services_.host_fwrite(file, "more", 4), 0) << "a failed file takes no more";
        EXPECT_EQ(services_.host_fclose(file), 0);
        // The reason must still be readable after the close, because that is where a caller learns
        // that the document was not saved.
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(ReadFile(target), "old contents");
        EXPECT_EQ(Listing(dir_), std::set<std::string>{"doc.pdf"});
    }
    EXPECT_EQ(tessary::counters().openFiles, 0);
}

// The host removes its temporary files, then dies of the signal as it
// would have.
TEST_F(HostServices, SignalDuringAWriteRemovesTheTemporaryFiles) {
    const std::string target = Path("doc.pdf");
    const std::string base = Path("tmp");
    WriteFile(target, "old contents");
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    // Drops a temporary folder this process may already have, so that the child makes its own
    // below the TMPDIR it sets.
    tessary::RemoveTempDirectory();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through exit codes, because a failed gtest check would be recorded in its
    // own copy of the process and be lost. _exit also skips the exit handlers and buffers
    // inherited from the parent.
    if (child == 0) {
        // Set before the child's first host call, so that it starts from the default action
        // whatever the parent process had installed.
        signal(SIGTERM, SIG_DFL);
        setenv("TMPDIR", base.c_str(), 1);
        char name[1024];
        if (services_.host_temp_name(name) != 1) _exit(10);
        HostFile *file = services_.host_fopen(target.c_str(), HOST_FILE_WRITE);
        if (!file || services_.host_fwrite(file, "new contents", 12) != 12) _exit(11);
        // Shows that there is something to clean up when the signal comes: doc.pdf, tmp and the
        // file being written beside the target make 3 names, and the private temporary folder is
        // the one name in base.
        if (Listing(dir_).size() != 3 || Listing(base).size() != 1) _exit(12);
        // The process must not outlive this line; reaching the exit with 13 would mean that the
        // signal was swallowed.
        raise(SIGTERM);
        _exit(13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A normal exit fails here even with status 0, since whoever started the host must be able to
    // see that a signal ended it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(ReadFile(target), "old contents");
    EXPECT_EQ(Listing(dir_), (std::set<std::string>{"doc.pdf", "tmp"}));
    EXPECT_TRUE(Listing(base).empty()) << "the private directory is gone";
    // The fixture's clean-up cannot remove a subfolder, so this one goes here.
    rmdir(base.c_str());
}

TEST_F(HostServices, SeekAnswersThePositionBeforeTheMove) {
    const std::string path = Path("data.bin");
    WriteFile(path, std::string(100, 'x'));
    HostFile *file = services_.host_fopen(path.c_str(), HOST_FILE_READ);
    ASSERT_NE(file, nullptr);

    // The answers trail the moves by one call: 0, then 30, then 35 for a file of 100 bytes. Moving
    // by 0 from the current position therefore asks for the position without changing it.
    EXPECT_EQ(services_.host_fseek(file, 30, HOST_SEEK_START), 0);
    EXPECT_EQ(services_.host_fseek(file, 5, HOST_SEEK_CURRENT), 30);
    EXPECT_EQ(services_.host_fseek(file, 0, HOST_SEEK_END), 35);
    EXPECT_EQ(services_.host_fseek(file, 0, HOST_SEEK_CURRENT), 100);
    EXPECT_EQ(services_.host_fseek(file, -1, HOST_SEEK_START), -1);
    EXPECT_EQ(services_.host_fseek(file, 0, 7), -1) << "no such mode";

    char buffer[64];
    // The answer 100 also proves that the two refused seeks before it left the position alone.
    EXPECT_EQ(services_.host_fseek(file, 90, HOST_SEEK_START), 100);
    EXPECT_EQ(services_.host_feof(file), 0);
    // From 90 the file has 10 bytes left, so a request for 64 answers 10, and the end of the file
    // is reported after that.
    EXPECT_EQ(services_.host_fread(file, buffer, sizeof buffer), 10);
    EXPECT_NE(services_.host_feof(file), 0);
    EXPECT_EQ(services_.host_fclose(file), 1);
}

TEST_F(HostServices, TempNamesArePrivateUniqueAndRemovedAtExit) {
    char first[1024];
    char second[1024];
    ASSERT_EQ(services_.host_temp_name(first), 1);
    ASSERT_EQ(services_.host_temp_name(second), 1);
    EXPECT_STRNE(first, second);

    const std::string directory = std::string(first).substr(0, std::string(first).rfind('/'));
    EXPECT_EQ(directory, std::string(second).substr(0, std::string(second).rfind('/')));
    EXPECT_EQ(PermissionsOf(directory), 0700u);
    EXPECT_EQ(PermissionsOf(first), 0600u) << "the name is taken by an exclusive create";

    // A temporary font file is written through the host and keeps its mode.
    EXPECT_EQ(WriteThroughHost(first, "font data"), 1);
    EXPECT_EQ(ReadFile(first), "font data");
    EXPECT_EQ(PermissionsOf(first), 0600u);
    // Two names and no more: writing the first file left no extra temporary file in the private
    // folder.
    EXPECT_EQ(Listing(directory).size(), 2u);

    EXPECT_EQ(services_.host_delete_file(second), 1);
    EXPECT_EQ(services_.host_delete_file(second), 0) << "already gone";

    // The first file was never deleted one by one, so this call has to empty the folder before it
    // can remove it.
    tessary::RemoveTempDirectory();
    EXPECT_NE(access(first, F_OK), 0);
    EXPECT_NE(access(directory.c_str(), F_OK), 0);

    char later[1024];
    ASSERT_EQ(services_.host_temp_name(later), 1) << "a new directory is made on demand";
    EXPECT_EQ(access(later, F_OK), 0);
    tessary::RemoveTempDirectory();
    EXPECT_NE(access(later, F_OK), 0);
}

TEST_F(HostServices, ClockAnswers) {
    struct Case {
        const char *epoch; // null: unset
        bool fixed;
        time_t expected; // -1: the real clock
    };
    // A variable counts when it holds nothing but digits and fits the type. A leading blank or
    // plus sign, which strtol would accept, trailing letters, an empty value and an overflowing
    // number all fall back to the real clock.
    const Case cases[] = {
        {"1700000000", false, 1700000000},
        {"1700000000", true, 42}, // the fixed clock wins
        {nullptr, true, 42},
        {"0", false, 0},
        {"", false, -1},
        {"12x", false, -1},
        {" 12", false, -1},
        {"+12", false, -1},
        {"99999999999999999999999", false, -1},
        {nullptr, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.epoch ? c.epoch : "(unset)");
        if (c.epoch)
            setenv("SOURCE_DATE_EPOCH", c.epoch, 1);
        else
            unsetenv("SOURCE_DATE_EPOCH");
        // Cleared in each round, because the 42 of an earlier row would otherwise win over the
        // variable.
        tessary::options().clock.reset();
        if (c.fixed) tessary::options().clock = 42;

        time_t before = std::time(nullptr);
        // -7 is no possible answer in this table, so a service that forgot to store through the
        // pointer is caught.
        time_t stored = -7;
        time_t answer = services_.clib_time(&stored);
        time_t after = std::time(nullptr);
        EXPECT_EQ(stored, answer);
        // The real time cannot be known beforehand, so it is held between two readings taken
        // around the call.
        if (c.expected == -1) {
            EXPECT_GE(answer, before);
            EXPECT_LE(answer, after);
        } else {
            EXPECT_EQ(answer, c.expected);
            EXPECT_EQ(services_.clib_time(nullptr), c.expected);
        }
    }
}

TEST_F(HostServices, FailsTheNthAllocationOfATag) {
    struct Case {
        const char *tag;
        bool clib;
    };
    // host_alloc takes the tag from its caller, whereas clib_malloc has no such parameter and is
    // reached under the tag "clib".
    for (const Case &c : {Case{"rgb", false}, Case{"clib", true}}) {
        SCOPED_TRACE(c.tag);
        tessary::counters() = tessary::Counters{};
        tessary::options().failAllocTag = c.tag;
        tessary::options().failAllocAt = 2;
        auto take = [&] { return c.clib ? services_.clib_malloc(16) : services_.host_alloc(16, 0, c.tag); };
        // A block goes back through the service that handed it out; the two families keep separate
        // counts.
        auto give = [&](void *block) { c.clib ? services_.clib_free(block) : services_.host_free(block); };
        void *first = take();
        void *second = take();
        void *third = take();
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(second, nullptr);
        // The fault strikes once, so a test can watch how a caller goes on after a single failed
        // allocation.
        EXPECT_NE(third, nullptr) << "only the n-th fails";
        void *other = services_.host_alloc(16, 0, "jpegout");
        EXPECT_NE(other, nullptr) << "another tag is not affected";
        give(first);
        give(third);
        services_.host_free(other);
    }
}

TEST_F(HostServices, CountersFollowLiveBlocksAndFiles) {
    auto *cleared = static_cast<unsigned char *>(services_.host_alloc(64, HOST_ALLOC_CLEAR, "rgb"));
    void *plain = services_.host_alloc(8, 0, "rgb");
    void *other = services_.host_alloc(8, 0, "buffer1");
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(std::count(cleared, cleared + 64, 0), 64);
    EXPECT_EQ(tessary::counters().liveAllocations["rgb"], 2);
    EXPECT_EQ(tessary::counters().liveAllocations["buffer1"], 1);

    void *a = services_.clib_malloc(100);
    // A request for 0 bytes still yields a block that has to be freed, and it counts as one of the
    // 2 live blocks below.
    void *b = services_.clib_malloc(0);
    EXPECT_NE(b, nullptr);
    ASSERT_GE(malloc_usable_size(a), 100u);
    // A free is told the address but not the size once asked for. Counting what the allocator
    // reports lets both ends use the same number, so the total can return to exactly 0.
    EXPECT_EQ(tessary::counters().clibLiveBytes, static_cast<long>(malloc_usable_size(a) + malloc_usable_size(b)))
        << "counted as the allocator sized the blocks";
    EXPECT_EQ(tessary::counters().clibLiveBlocks, 2);

    const std::string path = Path("f");
    WriteFile(path, "abc");
    HostFile *reading = services_.host_fopen(path.c_str(), HOST_FILE_READ_FONT);
    HostFile *writing = services_.host_fopen(Path("g").c_str(), HOST_FILE_WRITE);
    EXPECT_EQ(tessary::counters().openFiles, 2);

    services_.host_free(cleared);
    services_.host_free(plain);
    services_.host_free(other);
    // Freeing null must change no counter; a careless decrement would show as -1 in the checks
    // below.
    services_.host_free(nullptr);
    services_.clib_free(a);
    services_.clib_free(b);
    services_.clib_free(nullptr);
    services_.host_fclose(reading);
    services_.host_fclose(writing);

    // Through a const reference the maps are read with at, which adds no entry and throws if a tag
    // was never counted. The live counts fall to 0 while allocations and filesOpened keep their
    // totals.
    const tessary::Counters &n = tessary::counters();
    EXPECT_EQ(n.liveAllocations.at("rgb"), 0);
    EXPECT_EQ(n.liveAllocations.at("buffer1"), 0);
    EXPECT_EQ(n.allocations.at("rgb"), 2);
    EXPECT_EQ(n.clibLiveBytes, 0);
    EXPECT_EQ(n.clibLiveBlocks, 0);
    EXPECT_EQ(n.openFiles, 0);
    EXPECT_EQ(n.filesOpened.at(HOST_FILE_READ_FONT), 1);
    EXPECT_EQ(n.filesOpened.at(HOST_FILE_WRITE), 1);
    // Files are counted under the exact mode they were opened with, so reading a font adds no
    // entry for ordinary reading.
    EXPECT_EQ(n.filesOpened.count(HOST_FILE_READ), 0u);
}

TEST_F(HostServices, RuntimeLibraryHelpers) {
    char buffer[8];
    // The service takes a va_list, which can only be made inside a function with variable
    // arguments, hence this wrapper.
    auto format = [&](const char *fmt, ...) {
        va_list values;
        va_start(values, fmt);
        int n = services_.clib_vsnprintf(buffer, sizeof buffer, fmt, values);
        va_end(values);
        return n;
    };
    // "page-12345" has 10 characters, but 8 bytes hold 7 and the terminator. An answer of 8 or
    // more therefore tells the caller that the text was cut.
    EXPECT_EQ(format("%s-%d", "page", 12345), 10) << "answers the full length";
    EXPECT_STREQ(buffer, "page-12") << "and truncates to the limit";
    EXPECT_EQ(services_.clib_strcmp("Sans", "Sans"), 0);
    EXPECT_LT(services_.clib_strcmp("Sans", "Serif"), 0);
}

} // namespace

// host_block_size: how far a memory block a script was given reaches from
// an address inside it, and -1 for any other address, a freed block's too.
TEST(MemoryBlocks, TellHowFarEachReaches) {
    lua_State *L = luaL_newstate();
    tessary::RegisterMemoryFunctions(L);
    ASSERT_EQ(luaL_dostring(L, "return AllocMem(16), AllocMem(1)"), LUA_OK);
    // Results are pushed in order, so the 16-byte block lies below the 1-byte one at the top of
    // the stack.
    auto *block = static_cast<const unsigned char *>(lua_touserdata(L, -2));
    const void *small = lua_touserdata(L, -1);
    TessaryServices services{};
    tessary::FillMemoryServices(services);
    ASSERT_NE(services.host_block_size, nullptr);
    EXPECT_EQ(services.host_block_size(block), 16);
    // The answer counts from the address to the end of the block: 16 - 5 = 11, and the last byte
    // still reaches 1. The address just past the end is not tried.
    EXPECT_EQ(services.host_block_size(block + 5), 11);
    EXPECT_EQ(services.host_block_size(block + 15), 1);
    EXPECT_EQ(services.host_block_size(small), 1);
    const int local = 0;
    EXPECT_EQ(services.host_block_size(&local), -1);
    EXPECT_EQ(services.host_block_size(nullptr), -1);
    // lua_setglobal pops the top value, so small has to be stored before block.
    lua_setglobal(L, "small");
    lua_setglobal(L, "block");
    ASSERT_EQ(luaL_dostring(L, "FreeMem(block)"), LUA_OK);
    // The pointer is stale now and is passed as an address only, never read. The neighbouring
    // block must keep its answer.
    EXPECT_EQ(services.host_block_size(block), -1);
    EXPECT_EQ(services.host_block_size(small), 1);
    ASSERT_EQ(luaL_dostring(L, "FreeMem(small)"), LUA_OK);
    lua_close(L);
}
