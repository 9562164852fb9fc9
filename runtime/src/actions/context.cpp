/*
 * Fills in an action context from its host and turns code identifiers into readable labels. The
 * context builders come in pairs: the rvalue overload changes the object and moves it out, while
 * the const& overload works on a copy. humanize_identifier cuts its input with split_words, then
 * sets the case word by word, with is_acronym deciding which words keep their capitals.
 */
#include "vorn/actions/context.hpp"

#include <vector>

namespace vorn::actions::context {

ActionContext ActionContext::with_app(std::string_view id, std::string_view name) && {
    app = AppIdentity{std::string(id), std::string(name)};
    return std::move(*this);
}

ActionContext ActionContext::with_app(std::string_view id, std::string_view name) const& {
    // The copy is a temporary, so this call selects the && overload; calling on *this would select
    // this overload again and never end.
    return ActionContext(*this).with_app(id, name);
}

// Fills gaps only: a non-empty label or an app already set here wins over the host's.
ActionContext ActionContext::enriched_by(const ActionContext& host) && {
    if (label.empty()) {
        label = host.label;
    }
    if (!app) {
        app = host.app;
    }
    return std::move(*this);
}

ActionContext ActionContext::enriched_by(const ActionContext& host) const& {
    return ActionContext(*this).enriched_by(host);
}

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '_' || c == '.' || c == '-' || c == ' ' || c == '\t'; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The words are views into `identifier`, so its storage must outlive them.
std::vector<std::string_view> split_words(std::string_view identifier) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // Drops empty words, so "_a__b" gives just "a" and "b".
    auto close = [&](std::size_t end) {
        if (end > start) {
            words.push_back(identifier.substr(start, end - start));
        }
    };
    for (std::size_t i = 0; i < identifier.size(); ++i) {
        const char c = identifier[i];
        if (is_separator(c)) {
            close(i);
            start = i + 1;
            continue;
        }
        // A capital at the start of a word has nothing before it to close. This test also keeps
        // identifier[i - 1] in range, since start is 0 when i is 0.
        if (i == start || !is_upper(c)) {
            continue;
        }
        const char previous = identifier[i - 1];
        const bool next_lower = i + 1 < identifier.size() && is_lower(identifier[i + 1]);
        // "setFavorite" breaks before F; "SSHHost" breaks before the H that
        // starts "Host", keeping the acronym whole.
        if (is_lower(previous) || is_digit(previous) || (is_upper(previous) && next_lower)) {
            close(i);
            start = i;
        }
    }
    close(identifier.size());
    return words;
}

// Digits may take part, but at least one capital is required: "HTTP2" qualifies, "42" and a lone
// "X" do not.
bool is_acronym(std::string_view word) {
    if (word.size() < 2) {
        return false;
    }
    bool has_upper = false;
    for (const char c : word) {
        if (is_lower(c)) {
            return false;
        }
        has_upper = has_upper || is_upper(c);
    }
    return has_upper;
}

}  // namespace

// Only the first word gets a capital: "openSSHHost_2" splits into open, SSH, Host and 2, and
// becomes "Open SSH host 2". Input without words gives an empty string.
std::string humanize_identifier(std::string_view identifier) {
    std::string out;
    bool first = true;
    for (const std::string_view word : split_words(identifier)) {
        if (!first) {
            out += ' ';
        }
        const std::size_t word_start = out.size();
        if (is_acronym(word)) {
            out += word;
        } else {
            for (const char c : word) {
                out += to_lower(c);
            }
        }
        if (first) {
            // split_words yields no empty word, so word_start always indexes a character just
            // appended.
            out[word_start] = to_upper(out[word_start]);
        }
        first = false;
    }
    return out;
}

}  // namespace vorn::actions::context
