#pragma once
// How a new object is named (document.cpp); the file reader checks names by it.

#include <string_view>

#include "vorn/ui/doc.hpp"

namespace vorn::ui::doc {

// The name of an object put under `key` of `map` by the operation `stamp`:
// the stamp itself when the map ever held the key, else a name derived from
// the map, the key and the type.
[[nodiscard]] ObjId object_id_for(const ObjId& map, std::string_view key, ObjType type, bool slot_was_used,
                                  const OpId& stamp);

}  // namespace vorn::ui::doc
