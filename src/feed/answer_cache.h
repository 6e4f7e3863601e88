#pragma once
// The data routes' answers kept as text between changes of what they show: widgets poll the same
// answer many times a second, and making one (the bridge's rows, their normalising, the JSON
// text) costs far more than sending it. Only the time stamp is added per request.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "feed/feed_rows.h"

namespace ryx::icue_bridge {

// What the data routes' answers are made from, as marks that move whenever it changes: revision
// counters, and the published values by identity (held weakly: a mark keeps no data alive, and
// a value that went away is never mistaken for one made later at the same address).
struct FeedInputs {
  std::vector<std::uint64_t> revisions;
  std::vector<std::weak_ptr<const void>> values;
  bool same_as(const FeedInputs& other) const;
};

class AnswerCache {
 public:
  using Inputs = std::function<FeedInputs()>;
  struct Built {
    Json body;         // the answer without its time stamp
    bool keep = true;  // false: served once, made again next time (a loading state)
  };
  using Build = std::function<Built()>;

  // The answer `name` as JSON text with `ts` as its last member: the kept text when the inputs
  // are as they were when it was made, else a new one. One answer is made at a time, so that
  // requests arriving together after a change wait for one build instead of each making its own;
  // a build during which the inputs moved is made again (at most a few times) before it is kept.
  // Without inputs nothing is kept. What build throws reaches the caller; nothing is kept then.
  std::string answer(const std::string& name, const Inputs& inputs, const Build& build, int64_t ts);

  // Answers made so far (tests, figures).
  std::uint64_t builds() const;

 private:
  struct Kept {
    FeedInputs inputs;
    std::string text;  // up to and including `"ts":`
  };
  std::string _make(const Build& build, bool& keep);

  mutable std::mutex mu_;  // kept_ and builds_
  std::map<std::string, Kept> kept_;
  std::uint64_t builds_ = 0;
  std::mutex build_mu_;  // one build at a time
};

}  // namespace ryx::icue_bridge
