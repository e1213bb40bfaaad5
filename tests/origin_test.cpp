/*
 * Checks the two URI predicates against tables of inputs. With the default config only the
 * embedded scheme and host match, exactly. With a dev server set, only that server's origin
 * matches, and the embedded one no longer does.
 */
#include "platform/origin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrum {
namespace {

// One row of expectations: origin is what is_app_origin must return and page is what is_app_uri
// must return, so a row such as about:blank can differ between the two.
struct Case {
  const char* uri;
  bool origin;  // is_app_origin
  bool page;    // is_app_uri
};

// Runs both predicates on every row. The failure message prints "null" for a null pointer, since
// streaming a null char pointer is undefined behaviour.
void check(const AppConfig& config, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_origin(config, c.uri), c.origin) << (c.uri ? c.uri : "null");
    EXPECT_EQ(is_app_uri(config, c.uri), c.page) << (c.uri ? c.uri : "null");
  }
}

TEST(Origin, TheEmbeddedInterfaceIsKestrumLocalhost) {
  // The scheme matches case-insensitively, but a port, a longer host or a user part each break the
  // exact match. about:blank and about:srcdoc count as app pages without being the app origin.
  check(default_config(), {
                              {"kestrum://localhost/index.html", true, true},
                              {"kestrum://localhost/workspaces/1?x=1#y", true, true},
                              {"KESTRUM://localhost/", true, true},
                              {"kestrum://localhost:8080/", false, false},
                              {"kestrum://localhost.evil.example/", false, false},
                              {"kestrum://user@localhost/", false, false},
                              {"kestrum://other/", false, false},
                              {"http://localhost/", false, false},
                              {"about:blank", false, true},
                              {"about:srcdoc", false, true},
                              {"data:text/html,hi", false, false},
                              {"javascript:alert(1)", false, false},
                              {"", false, false},
                              {nullptr, false, false},
                          });
}

TEST(Origin, ADevelopmentBuildTrustsItsServerInstead) {
  AppConfig config = default_config();
  // Setting dev_server replaces the trusted origin. Port, host spelling and scheme must all match
  // it, and the embedded kestrum origin is refused from then on.
  config.dev_server = "http://localhost:1420";
  check(config, {
                    {"http://localhost:1420/index.html", true, true},
                    {"http://localhost:1421/", false, false},
                    {"http://127.0.0.1:1420/", false, false},
                    {"https://localhost:1420/", false, false},
                    {"kestrum://localhost/index.html", false, false},
                });
}

}  // namespace
}  // namespace kestrum
