#include "views/screens.hpp"

namespace ondrel::app {

// FIXME: placeholder until the session screen is drawn.
void draw_session(OndrelApp& app, DrawContext& context, const FrameValues& frame, const uuid::Uuid& session_id) {
    (void)app, (void)context, (void)frame, (void)session_id;
}

}  // namespace ondrel::app
