#pragma once
// A small root widget shaped like a saved-connection list: a list of rows
// with a favourite toggle each, a "New connection" button that opens a form
// with two text fields, and a "Cancel" button that closes it; an "Add row"
// button that puts a new row after the selected one and a "Remove row"
// button that removes the selected one; a polite
// notice says what a favourite toggle did. Its tree has
// the roles, states and actions a screen reader meets in the real views.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vorn/ui/launch.hpp"
#include "vorn/ui/widget.hpp"

namespace atspi_test {

class ScreenWidget final : public vorn::ui::widget::Widget {
public:
    // The rows, the first one selected.
    explicit ScreenWidget(std::vector<std::string> rows = {"alpha", "beta"});

    std::string_view type_name() const override { return "atspi_test::ScreenWidget"; }
    void apply_layout(const vorn::ui::layout::LayoutTree& tree, vorn::ui::layout::NodeId node, double offset_x,
                      double offset_y) override;
    void draw(vorn::ui::widget::DrawContext& context) override;
    vorn::ui::Rect bounds() const override { return bounds_; }
    std::optional<vorn::ui::a11y::AccessNode> accessibility_tree() override;
    bool perform_semantic_action(std::string_view id, const vorn::ui::a11y::SemanticAction& action,
                                 vorn::ui::doc::Document& document) override;
    bool needs_repaint() const override { return repaint_; }
    void flush_invalidation(std::vector<vorn::ui::Rect>& rects) override {
        if (repaint_) rects.push_back(bounds_);
    }
    void clear_repaint() override { repaint_ = false; }

private:
    enum class Field { Name, Host };

    vorn::ui::Rect row_rect(std::size_t index) const;
    vorn::ui::Rect field_rect(Field field) const;
    static std::string target_of(const std::string& row);
    std::string& text_of(Field field) { return field == Field::Name ? name_ : host_; }

    std::vector<std::string> rows_;
    std::set<std::string> favourites_;
    std::string selected_;
    int added_ = 0;  // rows added so far
    std::string notice_;  // said once after a favourite changes
    bool form_open_ = false;
    std::string name_;
    std::string host_;
    std::optional<Field> focused_;
    bool repaint_ = true;
    vorn::ui::Rect bounds_;
};

vorn::ui::launch::LaunchDescriptor descriptor();

}  // namespace atspi_test
