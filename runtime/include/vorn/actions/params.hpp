#pragma once
// The arguments of one invocation of an offered action.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn::actions::params {

// A JSON scalar as the caller supplied it.
using ArgValue = std::variant<std::string, bool, std::int64_t, double>;

class ActionArgs {
public:
    ActionArgs() = default;

    [[nodiscard]] bool empty() const { return values_.empty(); }
    [[nodiscard]] std::size_t size() const { return values_.size(); }
    [[nodiscard]] const ArgValue* get(std::string_view name) const;
    // A copy of the named argument when it is a text; nothing otherwise.
    [[nodiscard]] std::optional<std::string> text(std::string_view name) const;
    [[nodiscard]] const std::map<std::string, ArgValue, std::less<>>& values() const { return values_; }

    // Sets the argument, replacing one of the same name.
    ActionArgs& set(std::string name, ArgValue value);
    [[nodiscard]] ActionArgs with_text(std::string name, std::string value) &&;

    friend bool operator==(const ActionArgs&, const ActionArgs&) = default;

private:
    std::map<std::string, ArgValue, std::less<>> values_;
};

}  // namespace vorn::actions::params
