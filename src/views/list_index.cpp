#include "views/list_index.hpp"

#include <algorithm>

#include "actions/live_sessions.hpp"
#include "model/transport_availability.hpp"

namespace ondrel::app {

void ListIndex::refresh(const ConnectionList& list, std::string_view query, std::uint64_t revision) {
    Key key{list.data(), list.size(), revision, std::string(query), actions::live_sessions_granted()};
    if (built_for == key) return;
    rows.clear();
    const auto found = search_connections(list, query);
    rows.reserve(found.size());
    for (const ConnectionProfile& profile : found) rows.push_back(static_cast<std::size_t>(&profile - list.data()));
    online = count_online(list);
    ready = static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const ConnectionProfile& p) {
        return p.transport_availability() == TransportAvailability::Ready;
    }));
    built_for = std::move(key);
}

}  // namespace ondrel::app
