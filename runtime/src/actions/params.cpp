/*
 * Stores named argument values and reads them back, with text() narrowing the lookup in get() to
 * strings.
 */
#include "vorn/actions/params.hpp"

namespace vorn::actions::params {

// The pointer leads into values_, so it must not be used after that entry is removed.
const ArgValue* ActionArgs::get(std::string_view name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? nullptr : &found->second;
}

// A missing name and a value of another type both give nullopt; use get() to tell them apart.
std::optional<std::string> ActionArgs::text(std::string_view name) const {
    const ArgValue* value = get(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string>(value)) {
        return *text;
    }
    return std::nullopt;
}

// Setting a name again replaces its value.
ActionArgs& ActionArgs::set(std::string name, ArgValue value) {
    values_.insert_or_assign(std::move(name), std::move(value));
    return *this;
}

ActionArgs ActionArgs::with_text(std::string name, std::string value) && {
    set(std::move(name), ArgValue(std::move(value)));
    return std::move(*this);
}

}  // namespace vorn::actions::params
