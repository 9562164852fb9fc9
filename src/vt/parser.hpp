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
//   print_ascii(std::span<const std::uint8_t>)   a run of printable ASCII
//   esc_dispatch(intermediates, ignore, final_byte)
//   osc_dispatch(std::span<const std::span<const std::uint8_t>>, bool bell_terminated)
//   hook(Parameters, intermediates, ignore, final_byte), put(std::uint8_t), unhook()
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
#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel::vt {

namespace detail {

// The first byte at or after `p` that is not printable ASCII (0x20-0x7E).
inline const std::uint8_t* scan_printable(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed compare: bytes 0x80-0xFF are negative, so below 0x20 as well.
        const __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
        if (const int mask = _mm_movemask_epi8(stop); mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (p != end && *p >= 0x20 && *p < 0x7F) ++p;
    return p;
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
                const std::uint8_t* run_end = detail::scan_printable(p, end);
                if (run_end != p) {
                    print_run(receiver, p, run_end);
                    p = run_end;
                    if (p == end) break;
                }
            }
            step(receiver, *p++);
        }
    }

private:
    using State = table::State;
    using Action = table::Action;

    static constexpr char32_t kReplacement = U'\uFFFD';
    static constexpr std::uint16_t kMaxValue = 0xFFFF;

    template <class Receiver>
    static void print_run(Receiver& receiver, const std::uint8_t* first, const std::uint8_t* last) {
        if constexpr (requires { receiver.print_ascii(std::span<const std::uint8_t>(first, last)); }) {
            receiver.print_ascii(std::span<const std::uint8_t>(first, last));
        } else {
            for (; first != last; ++first) receiver.print(static_cast<char32_t>(*first));
        }
    }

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
        case Action::CsiDispatch: {
            std::array<Parameter, kMaxParameters> storage;
            receiver.csi_dispatch(finish_params(storage), intermediates(), ignoring_, byte);
            break;
        }
        case Action::Hook:
            if constexpr (requires { receiver.hook(Parameters{}, intermediates(), ignoring_, byte); }) {
                std::array<Parameter, kMaxParameters> storage;
                receiver.hook(finish_params(storage), intermediates(), ignoring_, byte);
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

    Parameters finish_params(std::array<Parameter, kMaxParameters>& storage) {
        if (params_started_) {
            push_value();
            end_parameter();
            params_started_ = false;
        }
        std::size_t begin = 0;
        for (std::size_t i = 0; i < param_count_; ++i) {
            storage[i] = Parameter(values_.data() + begin, param_ends_[i] - begin);
            begin = param_ends_[i];
        }
        return Parameters(storage.data(), param_count_);
    }

    [[nodiscard]] std::span<const std::uint8_t> intermediates() const {
        return {intermediates_.data(), intermediate_count_};
    }

    State state_ = State::Ground;

    // UTF-8 decoding in ground.
    std::uint8_t utf8_needed_ = 0;
    std::uint8_t utf8_lower_ = 0x80;
    std::uint8_t utf8_upper_ = 0xBF;
    char32_t utf8_codepoint_ = 0;

    // Control-sequence and device-control collection.
    std::array<std::uint16_t, kMaxSubparameters> values_{};
    std::array<std::uint8_t, kMaxParameters> param_ends_{};
    std::array<std::uint8_t, kMaxIntermediates> intermediates_{};
    std::uint32_t current_ = 0;
    std::uint8_t value_count_ = 0;
    std::uint8_t param_count_ = 0;
    std::uint8_t intermediate_count_ = 0;
    bool params_started_ = false;
    bool ignoring_ = false;

    // Operating-system command string.
    std::array<std::uint8_t, OscBufferSize> osc_{};
    std::size_t osc_length_ = 0;
};

}  // namespace ondrel::vt
