/*
 * Gates live network access on an environment variable, where unset or malformed UTF-8 means no.
 */
#include "actions/live_sessions.hpp"

#include <cstdlib>

#include "text/text.hpp"

namespace ondrel::actions {

bool live_sessions_granted() {
    const char* value = std::getenv("ONDREL_LIVE_SESSIONS");
    return value != nullptr && text::is_valid_utf8(value);
}

}  // namespace ondrel::actions
