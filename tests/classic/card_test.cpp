/*
 * Feeds penetration values to pen_blocks and compares the six armour class cells and the best
 * class with a table. The rows fit a threshold of ten times the class: 35 is green up to class 3,
 * amber for class 4 (40 - 10 = 30) and dark from class 5.
 */
#include "classic/card.h"

#include <gtest/gtest.h>

namespace ryx::classic {
namespace {

TEST(PenBlocks, GreenFromTheClassThresholdAmberTenBelowDarkOtherwise) {
  const std::string G = "#4a7a2e", A = "#b8862f", D = "#23241a";
  const struct {
    const char* name;
    double pen;
    std::vector<std::string> backgrounds;
    int best;
  } rows[] = {
      {"pen 35", 35, {G, G, G, A, D, D}, 3},
      {"pen 9", 9, {A, D, D, D, D, D}, 0},
      {"pen 0 (absent)", 0, {A, D, D, D, D, D}, 0},
      {"pen 60", 60, {G, G, G, G, G, G}, 6},
      {"exactly a threshold", 40, {G, G, G, G, A, D}, 4},
  };
  for (const auto& r : rows) {
    const PenBlocks b = pen_blocks(r.pen);
    ASSERT_EQ(b.cells.size(), 6u) << r.name;
    std::vector<std::string> got;
    for (size_t i = 0; i < b.cells.size(); ++i) {
      EXPECT_EQ(b.cells[i].cls, static_cast<int>(i) + 1) << r.name;
      got.push_back(b.cells[i].background);
    }
    EXPECT_EQ(got, r.backgrounds) << r.name;
    // The best class is the highest green one, and 0 when none is green.
    EXPECT_EQ(b.best, r.best) << r.name;
  }
}

}  // namespace
}  // namespace ryx::classic
