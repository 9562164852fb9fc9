#pragma once
// Reading typed records on top of the pull reader: structs given as an
// object (members in any order, unknown members skipped) or as an array of
// the fields in order, externally tagged enumerations ("Name" or
// {"Name": value}), and the field types the records use. Every refusal is a
// json::Error at the place reading stopped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/reader.hpp"

namespace ondrel::json {

// What a struct reader needs to know of its record.
struct StructShape {
    std::string_view description;      // "struct HostKeyIdentity", in invalid-type refusals
    std::string_view length_expected;  // "struct HostKeyIdentity with 2 elements"
    std::span<const std::string_view> fields;  // in declared order, at most 32
};

// "duplicate field `{}`", "missing field `{}`", "invalid length {}, expected {}".
[[nodiscard]] Error duplicate_field(const Reader& reader, std::string_view name);
[[nodiscard]] Error missing_field(const Reader& reader, std::string_view name);
[[nodiscard]] Error invalid_length(const Reader& reader, std::size_t length, std::string_view expected);
// After the last field of the array form: the closing bracket, else trailing
// characters (or a trailing comma).
[[nodiscard]] Result<void> end_struct_array(Reader& reader);

enum class StructForm : std::uint8_t {
    Object,  // members by name, in any order
    Array,   // the field values in declared order
};

// The form of the struct that starts at the next value; a value of another
// kind is refused as an invalid type naming `description`.
[[nodiscard]] Result<StructForm> struct_form(Reader& reader, std::string_view description);

// Reads the members or elements of one struct whose form `struct_form` gave.
// `read_field(index)` reads the value of the field with that index from the
// reader and keeps it; it is called at most once per field.
template <typename ReadField>
[[nodiscard]] Result<void> read_struct_fields(Reader& reader, const StructShape& shape, StructForm form,
                                              ReadField&& read_field) {
    if (form == StructForm::Object) {
        if (auto begun = reader.begin_object(); !begun) return begun;
        std::uint32_t seen = 0;
        for (;;) {
            auto name = reader.next_member();
            if (!name) return std::unexpected(name.error());
            if (!*name) break;
            std::size_t index = 0;
            while (index < shape.fields.size() && shape.fields[index] != **name) ++index;
            if (index == shape.fields.size()) {
                if (auto skipped = reader.skip_value(); !skipped) return skipped;
                continue;
            }
            if (seen & (1u << index)) return std::unexpected(duplicate_field(reader, **name));
            if (auto field = read_field(index); !field) return field;
            seen |= 1u << index;
        }
        for (std::size_t index = 0; index < shape.fields.size(); ++index) {
            if (!(seen & (1u << index))) return std::unexpected(missing_field(reader, shape.fields[index]));
        }
        return {};
    }
    if (auto begun = reader.begin_array(); !begun) return begun;
    for (std::size_t index = 0; index < shape.fields.size(); ++index) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::unexpected(invalid_length(reader, index, shape.length_expected));
        if (auto field = read_field(index); !field) return field;
    }
    return end_struct_array(reader);
}

// Keeps the value a field reader gave, or passes its error on.
template <typename T>
[[nodiscard]] Result<void> keep(Result<T> value, T& into) {
    if (!value) return std::unexpected(std::move(value.error()));
    into = std::move(*value);
    return {};
}

// Reads one struct in either form.
template <typename ReadField>
[[nodiscard]] Result<void> read_struct(Reader& reader, const StructShape& shape, ReadField&& read_field) {
    auto form = struct_form(reader, shape.description);
    if (!form) return std::unexpected(form.error());
    return read_struct_fields(reader, shape, *form, std::forward<ReadField>(read_field));
}

// An externally tagged enumeration: its variant names in declared order and
// the text of unknown-variant refusals, "one of `A`, `B`, …".
struct EnumShape {
    std::span<const std::string_view> variants;
};

enum class EnumForm : std::uint8_t {
    Name,    // "Variant": nothing more to read
    Object,  // {"Variant": value}: the caller reads the value, then finish_enum_object
};

struct EnumHead {
    std::size_t index = 0;
    EnumForm form = EnumForm::Name;
};

// "unknown variant `{}`, expected one of `A`, `B`, …".
[[nodiscard]] Error unknown_variant(const Reader& reader, std::string_view name, const EnumShape& shape);
// The variant name of a string or of an object's only member (its colon read).
[[nodiscard]] Result<EnumHead> read_enum_head(Reader& reader, const EnumShape& shape);
// The closing brace after the variant's value; a second member is refused.
[[nodiscard]] Result<void> finish_enum_object(Reader& reader);
// The value of a variant without fields in the object form: null only.
[[nodiscard]] Result<void> read_unit_variant_value(Reader& reader);
// A variant with fields given by name alone.
[[nodiscard]] Error unit_variant_for_struct(const Reader& reader);

// Field types.
[[nodiscard]] Result<std::string> read_text(Reader& reader);
// An integer 0–65535; other integers are invalid values, other numbers and
// values invalid types.
[[nodiscard]] Result<std::uint16_t> read_u16(Reader& reader);
[[nodiscard]] Result<bool> read_boolean(Reader& reader);

// Runs `read` on a reader over the whole input and accepts only whitespace
// after the value it read.
template <typename Read>
[[nodiscard]] auto read_whole(std::string_view input, Read&& read) -> decltype(read(std::declval<Reader&>())) {
    Reader reader(input);
    auto value = read(reader);
    if (!value) return value;
    if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
    return value;
}

}  // namespace ondrel::json
