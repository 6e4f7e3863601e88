#pragma once
// Debug builds check that engine-thread-only methods run on the engine thread: the thread that runs
// the loop now, or any thread while no thread runs it (start-up, and tests that drive the engine
// between loop steps, where nothing can race).
#include <cassert>

#include "core/event_loop.h"

#define RYX_ASSERT_ENGINE_THREAD(loop) assert((loop).on_engine_side() && "engine thread only")
