#pragma once

namespace ondrel::actions {

// Whether live network access has been granted: ONDREL_LIVE_SESSIONS is set to
// valid UTF-8 (its value, even empty, does not matter). Read at every call.
[[nodiscard]] bool live_sessions_granted();

}  // namespace ondrel::actions
