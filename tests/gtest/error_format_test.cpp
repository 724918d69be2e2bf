// libHaru's messages as the plugin formats them. The formatter is compiled
// into this test on its own; it needs only the host's vsnprintf.
#include <gtest/gtest.h>

#include <string>

#include "binding/errors.h"
#include "tessary-host/host.h"


namespace {

std::string Format(uint32_t code, uint32_t detail) {
    // Built once and kept static, because S goes on pointing at it after this function returns.
    static TessaryServices services = [] {
        TessaryServices s{};
        tessary::FillMemoryServices(s);
        return s;
    }();
    S = &services;
    char buffer[256];
    FormatHaruError(buffer, sizeof buffer, code, detail);
    // The text is copied into the returned string before the buffer goes out of scope.
    return buffer;
}

// rfind with position 0 can match only at the start, so a result of 0 means the fallback form and
// anything else a message from the table.
bool Found(uint32_t code) { return Format(code, 0).rfind("HPDF error ", 0) != 0; }

}  // namespace

TEST(ErrorFormat, FoundAndFallbackForms) {
    // These lines also fix the number formats: 0x10A is padded to 0x010A, and the detail is
    // printed unsigned, 4294967295 and not -1.
    EXPECT_EQ(Format(0x1025, 0), "An invalid document handle was set. (detail 0)\n");
    EXPECT_EQ(Format(0x1085, 7), "HPDF error 0x1085, detail 7\n");
    EXPECT_EQ(Format(0x10A, 0), "HPDF error 0x010A, detail 0\n");
    EXPECT_EQ(Format(0x1011, 4294967295u),
              "1. Tried to set the owner password to NULL.\n2. Owner and user password are the same. "
              "(detail 4294967295)\n");
    EXPECT_EQ(Format(0x1033, 3), "1. An invalid object is set.\n2. Internal error. Data consistency was lost. (detail 3)\n");
}

TEST(ErrorFormat, TableHoldsNinetyThreeCodes) {
    int found = 0;
    for (uint32_t code = 0x1000; code <= 0x10FF; ++code) found += Found(code);
    EXPECT_EQ(found, 93);
    // The count alone would still be 93 if one code were exchanged for another, so the gaps are
    // named.
    for (uint32_t missing : {0x1048u, 0x1069u, 0x1070u, 0x1071u, 0x1076u, 0x1077u, 0x1078u, 0x1079u, 0x1080u,
                             0x1081u, 0x1082u, 0x1083u, 0x1084u, 0x1085u})
        EXPECT_FALSE(Found(missing)) << std::hex << missing;
}

TEST(ErrorFormat, LongestMessageFits) {
    size_t longest = 0;
    for (uint32_t code = 0x1000; code <= 0x10FF; ++code) {
        // The largest detail has ten digits, the widest a uint32_t can print.
        const std::string text = Format(code, 4294967295u);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text.find("4294967295"), std::string::npos);
        longest = std::max(longest, text.size());
    }
    EXPECT_LT(longest, 200u);
}
