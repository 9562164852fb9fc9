#pragma once
// The screens a draw paints after its frame values are known, each into the
// content area (the dialog over the whole bounds). Each records the hit
// regions of what it paints.
//
//   views/list_view.cpp     the connection list
//   views/form_view.cpp     the connection form and the confirmation dialog
//   views/session_view.cpp  the session screen

#include "app/ondrel_app.hpp"
#include "views/paint.hpp"

namespace ondrel::app {

void draw_list(OndrelApp& app, DrawContext& context, const FrameValues& frame);
// The form of `NewForm` and `EditForm`.
void draw_form(OndrelApp& app, DrawContext& context, const FrameValues& frame);
// The open confirmation over everything drawn before it; nothing when none is open.
void draw_confirmation(OndrelApp& app, DrawContext& context);
// The session screen of `session_id`, after this frame's session polling.
void draw_session(OndrelApp& app, DrawContext& context, const FrameValues& frame, const uuid::Uuid& session_id);

}  // namespace ondrel::app
