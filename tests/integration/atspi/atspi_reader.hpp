#pragma once
// Reads an application's exported tree through libatspi, as a screen reader
// does, into plain values.

#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace atspi_test {

using Object = std::shared_ptr<AtspiAccessible>;

struct Node {
    Object object;
    AtspiRole role = ATSPI_ROLE_INVALID;
    std::string name;
    std::string description;
    std::string id;  // the accessible id: the semantic id
    std::set<AtspiStateType> states;
    std::vector<std::string> actions;
    std::optional<std::string> text;  // through the text interface
    std::vector<Node> children;

    bool has(AtspiStateType state) const { return states.contains(state); }
};

// Takes over one reference.
Object adopt(AtspiAccessible* object);

// The application whose process is `pid` on the desktop, when registered.
Object find_application(pid_t pid);

// The subtree under `object`, read now.
Node read_tree(const Object& object);

// Depth-first, this node first.
const Node* find_by_id(const Node& root, std::string_view id);
const Node* find_by_name(const Node& root, AtspiRole role, std::string_view name);

// Runs the main context (so events arrive) until `condition` holds or
// `limit` passes; answers whether it held.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(15000));

// The events of one type (e.g. "object:state-changed:focused") that arrive
// while it lives: the full type, the source's accessible id and name,
// detail1 and text of each.
class EventLog {
public:
    explicit EventLog(const char* type);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    struct Entry {
        std::string type;  // with its detail, e.g. "object:children-changed:add"
        std::string id;
        std::string name;
        int detail1 = 0;
        std::string text;  // the event's text, when it carries one
    };
    const std::vector<Entry>& entries() const { return entries_; }
    bool has(std::string_view id, int detail1) const;
    bool has_text(std::string_view text) const;

private:
    static void on_event(AtspiEvent* event, void* self);

    std::string type_;
    AtspiEventListener* listener_ = nullptr;
    std::vector<Entry> entries_;
};

}  // namespace atspi_test
