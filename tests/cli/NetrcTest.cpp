/*
 * Checks how a login and password are picked from netrc text for a host and an optional login. One
 * table runs against a shared text with a default entry; a second test uses small or broken texts
 * without one.
 */
#include "cli/Netrc.h"

#include <gtest/gtest.h>

using cli::NetrcLookup;

namespace {

// The blank line ends the macro, so the machine line inside it is skipped and quoted.test counts
// again. The second files.test entry is reached by asking for carol.
constexpr const char* kNetrc =
    "# logins\n"
    "machine files.test login alice password s3cret\n"
    "machine Other.TEST\n"
    "  login bob\n"
    "  account ignored\n"
    "  password \"two words\"\n"
    "macdef init\n"
    "machine macro.test login eve password fromthemacro\n"
    "\n"
    "machine quoted.test login \"c d\" password pa\\ ss\\\"\n"
    "machine files.test login carol password second\n"
    "default login anonymous password guest@\n";

TEST(Netrc, TheFirstMachineOfTheHostElseTheDefault) {
    struct Case {
        const char* host;
        const char* login;  // asked for; "" any
        const char* wantLogin;
        const char* wantPassword;
    } cases[] = {
        {"files.test", "", "alice", "s3cret"},
        {"FILES.test", "", "alice", "s3cret"},
        {"files.test", "carol", "carol", "second"},
        {"other.test", "", "bob", "two words"},
        {"quoted.test", "", "c d", "pa ss\""},
        {"macro.test", "", "anonymous", "guest@"},  // inside the macro: not an entry
        {"nowhere.test", "", "anonymous", "guest@"},
        {"files.test", "mallory", nullptr, nullptr},  // the default has another login
    };
    for (const Case& c : cases) {
        const auto got = NetrcLookup(kNetrc, c.host, c.login);
        SCOPED_TRACE(std::string(c.host) + " / " + c.login);
        // A null wantLogin means that no entry may be found; the loop then moves on before the
        // null pointers are compared.
        ASSERT_EQ(got.has_value(), c.wantLogin != nullptr);
        if (!got) continue;
        EXPECT_EQ(got->login, c.wantLogin);
        EXPECT_EQ(got->password, c.wantPassword);
    }
}

TEST(Netrc, WithoutADefaultAnUnknownHostGetsNothing) {
    const char* texts[] = {"", "machine a.test login x password y", "login stray password lost",
                           "machine", "# only a comment\n"};
    for (const char* text : texts) EXPECT_FALSE(NetrcLookup(text, "b.test")) << text;
    // An entry without a password is still found, with an empty one.
    EXPECT_EQ(NetrcLookup("machine a.test login x", "a.test")->password, "");
}

}  // namespace
