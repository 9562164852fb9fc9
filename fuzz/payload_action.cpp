// Reads arbitrary bytes as an "ondrel.action" payload; an accepted action
// must write and read back to the same record.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "actions/payloads.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = ondrel::actions::decode_action_payload(std::span<const std::uint8_t>(data, size));
    if (!decoded) return 0;
    std::string written;
    (*decoded)->write_json(written);
    auto again = ondrel::actions::OndrelAction::read_json(written);
    if (!again || *again != **decoded) std::abort();
    return 0;
}
