#pragma once
// What ATK asks of the toolkit: the process's root object, the toolkit's
// name, and global listeners for ATK signals (the bridge hooks its events in
// through these).

#include <atk/atk.h>

namespace vorn::ui::atspi {

// The root object ATK hands out; nullptr for none. ATK asks for it through a
// function without user data, so it lives in one process-wide place.
void toolkit_set_root(AtkObject* root);
AtkObject* toolkit_root();

// Installs the toolkit's answers into ATK's util class (once per process).
void install_toolkit();

}  // namespace vorn::ui::atspi
