#pragma once
// Binding typed dispatches to a caller that wants to see them: while a
// Binding for a document is alive on the UI thread, the action host asks
// `typed_action_before` for the heads before each dispatch against that
// document and reports the heads after it with `report_typed_action`, so the
// caller (the automation bridge, an undo journal) learns which document
// changes a call into the widget made. Without a binding nothing is recorded.

#include <optional>
#include <vector>

#include "vorn/ui/doc.hpp"

namespace vorn::ui::bound_dispatch {

struct TypedActionReport {
    doc::Heads before;
    doc::Heads after;

    friend bool operator==(const TypedActionReport&, const TypedActionReport&) = default;
};

// Scoped and UI-thread only; bindings nest, the innermost one for the
// document records.
class Binding;
[[nodiscard]] std::optional<doc::Heads> typed_action_before(const doc::Document& document);
void report_typed_action(const doc::Document& document, const doc::Heads& before, const doc::Heads& after);

class Binding {
public:
    explicit Binding(const doc::Document& document);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    [[nodiscard]] const std::vector<TypedActionReport>& reports() const { return reports_; }
    [[nodiscard]] std::vector<TypedActionReport> take_reports();

private:
    friend std::optional<doc::Heads> typed_action_before(const doc::Document&);
    friend void report_typed_action(const doc::Document&, const doc::Heads&, const doc::Heads&);

    // The innermost live binding of this thread for the document.
    [[nodiscard]] static Binding* for_document(const doc::Document& document);

    const doc::Document* document_;
    Binding* outer_;
    std::vector<TypedActionReport> reports_;
};

// The document's heads when a binding for it is alive; nothing otherwise.
[[nodiscard]] std::optional<doc::Heads> typed_action_before(const doc::Document& document);
// Records one dispatch with the binding for the document, if any.
void report_typed_action(const doc::Document& document, const doc::Heads& before, const doc::Heads& after);

}  // namespace vorn::ui::bound_dispatch
