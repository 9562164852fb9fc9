/*
 * Plain value types that carry an operation's state back to whoever asked for it. Each answer
 * class wraps one std::variant, so a result holds a single alternative together with just the data
 * that alternative needs. Results are built through the static factories or by converting an
 * alternative, and read back through get_if or by visiting value(). The success alternatives share
 * one Completion type, while OperationOutcome also carries the id that ties a later answer to the
 * operation it settles.
 */
#pragma once
// The answers of a widget's operation entry points: begin (start background
// work), run (carry an operation to its end) and poll (settle a begun one).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorn::actions::operation {

// Chosen by the framework; compared as a whole, never interpreted.
struct OperationId {
    std::array<std::uint8_t, 16> bytes{};

    friend bool operator==(const OperationId&, const OperationId&) = default;
};

// What a finished operation leaves behind besides its effect.
struct Completion {
    std::vector<std::string> changed_resources;  // ids of resources the caller should reload
    // Absent and present-but-empty are different states and compare unequal.
    std::optional<std::string> result;           // JSON text of a result value

    friend bool operator==(const Completion&, const Completion&) = default;
};

// Pending holds no data, so this answer carries no id for the operation it leaves running.
class BeginResult {
public:
    struct Completed {
        Completion completion;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Pending {
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct NotHandled {
        friend bool operator==(const NotHandled&, const NotHandled&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Variant = std::variant<Completed, Pending, NotHandled, Failed>;

    // These constructors are deliberately usable as implicit conversions: the factories below
    // return a bare alternative, which would not compile if they were explicit.
    BeginResult(Completed value) : value_(std::move(value)) {}
    BeginResult(Pending value) : value_(value) {}
    BeginResult(NotHandled value) : value_(value) {}
    BeginResult(Failed value) : value_(std::move(value)) {}

    // The Completion is empty here. To report changed resources or a result, fill a Completed and
    // convert it instead.
    [[nodiscard]] static BeginResult completed() { return Completed{}; }
    [[nodiscard]] static BeginResult pending() { return Pending{}; }
    [[nodiscard]] static BeginResult not_handled() { return NotHandled{}; }
    [[nodiscard]] static BeginResult failed(std::string message) { return Failed{std::move(message)}; }

    [[nodiscard]] const Variant& value() const { return value_; }
    template <class T>
    [[nodiscard]] const T* get_if() const {
        // Null when another alternative is held. The pointer refers into this object, so it must
        // not outlive it or be kept across an assignment to it.
        return std::get_if<T>(&value_);
    }

    // The held alternative is compared before its data, so failed("") and not_handled() are
    // unequal.
    friend bool operator==(const BeginResult&, const BeginResult&) = default;

private:
    Variant value_;
};

// The framework's answer of running an operation to its end.
class RunResult {
public:
    // A distinct type from BeginResult::Completed, although both wrap a Completion; asking get_if
    // for the other class's type does not compile.
    struct Completed {
        Completion completion;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct NotHandled {
        friend bool operator==(const NotHandled&, const NotHandled&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Variant = std::variant<Completed, NotHandled, Failed>;

    RunResult(Completed value) : value_(std::move(value)) {}
    RunResult(NotHandled value) : value_(value) {}
    RunResult(Failed value) : value_(std::move(value)) {}

    [[nodiscard]] static RunResult completed() { return Completed{}; }
    [[nodiscard]] static RunResult not_handled() { return NotHandled{}; }
    [[nodiscard]] static RunResult failed(std::string message) { return Failed{std::move(message)}; }

    [[nodiscard]] const Variant& value() const { return value_; }
    template <class T>
    [[nodiscard]] const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const RunResult&, const RunResult&) = default;

private:
    Variant value_;
};

// How a begun operation ended.
class OperationOutcome {
public:
    struct Succeeded {
        Completion completion;
        friend bool operator==(const Succeeded&, const Succeeded&) = default;
    };
    struct Failed {
        std::string code;  // a stable outcome code, e.g. "ondrel.connect_failed"
        std::string message;
        std::optional<std::string> detail;  // JSON text with more about the failure
        bool retryable = false;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Cancelled {
        std::string message;
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    using Variant = std::variant<Succeeded, Failed, Cancelled>;

    // Takes the whole variant, so a Succeeded with a filled Completion, or a Failed with detail,
    // goes in through here.
    OperationOutcome(OperationId id, Variant value) : id_(id), value_(std::move(value)) {}

    [[nodiscard]] static OperationOutcome succeeded(OperationId id) { return {id, Succeeded{}}; }
    [[nodiscard]] static OperationOutcome failed(OperationId id, std::string code, std::string message) {
        // Initialised by position: code and message are both strings, so reordering the fields of
        // Failed would swap them without a compile error. A retryable failure cannot be made with
        // this factory.
        return {id, Failed{std::move(code), std::move(message), std::nullopt, false}};
    }
    [[nodiscard]] static OperationOutcome cancelled(OperationId id, std::string message) {
        return {id, Cancelled{std::move(message)}};
    }

    [[nodiscard]] const OperationId& id() const { return id_; }
    [[nodiscard]] const Variant& value() const { return value_; }
    template <class T>
    [[nodiscard]] const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // The id takes part, so two successes of different operations are unequal.
    friend bool operator==(const OperationOutcome&, const OperationOutcome&) = default;

private:
    OperationId id_;
    Variant value_;
};

}  // namespace vorn::actions::operation
