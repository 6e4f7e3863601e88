/*
 * Checks how a requested path becomes a file under a root folder, and what an HTTP response built
 * from it holds. The fixture lays out a small tree in a fresh temporary directory, with symbolic
 * links that stay inside the root and links that leave it. The table test feeds raw request paths
 * to the resolver, which returns either a real path or a refusal with a status. The other tests
 * check the content type chosen from the extension and the complete response.
 */
#include "app/harness/static_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/test_dirs.h"

namespace ryx::harness {
namespace {

namespace fs = std::filesystem;

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path() / "ui";
    fs::create_directories(root / "js" / "lib");
    std::ofstream(root / "app.html") << "a";
    std::ofstream(root / "js" / "lib" / "x.js") << "x";
    std::ofstream(root / "my file.css") << "c";
    std::ofstream(tmp.path() / "outside.txt") << "o";
    // The name begins with "ui" like the root itself, so comparing plain string prefixes would
    // wrongly count this sibling as inside.
    std::ofstream(tmp.path() / "ui-other") << "sibling";
    fs::create_directories(root / "sub");
    fs::create_symlink(tmp.path() / "outside.txt", root / "out.txt");
    fs::create_symlink(root / "app.html", root / "sub" / "in.html");
    // This link points to the root's own parent, so "up/..." leaves the root without any ".." in
    // the request.
    fs::create_symlink(tmp.path(), root / "up");
  }
  testing::TempDir tmp;
  fs::path root;
};

TEST_F(StaticFilesTest, PathRules) {
  struct Case {
    const char* path;
    int status;  // 200: resolved
    const char* file;
  };
  const Case cases[] = {
      {"app.html", 200, "app.html"},
      {"js/lib/x.js", 200, "js/lib/x.js"},
      {"my%20file.css", 200, "my file.css"},
      {"%61pp.html", 200, "app.html"},
      {"sub/in.html", 200, "app.html"},  // a link that stays inside
      {"", 404, nullptr},
      {"js", 404, nullptr},  // a folder
      {"missing.html", 404, nullptr},
      {"out.txt", 404, nullptr},         // a link out of the folder
      {"up/outside.txt", 404, nullptr},  // through a linked folder
      {"up/ui-other", 404, nullptr},
      {"..", 400, nullptr},
      {"../outside.txt", 400, nullptr},
      {"js/../../outside.txt", 400, nullptr},
      {"%2e%2e/outside.txt", 400, nullptr},
      {"%2E%2E%2Foutside.txt", 400, nullptr},
      {"./app.html", 400, nullptr},
      {"js//lib/x.js", 400, nullptr},
      {"/etc/passwd", 400, nullptr},
      {"%2fetc%2fpasswd", 400, nullptr},
      {"..\\outside.txt", 400, nullptr},
      {"%5c..%5coutside.txt", 400, nullptr},
      {"app.html%00", 400, nullptr},
      {"app%0a.html", 400, nullptr},
      {"%", 400, nullptr},
      {"%4", 400, nullptr},
      {"%g1", 400, nullptr},
      {"%252e%252e/outside.txt", 404, nullptr},  // decoded once: a file named "%2e%2e"
  };
  for (const auto& c : cases) {
    auto r = resolve_static_path(root, c.path);
    if (c.status == 200) {
      // The variant is checked with ASSERT because std::get on the wrong alternative throws; the
      // first mismatch therefore ends the whole table.
      ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << c.path;
      // The result is the canonical path: "sub/in.html" must come back as app.html, the link's
      // target, not as the link.
      EXPECT_EQ(std::get<fs::path>(r), fs::canonical(root / c.file)) << c.path;
    } else {
      ASSERT_TRUE(std::holds_alternative<StaticRefusal>(r)) << c.path;
      EXPECT_EQ(std::get<StaticRefusal>(r).status, c.status) << c.path;
    }
  }
}

TEST_F(StaticFilesTest, ContentTypesByExtension) {
  const std::pair<const char*, const char*> types[] = {
      {"a.html", "text/html; charset=utf-8"},
      {"a.js", "text/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.json", "application/json"},
      {"a.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.webp", "image/webp"},
      {"a.woff2", "font/woff2"},
      {"A.PNG", "image/png"},
      {"a.bin", "application/octet-stream"},
      {"noext", "application/octet-stream"},
  };
  // "A.PNG" shows that the case of the extension is ignored; unknown and absent extensions share
  // the octet-stream fallback.
  for (const auto& [name, type] : types) EXPECT_EQ(mime_type_for(name), type) << name;
}

TEST_F(StaticFilesTest, ServesTheFileOrAnErrorObject) {
  HttpResponse ok = serve_static(root, "js/lib/x.js");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "x");
  EXPECT_EQ(ok.content_type, "text/javascript; charset=utf-8");
  HttpResponse missing = serve_static(root, "nope.js");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.content_type, "application/json");
  EXPECT_NE(missing.body.find("\"error\""), std::string::npos);
  // A root that does not exist is answered like a missing file.
  EXPECT_EQ(serve_static(tmp.path() / "no-such-root", "app.html").status, 404);
}

}  // namespace
}  // namespace ryx::harness
