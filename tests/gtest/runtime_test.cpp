// libHaru's files, memory and clock reach the host once the plugin runs.
//
// The plugin is loaded as the host loads it. This test links libhpdf too;
// it is the same loaded object the plugin needs, so libHaru calls made here
// go through the import slots the plugin rewrote.
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <hpdf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tessary-host/host.h"

#include "import_slots.h"
#include "test_files.h"

namespace {

// Loads the plugin with dlopen, starts it with a table of host services, and checks that the C
// functions libHaru imports now lead through the plugin to that table. The fixture fills the
// table, puts recorders in front of the host's seek and open, and resets the shared options,
// counters and lists around each test. Tests call either the functions found in libHaru's import
// slots or libHaru's own API, then compare the recorded calls, the counters and the files on disk.
// Init has to run before RoutedFunctions, because the slots hold other functions until then.
const void *HaruProbe() { return reinterpret_cast<const void *>(&HPDF_GetVersion); }

const char *const kRoutedNames[] = {"fopen",  "fclose", "fseek", "ftell",  "fread",  "fwrite",
                                    "ferror", "feof",   "time",  "malloc", "calloc", "free"};

// The functions libHaru now calls, read from its slots.
struct Routed {
    // There is no member for malloc or free; tests that release a block read the free slot
    // themselves.
    FILE *(*fopen)(const char *, const char *);
    int (*fclose)(FILE *);
    int (*fseek)(FILE *, long, int);
    long (*ftell)(FILE *);
    size_t (*fread)(void *, size_t, size_t, FILE *);
    size_t (*fwrite)(const void *, size_t, size_t, FILE *);
    int (*ferror)(FILE *);
    int (*feof)(FILE *);
    time_t (*time)(time_t *);
    void *(*calloc)(size_t, size_t);
};

// Takes a copy of the slot's present value, so a pointer read before Init would bypass the plugin.
// The member's own type drives the cast, and a missing slot gives null.
template <typename Fn> void Read(Fn &fn, const char *name) {
    void **slot = ImportSlot(HaruProbe(), name);
    fn = slot ? reinterpret_cast<Fn>(*slot) : nullptr;
}

Routed RoutedFunctions() {
    Routed r{};
    Read(r.fopen, "fopen");
    Read(r.fclose, "fclose");
    Read(r.fseek, "fseek");
    Read(r.ftell, "ftell");
    Read(r.fread, "fread");
    Read(r.fwrite, "fwrite");
    Read(r.ferror, "ferror");
    Read(r.feof, "feof");
    Read(r.time, "time");
    Read(r.calloc, "calloc");
    return r;
}

// ---- recording what reaches the host ----

struct HostSeek {
    long position;
    int mode;
    // Lets a whole vector of expected seeks be compared in one check.
    bool operator==(const HostSeek &) const = default;
};

// Found by GoogleTest through the argument's namespace, so a failed comparison prints as (90, 1)
// instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const HostSeek &s) {
    return out << "(" << s.position << ", " << s.mode << ")";
}

// The service table takes plain function pointers, which carry no state, so the recorders write to
// globals.
std::vector<HostSeek> gSeeks;
std::vector<std::pair<std::string, int>> gOpens;
// The services as they were before the recorders replaced them. Tests also call gHostFseek
// directly to move or query a file without leaving a record.
long (*gHostFseek)(HostFile *, long, int);
HostFile *(*gHostFopen)(const char *, int);

// Records before forwarding, so a seek the host turns down is listed too.
long RecordSeek(HostFile *file, long position, int mode) {
    gSeeks.push_back({position, mode});
    return gHostFseek(file, position, mode);
}

HostFile *RecordOpen(const char *name, int mode) {
    gOpens.emplace_back(name, mode);
    return gHostFopen(name, mode);
}

// The path goes between single quotes and must not contain one. Only exit code 0 counts, so a file
// with qpdf warnings, or a machine without qpdf, answers false.
bool QpdfAccepts(const std::string &path) {
    std::string command = "qpdf --check '" + path + "' > /dev/null 2>&1";
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Keeps the first error and ignores later ones, so the variable behind data must start at 0 and
// outlive the document. It returns normally, which lets libHaru go on and hand its status to the
// caller.
void RecordHaruError(HPDF_STATUS error, HPDF_STATUS, void *data) {
    auto *first = static_cast<HPDF_STATUS *>(data);
    if (*first == 0) *first = error;
}

class Runtime : public ::testing::Test {
  protected:
    void SetUp() override {
        // Options and counters are global to the process, so a limit such as shortWriteAfter would
        // otherwise carry over into the next test.
        tessary::options() = tessary::Options{};
        tessary::options().countLibHarusBytes = true; // as the test host; counted from here
        tessary::counters() = tessary::Counters{};
        gSeeks.clear();
        gOpens.clear();

        tessary::FillMemoryServices(services_);
        tessary::FillFileServices(services_);
        services_.host_register_error = [](const char *) {
            // Being static, the counter runs on across tests, so no number is given out twice in
            // one process.
            static int next = tessary::kFirstRegisteredError;
            return next++;
        };
        services_.host_set_error_string = [](const char *) {};
        services_.host_set_error_int = [](int) {};
        // Reports success but drops the callback, so the test has to call close_ itself.
        services_.host_install_hook = [](int, void (*)(void *), void *) { return 1; };
        // Must be saved before the two assignments below; afterwards the table holds the
        // recorders, and each would call itself without end.
        gHostFseek = services_.host_fseek;
        gHostFopen = services_.host_fopen;
        services_.host_fseek = RecordSeek;
        services_.host_fopen = RecordOpen;

        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test.
        // RTLD_LOCAL keeps the plugin's symbols out of the global scope.
        module_ = dlopen(LEAFPRESS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        auto *header = static_cast<const TessaryHeader *>(dlsym(module_, TESSARY_HEADER_SYMBOL));
        ASSERT_NE(header, nullptr);
        // Compares exactly eight bytes, so the magic needs no terminating zero. It is checked
        // before the header's lookup function is called.
        ASSERT_EQ(std::memcmp(header->magic, "TESSARYX", 8), 0);
        init_ = reinterpret_cast<TessaryInitPlugin>(header->lookup("InitPlugin"));
        close_ = reinterpret_cast<TessaryClosePlugin>(header->lookup("ClosePlugin"));
        ASSERT_TRUE(init_ && close_);
        Dl_info info;
        ASSERT_NE(dladdr(header, &info), 0);
        // The load address of the object that contains the header; InPlugin recognises the
        // plugin's functions by it.
        pluginBase_ = info.dli_fbase;

        std::string pattern = ::testing::TempDir() + "runtime-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why the pattern is a writable
        // string and dir_ is set afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    // GoogleTest runs this even when SetUp stopped at a failed assertion, hence the null checks.
    // Closing comes before dlclose because libHaru's slots may still point into the plugin, and
    // unmapping it first would leave them dangling.
    void TearDown() override {
        if (close_) close_();
        if (module_) dlclose(module_);
        // rmdir removes only an empty folder, so the files go first.
        for (const std::string &name : Listing()) unlink(Path(name.c_str()).c_str());
        rmdir(dir_.c_str());
        tessary::options() = tessary::Options{};
        tessary::options().countLibHarusBytes = true; // as the test host; counted from here
        tessary::counters() = tessary::Counters{};
    }

    // Answers the plugin's own result, 1 for success. The services may be null, which the last
    // test uses.
    int Init(const TessaryServices *services) {
        TessaryPluginRecord record{};
        record.host_version = tessary::kHostVersion;
        record.host_revision = tessary::kHostRevision;
        return init_(&record, services, "");
    }

    bool InPlugin(const void *function) const {
        Dl_info info;
        // dladdr gives 0 for an address outside every loaded object, which counts as not in the
        // plugin.
        return dladdr(function, &info) != 0 && info.dli_fbase == pluginBase_;
    }

    std::string Path(const char *name) const { return dir_ + "/" + name; }

    std::vector<std::string> Listing() const {
        // The names come from a set, so they are sorted and a listing can be compared directly.
        const std::set<std::string> names = FolderNames(dir_);
        return {names.begin(), names.end()};
    }

    // A one-page document made and saved through libHaru; answers its status.
    HPDF_STATUS SaveOnePage(const std::string &path) {
        // Errors go to a local that is not checked here; callers judge only by the status of the
        // save, taken before the document is freed.
        HPDF_STATUS error = 0;
        HPDF_Doc doc = HPDF_New(RecordHaruError, &error);
        EXPECT_NE(doc, nullptr);
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_Rectangle(page, 50, 50, 200, 100);
        HPDF_Page_Stroke(page);
        HPDF_STATUS status = HPDF_SaveToFile(doc, path.c_str());
        HPDF_Free(doc);
        return status;
    }

    // A member, so the table handed to Init is still there when TearDown calls close_.
    TessaryServices services_{};
    void *module_ = nullptr;
    TessaryInitPlugin init_ = nullptr;
    TessaryClosePlugin close_ = nullptr;
    const void *pluginBase_ = nullptr;
    std::string dir_;
};

TEST_F(Runtime, RedirectsOnlyLibharusSlotsUntilClose) {
    std::vector<void *> before;
    for (const char *name : kRoutedNames) {
        void **slot = ImportSlot(HaruProbe(), name);
        ASSERT_NE(slot, nullptr) << name;
        // Also shows that an earlier test in the same process left no redirection behind.
        EXPECT_FALSE(InPlugin(*slot)) << name;
        before.push_back(*slot);
    }
    // Any address inside zlib identifies it as the object whose slots are read. Its slots are
    // separate from libHaru's, so they show whether the redirection spreads.
    void *zlib = dlsym(RTLD_DEFAULT, "deflate");
    ASSERT_NE(zlib, nullptr);
    void **zlibMalloc = ImportSlot(zlib, "malloc");
    void **zlibFree = ImportSlot(zlib, "free");
    ASSERT_TRUE(zlibMalloc && zlibFree);
    void *zlibBefore[] = {*zlibMalloc, *zlibFree};

    ASSERT_EQ(Init(&services_), 1);
    // The single close below must still restore the first values. Had this second start saved the
    // slots as it found them, it would have kept the plugin's own functions as the originals.
    ASSERT_EQ(Init(&services_), 1) << "a second start keeps the redirection";
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(InPlugin(*ImportSlot(HaruProbe(), kRoutedNames[i]))) << kRoutedNames[i];
    EXPECT_EQ(*zlibMalloc, zlibBefore[0]) << "zlib keeps the C library's allocator";
    EXPECT_EQ(*zlibFree, zlibBefore[1]);

    close_();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(*ImportSlot(HaruProbe(), kRoutedNames[i]), before[i]) << kRoutedNames[i];
}

TEST_F(Runtime, SeeksBecomeForwardMovesForTheHost) {
    ASSERT_EQ(Init(&services_), 1);
    const Routed r = RoutedFunctions();
    const std::string path = Path("hundred.bin");
    WriteFile(path, std::string(100, 'x'));

    FILE *file = r.fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Drops any seek made while opening, so only the ftell is compared.
    gSeeks.clear();
    EXPECT_EQ(r.ftell(file), 0) << "right after the open";
    EXPECT_EQ(gSeeks, (std::vector<HostSeek>{{0, HOST_SEEK_CURRENT}}));

    struct Case {
        const char *what;
        // Where the file stands before the seek; calls lists what the host must see, and at is the
        // position afterwards.
        long from;
        long offset;
        int origin;
        int answer;
        std::vector<HostSeek> calls;
        long at;
    };
    // In the expected calls, mode 0 moves from the current position, 1 from the start and 2 from
    // the end. For -10 from the end of 100 bytes, the plugin goes to the end, asks for the
    // position, gets 100 and seeks to 90 from the start. For -30 from position 20, it learns the
    // position, finds the target would be -10 and refuses, leaving the file at 20.
    const Case cases[] = {
        {"back from the end", 0, -10, SEEK_END, 0, {{0, 2}, {0, 0}, {90, 1}}, 90},
        {"before the start", 40, -1, SEEK_SET, -1, {}, 40},
        {"from the start", 0, 20, SEEK_SET, 0, {{20, 1}}, 20},
        {"forward", 20, 5, SEEK_CUR, 0, {{5, 0}}, 25},
        {"backward", 25, -5, SEEK_CUR, 0, {{0, 0}, {20, 1}}, 20},
        {"backward past the start", 20, -30, SEEK_CUR, -1, {{0, 0}}, 20},
        {"to the end", 0, 0, SEEK_END, 0, {{0, 2}}, 100},
        {"no such origin", 10, 0, 7, -1, {}, 10},
    };
    // The FILE pointer libHaru holds is really the host's handle, so the C library's own stdio
    // must not be given it.
    HostFile *host = reinterpret_cast<HostFile *>(file);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Goes around the recorder, so placing the file adds nothing to gSeeks.
        gHostFseek(host, c.from, HOST_SEEK_START);
        gSeeks.clear();
        EXPECT_EQ(r.fseek(file, c.offset, c.origin), c.answer);
        EXPECT_EQ(gSeeks, c.calls);
        // The host's seek answers the resulting position, unlike fseek, so a move by 0 reads it.
        EXPECT_EQ(gHostFseek(host, 0, HOST_SEEK_CURRENT), c.at);
    }
    EXPECT_EQ(r.fclose(file), 0);
    EXPECT_EQ(tessary::counters().openFiles, 0);
}

TEST_F(Runtime, LibharusFileStreamSeeksThroughTheHost) {
    ASSERT_EQ(Init(&services_), 1);
    const std::string path = Path("hundred.bin");
    WriteFile(path, std::string(100, 'x'));
    HPDF_STATUS error = 0;
    HPDF_Doc doc = HPDF_New(RecordHaruError, &error);
    ASSERT_NE(doc, nullptr);

    // The stream uses the document's memory manager, so it is freed before the document.
    HPDF_Stream stream = HPDF_FileReader_New(doc->mmgr, path.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(gOpens, (std::vector<std::pair<std::string, int>>{{path, HOST_FILE_READ}}));
    EXPECT_EQ(HPDF_Stream_Size(stream), 100u);
    // Finding the size seeks as well, and those calls are not under test.
    gSeeks.clear();
    EXPECT_EQ(HPDF_Stream_Seek(stream, -10, HPDF_SEEK_END), HPDF_OK);
    EXPECT_EQ(gSeeks, (std::vector<HostSeek>{{0, 2}, {0, 0}, {90, 1}}));
    EXPECT_EQ(HPDF_Stream_Tell(stream), 90);

    gSeeks.clear();
    EXPECT_EQ(HPDF_Stream_Seek(stream, -1, HPDF_SEEK_SET), HPDF_FILE_IO_ERROR);
    // The refusal comes before any call to the host.
    EXPECT_TRUE(gSeeks.empty());
    HPDF_Stream_Free(stream);
    HPDF_Free(doc);
    EXPECT_EQ(tessary::counters().openFiles, 0);
}

TEST_F(Runtime, OnlyExactlyWbOpensForWriting) {
    ASSERT_EQ(Init(&services_), 1);
    const Routed r = RoutedFunctions();
    const std::string path = Path("target");
    // The file has to exist, since every mode but wb is opened for reading.
    WriteFile(path, "kept");
    for (auto [mode, expected] : {std::pair{"wb", 1}, {"rb", 0}, {"w", 0}, {"wbx", 0}, {"r+b", 0}}) {
        SCOPED_TRACE(mode);
        gOpens.clear();
        FILE *file = r.fopen(path.c_str(), mode);
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(gOpens, (std::vector<std::pair<std::string, int>>{{path, expected}}));
        if (file) {
            EXPECT_EQ(r.fclose(file), 0);
        }
    }
}

TEST_F(Runtime, ReadAndWriteCountWholeItems) {
    ASSERT_EQ(Init(&services_), 1);
    const Routed r = RoutedFunctions();
    const std::string path = Path("items");
    WriteFile(path, "old");

    // The host takes 10 of the 12 bytes; 10 / 4 leaves two whole items, and the half-written third
    // is not counted.
    tessary::options().shortWriteAfter = 10;
    FILE *out = r.fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const char data[12] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
    EXPECT_EQ(r.fwrite(data, 4, 3, out), 2u) << "10 of 12 bytes are two whole items";
    EXPECT_EQ(r.ferror(out), 0) << "failures show only in the counts";
    EXPECT_EQ(r.fclose(out), EOF) << "the host refused the incomplete file";
    EXPECT_EQ(ReadFile(path), "old");

    tessary::options().shortWriteAfter = -1;
    out = r.fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(r.fwrite(data, 4, 3, out), 3u);
    // A zero item size answers 0 even with a count of 3, where dividing bytes by size would fail.
    EXPECT_EQ(r.fwrite(data, 0, 3, out), 0u);
    EXPECT_EQ(r.fclose(out), 0);
    EXPECT_EQ(ReadFile(path), std::string(data, 12));

    FILE *in = r.fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char buffer[40];
    // The 40 bytes asked for exceed the 12 in the file, so the read also reaches the end; 12 / 5
    // gives 2, with two bytes over.
    EXPECT_EQ(r.fread(buffer, 5, 8, in), 2u) << "12 bytes are two whole items of 5";
    EXPECT_NE(r.feof(in), 0);
    EXPECT_EQ(r.ferror(in), 0);
    EXPECT_EQ(r.fclose(in), 0);
    EXPECT_EQ(tessary::counters().openFiles, 0);
}

TEST_F(Runtime, MemoryAndClockGoToTheHost) {
    ASSERT_EQ(Init(&services_), 1);
    const Routed r = RoutedFunctions();
    const tessary::Counters &n = tessary::counters();

    HPDF_STATUS error = 0;
    HPDF_Doc doc = HPDF_New(RecordHaruError, &error);
    ASSERT_NE(doc, nullptr);
    HPDF_AddPage(doc);
    EXPECT_GT(n.clibLiveBytes, 0);
    EXPECT_GT(n.clibLiveBlocks, 0);
    HPDF_Free(doc);
    EXPECT_EQ(n.clibLiveBytes, 0);
    EXPECT_EQ(n.clibLiveBlocks, 0);

    auto *block = static_cast<unsigned char *>(r.calloc(16, 4));
    ASSERT_NE(block, nullptr);
    // The allocator may round 64 bytes up, so the next check compares with the usable size and not
    // with the request.
    ASSERT_GE(malloc_usable_size(block), 64u);
    EXPECT_EQ(n.clibLiveBytes, static_cast<long>(malloc_usable_size(block))) << "counted as the allocator sized it";
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0) << i;
    void **freeSlot = ImportSlot(HaruProbe(), "free");
    // Goes through the slot, because a direct call to free would leave the host's count unchanged.
    reinterpret_cast<void (*)(void *)> (*freeSlot)(block);
    EXPECT_EQ(n.clibLiveBytes, 0);
    // With a 64-bit size_t the count is 2^62 + 1, and four times that is 2^64 + 4, which wraps to
    // 4. Without an overflow check the caller would get a tiny block.
    EXPECT_EQ(r.calloc(SIZE_MAX / 4 + 2, 4), nullptr) << "the product wraps to 4 bytes";

    tessary::options().clock = 1234567;
    time_t stored = 0;
    EXPECT_EQ(r.time(&stored), 1234567);
    EXPECT_EQ(stored, 1234567);
}

// An allocation the host refuses is answered from the plugin's reserve:
// libHaru gets memory where it would not have checked, and never takes the
// failure paths on which it frees an object and goes on using it.
TEST_F(Runtime, RefusedMemoryComesFromTheReserve) {
    ASSERT_EQ(Init(&services_), 1);
    const Routed r = RoutedFunctions();
    const tessary::Counters &n = tessary::counters();
    tessary::options().failAllocTag = "clib";
    // One past the count so far picks out the very next allocation.
    tessary::options().failAllocAt = n.clibAllocations + 1;
    auto *block = static_cast<unsigned char *>(r.calloc(8, 8));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(n.clibLiveBlocks, 0) << "the block is not the host's";
    // The plugin has to tell its own block from the host's here; passing it on would make the host
    // count a free it never matched with an allocation.
    reinterpret_cast<void (*)(void *)>(*ImportSlot(HaruProbe(), "free"))(block);
    EXPECT_EQ(n.clibLiveBlocks, 0);

    // The 32nd allocation of adding a page: without the reserve libHaru
    // frees the page's resources and then adds to them.
    HPDF_STATUS error = 0;
    HPDF_Doc doc = HPDF_New(RecordHaruError, &error);
    ASSERT_NE(doc, nullptr);
    HPDF_AddPage(doc);
    tessary::options().failAllocAt = n.clibAllocations + 32;
    HPDF_Page page = HPDF_AddPage(doc);
    EXPECT_NE(page, nullptr);
    EXPECT_EQ(error, 0u) << "libHaru saw no failure";
    EXPECT_EQ(HPDF_Page_SetLineWidth(page, 2), HPDF_OK);
    // Releases a mix of host blocks and the one from the reserve, and the host's count must still
    // end at 0.
    HPDF_Free(doc);
    EXPECT_EQ(n.clibLiveBlocks, 0);
}

TEST_F(Runtime, SavedAndLoadedFilesPassThroughTheHost) {
    ASSERT_EQ(Init(&services_), 1);
    const std::string pdf = Path("out.pdf");
    const std::string raw = Path("pixels.rgb");
    // The length is given because the data contains zero bytes: 2 x 2 pixels of 3 bytes are 12.
    WriteFile(raw, std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));

    HPDF_STATUS error = 0;
    HPDF_Doc doc = HPDF_New(RecordHaruError, &error);
    ASSERT_NE(doc, nullptr);
    HPDF_Page page = HPDF_AddPage(doc);
    HPDF_Image image = HPDF_LoadRawImageFromFile(doc, raw.c_str(), 2, 2, HPDF_CS_DEVICE_RGB);
    ASSERT_NE(image, nullptr);
    HPDF_Page_DrawImage(page, image, 50, 50, 100, 100);
    EXPECT_EQ(HPDF_SaveToFile(doc, pdf.c_str()), HPDF_OK);
    HPDF_Free(doc);
    EXPECT_EQ(error, 0u);

    // The order matters: the image is read when it is loaded, and the PDF is opened only at the
    // save.
    EXPECT_EQ(gOpens, (std::vector<std::pair<std::string, int>>{{raw, HOST_FILE_READ}, {pdf, HOST_FILE_WRITE}}));
    EXPECT_EQ(tessary::counters().openFiles, 0);
    EXPECT_TRUE(QpdfAccepts(pdf));
}

TEST_F(Runtime, ShortWriteFailsTheSaveAndKeepsTheOldFile) {
    ASSERT_EQ(Init(&services_), 1);
    const std::string pdf = Path("out.pdf");
    ASSERT_EQ(SaveOnePage(pdf), HPDF_OK);
    const std::string saved = ReadFile(pdf);

    // Fifty bytes is less than even a one-page PDF needs, so the second save is cut short after
    // the first has left a complete file.
    tessary::options().shortWriteAfter = 50;
    EXPECT_EQ(SaveOnePage(pdf), HPDF_FILE_IO_ERROR);
    EXPECT_EQ(ReadFile(pdf), saved);
    EXPECT_EQ(Listing(), std::vector<std::string>{"out.pdf"}) << "no temporary file is left";
    EXPECT_EQ(tessary::counters().openFiles, 0);
    EXPECT_TRUE(QpdfAccepts(pdf));
}

TEST_F(Runtime, WithoutAServiceRecordLibharuUsesTheCLibrary) {
    ASSERT_EQ(Init(nullptr), 1);
    // The slots are redirected even without services; the plugin itself then falls back to the C
    // library.
    EXPECT_TRUE(InPlugin(*ImportSlot(HaruProbe(), "fopen")));
    const std::string pdf = Path("plain.pdf");
    EXPECT_EQ(SaveOnePage(pdf), HPDF_OK);
    EXPECT_TRUE(QpdfAccepts(pdf));
    // The recorders and counters sit on the host's side, so they stay empty when the plugin has no
    // table to call.
    EXPECT_TRUE(gOpens.empty());
    EXPECT_TRUE(tessary::counters().filesOpened.empty());
    EXPECT_EQ(tessary::counters().clibLiveBlocks, 0);
    EXPECT_TRUE(tessary::counters().allocations.empty());
}

} // namespace
