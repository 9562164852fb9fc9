// Loads arbitrary bytes as a document file. An accepted state must save to
// bytes that load again to the same bytes, merge into an empty and a small
// document, and load as connections.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "doc/connections.hpp"
#include "vorn/ui/doc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorn::ui::doc::Document;
    auto loaded = Document::load(std::span<const std::uint8_t>(data, size));
    if (!loaded) return 0;
    const auto saved = loaded->save();
    auto again = Document::load(saved);
    if (!again || again->save() != saved) std::abort();

    Document empty;
    empty.merge(*loaded);
    if (empty.merge(*loaded)) std::abort();  // a second merge changes nothing
    Document small;
    ondrel::app::ConnectionProfile profile;
    profile.name = "fuzz";
    ondrel::doc::upsert_connection(small, profile);
    small.merge(*loaded);
    [[maybe_unused]] auto merged = ondrel::doc::load_connections(small);
    [[maybe_unused]] auto listed = ondrel::doc::load_connections(*loaded);
    ondrel::doc::upsert_connection(*loaded, profile);
    return 0;
}
