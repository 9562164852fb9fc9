#pragma once
// How a parent's children of the last publish map onto its children now,
// for a list of any length in time proportional to it: which earlier child
// each new one takes over, and which of those may stay where they are
// while the others are removed and added again.

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorn::ui::atspi {

inline constexpr std::size_t no_child = static_cast<std::size_t>(-1);

// Which of the `known` children each of the `wanted` ones takes over, by
// equal key (no_child for a new one), looked up through a hash map; children
// with equal keys are taken over in order.
template <class Key, class Hash>
std::vector<std::size_t> match_children(const std::vector<Key>& known, const std::vector<Key>& wanted) {
    std::unordered_map<Key, std::size_t, Hash> first;  // the first child not taken yet of each key
    first.reserve(known.size());
    std::vector<std::size_t> next_same(known.size(), no_child);
    for (std::size_t j = known.size(); j-- > 0;) {
        auto [at, added] = first.try_emplace(known[j], j);
        if (!added) next_same[j] = std::exchange(at->second, j);
    }
    std::vector<std::size_t> from(wanted.size(), no_child);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto at = first.find(wanted[i]);
        if (at == first.end() || at->second == no_child) continue;
        from[i] = at->second;
        at->second = next_same[at->second];
    }
    return from;
}

// By earlier index, of `earlier` children: whether it keeps its place. The
// most taken-over children (`from`, as `match_children` answers) that are
// still in their earlier order among themselves stay; every other one moved.
std::vector<bool> staying_children(const std::vector<std::size_t>& from, std::size_t earlier);

}  // namespace vorn::ui::atspi
