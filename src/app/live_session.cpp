/*
 * Derives the single status that views and operations read from whichever alternative is held:
 * running sessions are read on each call, while the others answer from stored data.
 */
#include "app/live_session.hpp"

namespace ondrel::app {

SessionStatus LiveSession::status() const {
    struct Visitor {
        SessionStatus operator()(const Ssh& ssh) const { return ssh.session.status(); }
        SessionStatus operator()(const Vnc& vnc) const { return vnc.session.status(); }
        SessionStatus operator()(const Device& device) const { return device.session.status; }
        SessionStatus operator()(const Failed& failed) const { return SessionStatus::Failed{failed.text}; }
        SessionStatus operator()(const Unavailable& unavailable) const {
            return SessionStatus::Unavailable{std::string(unavailable.availability.describe(unavailable.kind))};
        }
        SessionStatus operator()(const Sample& sample) const { return sample.status; }
    };
    // A new alternative in Value needs its own overload in Visitor before this compiles.
    return std::visit(Visitor{}, value_);
}

}  // namespace ondrel::app
