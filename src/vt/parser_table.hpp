#pragma once
// The DEC/ANSI escape-sequence state machine (ECMA-48, VT500 series) as data:
// a range table of (state, byte range -> action, next state), compiled into a
// 256-entry lookup per state at build time, plus the entry and exit actions.
//
// Departures from the 8-bit original, because the stream is UTF-8:
// - raw bytes 0x80-0xFF are never C1 controls; in ground they go to the UTF-8
//   decoder, inside OSC and DCS strings they are string content, elsewhere
//   they are ignored;
// - the colon separates subparameters (ISO 8613-6) instead of spoiling the
//   sequence;
// - BEL ends an OSC string, as xterm and every shell prompt expect;
// - DEL is ignored in ground as well: it is not a printable character.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ondrel::vt::table {

enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    OscString,
    SosPmApcString,
};
inline constexpr std::size_t kStateCount = 14;

enum class Action : std::uint8_t {
    Ignore,
    Print,        // printable ASCII in ground
    Utf8,         // a byte of a UTF-8 sequence in ground
    Execute,      // C0 control
    Clear,        // forget intermediates, parameters and the ignore flag
    Collect,      // intermediate or private marker
    Param,        // digit, ';' or ':'
    EscDispatch,
    CsiDispatch,
    Hook,
    Put,
    Unhook,
    OscStart,
    OscPut,
    OscEnd,
};

struct Transition {
    Action action = Action::Ignore;
    State next = State::Ground;
    friend constexpr bool operator==(Transition, Transition) = default;
};

namespace detail {

// Marks a rule that keeps the current state (no exit or entry action runs).
inline constexpr std::uint8_t kStay = 0xFF;

struct Rule {
    State state;
    std::uint8_t first;
    std::uint8_t last;
    Action action;
    std::uint8_t next;  // a State, or kStay
};

constexpr std::uint8_t to(State state) { return static_cast<std::uint8_t>(state); }

using enum State;
using enum Action;

// Rules of one state, later rules overriding earlier ones within it.
inline constexpr Rule kRules[] = {
    // state               first  last  action       next
    {Ground,               0x00, 0x17, Execute,     kStay},
    {Ground,               0x19, 0x19, Execute,     kStay},
    {Ground,               0x1C, 0x1F, Execute,     kStay},
    {Ground,               0x20, 0x7E, Print,       kStay},
    {Ground,               0x7F, 0x7F, Ignore,      kStay},
    {Ground,               0x80, 0xFF, Utf8,        kStay},

    {Escape,               0x00, 0x17, Execute,     kStay},
    {Escape,               0x19, 0x19, Execute,     kStay},
    {Escape,               0x1C, 0x1F, Execute,     kStay},
    {Escape,               0x20, 0x2F, Collect,     to(EscapeIntermediate)},
    {Escape,               0x30, 0x7E, EscDispatch, to(Ground)},
    {Escape,               0x50, 0x50, Ignore,      to(DcsEntry)},         // P
    {Escape,               0x58, 0x58, Ignore,      to(SosPmApcString)},   // X
    {Escape,               0x5B, 0x5B, Ignore,      to(CsiEntry)},         // [
    {Escape,               0x5D, 0x5D, Ignore,      to(OscString)},        // ]
    {Escape,               0x5E, 0x5F, Ignore,      to(SosPmApcString)},   // ^ _
    {Escape,               0x7F, 0xFF, Ignore,      kStay},

    {EscapeIntermediate,   0x00, 0x17, Execute,     kStay},
    {EscapeIntermediate,   0x19, 0x19, Execute,     kStay},
    {EscapeIntermediate,   0x1C, 0x1F, Execute,     kStay},
    {EscapeIntermediate,   0x20, 0x2F, Collect,     kStay},
    {EscapeIntermediate,   0x30, 0x7E, EscDispatch, to(Ground)},
    {EscapeIntermediate,   0x7F, 0xFF, Ignore,      kStay},

    {CsiEntry,             0x00, 0x17, Execute,     kStay},
    {CsiEntry,             0x19, 0x19, Execute,     kStay},
    {CsiEntry,             0x1C, 0x1F, Execute,     kStay},
    {CsiEntry,             0x20, 0x2F, Collect,     to(CsiIntermediate)},
    {CsiEntry,             0x30, 0x3B, Param,       to(CsiParam)},
    {CsiEntry,             0x3C, 0x3F, Collect,     to(CsiParam)},
    {CsiEntry,             0x40, 0x7E, CsiDispatch, to(Ground)},
    {CsiEntry,             0x7F, 0xFF, Ignore,      kStay},

    {CsiParam,             0x00, 0x17, Execute,     kStay},
    {CsiParam,             0x19, 0x19, Execute,     kStay},
    {CsiParam,             0x1C, 0x1F, Execute,     kStay},
    {CsiParam,             0x20, 0x2F, Collect,     to(CsiIntermediate)},
    {CsiParam,             0x30, 0x3B, Param,       kStay},
    {CsiParam,             0x3C, 0x3F, Ignore,      to(CsiIgnore)},
    {CsiParam,             0x40, 0x7E, CsiDispatch, to(Ground)},
    {CsiParam,             0x7F, 0xFF, Ignore,      kStay},

    {CsiIntermediate,      0x00, 0x17, Execute,     kStay},
    {CsiIntermediate,      0x19, 0x19, Execute,     kStay},
    {CsiIntermediate,      0x1C, 0x1F, Execute,     kStay},
    {CsiIntermediate,      0x20, 0x2F, Collect,     kStay},
    {CsiIntermediate,      0x30, 0x3F, Ignore,      to(CsiIgnore)},
    {CsiIntermediate,      0x40, 0x7E, CsiDispatch, to(Ground)},
    {CsiIntermediate,      0x7F, 0xFF, Ignore,      kStay},

    {CsiIgnore,            0x00, 0x17, Execute,     kStay},
    {CsiIgnore,            0x19, 0x19, Execute,     kStay},
    {CsiIgnore,            0x1C, 0x1F, Execute,     kStay},
    {CsiIgnore,            0x20, 0x3F, Ignore,      kStay},
    {CsiIgnore,            0x40, 0x7E, Ignore,      to(Ground)},
    {CsiIgnore,            0x7F, 0xFF, Ignore,      kStay},

    {DcsEntry,             0x00, 0x1F, Ignore,      kStay},
    {DcsEntry,             0x20, 0x2F, Collect,     to(DcsIntermediate)},
    {DcsEntry,             0x30, 0x3B, Param,       to(DcsParam)},
    {DcsEntry,             0x3C, 0x3F, Collect,     to(DcsParam)},
    {DcsEntry,             0x40, 0x7E, Ignore,      to(DcsPassthrough)},
    {DcsEntry,             0x7F, 0xFF, Ignore,      kStay},

    {DcsParam,             0x00, 0x1F, Ignore,      kStay},
    {DcsParam,             0x20, 0x2F, Collect,     to(DcsIntermediate)},
    {DcsParam,             0x30, 0x3B, Param,       kStay},
    {DcsParam,             0x3C, 0x3F, Ignore,      to(DcsIgnore)},
    {DcsParam,             0x40, 0x7E, Ignore,      to(DcsPassthrough)},
    {DcsParam,             0x7F, 0xFF, Ignore,      kStay},

    {DcsIntermediate,      0x00, 0x1F, Ignore,      kStay},
    {DcsIntermediate,      0x20, 0x2F, Collect,     kStay},
    {DcsIntermediate,      0x30, 0x3F, Ignore,      to(DcsIgnore)},
    {DcsIntermediate,      0x40, 0x7E, Ignore,      to(DcsPassthrough)},
    {DcsIntermediate,      0x7F, 0xFF, Ignore,      kStay},

    {DcsPassthrough,       0x00, 0x7E, Put,         kStay},
    {DcsPassthrough,       0x7F, 0x7F, Ignore,      kStay},
    {DcsPassthrough,       0x80, 0xFF, Put,         kStay},

    {DcsIgnore,            0x00, 0xFF, Ignore,      kStay},

    {OscString,            0x00, 0x1F, Ignore,      kStay},
    {OscString,            0x07, 0x07, Ignore,      to(Ground)},           // BEL ends it
    {OscString,            0x20, 0xFF, OscPut,      kStay},

    {SosPmApcString,       0x00, 0xFF, Ignore,      kStay},
};

// Transitions taken from every state, over the rules above. ESC always starts
// a new sequence; CAN and SUB abort the current one.
inline constexpr Rule kAnywhere[] = {
    {Ground,               0x18, 0x18, Execute,     to(Ground)},
    {Ground,               0x1A, 0x1A, Execute,     to(Ground)},
    {Ground,               0x1B, 0x1B, Ignore,      to(Escape)},
};

using Lookup = std::array<std::array<Transition, 256>, kStateCount>;

consteval Lookup build() {
    Lookup lookup{};
    for (std::size_t s = 0; s < kStateCount; ++s) {
        const auto state = static_cast<State>(s);
        for (auto& entry : lookup[s]) entry = {Ignore, state};
        auto apply = [&](const Rule& rule) {
            for (unsigned byte = rule.first; byte <= rule.last; ++byte) {
                lookup[s][byte] = {rule.action,
                                   rule.next == kStay ? state : static_cast<State>(rule.next)};
            }
        };
        for (const Rule& rule : kRules) {
            if (rule.state == state) apply(rule);
        }
        for (const Rule& rule : kAnywhere) apply(rule);
    }
    return lookup;
}

}  // namespace detail

inline constexpr detail::Lookup kLookup = detail::build();

constexpr Transition transition(State state, std::uint8_t byte) {
    return kLookup[static_cast<std::size_t>(state)][byte];
}

// Run when a state is entered or left through a change of state (rules that
// keep the state run neither).
inline constexpr std::array<Action, kStateCount> kEntryAction = [] {
    std::array<Action, kStateCount> entry{};
    entry.fill(Action::Ignore);
    entry[static_cast<std::size_t>(State::Escape)] = Action::Clear;
    entry[static_cast<std::size_t>(State::CsiEntry)] = Action::Clear;
    entry[static_cast<std::size_t>(State::DcsEntry)] = Action::Clear;
    entry[static_cast<std::size_t>(State::DcsPassthrough)] = Action::Hook;
    entry[static_cast<std::size_t>(State::OscString)] = Action::OscStart;
    return entry;
}();

inline constexpr std::array<Action, kStateCount> kExitAction = [] {
    std::array<Action, kStateCount> exit{};
    exit.fill(Action::Ignore);
    exit[static_cast<std::size_t>(State::DcsPassthrough)] = Action::Unhook;
    exit[static_cast<std::size_t>(State::OscString)] = Action::OscEnd;
    return exit;
}();

// Spot checks against the published diagram.
static_assert(transition(State::Ground, 'A') == Transition{Action::Print, State::Ground});
static_assert(transition(State::Ground, '\n') == Transition{Action::Execute, State::Ground});
static_assert(transition(State::Ground, 0x7F) == Transition{Action::Ignore, State::Ground});
static_assert(transition(State::Ground, 0xC3) == Transition{Action::Utf8, State::Ground});
static_assert(transition(State::Ground, 0x1B) == Transition{Action::Ignore, State::Escape});
static_assert(transition(State::Escape, '[') == Transition{Action::Ignore, State::CsiEntry});
static_assert(transition(State::Escape, ']') == Transition{Action::Ignore, State::OscString});
static_assert(transition(State::Escape, 'P') == Transition{Action::Ignore, State::DcsEntry});
static_assert(transition(State::Escape, 'c') == Transition{Action::EscDispatch, State::Ground});
static_assert(transition(State::Escape, '(') ==
              Transition{Action::Collect, State::EscapeIntermediate});
static_assert(transition(State::CsiEntry, '?') == Transition{Action::Collect, State::CsiParam});
static_assert(transition(State::CsiEntry, 'm') == Transition{Action::CsiDispatch, State::Ground});
static_assert(transition(State::CsiParam, ':') == Transition{Action::Param, State::CsiParam});
static_assert(transition(State::CsiParam, '?') == Transition{Action::Ignore, State::CsiIgnore});
static_assert(transition(State::CsiParam, '\r') == Transition{Action::Execute, State::CsiParam});
static_assert(transition(State::CsiIntermediate, '1') ==
              Transition{Action::Ignore, State::CsiIgnore});
static_assert(transition(State::CsiIgnore, 'm') == Transition{Action::Ignore, State::Ground});
static_assert(transition(State::CsiParam, 0x18) == Transition{Action::Execute, State::Ground});
static_assert(transition(State::OscString, 0x07) == Transition{Action::Ignore, State::Ground});
static_assert(transition(State::OscString, 0x1B) == Transition{Action::Ignore, State::Escape});
static_assert(transition(State::OscString, 0xE2) == Transition{Action::OscPut, State::OscString});
static_assert(transition(State::DcsParam, 'q') ==
              Transition{Action::Ignore, State::DcsPassthrough});
static_assert(transition(State::DcsPassthrough, 0x1A) ==
              Transition{Action::Execute, State::Ground});
static_assert(transition(State::SosPmApcString, 0x1B) ==
              Transition{Action::Ignore, State::Escape});

}  // namespace ondrel::vt::table
