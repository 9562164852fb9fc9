#include "app/ondrel_app.hpp"

namespace ondrel::app {

// FIXME: placeholder until the input handling is built.
void OndrelApp::handle_event(const vorn::ui::event::Event& event, vorn::ui::event::EventContext& context,
                             Document& document, vorn::ui::widget::RuntimeContext& runtime) {
    (void)event, (void)context, (void)document, (void)runtime;
}

}  // namespace ondrel::app
