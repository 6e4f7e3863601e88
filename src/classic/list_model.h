#pragma once
// A list box of the classic interface as the engine keeps it: its lines and its selection. The
// widget host mirrors both and reports the user's picks by posting them to the engine.
#include <optional>
#include <string>
#include <vector>

#include "core/observable.h"

namespace ryx::classic {

struct ListModel {
  Observable<std::vector<std::string>> lines;
  Observable<std::optional<int>> selected;
  // Bumped to ask the view to scroll the selection into view.
  Observable<int> scroll_to{-1};

  void show(std::vector<std::string> new_lines, std::optional<int> select = std::nullopt) {
    lines.set(std::move(new_lines));
    selected.set(select);
  }
};

}  // namespace ryx::classic
