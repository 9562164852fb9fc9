#pragma once
// The connection list's rows in display order and its counts, kept between
// frames: searching, ordering and judging 100,000 profiles at every frame
// would cost far more than drawing the dozen rows that are visible.
//
// The index is rebuilt when the query, the live-session grant, the list's
// buffer or size, or the list's revision differ from those it was built for,
// or when one of the rows drawn in the last frame no longer holds what it
// held then (a favourite clicked, a presence or a name changed in place).
// Changes in place to rows out of sight are seen only through the revision:
// whoever changes `OndrelApp.connections` in place raises it.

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
    // What each row's profile held when the index was built (by `rows`' order).
    std::vector<std::uint64_t> fingerprints;
    // The rows the last frame drew, checked against their fingerprints.
    std::size_t drawn_begin = 0;
    std::size_t drawn_end = 0;

    // Rebuilds the index unless it was built for these inputs and the rows
    // drawn last still hold what they held.
    void refresh(const ConnectionList& list, std::string_view query, std::uint64_t revision);

    // Everything of a profile that its place, its match and the counts depend on.
    [[nodiscard]] static std::uint64_t fingerprint(const ConnectionProfile& profile);

private:
    [[nodiscard]] bool drawn_rows_unchanged(const ConnectionList& list) const;
};

}  // namespace ondrel::app
