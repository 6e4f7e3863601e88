#pragma once
// Runs a step whose failure must not stop what follows (window and timer calls on the engine
// thread, each step of quitting): any exception is swallowed.
namespace ryx {

template <class F>
void quietly(F&& step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace ryx
