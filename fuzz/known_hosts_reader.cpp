// Reads arbitrary bytes as a pin file; an accepted file must write in the
// pretty form and read back to the same pins.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ssh/known_hosts_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pins = ondrel::ssh::KnownHosts::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!pins) return 0;
    auto again = ondrel::ssh::KnownHosts::parse(pins->to_pretty_json());
    if (!again || *again != *pins) std::abort();
    return 0;
}
