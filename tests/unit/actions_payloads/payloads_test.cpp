/*
 * Pins the JSON text of actions and operations, and the wording and position of each refusal, as
 * exact strings. The outcome helpers turn a payload into one string, either the record written
 * again or the error text, so a table of cases can treat accepted and refused input alike.
 * Patterns take their id from with_id, which puts in the one shared UUID. From the text layer the
 * tests go on to encoded payloads with their kind strings, then to the value tree and the upsert
 * action of a profile. The shared constants are built before the tests run and do not change.
 */
#include <gtest/gtest.h>

#include <string>

#include "actions/payloads.hpp"

namespace ondrel::actions {
namespace {

using app::AuthKind;
using app::ConnectionKind;
using Op = OndrelOperation;
using Act = OndrelAction;

// Lower case with hyphens is the form in which ids are written, so this text can stand directly in
// expected output.
const std::string id_text = "3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c";
// Namespace-scope objects of one source file are initialised in the order of their definitions, so
// id_text has to stay above this line, and this line above the upsert record that uses it.
const auto id = uuid::Uuid::parse(id_text).value();

std::string written(const OndrelAction& action) {
    std::string out;
    action.write_json(out);
    return out;
}

std::string written(const OndrelOperation& operation) {
    std::string out;
    operation.write_json(out);
    return out;
}

// The record written again, or the error's display text.
std::string action_outcome(std::string_view payload) {
    // The outcome of a readable payload is its normal form, not the input: an upper-case id comes
    // back in lower case, and fields given as an array come back as an object.
    auto action = OndrelAction::read_json(payload);
    return action ? written(*action) : action.error().display();
}

std::string operation_outcome(std::string_view payload) {
    // Success and refusal share one string, so a payload accepted by mistake shows in the failure
    // output which record it was read as.
    auto operation = OndrelOperation::read_json(payload);
    return operation ? written(*operation) : operation.error().display();
}

// Replaces the letters ID in a pattern with the 36 characters of the shared id. Expected columns
// count the text after this step, so a quoted id takes up 38 columns.
std::string with_id(std::string_view pattern) {
    std::string out(pattern);
    // The search starts again from the front after each replacement and ends because the
    // lower-case id contains no ID itself. A pattern must not use these two capitals for something
    // else, since they would be replaced as well.
    for (auto at = out.find("ID"); at != std::string::npos; at = out.find("ID")) out.replace(at, 2, id_text);
    return out;
}

// The eight values stand in the order in which they are written as members, which is also the
// order the array form has to follow.
const Act upsert = Act::UpsertConnection{id, "Build box", "node-7", 22, "ops", ConnectionKind::Ssh,
                                         AuthKind::PublicKey, "Lab"};

TEST(Payloads, WorkedExamplesAreWrittenByteForByte) {
    EXPECT_EQ(written(Op(Op::ShowConnections{})), "\"ShowConnections\"");
    // Fifteen letters and two quotes: a variant without fields is a bare JSON string, not an
    // object.
    EXPECT_EQ(written(Op(Op::ShowConnections{})).size(), 17u);
    const auto deletion = written(Act(Act::DeleteConnection{id}));
    EXPECT_EQ(deletion, R"({"DeleteConnection":{"id":"3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c"}})");
    // There are 26 characters up to the colon after id, 38 for the quoted UUID and 2 closing
    // braces, which leaves no room for blanks between tokens.
    EXPECT_EQ(deletion.size(), 66u);
    EXPECT_EQ(written(Act(Act::SetFavorite{id, true})), with_id(R"({"SetFavorite":{"id":"ID","favorite":true}})"));
    EXPECT_EQ(written(Act(Act::RenameConnection{id, "Build box"})),
              with_id(R"({"RenameConnection":{"id":"ID","name":"Build box"}})"));
    // Both enumerations are written as bare variant names and the port as a number without quotes.
    EXPECT_EQ(written(upsert),
              with_id(R"({"UpsertConnection":{"id":"ID","name":"Build box","host":"node-7","port":22,"user":"ops","kind":"Ssh","auth":"PublicKey","group":"Lab"}})"));
    // The expected text is a raw literal, so its backslashes are real characters: the quotes and
    // the line break inside the text are written as two-character escapes.
    EXPECT_EQ(written(Op(Op::SendText{id, "echo \"hi\"\n"})),
              with_id(R"({"SendText":{"connection_id":"ID","text":"echo \"hi\"\n"}})"));
    // The observed key is a nested object with its own member names, and the slash in the
    // fingerprint stays unescaped.
    EXPECT_EQ(written(Op(Op::TrustSshHostKey{id, {"ssh-ed25519", "SHA256:abc+/"}})),
              with_id(R"({"TrustSshHostKey":{"connection_id":"ID","observed":{"algorithm":"ssh-ed25519","fingerprint":"SHA256:abc+/"}}})"));
}

TEST(Payloads, EveryRecordReadsBackEqual) {
    // Covers the four action variants, the four connection kinds, the three ways to authenticate,
    // empty strings and both ends of the port range, 0 and 65535. The name with a zero byte needs
    // an explicit length, because a plain character pointer would end it after "nul"; the 15 takes
    // in the literal's own closing zero. Nothing checks that the list is complete, so a new
    // variant has to be added by hand.
    const std::vector<Act> actions = {
        upsert,
        Act::UpsertConnection{id, "", "", 0, "", ConnectionKind::Vorn, AuthKind::DeviceIdentity, ""},
        Act::UpsertConnection{id, "v", "h", 65535, "u", ConnectionKind::Vnc, AuthKind::Password, "g"},
        Act::UpsertConnection{id, "r", "h", 3389, "u", ConnectionKind::Rdp, AuthKind::Password, "g"},
        Act::RenameConnection{id, std::string("nul\0tab\t\xC3\xA9 \x7f /", 15)},
        Act::SetFavorite{id, false},
        Act::DeleteConnection{id},
    };
    for (const auto& action : actions) {
        auto back = OndrelAction::read_json(written(action));
        // An assertion rather than an expectation, because the lines below dereference the result.
        ASSERT_TRUE(back) << written(action) << ": " << back.error().display();
        EXPECT_EQ(*back, action);
        // Comparing the text too catches a difference that the record's own equality might not
        // look at.
        EXPECT_EQ(written(*back), written(action));
    }
    // The same round trip for the eight operation variants, two of which carry no fields and so
    // pass through the bare string form.
    const std::vector<Op> operations = {
        Op::ShowConnections{},        Op::NewConnectionForm{}, Op::EditConnection{id}, Op::Connect{id},
        Op::Disconnect{id},           Op::SendText{id, "ls\r"}, Op::TrustSshHostKey{id, {"a", "f"}},
        Op::ForgetSshHostKey{id},
    };
    for (const auto& operation : operations) {
        auto back = OndrelOperation::read_json(written(operation));
        ASSERT_TRUE(back) << written(operation) << ": " << back.error().display();
        EXPECT_EQ(*back, operation);
    }
}

TEST(Payloads, ControlCharactersAreEscapedAndNonAsciiKeptAsUtf8) {
    // The length 8 keeps the zero byte and what follows it. The zero byte and 0x1F become escapes
    // with four lower-case hex digits and the tab gets its short form, while 0x7F, the slash and
    // the two bytes of the accented letter pass through unchanged.
    EXPECT_EQ(written(Act(Act::RenameConnection{id, std::string("a\0\t\x1f\xC3\xA9/\x7f", 8)})),
              with_id("{\"RenameConnection\":{\"id\":\"ID\",\"name\":\"a\\u0000\\t\\u001f\xC3\xA9/\x7f\"}}"));
}

// Reading is looser than writing: blanks between tokens, members in another order, fields as an
// array, unknown members and an id without hyphens are accepted, and they come back in the one
// written form.
TEST(Payloads, AcceptedShapes) {
    struct Case {
        std::string input;
        std::string outcome;
    };
    const std::string delete_written = with_id(R"({"DeleteConnection":{"id":"ID"}})");
    // Joined into its case by concatenation, since with_id would put in the lower-case id instead.
    const std::string upper_id = "3F2B8C1E-7D4A-4E9B-A6C5-0D1E2F3A4B5C";
    // A member that is not a field is skipped together with its value, so the repeated x in the
    // SetFavorite case is no duplicate, whereas a repeated known field is refused in
    // ActionRefusals. An enumeration value may also be an object with the variant name as key and
    // null as value.
    const Case action_cases[] = {
        {R"({"DeleteConnection":{"id":")" + upper_id + R"(","extra":[1,{"x":2}]}})", delete_written},
        {" \n{ \"DeleteConnection\" :\t{ \"id\" : \"" + id_text + "\" } }\r\n", delete_written},
        {with_id(R"({"DeleteConnection":["ID"]})"), delete_written},
        {with_id(R"({"RenameConnection":["ID","Build box"]})"),
         with_id(R"({"RenameConnection":{"id":"ID","name":"Build box"}})")},
        {with_id(R"({"UpsertConnection":{"group":"Lab","auth":{"PublicKey":null},"kind":{"Ssh":null},"user":"ops","port":22,"host":"node-7","name":"Build box","id":"ID"}})"),
         written(upsert)},
        {with_id(R"({"UpsertConnection":["ID","Build box","node-7",22,"ops","Ssh","PublicKey","Lab"]})"),
         written(upsert)},
        {with_id(R"({"SetFavorite":{"id":"ID","favorite":true,"x":null,"x":1}})"),
         with_id(R"({"SetFavorite":{"id":"ID","favorite":true}})")},
        // The skipped member may nest deeper than the budget.
        {with_id(R"({"DeleteConnection":{"deep":)" + std::string(1000, '[') + std::string(1000, ']') + R"(,"id":"ID"}})"),
         delete_written},
        {R"({"DeleteConnection":{"id":"3f2b8c1e7d4a4e9ba6c50d1e2f3a4b5c"}})", delete_written},
    };
    for (const auto& c : action_cases) {
        EXPECT_EQ(action_outcome(c.input), c.outcome) << c.input;
    }
    EXPECT_EQ(operation_outcome("\"ShowConnections\""), "\"ShowConnections\"");
    // The object form with null means the same as the bare string, and the string is what gets
    // written.
    EXPECT_EQ(operation_outcome("{\"ShowConnections\":null}"), "\"ShowConnections\"");
    EXPECT_EQ(operation_outcome(" { \"NewConnectionForm\" : null } "), "\"NewConnectionForm\"");
    // The array form works on both levels; the inner pair fills algorithm first and fingerprint
    // second.
    EXPECT_EQ(operation_outcome(with_id(R"({"TrustSshHostKey":["ID",["a","f"]]})")),
              with_id(R"({"TrustSshHostKey":{"connection_id":"ID","observed":{"algorithm":"a","fingerprint":"f"}}})"));
    // The surrogate pair D83D DE00 joins to U+1F600, whose UTF-8 form is the four bytes F0 9F 98
    // 80, and 00E9 becomes C3 A9. The members also arrive in reverse order.
    EXPECT_EQ(operation_outcome(with_id(R"({"SendText":{"text":"\ud83d\ude00\u00e9","connection_id":"ID"}})")),
              with_id("{\"SendText\":{\"connection_id\":\"ID\",\"text\":\"\xF0\x9F\x98\x80\xC3\xA9\"}}"));
}

// The reported column depends on the kind of fault. A scalar of the wrong type is located at its
// last character, an unknown variant used as a key at the colon after it, and a missing field at
// the closing brace of its object.
TEST(Payloads, ActionRefusals) {
    struct Case {
        std::string input;
        // The whole message with its position, so a case also fails when reading stops at another
        // place with the same wording.
        std::string outcome;
    };
    // Some columns worked out: the second name key ends at column 82 and is refused at the colon
    // in 83, before its value is read. An array that is too short is refused at its closing
    // bracket, column 60, and one that is too long at the first surplus element, column 65. A
    // whole number outside 0 to 65535 is an invalid value, but 22.0 is an invalid type, although
    // it equals a valid port.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {"[]", "expected value at line 1 column 1"},
        {"\"DeleteConnection\"", "invalid type: unit variant, expected struct variant at line 1 column 18"},
        {"\"Delete\"",
         "unknown variant `Delete`, expected one of `UpsertConnection`, `RenameConnection`, `SetFavorite`, "
         "`DeleteConnection` at line 1 column 8"},
        {"{}", "expected value at line 1 column 2"},
        {"{1:2}", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
        {"{\"deleteConnection\":{}}",
         "unknown variant `deleteConnection`, expected one of `UpsertConnection`, `RenameConnection`, "
         "`SetFavorite`, `DeleteConnection` at line 1 column 20"},
        {with_id(R"({"RenameConnection":{"name":"a","id":"ID","name":"b"}})"),
         "duplicate field `name` at line 1 column 83"},
        {R"({"RenameConnection":{"name":"a"}})", "missing field `id` at line 1 column 32"},
        {with_id(R"({"RenameConnection":["ID"]})"),
         "invalid length 1, expected struct variant OndrelAction::RenameConnection with 2 elements at line 1 column 60"},
        {with_id(R"({"RenameConnection":["ID","a","b"]})"), "trailing characters at line 1 column 65"},
        {with_id(R"({"RenameConnection":"ID"})"),
         "invalid type: string \"" + id_text + "\", expected struct variant OndrelAction::RenameConnection at line 1 column 58"},
        {with_id(R"({"DeleteConnection":{"id":"ID"},"x":1})"), "expected value at line 1 column 66"},
        {with_id(R"({"DeleteConnection":{"id":"ID"}})x)"), "trailing characters at line 1 column 67"},
        {with_id(R"({"DeleteConnection":{"id":"ID"})"), "EOF while parsing an object at line 1 column 65"},
        {with_id(R"({"DeleteConnection":{"id":"ID",}})"), "trailing comma at line 1 column 66"},
        {R"({"DeleteConnection":{"id":"3f2b8c1e"}})", "UUID parsing failed: invalid length: expected length 32 for simple format or 36 for hyphenated format, found 8 at line 1 column 36"},
        {R"({"DeleteConnection":{"id":7}})", "invalid type: integer `7`, expected a formatted UUID string at line 1 column 27"},
        {with_id(R"({"SetFavorite":{"id":"ID","favorite":"true"}})"),
         "invalid type: string \"true\", expected a boolean at line 1 column 77"},
        // The text found is quoted as JSON: a line break cannot split the message.
        {with_id(R"({"SetFavorite":{"id":"ID","favorite":"a\n\"b"}})"),
         "invalid type: string \"a\\n\\\"b\", expected a boolean at line 1 column 79"},
        {with_id(R"({"SetFavorite":{"id":"ID","favorite":1}})"),
         "invalid type: integer `1`, expected a boolean at line 1 column 72"},
        {with_id(R"({"UpsertConnection":["ID","n","h",65536,"u","Ssh","Password","g"]})"),
         "invalid value: integer `65536`, expected u16 at line 1 column 73"},
        {with_id(R"({"UpsertConnection":["ID","n","h",-1,"u","Ssh","Password","g"]})"),
         "invalid value: integer `-1`, expected u16 at line 1 column 70"},
        {with_id(R"({"UpsertConnection":["ID","n","h",22.0,"u","Ssh","Password","g"]})"),
         "invalid type: floating point `22.0`, expected u16 at line 1 column 72"},
        {with_id(R"({"UpsertConnection":["ID","n","h",22,"u","ssh","Password","g"]})"),
         "unknown variant `ssh`, expected one of `Ssh`, `Vnc`, `Rdp`, `Vorn` at line 1 column 80"},
        {with_id(R"({"UpsertConnection":["ID","n","h",22,"u","Ssh","Public key","g"]})"),
         "unknown variant `Public key`, expected one of `Password`, `PublicKey`, `DeviceIdentity` at line 1 column 93"},
        {with_id(R"({"UpsertConnection":["ID","n","h",22,"u",{"Ssh":1},"Password","g"]})"),
         "invalid type: integer `1`, expected unit at line 1 column 83"},
        {with_id(R"({"UpsertConnection":["ID","n","h",22,"u",3,"Password","g"]})"),
         "expected value at line 1 column 76"},
        {with_id(R"({"RenameConnection":{"id":"ID","name":"a	b"}})"),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 75"},
        {with_id(R"({"RenameConnection":{"id":"ID","name":"\q"}})"), "invalid escape at line 1 column 75"},
        {with_id(R"({"RenameConnection":{"id":"ID","name":"\ud800"}})"),
         "lone leading surrogate in hex escape at line 1 column 79"},
        {with_id("{\"RenameConnection\":{\"id\":\"ID\",\n\"name\":\n7}}"),
         "invalid type: integer `7`, expected a string at line 3 column 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(action_outcome(c.input), c.outcome) << c.input;
    }
}

TEST(Payloads, OperationRefusals) {
    struct Case {
        std::string input;
        std::string outcome;
    };
    // A variant without fields takes null in its object form, so an empty map is refused at its
    // opening brace, column 20. Connect without its field gives a missing field for an object but
    // an invalid length for an array, both at column 13. Faults in the nested key are reported
    // against that key's own struct, as with the missing fingerprint at the inner closing brace.
    const Case cases[] = {
        {"{\"ShowConnections\":{}}", "invalid type: map, expected unit at line 1 column 20"},
        {"\"Connect\"", "invalid type: unit variant, expected struct variant at line 1 column 9"},
        {"{}", "expected value at line 1 column 2"},
        {"\"Show\"",
         "unknown variant `Show`, expected one of `ShowConnections`, `NewConnectionForm`, `EditConnection`, "
         "`Connect`, `Disconnect`, `SendText`, `TrustSshHostKey`, `ForgetSshHostKey` at line 1 column 6"},
        {R"({"Connect":{}})", "missing field `connection_id` at line 1 column 13"},
        {R"({"Connect":[]})", "invalid length 0, expected struct variant OndrelOperation::Connect with 1 element at line 1 column 13"},
        {with_id(R"({"SendText":["ID"]})"),
         "invalid length 1, expected struct variant OndrelOperation::SendText with 2 elements at line 1 column 52"},
        {with_id(R"({"TrustSshHostKey":{"connection_id":"ID","observed":{"algorithm":"a"}}})"),
         "missing field `fingerprint` at line 1 column 103"},
        {with_id(R"({"TrustSshHostKey":{"connection_id":"ID","observed":"k"}})"),
         "invalid type: string \"k\", expected struct HostKeyIdentity at line 1 column 89"},
        {"{\"ShowConnections\":null,\"x\":1}", "expected value at line 1 column 24"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operation_outcome(c.input), c.outcome) << c.input;
    }
}

// Copies the characters alone, with no terminating zero, which would otherwise count as part of
// the payload.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Payloads, EncodeAndDecode) {
    auto encoded = encode_action(upsert);
    EXPECT_EQ(encoded.kind, "ondrel.action");
    // The payload is the written JSON and nothing else; the kind travels beside it, not inside.
    EXPECT_EQ(encoded.payload, bytes(written(upsert)));
    auto decoded = decode_action_payload(encoded.payload);
    ASSERT_TRUE(decoded);
    // The first star opens the result, the second the holder in which a decoded action is handed
    // over.
    EXPECT_EQ(**decoded, upsert);

    auto refused = decode_action_payload(bytes("\"Delete\""));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ActionError::Kind::DecodeFailed);
    EXPECT_EQ(refused.error().action_kind(), "ondrel.action");
    // Comparing the start is enough here, since ActionRefusals checks the complete text with its
    // position.
    EXPECT_TRUE(refused.error().message().starts_with("unknown variant `Delete`")) << refused.error().message();

    auto operation = encode_operation(Op::Connect{id});
    EXPECT_EQ(operation.kind, "ondrel.operation");
    auto connect = decode_operation("ondrel.operation", operation.payload);
    // The result has two layers: the outer one says whether the kind was that of an operation, the
    // inner one whether the payload could be read. Both have to hold before the double dereference
    // below.
    ASSERT_TRUE(connect.has_value() && connect->has_value());
    EXPECT_EQ(**connect, (Op(Op::Connect{id})));
    // A kind that differs by a trailing blank, by case or by one letter gives no answer at all,
    // not an error. The payload is unreadable on purpose: an attempt to read it would show up as
    // an error in the inner layer.
    for (std::string_view other_kind : {"ondrel.action", "ondrel.operation ", "Ondrel.Operation", "ondrel.operatio", ""}) {
        EXPECT_FALSE(decode_operation(other_kind, bytes("not even json")).has_value()) << other_kind;
    }
    // With the right kind an unreadable payload does fill the outer layer, and the inner one
    // carries the message as plain text.
    auto empty = decode_operation("ondrel.operation", bytes("{}"));
    ASSERT_TRUE(empty.has_value());
    ASSERT_FALSE(empty->has_value());
    EXPECT_EQ(empty->error(), "expected value at line 1 column 2");
}

TEST(Payloads, EnumerationsByTheirVariantNames) {
    struct Case {
        std::string input;
        std::string outcome;  // the kind and auth written again, or the error
    };
    // Reads one input as both enumerations and joins the two outcomes with a bar, so a case shows
    // at once which of them knows the name.
    auto outcome = [](std::string_view input) {
        // Each enumeration gets a reader of its own, because the second one has to start at the
        // first character again.
        json::Reader kind_reader(input);
        auto kind = ConnectionKind::read_json(kind_reader);
        json::Reader auth_reader(input);
        auto auth = AuthKind::read_json(auth_reader);
        std::string out;
        json::Writer writer(out);
        if (kind) kind->write_json(writer);
        else out += kind.error().display();
        out += " | ";
        if (auth) auth->write_json(writer);
        else out += auth.error().display();
        return out;
    };
    const std::string kinds = "expected one of `Ssh`, `Vnc`, `Rdp`, `Vorn`";
    const std::string auths = "expected one of `Password`, `PublicKey`, `DeviceIdentity`";
    // The two lists share no name, so at least one half of each outcome is a refusal. An unknown
    // name is located at its closing quote when it is a bare string, column 6 for Vorn, and at the
    // colon when it is a key, column 7 for Rdp. A second member is refused at the comma before it,
    // column 12 for Vnc.
    const Case cases[] = {
        {"\"Vorn\"", "\"Vorn\" | unknown variant `Vorn`, " + auths + " at line 1 column 6"},
        {"{\"Rdp\":null}", "\"Rdp\" | unknown variant `Rdp`, " + auths + " at line 1 column 7"},
        {" { \"PublicKey\" : null } ",
         "unknown variant `PublicKey`, " + kinds + " at line 1 column 16 | \"PublicKey\""},
        {"\"DeviceIdentity\"", "unknown variant `DeviceIdentity`, " + kinds + " at line 1 column 16 | \"DeviceIdentity\""},
        {"\"SSH\"", "unknown variant `SSH`, " + kinds + " at line 1 column 5 | unknown variant `SSH`, " + auths +
                        " at line 1 column 5"},
        {"{\"Vnc\":null,\"Ssh\":null}", "expected value at line 1 column 12 | unknown variant `Vnc`, " + auths +
                                          " at line 1 column 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.input), c.outcome) << c.input;
    }
}

TEST(Payloads, ValueTreeOfAnAction) {
    // The value tree has to keep the members in writing order, or its dump would differ from the
    // text of the direct writer.
    EXPECT_EQ(upsert.to_json_value().dump(), written(upsert));
    EXPECT_EQ(Act(Act::SetFavorite{id, false}).to_json_value().dump(), written(Act(Act::SetFavorite{id, false})));
}

TEST(Payloads, UpsertOfAProfileCopiesTheEightFields) {
    app::ConnectionProfile profile;
    profile.id = id;
    profile.name = "Build box";
    profile.host = "node-7";
    profile.port = 22;
    profile.user = "ops";
    profile.kind = ConnectionKind::Ssh;
    profile.auth = AuthKind::PublicKey;
    profile.group = "Lab";
    // Neither this flag nor last_used is part of the action, so setting them must leave the result
    // unchanged.
    profile.favorite = true;
    profile.last_used = "just now";
    EXPECT_EQ(profile.upsert_action(), upsert);
}

}  // namespace
}  // namespace ondrel::actions
