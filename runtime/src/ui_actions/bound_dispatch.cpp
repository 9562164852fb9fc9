#include "vorn/ui/bound_dispatch.hpp"

#include <utility>

namespace vorn::ui::bound_dispatch {

namespace {

// The innermost live binding of this thread. Dispatches run on the UI thread
// only, so a binding made there is seen by exactly the calls it encloses.
thread_local Binding* innermost = nullptr;

}  // namespace

Binding::Binding(const doc::Document& document) : document_(&document), outer_(innermost) { innermost = this; }

Binding::~Binding() {
    // Normally the innermost; one released out of order (held on the heap) is
    // unlinked where it stands so no binding is left pointing at it.
    for (Binding** link = &innermost; *link != nullptr; link = &(*link)->outer_) {
        if (*link == this) {
            *link = outer_;
            return;
        }
    }
}

std::vector<TypedActionReport> Binding::take_reports() { return std::exchange(reports_, {}); }

Binding* Binding::for_document(const doc::Document& document) {
    for (Binding* binding = innermost; binding != nullptr; binding = binding->outer_) {
        if (binding->document_ == &document) {
            return binding;
        }
    }
    return nullptr;
}

std::optional<doc::Heads> typed_action_before(const doc::Document& document) {
    if (Binding::for_document(document) == nullptr) {
        return std::nullopt;
    }
    return document.heads();
}

void report_typed_action(const doc::Document& document, const doc::Heads& before, const doc::Heads& after) {
    if (Binding* binding = Binding::for_document(document)) {
        binding->reports_.push_back(TypedActionReport{before, after});
    }
}

}  // namespace vorn::ui::bound_dispatch
