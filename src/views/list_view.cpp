#include "views/screens.hpp"

namespace ondrel::app {

// FIXME: placeholder until the connection list is drawn.
void draw_list(OndrelApp& app, DrawContext& context, const FrameValues& frame) { (void)app, (void)context, (void)frame; }

void OndrelApp::scroll_row_into_view(std::size_t row, std::size_t row_count) { (void)row, (void)row_count; }

}  // namespace ondrel::app
