#pragma once
// Profiles and documents shared by the message and operation tests.

#include <string>

#include "app/ondrel_app.hpp"
#include "doc/connections.hpp"
#include "vorn/ui/doc.hpp"

namespace ondrel::app::testing {

inline ConnectionProfile make_profile(std::string name, ConnectionKind kind = ConnectionKind::Ssh,
                                      std::string host = "example.org") {
    ConnectionProfile profile;
    profile.id = uuid::Uuid::generate_v4();
    profile.name = std::move(name);
    profile.host = std::move(host);
    profile.kind = kind;
    profile.port = kind == ConnectionKind::Vorn ? 0 : kind.default_port();
    profile.auth = kind.allowed_auth().front();
    profile.user = "ada";
    profile.last_used = "Never";
    return profile;
}

// A document holding the profiles, as the runtime would hand it over.
inline vorn::ui::doc::Document document_of(const ConnectionList& list) {
    vorn::ui::doc::Document document;
    for (const auto& profile : list) doc::upsert_connection(document, profile);
    document.commit();
    return document;
}

}  // namespace ondrel::app::testing
