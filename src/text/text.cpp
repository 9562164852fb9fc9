/*
 * Checks, trims, lowers, repairs, measures and builds UTF-8 text, mostly by stepping a byte offset
 * through it with ICU's macros. Ill-formed bytes are treated differently by each caller:
 * validation rejects them, trimming stops at them, and the lossy copy replaces them. ICU's offsets
 * are 32-bit, so a text's byte length must fit in int32_t.
 */
#include "text/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace ondrel::text {

bool is_valid_utf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        // Moves offset past one sequence and sets c negative if that sequence is ill-formed, which
        // includes one cut off by the end of the text. Empty text never gets here and counts as
        // valid.
        U8_NEXT(data, offset, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

namespace {

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

}  // namespace

// Narrows the range from both ends by whole code points, so Unicode white space of several bytes
// goes too. For " a " begin becomes 1 and end 2, leaving one byte. Text that is all white space
// ends with begin equal to length, and the result is empty.
std::string trim(std::string_view text) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(data, next, length, c);
        if (c < 0 || !is_white_space(c)) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        // Passing begin as the lower limit keeps the backward step out of the part already
        // trimmed.
        U8_PREV(data, begin, previous, c);
        if (c < 0 || !is_white_space(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string to_lower(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // ASCII lowers letter by letter to ASCII, the same as the full mapping;
    // lists lower every name they order, so the case map is opened only for
    // the other texts.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The root locale gives the default (language-independent) mapping.
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    // Lowercasing can lengthen the UTF-8 form, so the first buffer is generous: 10 bytes of text
    // get 34.
    std::string out(text.size() * 3 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU calls do nothing when the status passed in already holds a failure, so the second
        // attempt needs a fresh one.
        status = U_ZERO_ERROR;
        const int32_t written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                     text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the full length needed, so the second attempt gets a buffer
            // of exactly that size.
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return std::string(text);
        }
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    return std::string(text);
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t offset = 0;
    while (offset < length) {
        const int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(data, offset, length, c);
        if (c < 0) {
            // U+FFFD, the replacement character. The bytes 61 FF 62 become 61 EF BF BD 62, so the
            // result can be longer than the input.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        }
    }
    return out;
}

// Steps exactly as prefix_bytes does, so a count from here, passed there, gives the whole length.
// An ill-formed sequence counts as one step.
std::size_t scalar_count(std::string_view text) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    std::size_t count = 0;
    while (offset < length) {
        U8_FWD_1(data, offset, length);
        ++count;
    }
    return count;
}

// The byte length of the first count code points, so a cut there never splits a character. For
// "é1" a count of 1 gives 2; a count beyond the end gives the full length.
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    for (std::size_t i = 0; i < count && offset < length; ++i) {
        U8_FWD_1(data, offset, length);
    }
    return static_cast<std::size_t>(offset);
}

// Expects a Unicode scalar value, whose size decides between one and four bytes. U+20AC takes the
// three-byte branch and becomes E2 82 AC: the top 4 bits, then two groups of 6.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace ondrel::text
