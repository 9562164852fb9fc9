#pragma once
// A JSON writer that appends to a byte buffer, compact (no whitespace at
// all) or pretty (each member and element on its own line, indented by a
// unit per level, ": " after names, "[]" and "{}" when empty, no line feed
// after the last closing bracket). Strings escape the quotation mark, the
// reverse solidus and U+0000–U+001F (\b \t \n \f \r, else \u00xx in lower
// case); everything else, the slash, DEL and non-ASCII included, is written
// as its UTF-8 bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::json {

class Writer {
public:
    enum class Style : std::uint8_t { Compact, Pretty };

    // Appends to `out`; a pretty writer starts at level 0.
    explicit Writer(std::string& out, Style style = Style::Compact, int indent_unit = 2);
    [[nodiscard]] static Writer pretty(std::string& out) { return Writer(out, Style::Pretty, 2); }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The name of the next member; its value follows.
    void key(std::string_view name);

    void string(std::string_view text);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void boolean(bool value);
    void null();

private:
    void before_value();
    void newline_and_indent();

    std::string& out_;
    Style style_;
    int indent_unit_;
    // Per open container: whether anything has been written into it yet.
    std::vector<bool> has_content_;
    bool after_key_ = false;
};

// Appends `text` as a JSON string.
void write_string(std::string& out, std::string_view text);

}  // namespace ondrel::json
