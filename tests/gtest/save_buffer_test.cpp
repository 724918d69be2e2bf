// The watched save's buffer, driven as libHaru drives it: through libhpdf's
// import slots, which the runtime compiled into this test (not the
// plugin's) points at its routed functions. A save watch is open around
// each case, as doc:SaveToFile opens one around HPDF_SaveToFile, and the
// test host's file and memory services stand behind the record.
#include <dirent.h>
#include <link.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <hpdf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/record.h"
#include "runtime/runtime.h"
#include "tessary-host/host.h"

#include "import_slots.h"
#include "test_files.h"

namespace {

constexpr long kBuffer = static_cast<long>(kSaveBuffer);

// What libhpdf's slot for an imported name holds.
void *SlotValue(const char *name) {
    void **slot = ImportSlot(reinterpret_cast<const void *>(&HPDF_GetVersion), name);
    return slot != nullptr ? *slot : nullptr;
}

struct Routed {
    FILE *(*fopen)(const char *, const char *);
    int (*fclose)(FILE *);
    int (*fseek)(FILE *, long, int);
    long (*ftell)(FILE *);
    size_t (*fwrite)(const void *, size_t, size_t, FILE *);
    int (*ferror)(FILE *);
};

// What reached the host's write: the size of each call.
std::vector<long> gWrites;
long (*gHostWrite)(HostFile *, const void *, long);
long RecordWrite(HostFile *file, const void *buffer, long bytes) {
    gWrites.push_back(bytes);
    return gHostWrite(file, buffer, bytes);
}

// The host's reads, failing from the gFailReadFrom-th on (counted from 1;
// 0: none fail), gFailReads of them.
long gReads = 0, gFailReadFrom = 0, gFailReads = 0;
long (*gHostRead)(HostFile *, void *, long);
long FailingRead(HostFile *file, void *buffer, long bytes) {
    ++gReads;
    if (gFailReadFrom != 0 && gReads >= gFailReadFrom && gReads < gFailReadFrom + gFailReads) {
        errno = EIO;
        return 0;
    }
    return gHostRead(file, buffer, bytes);
}

bool gNoTempNames = false;
int (*gHostTempName)(char[1024]);
int TempName(char name[1024]) {
    if (gNoTempNames) return 0;
    return gHostTempName(name);
}

bool gWithAdditions = true;
int QueryAdditions(const TessaryTag *tags) {
    for (const TessaryTag *tag = tags; tag->tag != 0; ++tag)
        if (tag->tag == QUERY_ADDITIONS && gWithAdditions) *static_cast<uint32_t *>(tag->data) = TESSARY_ADDITIONS;
    return 1;
}

bool Whole(const void *) { return true; }

// Bytes of a file some hundreds of kilobytes long, in libHaru's manner:
// short pieces, mostly.
std::string Content(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) text += "piece " + std::to_string(i) + " of a saved file\n";
    text.resize(size);
    return text;
}

class SaveBuffer : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        tessary::options() = tessary::Options{};
        tessary::counters() = tessary::Counters{};
        gWrites.clear();
        gWithAdditions = GetParam();
        tessary::FillMemoryServices(services_);
        tessary::FillFileServices(services_);
        services_.host_query = QueryAdditions;
        gHostWrite = services_.host_fwrite;
        services_.host_fwrite = RecordWrite;
        gReads = gFailReadFrom = gFailReads = 0;
        gHostRead = services_.host_fread;
        services_.host_fread = FailingRead;
        gNoTempNames = false;
        gHostTempName = services_.host_temp_name;
        services_.host_temp_name = TempName;
        KeepRecord(&services_);
        ASSERT_TRUE(StartRuntime());
        r_.fopen = reinterpret_cast<decltype(r_.fopen)>(SlotValue("fopen"));
        r_.fclose = reinterpret_cast<decltype(r_.fclose)>(SlotValue("fclose"));
        r_.fseek = reinterpret_cast<decltype(r_.fseek)>(SlotValue("fseek"));
        r_.ftell = reinterpret_cast<decltype(r_.ftell)>(SlotValue("ftell"));
        r_.fwrite = reinterpret_cast<decltype(r_.fwrite)>(SlotValue("fwrite"));
        r_.ferror = reinterpret_cast<decltype(r_.ferror)>(SlotValue("ferror"));
        std::string pattern = ::testing::TempDir() + "savebuffer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        target_ = dir_ + "/target.pdf";
        WriteFile(target_, "old content");
    }

    void TearDown() override {
        EndSaveWatch();
        StopRuntime();
        for (const std::string &name : Listing()) unlink((dir_ + "/" + name).c_str());
        rmdir(dir_.c_str());
        tessary::options() = tessary::Options{};
        tessary::counters() = tessary::Counters{};
    }

    std::vector<std::string> Listing() const {
        const std::set<std::string> names = FolderNames(dir_);
        return {names.begin(), names.end()};
    }

    FILE *Open() {
        WatchSave(Whole, nullptr);
        return r_.fopen(target_.c_str(), "wb");
    }

    // Writes text in pieces of 23 bytes, as libHaru does; false at the
    // first write that is not taken whole, with its answer in *items and its
    // place in *at.
    bool WritePieces(FILE *file, const std::string &text, size_t *items = nullptr, size_t *at = nullptr) {
        for (size_t done = 0; done < text.size(); done += 23) {
            const size_t piece = std::min<size_t>(23, text.size() - done);
            const size_t taken = r_.fwrite(text.data() + done, 1, piece, file);
            if (taken != piece) {
                if (items) *items = taken;
                if (at) *at = done;
                return false;
            }
        }
        return true;
    }

    // After a failed save: the old target, nothing beside it, nothing open
    // or held.
    void ExpectNothingLeft() {
        EXPECT_TRUE(ReadFile(target_) == "old content") << "the target changed";
        EXPECT_EQ(Listing(), std::vector<std::string>{"target.pdf"});
        EXPECT_EQ(tessary::counters().openFiles, 0);
        EXPECT_EQ(tessary::counters().liveAllocations["savebuf"], 0);
        EXPECT_EQ(tessary::counters().liveAllocations["savefile"], 0);
        EXPECT_EQ(tessary::TempFilesLeft(), 0) << "the spool is left";
        EXPECT_EQ(tessary::counters().missedDeletions, 0);
    }

    // The host is asked for the file only once it is complete, through a
    // spool of the host's (documented record).
    bool Deferred() const { return !GetParam(); }

    TessaryServices services_{};
    Routed r_{};
    std::string dir_, target_;
};

TEST_P(SaveBuffer, PiecesReachTheHostInWholeBuffersAndTheBytesStayTheSame) {
    const std::string text = Content(3 * kBuffer + 1000);
    FILE *file = Open();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WritePieces(file, text));
    EXPECT_EQ(r_.ferror(file), 0);
    EXPECT_EQ(r_.fclose(file), 0);
    const SaveOutcome outcome = EndSaveWatch();
    EXPECT_EQ(outcome.reason, 0);
    EXPECT_TRUE(ReadFile(target_) == text) << "the file holds other bytes";
    std::vector<long> flushes{kBuffer, kBuffer, kBuffer, 1000};
    // A deferred save hands the buffers to the spool, then copies them.
    if (Deferred()) flushes.insert(flushes.end(), flushes.begin(), flushes.end());
    EXPECT_EQ(gWrites, flushes);
    EXPECT_EQ(tessary::counters().openFiles, 0);
    EXPECT_EQ(tessary::counters().liveAllocations["savebuf"], 0);
    EXPECT_EQ(tessary::TempFilesLeft(), 0);
}

TEST_P(SaveBuffer, WithoutMemoryForTheBufferPiecesGoOneByOne) {
    tessary::options().failAllocTag = "savebuf";
    tessary::options().failAllocAt = 1;
    const std::string text = Content(kBuffer + 500);
    FILE *file = Open();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WritePieces(file, text));
    EXPECT_EQ(r_.fclose(file), 0);
    EXPECT_EQ(EndSaveWatch().reason, 0);
    EXPECT_TRUE(ReadFile(target_) == text) << "the file holds other bytes";
    const size_t pieces = (text.size() + 22) / 23;
    // A deferred save copies its spool in pieces of 4 KiB then.
    const size_t copies = Deferred() ? (text.size() + 4095) / 4096 : 0;
    EXPECT_EQ(gWrites.size(), pieces + copies);
    EXPECT_EQ(tessary::counters().allocations["savebuf"], 1);
    EXPECT_EQ(tessary::TempFilesLeft(), 0);
}

TEST_P(SaveBuffer, APieceLargerThanTheBufferGoesOnAfterAFlush) {
    const std::string text = Content(100 + 3 * kBuffer);
    FILE *file = Open();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(r_.fwrite(text.data(), 1, 100, file), 100u);
    EXPECT_EQ(r_.fwrite(text.data() + 100, 4, 3 * kBuffer / 4, file), static_cast<size_t>(3 * kBuffer / 4));
    EXPECT_EQ(r_.fclose(file), 0);
    EXPECT_EQ(EndSaveWatch().reason, 0);
    EXPECT_TRUE(ReadFile(target_) == text) << "the file holds other bytes";
    std::vector<long> writes{kBuffer, 2 * kBuffer + 100};
    if (Deferred()) writes.insert(writes.end(), {kBuffer, kBuffer, kBuffer, 100}); // the copy
    EXPECT_EQ(gWrites, writes);
}

// The host's position is the file's at a tell or seek.
TEST_P(SaveBuffer, ATellOrSeekSeesEveryByteWritten) {
    FILE *file = Open();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(r_.fwrite("0123456789", 1, 10, file), 10u);
    if (Deferred()) {
        EXPECT_EQ(r_.ftell(file), 10);
        EXPECT_EQ(r_.fseek(file, 0, SEEK_SET), -1) << "a deferred file only grows";
        EXPECT_TRUE(gWrites.empty());
        EXPECT_EQ(r_.fclose(file), 0);
        EXPECT_EQ(ReadFile(target_), "0123456789");
        return;
    }
    EXPECT_EQ(r_.ftell(file), 10);
    EXPECT_EQ(gWrites, std::vector<long>{10});
    EXPECT_EQ(r_.fwrite("abc", 1, 3, file), 3u);
    EXPECT_EQ(r_.fseek(file, 2, SEEK_SET), 0);
    EXPECT_EQ(gWrites, (std::vector<long>{10, 3}));
    EXPECT_EQ(r_.fwrite("XY", 1, 2, file), 2u);
    EXPECT_EQ(r_.fseek(file, 0, SEEK_END), 0);
    EXPECT_EQ(r_.ftell(file), 13);
    EXPECT_EQ(r_.fclose(file), 0);
    EXPECT_EQ(EndSaveWatch().reason, 0);
    EXPECT_EQ(ReadFile(target_), "01XY456789abc");
}

// A failed flush fails the save as a short write does: the call that
// flushed says so, ferror gives the reason, later writes are refused, the
// close discards the file and the watch reports the reason.
struct FlushFailure {
    const char *what;
    void (*arm)(bool buffered);  // the knobs
    size_t size;    // bytes written
    bool atClose;   // the flush that fails is the close's
    int reason;
};

TEST_P(SaveBuffer, AFailedFlushFailsTheSaveAndKeepsTheTarget) {
    const FlushFailure cases[] = {
        {"the second flush falls short", [](bool) { tessary::options().shortWriteAfter = kBuffer + 100; }, 3 * kBuffer,
         false, ENOSPC},
        {"the third flush fails",
         [](bool) {
             tessary::options().failFileOp = "write";
             tessary::options().failFileAt = tessary::counters().fileOps[static_cast<int>(tessary::FileOp::Write)] + 3;
         },
         4 * kBuffer, false, EIO},
        {"the disk fills in the second flush", [](bool) { tessary::options().diskFullAfter = kBuffer + 10; }, 3 * kBuffer,
         false, ENOSPC},
        {"the last flush, at the close, falls short", [](bool) { tessary::options().shortWriteAfter = 2 * kBuffer + 10; },
         2 * kBuffer + 20, true, ENOSPC},
    };
    for (const FlushFailure &c : cases) {
        SCOPED_TRACE(c.what);
        gWrites.clear();
        c.arm(!Deferred()); // the host reads its write knobs at the open (a deferred save's: the spool's)
        FILE *file = Open();
        ASSERT_NE(file, nullptr);
        const std::string text = Content(c.size);
        size_t items = 0, at = 0;
        const bool taken = WritePieces(file, text, &items, &at);
        if (c.atClose) {
            EXPECT_TRUE(taken) << "every write was taken";
            EXPECT_EQ(r_.ferror(file), 0);
        } else {
            EXPECT_FALSE(taken);
            EXPECT_EQ(items, 0u) << "the write that flushed is refused whole";
            EXPECT_GT(at, static_cast<size_t>(kBuffer)) << "not the first flush";
            EXPECT_EQ(r_.ferror(file), c.reason);
            EXPECT_EQ(r_.fwrite("more", 1, 4, file), 0u) << "a failed save takes no more";
        }
        EXPECT_EQ(r_.fclose(file), EOF);
        const SaveOutcome outcome = EndSaveWatch();
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_FALSE(outcome.openFailed);
        tessary::options() = tessary::Options{};
        ExpectNothingLeft();
    }
}

TEST_P(SaveBuffer, AFlushThatFailsAtATellOrSeekFailsTheSave) {
    if (Deferred()) GTEST_SKIP() << "a deferred save is sought and told without a flush";
    for (bool tell : {true, false}) {
        SCOPED_TRACE(tell ? "tell" : "seek");
        FILE *file = Open();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(r_.fwrite("0123456789", 1, 10, file), 10u);
        tessary::options().failFileOp = "write";
        tessary::options().failFileAt = tessary::counters().fileOps[static_cast<int>(tessary::FileOp::Write)] + 1;
        if (tell)
            EXPECT_EQ(r_.ftell(file), -1);
        else
            EXPECT_EQ(r_.fseek(file, 0, SEEK_SET), -1);
        EXPECT_EQ(r_.ferror(file), EIO);
        EXPECT_EQ(r_.fwrite("x", 1, 1, file), 0u);
        EXPECT_EQ(r_.fclose(file), EOF);
        EXPECT_EQ(EndSaveWatch().reason, EIO);
        tessary::options() = tessary::Options{};
        ExpectNothingLeft();
    }
}

// libHaru drops the file without closing it when its memory fails right
// after the open: the end of the watch discards it, buffer and all.
TEST_P(SaveBuffer, AFileLibharuLostGoesWithItsBuffer) {
    FILE *file = Open();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(WritePieces(file, Content(kBuffer + 10)));
    EXPECT_EQ(tessary::counters().liveAllocations["savebuf"], 1);
    EXPECT_EQ(EndSaveWatch().reason, 0);
    ExpectNothingLeft();
}

TEST_P(SaveBuffer, AnUnwatchedWriteIsNotBuffered) {
    FILE *file = r_.fopen(target_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(r_.fwrite("abc", 1, 3, file), 3u);
    EXPECT_EQ(gWrites, std::vector<long>{3});
    EXPECT_EQ(r_.fclose(file), 0);
    EXPECT_EQ(ReadFile(target_), "abc");
    EXPECT_EQ(tessary::counters().allocations["savebuf"], 0);
}

// Without a temporary file from the host a deferred save is kept in
// memory, in chunks that never move: the host sees nothing before the
// close, then the chunks.
TEST_P(SaveBuffer, WithoutASpoolADeferredSaveIsKeptInMemory) {
    if (!Deferred()) GTEST_SKIP() << "only a deferred save spools";
    const char *ways[] = {"no temporary name", "the spool's open refused"};
    for (const char *way : ways) {
        SCOPED_TRACE(way);
        gWrites.clear();
        const long opened = tessary::counters().fileOps[static_cast<int>(tessary::FileOp::Open)];
        if (way == ways[0])
            gNoTempNames = true;
        else
            tessary::options().failOpenAt = 1;
        const std::string text = Content(3 * kBuffer + 1000);
        FILE *file = Open();
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(WritePieces(file, text));
        EXPECT_EQ(r_.ftell(file), static_cast<long>(text.size()));
        EXPECT_TRUE(gWrites.empty()) << "nothing reaches the host before the close";
        EXPECT_EQ(tessary::TempFilesLeft(), 0) << "a refused spool's name is deleted";
        EXPECT_EQ(r_.fclose(file), 0);
        EXPECT_EQ(EndSaveWatch().reason, 0);
        EXPECT_TRUE(ReadFile(target_) == text) << "the file holds other bytes";
        long written = 0;
        for (long bytes : gWrites) {
            EXPECT_LE(bytes, kBuffer) << "a chunk at a time";
            written += bytes;
        }
        EXPECT_EQ(written, static_cast<long>(text.size()));
        EXPECT_EQ(tessary::counters().fileOps[static_cast<int>(tessary::FileOp::Open)] - opened, way == ways[0] ? 1 : 2);
        EXPECT_EQ(tessary::counters().liveAllocations["savefile"], 0);
        EXPECT_EQ(tessary::counters().liveAllocations["savebuf"], 0);
        EXPECT_EQ(tessary::TempFilesLeft(), 0);
        gNoTempNames = false;
        tessary::options() = tessary::Options{};
        WriteFile(target_, "old content");
    }
}

TEST_P(SaveBuffer, AChunkRefusedFailsASaveKeptInMemory) {
    if (!Deferred()) GTEST_SKIP() << "only a deferred save spools";
    gNoTempNames = true;
    tessary::options().failAllocTag = "savefile";
    // The first block is the deferred save's own, the second its first chunk.
    tessary::options().failAllocAt = tessary::counters().allocations["savefile"] + 3;
    FILE *file = Open();
    ASSERT_NE(file, nullptr);
    size_t items = 1, at = 0;
    EXPECT_FALSE(WritePieces(file, Content(3 * kBuffer), &items, &at));
    EXPECT_EQ(items, 0u);
    EXPECT_GT(at, static_cast<size_t>(kBuffer) - 100) << "the second chunk";
    EXPECT_EQ(r_.ferror(file), ENOMEM);
    EXPECT_EQ(r_.fclose(file), EOF);
    const SaveOutcome outcome = EndSaveWatch();
    EXPECT_EQ(outcome.reason, ENOMEM);
    EXPECT_FALSE(outcome.openFailed);
    EXPECT_TRUE(gWrites.empty()) << "the target is never opened";
    tessary::options() = tessary::Options{};
    ExpectNothingLeft();
}

// The spool read back at the close: the target is opened only once its
// first piece is read, a read that fails later is tried again through a
// fresh open, and every failure fails the save with the spool gone.
struct SpoolFailure {
    const char *what;
    long from, count; // the failing reads (FailingRead)
    long failOpenAt; // counted from the close: the spool's reopen, then the target's open
    bool saved, targetKept, openFailed;
    int reason;
};

TEST_P(SaveBuffer, ASpoolThatCannotBeReadBackFailsTheSaveAndGoes) {
    if (!Deferred()) GTEST_SKIP() << "only a deferred save spools";
    const SpoolFailure cases[] = {
        {"the spool's reopen is refused", 0, 0, 1, false, true, false, EACCES},
        {"its first read fails, and again", 1, 2, 0, false, true, false, EIO},
        {"the target's open is refused", 0, 0, 2, false, true, true, EACCES},
        {"a read fails once on the way", 2, 1, 0, true, false, false, 0},
        {"the first read fails once", 1, 1, 0, true, false, false, 0},
        // The target is open by then, and only a discard could keep it.
        {"a read fails on the way, and again", 3, 2, 0, false, false, false, EIO},
    };
    for (const SpoolFailure &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Content(4 * kBuffer + 10);
        FILE *file = Open();
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(WritePieces(file, text));
        gReads = 0;
        gFailReadFrom = c.from;
        gFailReads = c.count;
        tessary::options().failOpenAt = c.failOpenAt;
        EXPECT_EQ(r_.fclose(file), c.saved ? 0 : EOF);
        const SaveOutcome outcome = EndSaveWatch();
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.openFailed, c.openFailed);
        gFailReadFrom = 0;
        tessary::options() = tessary::Options{};
        if (c.saved) {
            EXPECT_TRUE(ReadFile(target_) == text) << "the file holds other bytes";
        }
        if (c.targetKept) {
            EXPECT_TRUE(ReadFile(target_) == "old content") << "the target changed";
        }
        EXPECT_EQ(tessary::TempFilesLeft(), 0) << "the spool is left";
        EXPECT_EQ(tessary::counters().missedDeletions, 0);
        EXPECT_EQ(tessary::counters().openFiles, 0);
        EXPECT_EQ(tessary::counters().liveAllocations["savebuf"], 0);
        EXPECT_EQ(tessary::counters().liveAllocations["savefile"], 0);
        WriteFile(target_, "old content");
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, SaveBuffer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? "WithAdditions" : "DocumentedRecord";
                         });

}  // namespace
