// A report as a person sees it: each page opened in headless Chromium (Debian chromium)
// with no console message but the check's own, every image loaded, every local link and
// anchor there, and a screenshot of each page (into $FRINGE_REPORT_SCREENSHOTS when set).
// Skipped, saying why, where chromium is not installed.
#include <map>
#include <regex>

#include "report_support.hpp"
#include "support.hpp"

namespace fringe::test {
namespace {

std::string chromium() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    const Outcome o = run_shell(std::string("command -v ") + name);
    if (o.status == 0) return name;
  }
  return {};
}

// Runs chromium headless on `page` with `what` (--dump-dom, --screenshot=...); returns the
// console messages it logged ("message" of each INFO:CONSOLE line).
std::vector<std::string> console_of(const std::string& browser, const fs::path& page,
                                    const std::string& what, const fs::path& log) {
  const std::string command = browser +
                              " --headless --no-sandbox --disable-gpu --no-first-run "
                              "--disable-extensions --enable-logging=stderr --v=0 "
                              "--virtual-time-budget=10000 --window-size=1280,1600 " +
                              what + " 'file://" + fs::absolute(page).string() +
                              "' >/dev/null 2>'" + log.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> messages;
  static const std::regex console(R"re(:CONSOLE\(?\d*\)?:?\d*\] "(.*)", source: )re");
  for (const std::string& line : lines_of(read_file(log.string()))) {
    std::smatch m;
    if (std::regex_search(line, m, console)) messages.push_back(m[1]);
  }
  return messages;
}

// A copy of the page beside it that reports, once loaded, every image that did not load.
fs::path checked_copy(const fs::path& page, const std::string& html) {
  const std::string script =
      "<script>window.addEventListener('load', () => { let missing = 0; for (const i of "
      "document.images) { if (!i.complete || i.naturalWidth === 0) { missing++; "
      "console.error('missing image ' + i.getAttribute('src')); } } console.log('report-check: "
      "' + document.images.length + ' images, ' + missing + ' missing'); });</script>\n";
  std::string copy = html;
  const std::size_t at = copy.rfind("</body>");
  EXPECT_NE(at, std::string::npos) << page;
  copy.insert(at, script);
  const fs::path out = page.parent_path() / (".check-" + page.filename().string());
  write_file(out.string(), copy);
  return out;
}

TEST(ReportBrowser, EveryPageLoadsWithoutErrorsAndEveryImageAndLinkIsThere) {
  const std::string browser = chromium();
  if (browser.empty())
    GTEST_SKIP() << "chromium not installed (Debian: chromium; scripts/install-deps)";
  TempDir dir;
  ASSERT_EQ(fringe_cli(dir,
                       "campaign --objectives sphere,rastrigin,UF_f1 --dims 2 "
                       "--instances 0-2 --runs 3 --budget 400 --jobs 2 -q --algorithm "
                       "ydse,random --out all.json")
                .status,
            0);
  ASSERT_EQ(fringe_cli(dir, "report all.json --out rep").status, 0);
  const fs::path rep = dir.path() / "rep";
  const char* env = std::getenv("FRINGE_REPORT_SCREENSHOTS");
  const fs::path shots = env != nullptr && *env != '\0' ? fs::path(env) : dir.path() / "shots";
  fs::create_directories(shots);
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(rep)) {
    const fs::path page = entry.path();
    if (page.extension() != ".html") continue;
    ++pages;
    const std::string html = read_file(page.string());
    for (const std::string& ref : references_of(html)) {
      if (ref.starts_with("data:")) continue;
      const std::size_t hash = ref.find('#');
      const fs::path target = hash == 0 ? page : rep / ref.substr(0, hash);
      ASSERT_TRUE(fs::is_regular_file(target)) << page << " links to " << ref;
      if (hash != std::string::npos) {
        EXPECT_TRUE(ids_of(read_file(target.string())).contains(ref.substr(hash + 1)))
            << page << ": " << ref;
      }
    }
    const std::vector<std::string> messages =
        console_of(browser, checked_copy(page, html), "--dump-dom", dir.path() / "log");
    ASSERT_EQ(messages.size(), 1u) << page << ": " << ::testing::PrintToString(messages);
    std::size_t images = 0;
    for (std::size_t at = 0; (at = html.find("<img ", at)) != std::string::npos; ++at) ++images;
    EXPECT_EQ(messages[0], "report-check: " + std::to_string(images) + " images, 0 missing")
        << page;
    if (page.filename() == "index.html" || page.filename() == "functions.html") {
      EXPECT_GT(images, 0u) << page;
    }
    const fs::path shot = shots / (page.stem().string() + ".png");
    console_of(browser, page, "--screenshot=" + shot.string(), dir.path() / "log");
    EXPECT_EQ(read_file(shot.string()).substr(0, 4), "\x89PNG") << shot;
  }
  EXPECT_EQ(pages, 5);  // overview, scaling, functions, tables, origin
  // The check sees a missing image.
  std::string broken = read_file((rep / "index.html").string());
  broken =
      std::regex_replace(broken, std::regex("src=\"fig/ecdf-n2.svg\""), "src=\"fig/gone.svg\"");
  fs::path page = rep / "broken.html";
  write_file(page.string(), broken);
  const std::vector<std::string> messages =
      console_of(browser, checked_copy(page, broken), "--dump-dom", dir.path() / "log");
  EXPECT_NE(std::find(messages.begin(), messages.end(), "missing image fig/gone.svg"),
            messages.end())
      << ::testing::PrintToString(messages);
}

}  // namespace
}  // namespace fringe::test
