#pragma once
// Fixed actor ids, so that tests can say which instance wins a tie.

#include <cstdint>

#include "vorn/ui/doc.hpp"

namespace vorn::ui::doc::testing {

inline ActorId actor(std::uint8_t n) {
    ActorId id;
    id.bytes.fill(n);
    return id;
}

}  // namespace vorn::ui::doc::testing
