#pragma once
// `_make_draggable`: the window can be grabbed by any frame or label under the root widget (depth
// first; buttons, fields and lists keep their own behaviour). The press stores the pointer's
// offset from the window's corner on that window; each motion moves the window to the pointer
// minus that offset, then runs on_moved. GUI thread.
#include <QWidget>
#include <functional>

namespace ryx::host {

void make_draggable(QWidget* window, QWidget* root, std::function<void()> on_moved = {});

}  // namespace ryx::host
