// The plugin frame as the host sees it: loaded with dlopen, reached only
// through the exported header's lookup and the entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugin_counts.h"
#include "tessary-host/host.h"

namespace {

// Holds the one dlopen handle and the header found in it. There is no dlclose, so the module stays
// mapped until the process ends. Both pointers stay null when loading fails, and the first test
// asserts on them.
struct Plugin {
    void *module = nullptr;
    const TessaryHeader *header = nullptr;

    Plugin() {
        // RTLD_NOW resolves the plugin's undefined functions at load time, so a missing one makes
        // dlopen return null here instead of failing at a later call. RTLD_LOCAL keeps its symbols
        // out of the global scope, which means they can be reached only through this handle.
        module = dlopen(LEAFPRESS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (module) header = static_cast<const TessaryHeader *>(dlsym(module, TESSARY_HEADER_SYMBOL));
    }
    // F must be the exact function pointer type of the named entry, because the cast checks
    // nothing. The header must already be loaded, and an unknown name yields a null pointer.
    template <class F>
    F entry(const char *name) const {
        return reinterpret_cast<F>(header->lookup(name));
    }
};

const Plugin &plugin() {
    // Loaded on the first call and shared by the tests that run in this process. State inside the
    // plugin, such as the selected library, can therefore carry over, so a test selects its
    // library before reading any table.
    static Plugin p;
    return p;
}

// A service record that records what the plugin asks of the host.
struct Recorder {
    // The service slots are plain function pointers with no context argument, so what they record
    // has to live in static members.
    static std::vector<std::string> registered;
    static std::vector<int> hooks;
    static int Register(const char *text) {
        // The text is stored before the size is read, so ids start at 501 and the nineteenth
        // registration returns 519. They depend only on the order of calls since the last
        // Services().
        registered.emplace_back(text);
        return 500 + static_cast<int>(registered.size());
    }
    static int Hook(int kind, void (*)(void *), void *data) {
        // Each call adds two numbers, the kind and then a flag that is 1 when data was passed. One
        // hook of kind 3 with null data is recorded as {3, 0}.
        hooks.push_back(kind);
        hooks.push_back(data == nullptr ? 0 : 1);
        return 1;
    }
    // Static: the plugin keeps the record until ClosePlugin.
    static TessaryServices &Services() {
        static TessaryServices services;
        // Handing out the record also resets it: the fields are zeroed and refilled and both lists
        // emptied, so each call starts a fresh recording.
        services = {};
        tessary::FillScriptInterface(services);
        tessary::FillPluginServices(services);
        tessary::FillMemoryServices(services);
        tessary::FillFileServices(services);
        // Set after the fillers, so that the recording functions win whatever those put in these
        // two slots.
        services.host_register_error = Register;
        services.host_install_hook = Hook;
        registered.clear();
        hooks.clear();
        return services;
    }
};
std::vector<std::string> Recorder::registered;
std::vector<int> Recorder::hooks;

int Init(uint32_t version, uint32_t revision, const TessaryServices *services, TessaryPluginRecord *record) {
    *record = {};
    // The record carries data both ways: the host's version goes in here, and InitPlugin writes
    // its own answers over the cleared structure, including these two fields.
    record->host_version = version;
    record->host_revision = revision;
    return plugin().entry<TessaryInitPlugin>("InitPlugin")(record, services, "");
}

const char *const kEntryNames[] = {"InitPlugin",      "ClosePlugin",       "GetBaseTable", "GetCommands",
                                   "GetConstants",    "InitLibrary",       "FreeLibrary",  "GetLibraryCount",
                                   "SetCurrentLibrary", "GetExtensions",   "GetHelpStrings", "RequirePlugin"};

// Every test leaves the plugin closed, as the host does.
class Frame : public ::testing::Test {
protected:
    // Runs even after tests that never called InitPlugin, so ClosePlugin has to cope with a plugin
    // that was not initialised.
    void TearDown() override { plugin().entry<TessaryClosePlugin>("ClosePlugin")(); }
};

}  // namespace

TEST_F(Frame, HeaderIsTheOnlyExport) {
    ASSERT_NE(plugin().module, nullptr) << dlerror();
    ASSERT_NE(plugin().header, nullptr);
    // Compares exactly eight bytes, so the magic needs no terminating zero.
    EXPECT_EQ(std::memcmp(plugin().header->magic, "TESSARYX", 8), 0);
    EXPECT_EQ(plugin().header->version, 1u);
    // dlsym on a handle also searches the libraries the module depends on, so these names must be
    // absent there too.
    for (const char *hidden : {"InitPlugin", "LookupEntry", "HaruMemoryHooks", "PushHandle", "S", "kConstantTable"})
        EXPECT_EQ(dlsym(plugin().module, hidden), nullptr) << hidden;
}

TEST_F(Frame, LookupIsExactAndCaseSensitive) {
    for (const char *name : kEntryNames) EXPECT_NE(plugin().header->lookup(name), nullptr) << name;
    // Beyond the twelve, only the name of this project's own (SignaturesForAHostThatAsks).
    for (const char *name : {"initplugin", "INITPLUGIN", "InitPlugin ", "InitPlugi", "", "GetVersion"})
        EXPECT_EQ(plugin().header->lookup(name), nullptr) << name;
    EXPECT_EQ(plugin().header->lookup(nullptr), nullptr);
}

TEST_F(Frame, RecordHoldsEveryValue) {
    TessaryPluginRecord record;
    TessaryServices &services = Recorder::Services();
    ASSERT_EQ(Init(7, 1, &services, &record), 1);
    // The mask is 131072 + 1024 + 2, the same three bits that ExtensionsAndStubs asks about one by
    // one.
    EXPECT_EQ(record.capabilities, 132098u);
    EXPECT_EQ(record.plugin_version, 2u);
    EXPECT_EQ(record.plugin_revision, 0u);
    EXPECT_EQ(record.host_version, 7u);
    EXPECT_EQ(record.host_revision, 1u);
    EXPECT_STREQ(record.display_name, "Leafpress");
    EXPECT_STREQ(record.module_name, "leafpress");
    EXPECT_STREQ(record.description, "Open, render and create PDF files with Tessary");
    EXPECT_STREQ(record.date, "22.03.26");
    EXPECT_STREQ(record.help_file, "Leafpress.guide");
    EXPECT_EQ(record.reserved, 0u);
    // These three only have to be present and non-empty, so their wording can change without
    // touching the test.
    for (const char *text : {record.author, record.copyright, record.web_address}) {
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
    }
}

TEST_F(Frame, HostVersionDecidesTheSetUp) {
    struct Row {
        uint32_t version, revision;
        bool fullSetUp;
    };
    // The version is compared first and the revision only breaks ties: 6.9 is too old despite its
    // higher revision, while 8.0 passes with a lower one. The threshold is 7.1. InitPlugin runs
    // once per row with no ClosePlugin between, so it must bear being repeated.
    for (const Row row : {Row{7, 0, false}, Row{6, 9, false}, Row{7, 1, true}, Row{8, 0, true}}) {
        SCOPED_TRACE(std::to_string(row.version) + "." + std::to_string(row.revision));
        TessaryPluginRecord record;
        TessaryServices &services = Recorder::Services();
        // An old host is not refused: the call still returns 1 and merely skips the registrations
        // and the hook.
        EXPECT_EQ(Init(row.version, row.revision, &services, &record), 1);
        // Whatever version was passed in, the record comes back holding 7.1.
        EXPECT_EQ(record.host_version, 7u);
        EXPECT_EQ(record.host_revision, 1u);
        if (!row.fullSetUp) {
            EXPECT_TRUE(Recorder::registered.empty());
            EXPECT_TRUE(Recorder::hooks.empty());
            continue;
        }
        // The vectors are compared element by element, so order and count matter as well as
        // wording. Moving a message would change the id the host hands back for it.
        const std::vector<std::string> expected = {
            "Error opening PDF document %s",
            "Cannot create PDF document!",
            "PDF document is empty!",
            "Cannot find specified PDF document!",
            "Error loading page!",
            "Page number is out of range!",
            "Cannot close PDF while there are brush references to it!",
            "Handle expected in argument %d!",
            "HPDF handle expected in argument %d!",
            "Unexpected HPDF handle type in argument %d!",
            "Dash table must have 0 to 8 elements!",
            "%s",
            "Error obtaining graphics data from brush!",
            "Cannot find specified PDF page!",
            "You need to load the page's text first!",
            "Specified character is out of range!",
            "Error starting find!",
            "Find hasn't been initiated yet!",
            "Error converting coordinates!",
        };
        EXPECT_EQ(Recorder::registered, expected);
        EXPECT_EQ(Recorder::hooks, (std::vector<int>{3, 0}));
    }
}

TEST_F(Frame, NullServiceRecordOnlyFillsTheRecord) {
    TessaryPluginRecord record;
    // Called only to empty the lists, since the record itself is not passed. Version 7.1 would get
    // the full set-up, so the null pointer alone accounts for the lists staying empty.
    Recorder::Services();
    ASSERT_EQ(Init(7, 1, nullptr, &record), 1);
    EXPECT_EQ(record.plugin_version, 2u);
    EXPECT_STREQ(record.display_name, "Leafpress");
    EXPECT_TRUE(Recorder::registered.empty());
    EXPECT_TRUE(Recorder::hooks.empty());
}

TEST_F(Frame, ExtensionsAndStubs) {
    auto extensions = plugin().entry<TessaryGetExtensions>("GetExtensions");
    EXPECT_EQ(extensions(2), 7u);
    EXPECT_EQ(extensions(1024), 1u);
    EXPECT_EQ(extensions(131072), 0u); // in the capability mask, yet no extension
    EXPECT_EQ(extensions(0), 0u);
    // 4 is not among the bits of the capability mask, so it gets the same 0 as an empty request.
    EXPECT_EQ(extensions(4), 0u);
    EXPECT_EQ(plugin().entry<TessaryRequirePlugin>("RequirePlugin")(nullptr), 0);
    EXPECT_EQ(plugin().entry<TessaryInitLibrary>("InitLibrary")(nullptr), 0);
    // Returns nothing to check; the call only has to survive a null argument.
    plugin().entry<TessaryFreeLibrary>("FreeLibrary")(nullptr);
}

TEST_F(Frame, LibrariesWithCommandAndHelpTables) {
    // SetCurrentLibrary sets state that the other getters read, so each select must come before
    // the calls that fetch its tables.
    auto select = plugin().entry<TessarySetCurrentLibrary>("SetCurrentLibrary");
    auto base = plugin().entry<TessaryGetBaseTable>("GetBaseTable");
    auto commands = plugin().entry<TessaryGetCommands>("GetCommands");
    auto help = plugin().entry<TessaryGetHelpStrings>("GetHelpStrings");
    ASSERT_EQ(plugin().entry<TessaryGetLibraryCount>("GetLibraryCount")(), static_cast<int>(kLibraryCount));

    const auto &expected = kLibraryCounts;
    // Index of the last row for "doc:", where the collector entry is expected. The command and
    // help tables run in parallel, so it serves for both.
    const size_t lastOfDoc = CommandsOf("doc:") - 1;
    size_t total = 0;
    for (int i = 0; i < static_cast<int>(kLibraryCount); ++i) {
        SCOPED_TRACE(expected[i].base);
        select(i);
        EXPECT_STREQ(base(), expected[i].base);
        const TessaryCommand *table = commands();
        const TessaryHelp *texts = help();
        ASSERT_NE(table, nullptr);
        ASSERT_NE(texts, nullptr);
        size_t n = 0;
        // The command table ends at a row with a null name, and that row's function must be null
        // too. The help table is then read with this same count, not by an end mark of its own.
        while (table[n].name != nullptr) {
            EXPECT_NE(table[n].function, nullptr);
            ++n;
        }
        EXPECT_EQ(table[n].function, nullptr);
        EXPECT_EQ(n, expected[i].commands);
        total += n;
        for (size_t k = 0; k < n; ++k) {
            // The collector may appear only as the last row of library 1. It alone has a null help
            // text, so it must be skipped before the text checks below.
            const bool collector = std::strcmp(table[k].name, "__gc") == 0;
            EXPECT_EQ(texts[k].reserved, 0u);
            if (collector) {
                EXPECT_EQ(i, 1);
                EXPECT_EQ(k, lastOfDoc);
                EXPECT_EQ(texts[k].text, nullptr);
                continue;
            }
            ASSERT_NE(texts[k].text, nullptr) << table[k].name;
            // Each text shows the call on its library, two hyphens and a description.
            const std::string call = i == 0 ? "pdf." : expected[i].base;
            EXPECT_NE(std::strstr(texts[k].text, " -- "), nullptr) << texts[k].text;
            EXPECT_NE(std::strstr(texts[k].text, call.c_str()), nullptr) << texts[k].text;
        }
    }
    // The sum includes the collector row, so kCommandCount has to count it as well.
    EXPECT_EQ(total, kCommandCount);
    select(1);
    const TessaryCommand *doc = commands();
    const TessaryHelp *docHelp = help();
    EXPECT_STREQ(doc[lastOfDoc - 1].name, "Free");
    EXPECT_STREQ(doc[lastOfDoc].name, "__gc");
    EXPECT_STREQ(docHelp[0].text, "status=doc:GetError() -- get last error code");
    select(2);
    EXPECT_STREQ(commands()[42].name, "SetFlat");
    EXPECT_STREQ(help()[42].text, "status=page:SetSlat(flatness) -- set current flatness");
}

// The name of this project's own, which no Tessary host asks for: the
// current library's signatures, one per command, each saying as many
// arguments and results as its help text names. Asking for them changes
// none of the tables a host reads.
TEST_F(Frame, SignaturesForAHostThatAsks) {
    auto select = plugin().entry<TessarySetCurrentLibrary>("SetCurrentLibrary");
    auto commands = plugin().entry<TessaryGetCommands>("GetCommands");
    auto help = plugin().entry<TessaryGetHelpStrings>("GetHelpStrings");
    auto signatures = plugin().entry<LeafpressGetSignatures>(LEAFPRESS_SIGNATURES_ENTRY);
    ASSERT_NE(signatures, nullptr);
    EXPECT_EQ(plugin().header->lookup("leafpresssignatures"), nullptr);
    for (int i = 0; i < static_cast<int>(kLibraryCount); ++i) {
        select(i);
        const TessaryCommand *before = commands();
        const TessaryHelp *beforeHelp = help();
        const LeafpressSignature *table = signatures();
        ASSERT_NE(table, nullptr);
        // Compares addresses, not contents: asking for signatures must leave the very same tables
        // current.
        EXPECT_EQ(commands(), before);
        EXPECT_EQ(help(), beforeHelp);
        // The walk stops at the end of the command table, so the signature table needs a row for
        // every command, in the same order.
        for (size_t k = 0; before[k].name != nullptr; ++k) {
            SCOPED_TRACE(before[k].name);
            const LeafpressSignature &s = table[k];
            // The pointer is null exactly when the count is zero, so a reader may rely on either
            // one.
            EXPECT_EQ(s.argumentCount == 0, s.arguments == nullptr);
            EXPECT_EQ(s.resultCount == 0, s.results == nullptr);
            for (uint32_t a = 0; a < s.argumentCount; ++a) {
                // The range is half open, from LEAFPRESS_NUMBER up to but excluding
                // LEAFPRESS_STATUS. A status can thus be a result but not an argument.
                EXPECT_GE(s.arguments[a].kind, LEAFPRESS_NUMBER);
                EXPECT_LT(s.arguments[a].kind, LEAFPRESS_STATUS);
                // A type accompanies handle arguments and no others.
                EXPECT_EQ(s.arguments[a].kind == LEAFPRESS_HANDLE, s.arguments[a].type != nullptr);
            }
            for (uint32_t r = 0; r < s.resultCount; ++r) EXPECT_GE(s.results[r].kind, LEAFPRESS_NUMBER);
        }
    }
    select(10);
    EXPECT_EQ(signatures(), nullptr);
    select(2);
    const LeafpressSignature &textOut = signatures()[90];
    EXPECT_STREQ(commands()[90].name, "TextOut");
    ASSERT_EQ(textOut.argumentCount, 3u);
    EXPECT_EQ(textOut.arguments[0].kind, LEAFPRESS_NUMBER);
    EXPECT_EQ(textOut.arguments[2].kind, LEAFPRESS_TEXT);
    ASSERT_EQ(textOut.resultCount, 1u);
    EXPECT_EQ(textOut.results[0].kind, LEAFPRESS_STATUS);
}

TEST_F(Frame, OutOfRangeLibraryIndexes) {
    auto select = plugin().entry<TessarySetCurrentLibrary>("SetCurrentLibrary");
    // 10 is the first index past the end, and the two extremes would expose arithmetic on the
    // index before it is checked. A bad index is remembered, not ignored: the getters return null
    // instead of staying on the previous library.
    for (int index : {10, 11, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        select(index);
        EXPECT_EQ(plugin().entry<TessaryGetCommands>("GetCommands")(), nullptr);
        EXPECT_EQ(plugin().entry<TessaryGetHelpStrings>("GetHelpStrings")(), nullptr);
        EXPECT_EQ(plugin().entry<TessaryGetBaseTable>("GetBaseTable")(), nullptr);
        EXPECT_EQ(plugin().entry<TessaryGetConstants>("GetConstants")(), nullptr);
    }
    // A valid index restores the tables after a bad one. Library 1 has commands but no constants,
    // so null from GetConstants alone does not mean the index was out of range.
    select(0);
    EXPECT_NE(plugin().entry<TessaryGetConstants>("GetConstants")(), nullptr);
    select(1);
    EXPECT_EQ(plugin().entry<TessaryGetConstants>("GetConstants")(), nullptr);
}

TEST_F(Frame, VersionStringIsInTheFile) {
    std::ifstream file(LEAFPRESS_PLUGIN, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. If the file cannot be opened the string is empty, so the search below fails the
    // test.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The version and date repeat what RecordHoldsEveryValue expects (2, 0 and 22.03.26), so a
    // release has to change both places.
    EXPECT_NE(bytes.find("$VER: leafpress.tsm 2.0 (22.03.26) [Linux]"), std::string::npos);
}
