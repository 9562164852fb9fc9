#pragma once
// What an offered action does, which decides how the framework runs it.

#include <cstdint>
#include <string_view>

namespace vorn::actions {

enum class ActionClass : std::uint8_t {
    Document = 0,    // a change to a document, applied through the registry's decoder
    Background = 1,  // an operation that starts, drives or ends work outside the view
    View = 2,        // an operation that only changes what the view shows
};

[[nodiscard]] constexpr std::string_view action_class_name(ActionClass action_class) {
    switch (action_class) {
        case ActionClass::Document: return "document";
        case ActionClass::Background: return "background";
        case ActionClass::View: return "view";
    }
    return "document";
}

}  // namespace vorn::actions
