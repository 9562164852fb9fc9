/*
 * Flattens a profile's connection settings into one bar-separated line; its name and group are
 * left out.
 */
#include "app/ui_records.hpp"

#include <fmt/format.h>

namespace ondrel::app {

std::string target_summary(const ConnectionProfile& profile) {
    return fmt::format("{}|{}|{}|{}|{}", profile.kind.doc_name(), profile.host, profile.port, profile.user,
                       profile.auth.doc_name());
}

}  // namespace ondrel::app
