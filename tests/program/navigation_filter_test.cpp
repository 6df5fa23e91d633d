/*
 * Checks navigation_filter against a table of addresses. For each row it checks whether the web
 * view may load the address, and what, if anything, goes to the default browser through the
 * recorded opener. Each row parses its address, runs the filter, and compares both the verdict and
 * the list of opened texts. That list is process-wide, so it is cleared first to keep one row's
 * opens from carrying over to the next.
 */
#include <gtest/gtest.h>

#include "main/shell.h"
#include "recorded_opener.h"
#include "row_name.h"

namespace mirobe {
namespace {

struct Case {
  const char* address;
  bool allowed;
  const char* opened;  // what the default browser receives; nullptr: nothing
};

// gtest prints a parameter through this overload, so a failing row is shown by its address instead
// of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.address; }

class NavigationFilter : public ::testing::TestWithParam<Case> {};

TEST_P(NavigationFilter, CancelsSignInAndOpensTheBrowser) {
  const Case& c = GetParam();
  // opened_externally is one static list for the whole test binary; without clearing it, the size
  // check below would also count opens from earlier rows.
  testing::opened_externally().clear();
  const auto address = url::parse_url(c.address);
  ASSERT_TRUE(address.has_value()) << c.address;
  // Taken before the call so the check after it can tell whether the filter rewrote the parsed
  // address it was handed.
  const std::string before = address->href();
  EXPECT_EQ(navigation_filter(*address), c.allowed) << c.address;
  EXPECT_EQ(address->href(), before) << "the filter's argument is not changed";
  if (c.opened == nullptr) {
    EXPECT_TRUE(testing::opened_externally().empty()) << c.address;
  } else {
    // ASSERT rather than EXPECT, so index 0 is never read from an empty list.
    ASSERT_EQ(testing::opened_externally().size(), 1u) << c.address;
    EXPECT_EQ(testing::opened_externally()[0], c.opened);
  }
}

// The rows also show rules the inline notes leave implicit. The parser normalises scheme, host and
// the default port first, so the upper-case :443 row is opened in lower case and without the port.
// Path matching is case-sensitive, so /V1/ACESSO/GOOGLE loads. The accounts rule compares the
// start of the href, so .com.example and :8443 match while http and .co do not. On that origin the
// sign-in path still gets the volta pair, and a volta marker does not let it load: it is opened
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigationFilter,
    ::testing::Values(
        // The sign-in start: the query is replaced by the single desktop pair, a fragment stays.
        Case{"https://app.ravoquelm.com.br/v1/acesso/google", false,
             "https://app.ravoquelm.com.br/v1/acesso/google?volta=mirobe-desktop"},
        Case{"https://app.ravoquelm.com.br/v1/acesso/google?a=1&b=2#frag", false,
             "https://app.ravoquelm.com.br/v1/acesso/google?volta=mirobe-desktop#frag"},
        Case{"https://app.ravoquelm.com.br/v1/acesso/google?", false,
             "https://app.ravoquelm.com.br/v1/acesso/google?volta=mirobe-desktop"},
        Case{"https://app.ravoquelm.com.br/v1/acesso/google#", false,
             "https://app.ravoquelm.com.br/v1/acesso/google?volta=mirobe-desktop#"},
        Case{"HTTPS://APP.RAVOQUELM.COM.BR:443/v1/acesso/google", false,
             "https://app.ravoquelm.com.br/v1/acesso/google?volta=mirobe-desktop"},
        // Any host, or only in the query or the fragment.
        Case{"https://elsewhere.example/x/v1/acesso/google/start", false,
             "https://elsewhere.example/x/v1/acesso/google/start?volta=mirobe-desktop"},
        Case{"https://elsewhere.example/?next=/v1/acesso/google", false,
             "https://elsewhere.example/?volta=mirobe-desktop"},
        Case{"https://elsewhere.example/#/v1/acesso/google", false,
             "https://elsewhere.example/?volta=mirobe-desktop#/v1/acesso/google"},
        // The return marker anywhere skips the sign-in rule.
        Case{"https://app.ravoquelm.com.br/v1/acesso/google/volta?code=1", true, nullptr},
        Case{"https://app.ravoquelm.com.br/v1/acesso/google/voltar", true, nullptr},
        Case{"https://app.ravoquelm.com.br/v1/acesso/google?x=/volta", true, nullptr},
        Case{"https://app.ravoquelm.com.br/V1/ACESSO/GOOGLE", true, nullptr},
        // The Google accounts origin: a plain prefix test, the address goes unchanged.
        Case{"https://accounts.google.com/o/oauth2/auth?client_id=1", false,
             "https://accounts.google.com/o/oauth2/auth?client_id=1"},
        Case{"https://accounts.google.com.example/x", false, "https://accounts.google.com.example/x"},
        Case{"https://accounts.google.com:8443/", false, "https://accounts.google.com:8443/"},
        Case{"http://accounts.google.com/", true, nullptr}, Case{"https://accounts.google.co/", true, nullptr},
        Case{"https://accounts.google.com/v1/acesso/google?x=1", false,
             "https://accounts.google.com/v1/acesso/google?volta=mirobe-desktop"},
        Case{"https://accounts.google.com/v1/acesso/google/volta", false,
             "https://accounts.google.com/v1/acesso/google/volta"},
        // Everyday addresses load in the web view.
        Case{"mirobe://localhost/", true, nullptr}, Case{"https://app.ravoquelm.com.br/mirobe/", true, nullptr},
        Case{"https://app.ravoquelm.com.br/v1/acesso/trocar-codigo?codigo=abc", true, nullptr},
        // Safety: local addresses that carry the sign-in start are cancelled but never opened.
        Case{"file:///tmp/v1/acesso/google", false, nullptr}, Case{"ftp://host/v1/acesso/google", false, nullptr},
        Case{"mirobe://localhost/v1/acesso/google", false, nullptr}),
    test::PrintedRowName());

}  // namespace
}  // namespace mirobe
