#pragma once
// The clipboard as widgets see it. The window runner backs it with the
// platform's clipboard; tests use MemoryClipboard.

#include <optional>
#include <string>
#include <string_view>

namespace vorn::ui::clipboard {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text, or nothing when it holds no text.
    virtual std::optional<std::string> read_text() = 0;
    virtual void write_text(std::string_view text) = 0;
};

class MemoryClipboard final : public Clipboard {
public:
    std::optional<std::string> read_text() override { return text_; }
    void write_text(std::string_view text) override { text_ = std::string(text); }

private:
    std::optional<std::string> text_;
};

}  // namespace vorn::ui::clipboard
