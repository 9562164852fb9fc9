/*
 * Builds saved-connection profiles and expected contracts, and turns an action's encoded result
 * back into a typed value that a test can compare. Both typed readers first go through the same
 * invoke step, which records a test failure and gives nullopt when the action refuses. They then
 * decode the payload, one as an operation and the other as a document action. Since nullopt never
 * equals a real expected value, the caller's comparison fails too.
 */
#pragma once
// Profiles, payload readers and contract shorthands shared by the catalogue tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "actions/payloads.hpp"
#include "model/connection_profile.hpp"
#include "uuid/uuid.hpp"
#include "vorn/actions/resource.hpp"

namespace ondrel::actions::catalogue_fixture {

// The parse result is dereferenced without a check, so callers must pass well-formed UUID text.
inline uuid::Uuid id_of(const char* text) { return *uuid::Uuid::parse(text); }

inline app::ConnectionProfile make_profile(const char* id, std::string name, std::string host, std::uint16_t port,
                                           app::ConnectionKind kind, app::AuthKind auth, bool favorite = false) {
    app::ConnectionProfile profile;
    profile.id = id_of(id);
    profile.name = std::move(name);
    profile.host = std::move(host);
    profile.port = port;
    // Only SSH profiles get a user name; for the other kinds it is empty.
    profile.user = kind == app::ConnectionKind::Ssh ? "ops" : "";
    profile.kind = kind;
    profile.auth = auth;
    profile.last_used = "Never";
    profile.group = "Lab";
    profile.favorite = favorite;
    return profile;
}

// What an action's invoke function produces for `args`, a test failure when it refuses.
inline std::optional<vorn::actions::action::EncodedAction> invoked_encoding(
    const vorn::actions::resource::ActionSpec& spec, const vorn::actions::params::ActionArgs& args) {
    auto encoded = spec.invoke_with(args);
    if (!encoded) {
        ADD_FAILURE() << spec.id << ": " << encoded.error().text();
        return std::nullopt;
    }
    return std::move(*encoded);
}

// The operation an action's invoke function produces for `args`.
inline std::optional<OndrelOperation> invoked_operation(const vorn::actions::resource::ActionSpec& spec,
                                                        const vorn::actions::params::ActionArgs& args = {}) {
    auto encoded = invoked_encoding(spec, args);
    if (!encoded) {
        return std::nullopt;
    }
    auto decoded = decode_operation(encoded->kind, encoded->payload);
    // Decoding can fail, or succeed without holding an operation. Both end here, which is why the
    // result is dereferenced twice below.
    if (!decoded || !*decoded) {
        ADD_FAILURE() << spec.id << ": not an operation payload";
        return std::nullopt;
    }
    return **decoded;
}

// The document action an action's invoke function produces for `args`.
inline std::optional<OndrelAction> invoked_action(const vorn::actions::resource::ActionSpec& spec,
                                                  const vorn::actions::params::ActionArgs& args = {}) {
    auto encoded = invoked_encoding(spec, args);
    if (!encoded) {
        return std::nullopt;
    }
    // A wrong kind is reported without leaving the function, so the payload is still decoded.
    EXPECT_EQ(encoded->kind, action_kind) << spec.id;
    auto decoded = decode_action_payload(encoded->payload);
    if (!decoded) {
        ADD_FAILURE() << spec.id << ": " << decoded.error().text();
        return std::nullopt;
    }
    return **decoded;
}

using vorn::actions::resource::ActionContract;
using vorn::actions::resource::ContractValue;

// Tags and bytes are taken as given; the value list is filled only for `remote` and otherwise
// keeps its default.
inline ActionContract contract(std::vector<std::string> tags, bool remote, std::array<std::uint8_t, 5> bytes) {
    ActionContract expected;
    expected.tags = std::move(tags);
    if (remote) {
        expected.values = {ContractValue{1, std::nullopt}, ContractValue{6, 0}, ContractValue{8, std::nullopt}};
    }
    expected.bytes = bytes;
    return expected;
}

}  // namespace ondrel::actions::catalogue_fixture
