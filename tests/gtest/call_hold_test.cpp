// A Free that comes while calls use the document (a finalizer run by a host
// call, say) waits for the last of those calls to end.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <hpdf.h>

#include "binding/call.h"
#include "binding/handles.h"
#include "tessary-host/host.h"

namespace {

// The command bodies only record what they saw here, and the tests judge it once the outermost
// Command has returned. HoldAroundFree fills both pairs: the inner one through its nested call,
// the outer one after that call has ended.
struct Seen {
    uint32_t liveInInner = 0, liveInOuter = 0;
    bool pageInInner = false, pageInOuter = false;
} g_seen;

void *NewDocument() { return HPDF_New(nullptr, nullptr); }

// Frees the document at argument 1 while holding it, then goes on using it.
int FreeWhileHolding(Call &call) {
    const Ref ref = call.Handle(1, Only(Kind::Doc));
    auto doc = call.Object<HPDF_Doc>(ref);
    FreeDocumentHandle(static_cast<Handle *>(S->vm_touserdata(call.L, 1)));
    g_seen.liveInInner = LiveDocumentCount();
    // Adding a page needs the document's own memory, so this shows that the document is still
    // usable, not just still counted.
    g_seen.pageInInner = HPDF_AddPage(doc) != nullptr;
    return 0;
}

// Holds the document while a nested call frees it.
int HoldAroundFree(Call &call) {
    const Ref ref = call.Handle(1, Only(Kind::Doc));
    auto doc = call.Object<HPDF_Doc>(ref);
    // The nested call runs on the same state, so its argument 1 is the handle held here. Its end
    // must not free the document.
    Command<FreeWhileHolding>(call.L);
    g_seen.liveInOuter = LiveDocumentCount();
    g_seen.pageInOuter = HPDF_AddPage(doc) != nullptr;
    return 0;
}

class CallHold : public ::testing::Test {
protected:
    void SetUp() override {
        services_ = {};
        tessary::FillScriptInterface(services_);
        tessary::FillPluginServices(services_);
        tessary::FillMemoryServices(services_);
        S = &services_;
        L_ = luaL_newstate();
        luaL_newmetatable(L_, kTypeNames[static_cast<int>(Kind::Doc)]);
        // Clears the metatable off the stack, so the document pushed next lands at index 1, where
        // the command bodies look for argument 1.
        lua_settop(L_, 0);
        PushNewDocument(reinterpret_cast<VmState *>(L_), NewDocument);
        ASSERT_EQ(LiveDocumentCount(), 1u);
        // g_seen is global, so values left by an earlier test would otherwise pass for this one's.
        g_seen = {};
    }
    void TearDown() override {
        lua_close(L_);
        FreeAllDocuments();
        S = nullptr;
    }
    TessaryServices services_{};
    lua_State *L_ = nullptr;
};

TEST_F(CallHold, FreeWaitsForTheCallHoldingTheDocument) {
    Command<FreeWhileHolding>(reinterpret_cast<VmState *>(L_));
    EXPECT_EQ(g_seen.liveInInner, 1u) << "freed under the call using it";
    EXPECT_TRUE(g_seen.pageInInner);
    EXPECT_EQ(LiveDocumentCount(), 0u) << "freed once the call ended";
    EXPECT_EQ(g_dyingCount, 0u);
}

TEST_F(CallHold, FreeWaitsForTheOutermostCallHoldingTheDocument) {
    Command<HoldAroundFree>(reinterpret_cast<VmState *>(L_));
    EXPECT_EQ(g_seen.liveInInner, 1u);
    EXPECT_EQ(g_seen.liveInOuter, 1u) << "freed when the inner call ended, under the outer one";
    EXPECT_TRUE(g_seen.pageInOuter);
    EXPECT_EQ(LiveDocumentCount(), 0u);
    EXPECT_EQ(g_dyingCount, 0u);
    // Both calls have ended, so a depth other than 0 would mean a begin without its end.
    EXPECT_EQ(g_callDepth, 0);
}

TEST_F(CallHold, FreeOutsideCallsIsAtOnce) {
    // No Command is running, so no hold exists and the count drops from SetUp's 1 to 0 within this
    // call.
    FreeDocumentHandle(static_cast<Handle *>(lua_touserdata(L_, 1)));
    EXPECT_EQ(LiveDocumentCount(), 0u);
    EXPECT_EQ(g_dyingCount, 0u);
}

}  // namespace
