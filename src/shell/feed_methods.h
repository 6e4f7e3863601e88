#pragma once
// The widget feed's reads, answered by the bridge's operations of the same names.
#include "feed/icue_bridge.h"

namespace ryx::shell {

class Api;

// The Api must outlive the feed that uses them. A failed operation throws its error text, which
// the feed shows in its error envelope.
icue_bridge::FeedMethods feed_methods_of(const Api& api);

}  // namespace ryx::shell
