#pragma once
// The system's face to the action framework for changes to the connections
// document: the decoder registered for "ondrel.action", decoded actions
// behind the runtime's action interface (OndrelAction's own debug text, apply
// and fixed answer are defined with this layer), the typed encodings the
// framework uses for both payload kinds, and the context the views dispatch
// their own changes with.

#include <expected>
#include <string>
#include <string_view>

#include "actions/payloads.hpp"
#include "vorn/actions/action.hpp"
#include "vorn/actions/context.hpp"
#include "vorn/actions/registry.hpp"
#include "vorn/actions/typed.hpp"
#include "vorn/ui/doc.hpp"

namespace ondrel::actions {

inline constexpr std::string_view application_id = "org.ondrel.Ondrel";
inline constexpr std::string_view application_name = "Ondrel";

// A decoded OndrelAction as the runtime holds it.
class OndrelActionObject final : public vorn::actions::action::Action {
public:
    explicit OndrelActionObject(OndrelAction action) : action_(std::move(action)) {}

    [[nodiscard]] const OndrelAction& action() const { return action_; }

    void debug_fmt(std::string& out) const override;
    [[nodiscard]] std::expected<void, vorn::actions::action::ActionError> apply(
        vorn::ui::doc::Document& document) const override;
    // The interface's two fixed answers, the same for every OndrelAction:
    // false, then true.
    [[nodiscard]] bool is_transient() const override { return false; }
    [[nodiscard]] bool is_idempotent() const override { return OndrelAction::returns_true(); }

private:
    OndrelAction action_;
};

// Registers the decoder for "ondrel.action" (the launch callback's work).
void register_decoders(vorn::actions::registry::ActionRegistry& registry);
// Puts a decoder of OndrelAction payloads under `kind`, releasing one
// registered there before.
void register_decoder(vorn::actions::registry::ActionRegistry& registry, std::string_view kind);

// The humanized variant name ("Set favorite"), "Update" for a record that is
// not one named variant.
[[nodiscard]] std::string action_label(const OndrelAction& action);
// The context the views dispatch `action` with.
[[nodiscard]] vorn::actions::context::ActionContext action_context(std::string_view app_id,
                                                                   std::string_view app_name,
                                                                   const OndrelAction& action);

}  // namespace ondrel::actions

template <>
struct vorn::actions::typed::Traits<ondrel::actions::OndrelAction> {
    static std::expected<vorn::actions::action::EncodedAction, vorn::actions::action::ActionError> encode(
        std::string_view kind, const ondrel::actions::OndrelAction& action);
    using Object = ondrel::actions::OndrelActionObject;
};

template <>
struct vorn::actions::typed::Traits<ondrel::actions::OndrelOperation> {
    static std::expected<vorn::actions::action::EncodedAction, vorn::actions::action::ActionError> encode(
        std::string_view kind, const ondrel::actions::OndrelOperation& operation);
};
