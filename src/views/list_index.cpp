/*
 * Keeps the search result as positions in the connection list and rebuilds it only when needed.
 * Each refresh compares the inputs and then the rows drawn last, by fingerprint. The caller must
 * record the drawn range after drawing, as a rebuild empties it.
 */
#include "views/list_index.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "actions/live_sessions.hpp"
#include "model/transport_availability.hpp"

namespace ondrel::app {

std::uint64_t ListIndex::fingerprint(const ConnectionProfile& p) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull + (h >> 29); };
    const std::hash<std::string_view> text;
    for (std::string_view field : {std::string_view(p.name), std::string_view(p.host), std::string_view(p.user),
                                   std::string_view(p.group)})
        mix(text(field));
    mix(p.port);
    // Shifts bind tighter than the bitwise or, so each value gets its own bits: kind from 0, auth
    // from 8, presence from 16, favourite at 24.
    mix(p.kind.value() | p.auth.value() << 8 | p.presence.value() << 16 | std::uint64_t{p.favorite} << 24);
    return h;
}

bool ListIndex::drawn_rows_unchanged(const ConnectionList& list) const {
    for (std::size_t i = drawn_begin; i < drawn_end && i < rows.size(); ++i)
        if (fingerprint(list[rows[i]]) != fingerprints[i]) return false;
    return true;
}

void ListIndex::refresh(const ConnectionList& list, std::string_view query, std::uint64_t revision) {
    Key key{list.data(), list.size(), revision, std::string(query), actions::live_sessions_granted()};
    // The key must be compared first: only with an unchanged size are the stored rows valid
    // indices into the list.
    if (built_for == key && drawn_rows_unchanged(list)) return;
    rows.clear();
    fingerprints.clear();
    drawn_begin = drawn_end = 0;
    const auto found = search_connections(list, query);
    rows.reserve(found.size());
    fingerprints.reserve(found.size());
    for (const ConnectionProfile& profile : found) {
        // The subtraction needs references into the list's own buffer, not copies.
        rows.push_back(static_cast<std::size_t>(&profile - list.data()));
        fingerprints.push_back(fingerprint(profile));
    }
    online = count_online(list);
    ready = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const ConnectionProfile& p) {
        return p.transport_availability() == TransportAvailability::Ready;
    }));
    built_for = std::move(key);
}

}  // namespace ondrel::app
