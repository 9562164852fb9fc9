#pragma once
// The records the root object holds whose behaviour lives elsewhere: the
// index of the six text inputs, the view messages, the open confirmation, the
// clickable regions of the last frame and the operation begun by the action
// framework and not yet settled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "live/bounded_queue.hpp"
#include "model/connection_profile.hpp"
#include "ssh/known_hosts_records.hpp"
#include "ssh/session_config.hpp"
#include "uuid/uuid.hpp"
#include "vorn/actions/operation.hpp"
#include "vorn/ui/geometry.hpp"

namespace ondrel::app {

// The index of one of the six text inputs, in this order.
enum class FormField : std::uint8_t { Search = 0, Name = 1, Host = 2, Port = 3, User = 4, Group = 5 };
inline constexpr std::size_t form_field_count = 6;
inline constexpr std::array<FormField, form_field_count> all_form_fields = {
    FormField::Search, FormField::Name, FormField::Host, FormField::Port, FormField::User, FormField::Group};

// A message of the views. Its tag (the variant's index) is the number that
// identifies a hit region's message; equality is the region-lookup equality:
// equal tags and, where there is one, equal payloads.
class UiMessage {
public:
    struct ShowList { friend bool operator==(const ShowList&, const ShowList&) = default; };
    struct NewConnection { friend bool operator==(const NewConnection&, const NewConnection&) = default; };
    struct EditConnection {
        uuid::Uuid id;
        friend bool operator==(const EditConnection&, const EditConnection&) = default;
    };
    struct Connect {
        uuid::Uuid id;
        friend bool operator==(const Connect&, const Connect&) = default;
    };
    struct RequestConnect {
        uuid::Uuid id;
        friend bool operator==(const RequestConnect&, const RequestConnect&) = default;
    };
    struct Select {
        uuid::Uuid id;
        friend bool operator==(const Select&, const Select&) = default;
    };
    struct ToggleFavorite {
        uuid::Uuid id;
        friend bool operator==(const ToggleFavorite&, const ToggleFavorite&) = default;
    };
    struct RequestDelete {
        uuid::Uuid id;
        friend bool operator==(const RequestDelete&, const RequestDelete&) = default;
    };
    struct RequestTrustHostKey {
        uuid::Uuid id;
        friend bool operator==(const RequestTrustHostKey&, const RequestTrustHostKey&) = default;
    };
    struct RequestForgetHostKey {
        uuid::Uuid id;
        friend bool operator==(const RequestForgetHostKey&, const RequestForgetHostKey&) = default;
    };
    struct Confirm { friend bool operator==(const Confirm&, const Confirm&) = default; };
    struct CancelConfirmation {
        friend bool operator==(const CancelConfirmation&, const CancelConfirmation&) = default;
    };
    struct FocusField {
        FormField field = FormField::Search;
        friend bool operator==(const FocusField&, const FocusField&) = default;
    };
    struct SetKind {
        ConnectionKind kind;
        friend bool operator==(const SetKind& a, const SetKind& b) { return a.kind.value() == b.kind.value(); }
    };
    struct SetAuth {
        AuthKind auth;
        friend bool operator==(const SetAuth& a, const SetAuth& b) { return a.auth.value() == b.auth.value(); }
    };
    struct SaveForm { friend bool operator==(const SaveForm&, const SaveForm&) = default; };
    struct CancelForm { friend bool operator==(const CancelForm&, const CancelForm&) = default; };
    struct ToggleScale { friend bool operator==(const ToggleScale&, const ToggleScale&) = default; };
    struct ToggleFullscreen { friend bool operator==(const ToggleFullscreen&, const ToggleFullscreen&) = default; };
    struct Disconnect { friend bool operator==(const Disconnect&, const Disconnect&) = default; };
    struct PickDevice {
        std::size_t index = 0;
        friend bool operator==(const PickDevice&, const PickDevice&) = default;
    };
    struct ToggleNavigation { friend bool operator==(const ToggleNavigation&, const ToggleNavigation&) = default; };

    using Value = std::variant<ShowList, NewConnection, EditConnection, Connect, RequestConnect, Select,
                               ToggleFavorite, RequestDelete, RequestTrustHostKey, RequestForgetHostKey, Confirm,
                               CancelConfirmation, FocusField, SetKind, SetAuth, SaveForm, CancelForm, ToggleScale,
                               ToggleFullscreen, Disconnect, PickDevice, ToggleNavigation>;

    template <typename T>
        requires std::is_constructible_v<Value, T>
    UiMessage(T value) : value_(std::move(value)) {}

    [[nodiscard]] const Value& value() const { return value_; }
    [[nodiscard]] std::uint8_t tag() const { return static_cast<std::uint8_t>(value_.index()); }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }
    template <typename T>
    [[nodiscard]] bool is() const { return std::holds_alternative<T>(value_); }

    friend bool operator==(const UiMessage&, const UiMessage&) = default;

private:
    Value value_;
};

// The one open question of the views. It holds the target's id and its
// summary as they were when it opened, never a copy of the profile.
struct Confirmation {
    struct Connect { friend bool operator==(const Connect&, const Connect&) = default; };
    struct Delete { friend bool operator==(const Delete&, const Delete&) = default; };
    // Pins the SSH host key as it was observed when the question opened.
    struct TrustHostKey {
        ssh::HostKeyIdentity observed;
        friend bool operator==(const TrustHostKey&, const TrustHostKey&) = default;
    };
    struct ForgetHostKey { friend bool operator==(const ForgetHostKey&, const ForgetHostKey&) = default; };
    using Kind = std::variant<Connect, Delete, TrustHostKey, ForgetHostKey>;

    Kind kind;
    uuid::Uuid target;
    std::string target_summary;

    friend bool operator==(const Confirmation&, const Confirmation&) = default;
};

// One clickable region of the last frame, in the object's logical pixels.
struct HitRegion {
    UiMessage message;
    vorn::ui::Rect rect;
};

// The operation begun by the action framework and not yet settled.
class PendingOperation {
public:
    struct Connect {
        vorn::actions::operation::OperationId operation_id;
        uuid::Uuid connection_id;
        std::uint64_t generation = 0;  // right after the connect started
    };
    struct SendText {
        QueueReceiver<ssh::SshWriteResult> acknowledgement;
        vorn::actions::operation::OperationId operation_id;
        uuid::Uuid connection_id;
        std::uint64_t generation = 0;  // when the text was queued
    };
    using Value = std::variant<Connect, SendText>;

    template <typename T>
        requires std::is_constructible_v<Value, T>
    PendingOperation(T value) : value_(std::move(value)) {}

    [[nodiscard]] const Value& value() const { return value_; }
    [[nodiscard]] Value& value() { return value_; }
    template <typename T>
    [[nodiscard]] T* get_if() { return std::get_if<T>(&value_); }
    template <typename T>
    [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value_); }

private:
    Value value_;
};

// "{kind}|{host}|{port}|{user}|{auth}": what a confirmation checks the
// profile against before it acts.
[[nodiscard]] std::string target_summary(const ConnectionProfile& profile);

}  // namespace ondrel::app
