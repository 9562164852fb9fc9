#include "app/ondrel_app.hpp"

namespace ondrel::app {

// FIXME: placeholder until the drawing is built.
void OndrelApp::draw(vorn::ui::widget::DrawContext& context) { (void)context; }

}  // namespace ondrel::app
