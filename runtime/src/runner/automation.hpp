#pragma once
// The automation bridge: JSON commands, one per line, on standard input;
// one JSON answer line per command on standard output and nothing else
// there (the runner moves everything else that writes to stdout over to
// stderr). The protocol is described in docs/automation.md.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorn/actions/operation.hpp"

namespace vorn::ui::runner {

class Runner;

// Longest accepted command line; longer ones are answered with an error and
// skipped up to their end.
inline constexpr std::size_t max_command_bytes = 32u << 20;

// Deepest nesting of arrays and objects a command may have.
inline constexpr std::size_t max_command_nesting = 64;

// Whether the JSON text nests arrays and objects deeper than `limit`
// (brackets inside strings do not count).
[[nodiscard]] bool nesting_exceeds(std::string_view line, std::size_t limit);

class AutomationBridge {
public:
    // Reads `input_fd`, answers on `output_fd`.
    AutomationBridge(Runner& runner, int input_fd, int output_fd);

    // Reads what is available without waiting and answers every complete line.
    void read_available();
    bool input_closed() const { return closed_; }

    // One command line to its answer (without the newline).
    [[nodiscard]] std::string handle_line(std::string_view line);

    // Background operations that an invoke answered while they still ran
    // (cut short, and the cancel did not settle them) are polled on, once
    // per loop turn and without cancel, until they settle; their outcome is
    // dropped. Otherwise the application would keep them pending for ever.
    void poll_abandoned();
    bool has_abandoned() const { return !abandoned_.empty(); }

private:
    [[nodiscard]] nlohmann::ordered_json execute(const nlohmann::json& command);
    void answer(const std::string& text);

    Runner& runner_;
    int input_fd_;
    int output_fd_;
    std::string buffer_;
    bool skipping_long_line_ = false;
    bool closed_ = false;
    std::vector<actions::operation::OperationId> abandoned_;
};

}  // namespace vorn::ui::runner
