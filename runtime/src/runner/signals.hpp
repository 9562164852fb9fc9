#pragma once
// SIGINT and SIGTERM as a stop request the loop can wait on: the handler
// only sets a flag and writes one byte into a pipe whose read end the loop
// polls.

namespace vorn::ui::runner {

class StopSignals {
public:
    // Installs the handlers; only one instance may exist at a time.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop signal arrived.
    int fd() const;
    bool requested() const;
    // The signal that arrived first, 0 when none.
    int signal_number() const;
};

}  // namespace vorn::ui::runner
