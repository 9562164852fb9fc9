#include "views/screens.hpp"

namespace ondrel::app {

// FIXME: placeholders until the form and the confirmation dialog are drawn.
void draw_form(OndrelApp& app, DrawContext& context, const FrameValues& frame) { (void)app, (void)context, (void)frame; }
void draw_confirmation(OndrelApp& app, DrawContext& context) { (void)app, (void)context; }

}  // namespace ondrel::app
