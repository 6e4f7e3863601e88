#include "feed/answer_cache.h"

#include <optional>

namespace ryx::icue_bridge {

namespace {

// A build that refreshes what it reads (the favourites' prices) moves the inputs itself; the next
// build finds them settled.
constexpr int MAX_BUILDS = 3;

std::string stamped(const std::string& text, int64_t ts) { return text + std::to_string(ts) + "}"; }

}  // namespace

bool FeedInputs::same_as(const FeedInputs& other) const {
  if (revisions != other.revisions || values.size() != other.values.size()) return false;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i].owner_before(other.values[i]) || other.values[i].owner_before(values[i])) return false;
  return true;
}

std::uint64_t AnswerCache::builds() const {
  std::lock_guard lk(mu_);
  return builds_;
}

std::string AnswerCache::_make(const Build& build, bool& keep) {
  Built built = build();
  keep = built.keep;
  {
    std::lock_guard lk(mu_);
    ++builds_;
  }
  // The text the whole answer would have, cut before its closing brace: `ts` goes last.
  std::string text = built.body.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.pop_back();
  text += text.size() > 1 ? ",\"ts\":" : "\"ts\":";
  return text;
}

std::string AnswerCache::answer(const std::string& name, const Inputs& inputs, const Build& build,
                                int64_t ts) {
  bool keep = false;
  if (!inputs) return stamped(_make(build, keep), ts);
  auto kept_text = [&](const FeedInputs& now) -> std::optional<std::string> {
    std::lock_guard lk(mu_);
    auto it = kept_.find(name);
    if (it == kept_.end() || !it->second.inputs.same_as(now)) return std::nullopt;
    return it->second.text;
  };
  if (auto text = kept_text(inputs())) return stamped(*text, ts);
  std::lock_guard building(build_mu_);
  std::string text;
  for (int i = 0; i < MAX_BUILDS; ++i) {
    FeedInputs before = inputs();
    // Made by the request that held the build before this one.
    if (auto made = kept_text(before)) return stamped(*made, ts);
    text = _make(build, keep);
    if (!keep) break;
    if (inputs().same_as(before)) {
      std::lock_guard lk(mu_);
      kept_[name] = Kept{std::move(before), text};
      break;
    }
  }
  return stamped(text, ts);
}

}  // namespace ryx::icue_bridge
