#pragma once
// The platform clipboard through SDL, for the text inputs of a windowed run.

#include "vorn/ui/clipboard.hpp"

namespace vorn::ui::runner {

class SdlClipboard final : public clipboard::Clipboard {
public:
    std::optional<std::string> read_text() override;
    void write_text(std::string_view text) override;
};

}  // namespace vorn::ui::runner
