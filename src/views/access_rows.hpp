#pragma once
// The list's accessibility rows from the last build, kept with what each was
// built from: a screen reader has the tree rebuilt after every frame, and a
// list of 10,000 saved connections makes 40,000 nodes whose building,
// comparing and freeing would cost far more than the frame. A row whose
// profile, selection and regions are as they were is handed out again as it
// was (the rows' storage is shared, not copied); only rows that differ are
// built anew.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "model/connection_profile.hpp"
#include "vorn/ui/a11y.hpp"
#include "vorn/ui/geometry.hpp"

namespace ondrel::app {

// The regions the last frame recorded for one row's controls.
struct RowRects {
    std::optional<vorn::ui::Rect> favorite;
    std::optional<vorn::ui::Rect> edit;
    std::optional<vorn::ui::Rect> connect;
    std::optional<vorn::ui::Rect> select;
    friend bool operator==(const RowRects&, const RowRects&) = default;
};

// Everything a row's node is built from.
struct RowSource {
    ConnectionProfile profile;
    bool selected = false;
    RowRects rects;
    friend bool operator==(const RowSource&, const RowSource&) = default;
};

struct AccessRows {
    // By the rows' order; `rows` holds the node built from each.
    std::vector<RowSource> sources;
    std::shared_ptr<const std::vector<vorn::ui::a11y::AccessNode>> rows;
    // Whether live sessions were granted: it decides which rows can connect.
    bool live_sessions = false;
};

}  // namespace ondrel::app
