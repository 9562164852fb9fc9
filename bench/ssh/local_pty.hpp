#pragma once
// The ceiling both SSH clients share: the same command's output through a
// pseudo-terminal on this machine, read from the master side as fast as
// possible, with no SSH at all.

#include <cstddef>
#include <string>

namespace ondrel::bench {

// Runs `command` through /bin/sh on a new pty of 80 x 24 and reads the
// master until the child is gone; the number of bytes read.
[[nodiscard]] std::size_t drain_local_pty(const std::string& command);

}  // namespace ondrel::bench
