#pragma once
// The connection list's rows in display order and its counts, kept between
// frames: searching, ordering and judging 100,000 profiles at every frame
// would cost far more than drawing the dozen rows that are visible.
//
// The index is rebuilt when the query, the live-session grant, the list's
// buffer or size, or the list's revision differ from those it was built for.
// The revision is what tells an in-place change of a profile: whoever changes
// `OndrelApp.connections` in place raises it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/connection_profile.hpp"

namespace ondrel::app {

struct ListIndex {
    struct Key {
        const ConnectionProfile* data = nullptr;
        std::size_t size = 0;
        std::uint64_t revision = 0;
        std::string query;
        bool live_sessions = false;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // Indices into the list of the profiles that `app::search_connections`
    // returns for the query, in its order.
    std::vector<std::size_t> rows;
    std::size_t online = 0;  // of all saved connections
    std::size_t ready = 0;   // of all saved connections
    std::optional<Key> built_for;

    // Rebuilds the index unless it was built for these inputs.
    void refresh(const ConnectionList& list, std::string_view query, std::uint64_t revision);
};

}  // namespace ondrel::app
