#include "atspi/child_order.hpp"

#include <algorithm>

namespace vorn::ui::atspi {

// A longest increasing subsequence of the taken-over indices, by patience sorting.
std::vector<bool> staying_children(const std::vector<std::size_t>& from, std::size_t earlier) {
    std::vector<std::size_t> tails;  // by length: the place in `from` of the smallest last index
    std::vector<std::size_t> before(from.size(), no_child);
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (from[i] == no_child) continue;
        const auto at = std::ranges::lower_bound(tails, from[i], {}, [&](std::size_t k) { return from[k]; });
        if (at != tails.begin()) before[i] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<bool> stays(earlier, false);
    for (std::size_t k = tails.empty() ? no_child : tails.back(); k != no_child; k = before[k]) stays[from[k]] = true;
    return stays;
}

}  // namespace vorn::ui::atspi
