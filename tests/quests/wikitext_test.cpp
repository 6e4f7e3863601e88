/*
 * Checks the function that turns wiki markup into plain text for display. One table tries the
 * rules singly, a second holds inputs whose result depends on the order of the rules, and a third
 * test compares a longer section with an expected text, both read from data files. The result is
 * optional: it is empty when nothing but markup or white space was there, and also when the
 * pattern matcher gives up on an input.
 */
#include "quests/wikitext.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/os.h"

namespace ryx::quests {
namespace {

// The bullet character U+2022 written as UTF-8 bytes, followed by a space, so the value does not
// depend on the encoding of the source file.
constexpr const char* kBullet = "\xE2\x80\xA2 ";

std::string bullet(const std::string& text) { return kBullet + text; }

TEST(CleanWikitext, EachRuleOnItsOwn) {
  struct Case {
    const char* name;
    std::string raw;
    // No value means that no text is left, which is distinct from an empty string.
    std::optional<std::string> cleaned;
  };
  // Some results need a second look. Of five nested templates the inner four are removed and the
  // outermost, {{1}}, stays. Of four apostrophes three go as a bold marker and one is left. In
  // [[A|B|C]] the first bar ends the target, so the label is "B|C". A gallery line gives a bullet
  // only if it starts with "File:", in either case, and has a caption.
  const Case cases[] = {
      {"own heading and the space after it go", "== Guide ==\n\n  Go north.", "Go north."},
      {"a heading further down stays", "== Guide ==\nGo north.\n== Notes ==\nQuiet.",
       "Go north.\n== Notes ==\nQuiet."},
      {"a heading not at the very start stays", "Intro\n== Guide ==\nText", "Intro\n== Guide ==\nText"},
      {"a heading does not run over a line break", "== Guide\n== x", "== Guide\n== x"},
      {"gallery keeps its file captions",
       "<gallery mode=\"packed\">\nFile:A.png|First shot\nFile:B.png\nC.png|not a file line\n file:D.png |  "
       "Last \n</gallery>",
       bullet("First shot") + "\n" + bullet("Last")},
      {"gallery tag case is ignored", "<GALLERY>\nFILE:A.png|Cap\n</Gallery>", bullet("Cap")},
      {"gallery without captions leaves nothing", "a<gallery>\nFile:A.png\n</gallery>b", "ab"},
      {"tables end at the nearest end", "A{| class=\"t\"\n| x\n|}B{|\n| y\n|}C", "ABC"},
      {"templates nested four deep go", "a{{1|{{2|{{3|{{4}}}}}}}}b", "ab"},
      {"a fifth level leaves a remnant", "a{{1{{2{{3{{4{{5}}}}}}}}}}b", "a{{1}}b"},
      {"a file link goes whatever its case", "x[[file:A.png|thumb|A caption]]y", "xy"},
      {"category and language links go", "Go.[[Category:Quests]][[de:Seite]][[zh-hans:X]]", "Go."},
      {"a one-letter prefix is an ordinary link", "[[a:b]]", "a:b"},
      {"a link with a label becomes the label", "Go to [[Harbor#Pier|the pier]].", "Go to the pier."},
      {"a link without label becomes its target", "Go to [[Harbor]].", "Go to Harbor."},
      {"only the first bar splits a link", "[[A|B|C]]", "B|C"},
      {"bold and italic markers go, words stay", "'''bold''' and ''italic'' and it's",
       "bold and italic and it's"},
      {"four apostrophes leave one", "x''''y", "x'y"},
      {"line-break tags become line breaks", "a<br>b<BR />c<br/>d", "a\nb\nc\nd"},
      {"other tags go, their text stays", "<ref name=\"p\">note</ref> <span\nclass=\"x\">t</span>", "note t"},
      {"bullets of any depth become one marker", "* one\n** two\n*three",
       bullet("one") + "\n" + bullet("two") + "\n" + bullet("three")},
      {"a star inside a line stays", "a * b", "a * b"},
      {"runs of blank lines shrink to one", "a\n\n\n\n\nb\n\nc", "a\n\nb\n\nc"},
      {"white space at both ends goes", " \n\t a \n ", "a"},
      {"a text of one template is nothing", "{{Quest|giver=Warden}}", std::nullopt},
      {"empty text is nothing", "", std::nullopt},
      {"markup only is nothing", "== Guide ==\n[[Category:Quests]]\n<br>", std::nullopt},
      {"non-ASCII text passes unchanged", "'''Schlüssel''' für [[Ölraffinerie|die Raffinerie]]",
       "Schlüssel für die Raffinerie"},
  };
  // The case name is printed on failure, and the remaining cases still run.
  for (const auto& c : cases) EXPECT_EQ(_clean_wikitext(c.raw), c.cleaned) << c.name;
}

TEST(CleanWikitext, RulesApplyInOrder) {
  struct Case {
    const char* name;
    std::string raw;
    std::string cleaned;
  };
  // In the table case the first "|}" after "{|" sits inside "{{x|}}". Removing "{| b {{x|}" leaves
  // "a" and "} c". Were templates removed first, "{{x|}}" would be gone, the table would have no
  // end and "{|" would stay in the text.
  const Case cases[] = {
      // A link inside a template goes with the template.
      {"templates before links", "a{{Note|see [[Harbor]]}}b", "ab"},
      // Tables go first: a table's end may sit inside a template.
      {"tables before templates", "a{| b {{x|}} c", "a} c"},
      // "<br>" is turned into a line break before the tag rule could remove it.
      {"line breaks before tags", "a<br>b", "a\nb"},
      // A line break from a tag starts a line, so a star after it is a bullet.
      {"bullets after line breaks", "a<br>* b", "a\n" + bullet("b")},
      // The white space after the stars runs over following blank lines.
      {"a bullet swallows the blank lines after it", "*\n\n\n\nb", bullet("b")},
  };
  for (const auto& c : cases) EXPECT_EQ(_clean_wikitext(c.raw), c.cleaned) << c.name;
}

TEST(CleanWikitext, RealisticSection) {
  const std::string dir = std::string(RYX_TEST_DATA_DIR) + "/quests/";
  auto raw = os::read_file(os::path_from_utf8(dir + "guide_section.wikitext"));
  auto expected = os::read_file(os::path_from_utf8(dir + "guide_section.expected.txt"));
  // Both files must have been read before value() is used below.
  ASSERT_TRUE(raw.ok() && expected.ok());
  std::string want = expected.value();
  // A text file usually ends with a line break, while the cleaned text has no white space at its
  // end, so one is taken off the expected text.
  if (!want.empty() && want.back() == '\n') want.pop_back();
  EXPECT_EQ(_clean_wikitext(raw.value()), want);
}

// "Go <b>north</b>" could be cleaned by itself, but the caller gets no value at all, so it cannot
// mistake leftover markup for finished text.
TEST(CleanWikitext, TextTheMatcherGivesUpOnIsNothingRatherThanHalfCleaned) {
  // Every "[[" starts a link attempt that scans to the end: quadratic work, beyond the matcher's bound.
  std::string raw = "Go <b>north</b> " + std::string(40000, '[');
  EXPECT_EQ(_clean_wikitext(raw), std::nullopt);
}

}  // namespace
}  // namespace ryx::quests
