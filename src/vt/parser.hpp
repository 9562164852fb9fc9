#pragma once
// The escape-sequence parser: turns a byte stream into callbacks on a receiver
// in stream order. State persists across calls of `advance`, so a sequence or
// a UTF-8 character split between two chunks is completed by the next one.
//
// A receiver must provide
//   print(char32_t)                   a printable character (UTF-8 decoded)
//   execute(std::uint8_t)             a C0 control
//   csi_dispatch(Parameters, std::span<const std::uint8_t> intermediates,
//                bool ignore, std::uint8_t final_byte)
// and may provide, each skipped when absent:
//   print_run(std::span<const std::uint8_t>)     a run of printable ASCII
//   print_run(std::span<const char32_t>)         a run of printable characters
//   esc_dispatch(intermediates, ignore, final_byte)
//   osc_dispatch(std::span<const std::span<const std::uint8_t>>, bool bell_terminated)
//   hook(Parameters, intermediates, ignore, final_byte), put(std::uint8_t), unhook()
//   known_renditions(ParameterText) -> bool
//   renditions(std::span<const std::uint16_t>, ParameterText)
//       both or neither, for some sequences CSI ... m with neither private
//       marker nor intermediates, instead of csi_dispatch. The first gets
//       the sequence's parameter bytes and may apply what it remembers of
//       the same text and answer true, which spares the parse (output tends
//       to repeat the same few colour changes over and over); when it
//       answers false, the second gets the first subparameter of each
//       parameter, in order (none for CSI m), together with the text, which
//       spares the parameter lists
// The ignore flag is set when a sequence had more parameters or intermediates
// than are kept; the kept ones are still delivered.
//
// Invalid or truncated UTF-8 prints U+FFFD once per maximal ill-formed
// subsequence and resynchronises on the next byte. Decoded C1 controls
// (U+0080-U+009F) are not printable and are dropped.

#include "vt/parameters.hpp"
#include "vt/parser_table.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel::vt {

// The parameter bytes of a short control sequence (at most 15), zero above
// them, little-endian: two sequences with the same text have the same
// parameters. A text cannot hold 0xFF bytes, so all ones marks no text.
struct ParameterText {
    std::uint64_t low = ~std::uint64_t{0};
    std::uint64_t high = ~std::uint64_t{0};

    // One test instead of two: the texts are looked up once per sequence.
    friend bool operator==(const ParameterText& a, const ParameterText& b) {
        return ((a.low ^ b.low) | (a.high ^ b.high)) == 0;
    }
};

namespace detail {

// The first byte at or after `p` that is not printable ASCII (0x20-0x7E).
inline const std::uint8_t* scan_printable(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
    // One bit per byte of the 16 at `at` that ends a run. Signed compare:
    // bytes 0x80-0xFF are negative, so below 0x20 as well.
    auto stops = [](const std::uint8_t* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop)));
    };
    // Short runs (between colour changes) end in the first 16 bytes; lines
    // of text mostly within the 64 after them, looked at together so that
    // the line's length does not decide how often the loop runs.
    if (end - p >= 16) {
        if (const std::uint64_t mask = stops(p); mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
    while (end - p >= 64) {
        const std::uint64_t mask = stops(p) | stops(p + 16) << 16 | stops(p + 32) << 32 |
                                   stops(p + 48) << 48;
        if (mask != 0) return p + std::countr_zero(mask);
        p += 64;
    }
    while (end - p >= 16) {
        if (const std::uint64_t mask = stops(p); mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    while (p != end && *p >= 0x20 && *p < 0x7F) ++p;
    return p;
}

// The value of the `count` (0-8) decimal digits in the low bytes of `word`
// (little-endian), saturated at 65535; the bytes above them are ignored.
inline std::uint32_t digits_value(std::uint64_t word, std::size_t count) {
    constexpr std::uint64_t kMax = 0xFFFF;
    if (count <= 4) {
        // Most parameters have a few digits: half the work, and no overflow.
        std::uint64_t digits = (word ^ 0x30303030u) & 0xFFFFFFFFu;
        digits = (digits << ((4 - count) * 8)) & 0xFFFFFFFFu;
        digits = (digits * 10 + (digits >> 8)) & 0x00FF00FFu;
        return static_cast<std::uint32_t>((digits * 100 + (digits >> 16)) & 0xFFFFu);
    }
    std::uint64_t digits = word ^ 0x3030303030303030u;  // '0'..'9' become 0..9
    // Right-align the digits in the top bytes (in two steps: no digits means
    // a shift by 64), then combine pairs, quads and octets (leading zero
    // bytes read as zeros).
    const std::size_t shift = (8 - count) * 8;
    digits = (digits << (shift / 2)) << (shift - shift / 2);
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFu;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFu;
    digits = (digits * 10000 + (digits >> 32)) & 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(std::min(digits, kMax));
}

// Reads the decimal digits at `p` into `value`, saturated at 65535, and
// returns how many there were. Eight bytes at a time where the chunk allows:
// numbers of varying length would otherwise mispredict the loop's exit on
// nearly every parameter.
inline std::size_t read_number(const std::uint8_t* p, const std::uint8_t* end,
                               std::uint32_t& value) {
    constexpr std::uint32_t kMax = 0xFFFF;
    if (end - p >= 8 && std::endian::native == std::endian::little) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t digits = word ^ 0x3030303030303030u;
        // The high bit of each byte that is not a digit. A carry can only
        // disturb the bytes above the first such byte, which is all we need.
        const std::uint64_t other = ((digits + 0x7676767676767676u) | digits) & 0x8080808080808080u;
        if (other != 0) {
            const auto count = static_cast<std::size_t>(std::countr_zero(other)) / 8;
            if (count == 0) return 0;
            value = digits_value(word, count);
            return count;
        }
    }
    std::size_t count = 0;
    std::uint32_t number = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++count) {
        number = std::min<std::uint32_t>(number * 10 + (*p - '0'), kMax);
    }
    if (count != 0) value = number;
    return count;
}

}  // namespace detail

template <std::size_t OscBufferSize = 1024>
class Parser {
public:
    // Bounds so that a hostile sequence cannot grow memory or loop long.
    static constexpr std::size_t kMaxParameters = 32;
    static constexpr std::size_t kMaxSubparameters = 64;  // over all parameters
    static constexpr std::size_t kMaxIntermediates = 2;
    static constexpr std::size_t kMaxOscParameters = 16;

    template <class Receiver>
    void advance(Receiver& receiver, std::span<const std::uint8_t> bytes) {
        const std::uint8_t* p = bytes.data();
        const std::uint8_t* const end = p + bytes.size();
        while (p != end) {
            if (state_ == table::State::Ground && utf8_needed_ == 0) {
                p = ground(receiver, p, end);
                if (p == end) break;
            }
            step(receiver, *p++);
        }
    }

private:
    using State = table::State;
    using Action = table::Action;

    // Fast paths for what fills most output: printable runs, whole UTF-8
    // characters, C0 controls and complete control sequences, from `p` on in
    // ground state. Each gives the same callbacks as the table and ends in
    // ground again, so the state is not looked at in between (it could not
    // be kept in a register: the receiver may own the parser). Returns where
    // it stopped: the end, or something unusual or cut off by the end of the
    // chunk, which the table must take.
    template <class Receiver>
    const std::uint8_t* ground(Receiver& receiver, const std::uint8_t* p,
                               const std::uint8_t* const end) {
        while (p != end) {
            const std::uint8_t byte = *p;
            const std::uint8_t* next = p;
            if (byte == 0x1B) {
                next = control_sequence(receiver, p, end);
            } else if (byte < 0x20) {
                // Every C0 control but ESC executes in ground and stays there.
                receiver.execute(byte);
                next = p + 1;
            } else if (byte < 0x7F) {
                next = detail::scan_printable(p + 1, end);
                print_run(receiver, p, next);
            } else if (byte >= 0x80) {
                next = decode_utf8_run(receiver, p, end);
            }
            if (next == p) return p;
            p = next;
        }
        return p;
    }

    static constexpr char32_t kReplacement = U'\uFFFD';
    static constexpr std::uint16_t kMaxValue = 0xFFFF;

    template <class Receiver>
    static void print_run(Receiver& receiver, const std::uint8_t* first, const std::uint8_t* last) {
        const std::span<const std::uint8_t> run(first, last);
        if constexpr (requires { receiver.print_run(run); }) {
            receiver.print_run(run);
        } else {
            for (; first != last; ++first) receiver.print(static_cast<char32_t>(*first));
        }
    }

    template <class Receiver>
    static void print_run(Receiver& receiver, std::span<const char32_t> run) {
        if constexpr (requires { receiver.print_run(run); }) {
            receiver.print_run(run);
        } else {
            for (char32_t ch : run) receiver.print(ch);
        }
    }

    // Printable text with at least one multi-byte character, from `p` on:
    // whole, valid UTF-8 characters and printable ASCII; stops before
    // anything else (controls, ESC, DEL, an invalid or cut-off character).
    template <class Receiver>
    static const std::uint8_t* decode_utf8_run(Receiver& receiver, const std::uint8_t* p,
                                               const std::uint8_t* end) {
        static constexpr std::size_t kBatch = 64;
        std::array<char32_t, kBatch> batch;
        std::size_t count = 0;
        auto continuation = [](std::uint8_t byte) { return (byte & 0xC0) == 0x80; };
        while (p != end) {
            const std::uint8_t lead = *p;
            const auto left = end - p;
            char32_t ch;
            if (lead >= 0x20 && lead < 0x7F) {
                ch = lead;
                p += 1;
            } else if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && continuation(p[1])) {
                ch = (char32_t{lead} & 0x1F) << 6 | (p[1] & 0x3Fu);
                p += 2;
                if (ch < 0xA0) continue;  // a C1 control
            } else if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && continuation(p[1]) &&
                       continuation(p[2]) && (lead != 0xE0 || p[1] >= 0xA0) &&
                       (lead != 0xED || p[1] <= 0x9F)) {
                ch = (char32_t{lead} & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
                p += 3;
            } else if (lead >= 0xF0 && lead <= 0xF4 && left >= 4 && continuation(p[1]) &&
                       continuation(p[2]) && continuation(p[3]) && (lead != 0xF0 || p[1] >= 0x90) &&
                       (lead != 0xF4 || p[1] <= 0x8F)) {
                ch = (char32_t{lead} & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 |
                     (p[3] & 0x3Fu);
                p += 4;
            } else {
                break;
            }
            batch[count++] = ch;
            if (count == kBatch) {
                print_run(receiver, std::span<const char32_t>(batch.data(), count));
                count = 0;
            }
        }
        if (count != 0) print_run(receiver, std::span<const char32_t>(batch.data(), count));
        return p;
    }

    // A complete CSI with at most a private marker, parameters and a final
    // byte, starting at the ESC at `p`; returns `p` when it is anything else.
    // Collects into locals, which the compiler keeps in registers; the limits
    // and the ignore flag are those of the table path.
    template <class Receiver>
    [[gnu::always_inline]] const std::uint8_t* control_sequence(Receiver& receiver,
                                                                const std::uint8_t* p,
                                                                const std::uint8_t* end) {
        const std::uint8_t* q = p + 1;
        if (q == end || *q != '[') return p;
        ++q;
        std::uint8_t marker = 0;
        std::size_t marker_count = 0;
        if (q != end && *q >= 0x3C && *q <= 0x3F) {
            marker = *q++;
            marker_count = 1;
        }
#if defined(__SSE2__)
        if (end - q >= kShortSequence + 8 && std::endian::native == std::endian::little) {
            const std::uint8_t* next = short_control_sequence(receiver, q, marker, marker_count);
            if (next != nullptr) return next;
        }
#endif
        std::array<std::uint16_t, kMaxSubparameters> values;
        std::size_t value_count = 0;
        std::size_t param_count = 0;
        std::size_t param_begin = 0;
        std::uint32_t value = 0;
        bool started = false;
        bool ignore = false;
        auto push_value = [&] {
            if (param_count < kMaxParameters && value_count < kMaxSubparameters) {
                values[value_count++] = static_cast<std::uint16_t>(value);
            } else {
                ignore = true;
            }
            value = 0;
        };
        auto end_parameter = [&] {
            if (param_count < kMaxParameters && value_count > param_begin) {
                param_views_[param_count++] =
                    Parameter(values.data() + param_begin, value_count - param_begin);
                param_begin = value_count;
            }
        };
        while (q != end) {
            if (const std::size_t digits = detail::read_number(q, end, value); digits != 0) {
                q += digits;
                started = true;
                if (q == end) break;
            }
            if (*q == ';') {
                push_value();
                end_parameter();
            } else if (*q == ':') {
                push_value();
            } else {
                break;
            }
            started = true;
            ++q;
        }
        if (q == end || *q < 0x40 || *q > 0x7E) return p;
        if (started) {
            push_value();
            end_parameter();
        }
        receiver.csi_dispatch(Parameters(param_views_.data(), param_count),
                              std::span<const std::uint8_t>(&marker, marker_count), ignore, *q);
        return q + 1;
    }

#if defined(__SSE2__)
    // The parameters and final byte of a control sequence, from `q` on, when
    // they lie within the next 16 bytes and hold nothing but digits, colons
    // and semicolons; null for anything else. The bytes are classified all at
    // once and each number is read by its known length, so neither the
    // number of parameters nor their lengths make a branch of their own
    // beyond the loop over them. At most 16 values fit, well within the
    // limits. 8 bytes past the 16 must be readable.
    static constexpr std::ptrdiff_t kShortSequence = 16;

    // The first `length` (below 16) of the bytes in `v`, the rest zero.
    static ParameterText parameter_text(__m128i v, unsigned length) {
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i kept = _mm_and_si128(
            v, _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(length))));
        return ParameterText{static_cast<std::uint64_t>(_mm_cvtsi128_si64(kept)),
                             static_cast<std::uint64_t>(
                                 _mm_cvtsi128_si64(_mm_unpackhi_epi64(kept, kept)))};
    }

    template <class Receiver>
    [[gnu::always_inline]] const std::uint8_t* short_control_sequence(
        Receiver& receiver, const std::uint8_t* q, const std::uint8_t& marker,
        std::size_t marker_count) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        // Bytes below '0' wrap around to large values, so one signed compare
        // after moving the range to the bottom finds the digits.
        const __m128i shifted = _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8('0')),
                                              _mm_set1_epi8(static_cast<char>(0x80)));
        const __m128i digit = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 10)));
        const __m128i colon = _mm_cmpeq_epi8(v, _mm_set1_epi8(':'));
        const __m128i separator = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')), colon);
        const auto parameter_bytes =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, separator)));
        const auto length = static_cast<unsigned>(std::countr_zero(~parameter_bytes));
        if (length >= kShortSequence) return nullptr;
        const std::uint8_t final_byte = q[length];
        if (final_byte < 0x40 || final_byte > 0x7E) return nullptr;

        const std::uint8_t* const next = q + length + 1;
        // Calls `take(value, closes)` for each value in order, `closes` 1
        // where a semicolon or the final byte ends the parameter and 0 where
        // a colon ends only the subparameter. False, having stopped, at a
        // value too long to read at once.
        auto each_value = [&](auto&& take) {
            if (length == 0) return true;
            const auto colons = static_cast<unsigned>(_mm_movemask_epi8(colon));
            // Where the values end: at every separator and at the final byte.
            unsigned ends = (static_cast<unsigned>(_mm_movemask_epi8(separator)) &
                             ((1u << length) - 1)) | (1u << length);
            unsigned start = 0;
            do {
                const auto stop = static_cast<unsigned>(std::countr_zero(ends));
                ends &= ends - 1;
                const unsigned digits = stop - start;
                if (digits > 8) return false;
                std::uint64_t word;
                std::memcpy(&word, q + start, sizeof word);
                take(static_cast<std::uint16_t>(detail::digits_value(word, digits)),
                     std::size_t{((colons >> stop) & 1) ^ 1});
                start = stop + 1;
            } while (ends != 0);
            return true;
        };
        std::array<std::uint16_t, kShortSequence> values;

        constexpr bool remembers = requires(ParameterText text) {
            { receiver.known_renditions(text) } -> std::same_as<bool>;
            receiver.renditions(std::span<const std::uint16_t>{}, text);
        };
        if constexpr (remembers) {
            if (final_byte == 'm' && marker_count == 0) {
                const ParameterText text = parameter_text(v, length);
                if (receiver.known_renditions(text)) return next;
                // Only the first subparameter of each parameter is handed on.
                std::size_t count = 0;
                std::size_t first = 1;
                const bool read = each_value([&](std::uint16_t value, std::size_t closes) {
                    values[count] = value;
                    count += first;
                    first = closes;
                });
                if (!read) return nullptr;
                receiver.renditions(std::span<const std::uint16_t>(values.data(), count), text);
                return next;
            }
        }

        std::size_t param_count = 0;
        std::size_t value_count = 0;
        std::size_t param_begin = 0;
        const bool read = each_value([&](std::uint16_t value, std::size_t closes) {
            values[value_count++] = value;
            param_views_[param_count] =
                Parameter(values.data() + param_begin, value_count - param_begin);
            param_count += closes;
            param_begin = closes != 0 ? value_count : param_begin;
        });
        if (!read) return nullptr;
        receiver.csi_dispatch(Parameters(param_views_.data(), param_count),
                              std::span<const std::uint8_t>(&marker, marker_count), false,
                              final_byte);
        return next;
    }
#endif

    template <class Receiver>
    void step(Receiver& receiver, std::uint8_t byte) {
        const table::Transition t = table::transition(state_, byte);
        if (utf8_needed_ != 0 && t.action != Action::Utf8) {
            // A truncated character: whatever interrupted it still counts.
            utf8_needed_ = 0;
            receiver.print(kReplacement);
        }
        if (t.next == state_) {
            perform(receiver, t.action, byte);
            return;
        }
        perform(receiver, table::kExitAction[static_cast<std::size_t>(state_)], byte);
        perform(receiver, t.action, byte);
        state_ = t.next;
        perform(receiver, table::kEntryAction[static_cast<std::size_t>(state_)], byte);
    }

    template <class Receiver>
    void perform(Receiver& receiver, Action action, std::uint8_t byte) {
        switch (action) {
        case Action::Ignore:
            break;
        case Action::Print:
            receiver.print(static_cast<char32_t>(byte));
            break;
        case Action::Utf8:
            utf8(receiver, byte);
            break;
        case Action::Execute:
            receiver.execute(byte);
            break;
        case Action::Clear:
            clear();
            break;
        case Action::Collect:
            collect(byte);
            break;
        case Action::Param:
            param(byte);
            break;
        case Action::EscDispatch:
            if constexpr (requires { receiver.esc_dispatch(intermediates(), ignoring_, byte); }) {
                receiver.esc_dispatch(intermediates(), ignoring_, byte);
            }
            break;
        case Action::CsiDispatch:
            receiver.csi_dispatch(finish_params(), intermediates(), ignoring_, byte);
            break;
        case Action::Hook:
            if constexpr (requires { receiver.hook(Parameters{}, intermediates(), false, byte); }) {
                receiver.hook(finish_params(), intermediates(), ignoring_, byte);
            }
            break;
        case Action::Put:
            if constexpr (requires { receiver.put(byte); }) receiver.put(byte);
            break;
        case Action::Unhook:
            if constexpr (requires { receiver.unhook(); }) receiver.unhook();
            break;
        case Action::OscStart:
            osc_length_ = 0;
            break;
        case Action::OscPut:
            if constexpr (accepts_osc<Receiver>()) {
                // Longer strings are cut; nothing the terminal keeps needs more.
                if (osc_length_ < OscBufferSize) osc_[osc_length_++] = byte;
            }
            break;
        case Action::OscEnd:
            // BEL or ESC (the start of ST) ends the string; CAN and SUB cancel it.
            if constexpr (accepts_osc<Receiver>()) {
                if (byte == 0x07 || byte == 0x1B) osc_dispatch(receiver, byte == 0x07);
            }
            break;
        }
    }

    template <class Receiver>
    static constexpr bool accepts_osc() {
        return requires(Receiver& r, std::span<const std::span<const std::uint8_t>> params) {
            r.osc_dispatch(params, true);
        };
    }

    template <class Receiver>
    void osc_dispatch(Receiver& receiver, bool bell_terminated) {
        std::array<std::span<const std::uint8_t>, kMaxOscParameters> params;
        std::size_t count = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i < osc_length_; ++i) {
            if (osc_[i] == ';' && count + 1 < kMaxOscParameters) {
                params[count++] = std::span<const std::uint8_t>(osc_.data() + start, i - start);
                start = i + 1;
            }
        }
        params[count++] = std::span<const std::uint8_t>(osc_.data() + start, osc_length_ - start);
        receiver.osc_dispatch(std::span<const std::span<const std::uint8_t>>(params.data(), count),
                              bell_terminated);
    }

    template <class Receiver>
    void utf8(Receiver& receiver, std::uint8_t byte) {
        if (utf8_needed_ != 0) {
            if (byte >= utf8_lower_ && byte <= utf8_upper_) {
                utf8_codepoint_ = (utf8_codepoint_ << 6) | (byte & 0x3Fu);
                utf8_lower_ = 0x80;
                utf8_upper_ = 0xBF;
                if (--utf8_needed_ == 0) {
                    if (utf8_codepoint_ >= 0xA0) receiver.print(utf8_codepoint_);
                }
                return;
            }
            // The sequence broke off; this byte may start the next one.
            utf8_needed_ = 0;
            receiver.print(kReplacement);
        }
        // Second-byte bounds exclude overlong forms, surrogates and values
        // beyond U+10FFFF (Unicode table 3-7).
        utf8_lower_ = 0x80;
        utf8_upper_ = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            utf8_needed_ = 1;
            utf8_codepoint_ = byte & 0x1Fu;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            utf8_needed_ = 2;
            utf8_codepoint_ = byte & 0x0Fu;
            if (byte == 0xE0) utf8_lower_ = 0xA0;
            if (byte == 0xED) utf8_upper_ = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            utf8_needed_ = 3;
            utf8_codepoint_ = byte & 0x07u;
            if (byte == 0xF0) utf8_lower_ = 0x90;
            if (byte == 0xF4) utf8_upper_ = 0x8F;
        } else {
            receiver.print(kReplacement);  // a stray continuation or an impossible lead
        }
    }

    void clear() {
        intermediate_count_ = 0;
        ignoring_ = false;
        param_count_ = 0;
        value_count_ = 0;
        current_ = 0;
        params_started_ = false;
    }

    void collect(std::uint8_t byte) {
        if (intermediate_count_ < kMaxIntermediates) {
            intermediates_[intermediate_count_++] = byte;
        } else {
            ignoring_ = true;
        }
    }

    void param(std::uint8_t byte) {
        params_started_ = true;
        if (byte == ';') {
            push_value();
            end_parameter();
        } else if (byte == ':') {
            push_value();
        } else {
            const auto digit = static_cast<std::uint32_t>(byte - '0');
            current_ = std::min<std::uint32_t>(current_ * 10 + digit, kMaxValue);
        }
    }

    void push_value() {
        if (param_count_ < kMaxParameters && value_count_ < kMaxSubparameters) {
            values_[value_count_++] = static_cast<std::uint16_t>(current_);
        } else {
            ignoring_ = true;
        }
        current_ = 0;
    }

    void end_parameter() {
        if (param_count_ < kMaxParameters && value_count_ > param_start()) {
            param_ends_[param_count_++] = static_cast<std::uint8_t>(value_count_);
        }
    }

    [[nodiscard]] std::size_t param_start() const {
        return param_count_ == 0 ? 0 : param_ends_[param_count_ - 1];
    }

    Parameters finish_params() {
        if (params_started_) {
            push_value();
            end_parameter();
            params_started_ = false;
        }
        std::size_t begin = 0;
        for (std::size_t i = 0; i < param_count_; ++i) {
            param_views_[i] = Parameter(values_.data() + begin, param_ends_[i] - begin);
            begin = param_ends_[i];
        }
        return Parameters(param_views_.data(), param_count_);
    }

    [[nodiscard]] std::span<const std::uint8_t> intermediates() const {
        return {intermediates_.data(), intermediate_count_};
    }

    // The state and the UTF-8 count are tested before every byte; kept apart
    // so that the compiler cannot fuse the two byte loads into one wide load,
    // which would stall on the narrow stores that wrote them.
    State state_ = State::Ground;
    bool ignoring_ = false;

    // Control-sequence and device-control collection.
    std::array<std::uint16_t, kMaxSubparameters> values_{};
    std::array<std::uint8_t, kMaxParameters> param_ends_{};
    std::array<Parameter, kMaxParameters> param_views_{};
    std::array<std::uint8_t, kMaxIntermediates> intermediates_{};
    std::uint32_t current_ = 0;
    std::uint8_t value_count_ = 0;
    std::uint8_t param_count_ = 0;
    std::uint8_t intermediate_count_ = 0;
    bool params_started_ = false;

    // UTF-8 decoding in ground.
    std::uint8_t utf8_needed_ = 0;
    std::uint8_t utf8_lower_ = 0x80;
    std::uint8_t utf8_upper_ = 0xBF;
    char32_t utf8_codepoint_ = 0;

    // Operating-system command string.
    std::array<std::uint8_t, OscBufferSize> osc_{};
    std::size_t osc_length_ = 0;
};

}  // namespace ondrel::vt
