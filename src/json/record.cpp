/*
 * Gives struct and enum readers their shared steps on top of Reader: error texts, the choice
 * between written forms, and scalars checked by type. For a struct, struct_form picks object or
 * array, the caller reads the fields, and end_struct_array closes the array form. For an enum,
 * read_enum_head gives the variant's index and form; in the object form it leaves the object open
 * at the value, so the caller must read that value and then call finish_enum_object. Position and
 * budget live in the Reader that is passed along.
 */
#include "json/record.hpp"

#include <fmt/format.h>

namespace ondrel::json {

// Reported at the reader's position: right after next_member that is past the repeated name and
// its colon.
Error duplicate_field(const Reader& reader, std::string_view name) {
    return reader.error(fmt::format("duplicate field `{}`", name));
}

Error missing_field(const Reader& reader, std::string_view name) {
    return reader.error(fmt::format("missing field `{}`", name));
}

Error invalid_length(const Reader& reader, std::size_t length, std::string_view expected) {
    return reader.error(fmt::format("invalid length {}, expected {}", length, expected));
}

// On success only whitespace is consumed, so the caller still has to call begin_object or
// begin_array for the form it gets.
Result<StructForm> struct_form(Reader& reader, std::string_view description) {
    auto kind = reader.peek_value();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == ValueKind::Object) return StructForm::Object;
    if (*kind == ValueKind::Array) return StructForm::Array;
    return std::unexpected(reader.invalid_type(description));
}

// Belongs after the last expected element. For `[1,2,3]` and two fields, the comma after `2` is
// consumed and the error counts the `3`, giving column 6.
Result<void> end_struct_array(Reader& reader) {
    auto c = reader.peek();
    if (!c) return std::unexpected(reader.error("EOF while parsing a list"));
    if (*c == ']') {
        // Going through next_element, not just past the bracket, gives back the level that
        // begin_array took.
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        return {};
    }
    if (*c == ',') {
        // Consumes the comma; then either the bracket or another element.
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
    }
    return std::unexpected(reader.peek_error("trailing characters"));
}

Error unknown_variant(const Reader& reader, std::string_view name, const EnumShape& shape) {
    std::string expected;
    for (std::size_t i = 0; i < shape.variants.size(); ++i) {
        expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", shape.variants[i]);
    }
    return reader.error(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

namespace {

Result<std::size_t> find_variant(const Reader& reader, std::string_view name, const EnumShape& shape) {
    for (std::size_t i = 0; i < shape.variants.size(); ++i) {
        if (shape.variants[i] == name) return i;
    }
    return std::unexpected(unknown_variant(reader, name, shape));
}

}  // namespace

Result<EnumHead> read_enum_head(Reader& reader, const EnumShape& shape) {
    auto kind = reader.peek_value();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == ValueKind::String) {
        auto name = reader.read_string();
        if (!name) return std::unexpected(name.error());
        auto index = find_variant(reader, *name, shape);
        if (!index) return std::unexpected(index.error());
        return EnumHead{*index, EnumForm::Name};
    }
    if (*kind != ValueKind::Object) {
        return std::unexpected(reader.peek_error("expected value"));
    }
    if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
    auto c = reader.peek();
    if (!c) return std::unexpected(reader.error("EOF while parsing an object"));
    // next_member would close an empty object and return no name, so this test keeps the
    // dereference of the name below valid.
    if (*c == '}') return std::unexpected(reader.peek_error("expected value"));
    // Tested before next_member so that the message describes the wrong key, for example as
    // integer `1`; next_member would only say that a key must be a string.
    if (*c != '"') return std::unexpected(reader.invalid_type("variant identifier"));
    auto name = reader.next_member();
    if (!name) return std::unexpected(name.error());
    auto index = find_variant(reader, **name, shape);
    if (!index) return std::unexpected(index.error());
    return EnumHead{*index, EnumForm::Object};
}

// Refuses a second member: after `{"A":1` a comma gives "expected value". At the brace,
// next_member returns no name and gives back the level that read_enum_head took.
Result<void> finish_enum_object(Reader& reader) {
    auto c = reader.peek();
    if (!c) return std::unexpected(reader.error("EOF while parsing an object"));
    if (*c != '}') return std::unexpected(reader.peek_error("expected value"));
    auto end = reader.next_member();
    if (!end) return std::unexpected(end.error());
    return {};
}

Result<void> read_unit_variant_value(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != ValueKind::Null) return std::unexpected(reader.invalid_type("unit"));
    return reader.read_null();
}

Error unit_variant_for_struct(const Reader& reader) {
    return reader.invalid_type("unit variant", "struct variant");
}

Result<std::string> read_text(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != ValueKind::String) return std::unexpected(reader.invalid_type("a string"));
    return reader.read_string();
}

Result<std::uint16_t> read_u16(Reader& reader) {
    constexpr std::string_view expected = "u16";
    auto kind = reader.peek_value();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != ValueKind::Number) return std::unexpected(reader.invalid_type(expected));
    auto number = reader.read_number();
    if (!number) return std::unexpected(number.error());
    switch (number->kind) {
        case NumberKind::Unsigned:
            // 65535 passes and 65536 is refused as an invalid value, not an invalid type: it is an
            // integer, only too large.
            if (number->unsigned_value > 0xFFFF) {
                return std::unexpected(reader.invalid_value(fmt::format("integer `{}`", number->text), expected));
            }
            return static_cast<std::uint16_t>(number->unsigned_value);
        // A minus sign is enough to be refused, so `-0` fails too.
        case NumberKind::Signed:
            return std::unexpected(reader.invalid_value(fmt::format("integer `{}`", number->text), expected));
        case NumberKind::Exponent:
            // An integer beyond 64 bits is still an integer, only larger.
            if (number->text.find_first_of(".eE") == std::string::npos) {
                return std::unexpected(reader.invalid_value(fmt::format("integer `{}`", number->text), expected));
            }
            break;
        case NumberKind::Fraction: break;
    }
    // `1.0` and `1e2` end here as a wrong type, although their values are whole numbers in range.
    return std::unexpected(reader.invalid_type(fmt::format("floating point `{}`", number->text), expected));
}

Result<bool> read_boolean(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != ValueKind::Boolean) return std::unexpected(reader.invalid_type("a boolean"));
    return reader.read_bool();
}

}  // namespace ondrel::json
