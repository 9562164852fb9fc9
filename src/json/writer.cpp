/*
 * Builds JSON text by appending straight to the caller's string, with no tree and no finishing
 * step. Each value, key and opening bracket first goes through before_value, which places the
 * comma and line break from has_content_, a stack with one flag per open container. after_key_
 * lets the value behind a name skip that step. Calls must nest: a begin is matched by its end, and
 * a key is followed by one value.
 */
#include "json/writer.hpp"

#include <fmt/format.h>

namespace ondrel::json {

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[byte >> 4]);
                    out.push_back(hex[byte & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

Writer::Writer(std::string& out, Style style, int indent_unit)
    : out_(out), style_(style), indent_unit_(indent_unit) {}

void Writer::newline_and_indent() {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(indent_unit_) * has_content_.size(), ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_content_.empty()) {
        return;
    }
    // In a compact array the first value finds the flag false and sets it, so the second gets a
    // comma: [1,2].
    if (has_content_.back()) {
        out_.push_back(',');
    }
    has_content_.back() = true;
    if (style_ == Style::Pretty) {
        newline_and_indent();
    }
}

void Writer::key(std::string_view name) {
    before_value();
    write_string(out_, name);
    out_ += style_ == Style::Pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::begin_object() {
    before_value();
    out_.push_back('{');
    has_content_.push_back(false);
}

void Writer::end_object() {
    bool content = has_content_.back();
    // Popped before indenting, so the bracket lines up with the line that opened it: closing at
    // depth 2 indents by one unit.
    has_content_.pop_back();
    if (content && style_ == Style::Pretty) {
        newline_and_indent();
    }
    out_.push_back('}');
}

void Writer::begin_array() {
    before_value();
    out_.push_back('[');
    has_content_.push_back(false);
}

void Writer::end_array() {
    bool content = has_content_.back();
    has_content_.pop_back();
    if (content && style_ == Style::Pretty) {
        newline_and_indent();
    }
    out_.push_back(']');
}

void Writer::string(std::string_view text) {
    before_value();
    write_string(out_, text);
}

void Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void Writer::signed_integer(std::int64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::null() {
    before_value();
    out_ += "null";
}

}  // namespace ondrel::json
