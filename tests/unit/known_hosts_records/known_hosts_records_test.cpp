/*
 * Fixes the JSON form of the known-hosts records and the texts that describe host key problems.
 * Parsing is lenient about shape: a record may come as an object with members in a free order or
 * as an array in field order, and both give the same value. Writing yields one canonical layout,
 * so the tests can compare outcomes as text. The records nest, the list holding entries and an
 * entry holding a key identity, and an error inside one refuses the whole input.
 */
#include <gtest/gtest.h>

#include <string>

#include "ssh/host_key_problem.hpp"
#include "ssh/known_hosts_records.hpp"

namespace ondrel::ssh {
namespace {

const HostKeyIdentity ed25519{"ssh-ed25519", "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"};

// Gives a parsed value as its canonical text and a failure as its message, so a table row needs
// one expected string in either case.
std::string read_outcome(std::string_view bytes) {
    auto pins = KnownHosts::parse(bytes);
    return pins ? pins->to_pretty_json() : pins.error().display();
}

TEST(KnownHostsRecords, OnePinIsTheTwelveLineFile) {
    KnownHosts pins{{KnownHostEntry{"node-7", 22, ed25519}}};
    const std::string expected =
        "{\n"
        "  \"entries\": [\n"
        "    {\n"
        "      \"host\": \"node-7\",\n"
        "      \"port\": 22,\n"
        "      \"identity\": {\n"
        "        \"algorithm\": \"ssh-ed25519\",\n"
        "        \"fingerprint\": \"SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s\"\n"
        "      }\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(pins.to_pretty_json(), expected);
    // Reading the text back and comparing the records checks that the pretty form loses nothing.
    auto back = KnownHosts::parse(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, pins);
}

TEST(KnownHostsRecords, NoPinsIsThreeLinesWithoutFinalLineFeed) {
    // The entries key is written even when there is nothing to list.
    EXPECT_EQ(KnownHosts{}.to_pretty_json(), "{\n  \"entries\": []\n}");
}

TEST(KnownHostsRecords, CompactIdentityPutsAlgorithmFirst) {
    // The members arrive in the opposite order and with spaces, so the order of the output can
    // only come from write_json.
    json::Reader reader(R"( { "fingerprint" : "SHA256:x", "algorithm" : "ssh-rsa" } )");
    auto identity = HostKeyIdentity::read_json(reader);
    ASSERT_TRUE(identity);
    std::string out;
    json::Writer writer(out);
    identity->write_json(writer);
    EXPECT_EQ(out, R"({"algorithm":"ssh-rsa","fingerprint":"SHA256:x"})");
}

TEST(KnownHostsRecords, ReadsEveryAcceptedShapeToTheCanonicalForm) {
    const std::string canonical_one =
        KnownHosts{{KnownHostEntry{"h", 2222, HostKeyIdentity{"a", "f"}}}}.to_pretty_json();
    struct Case {
        std::string_view input;
        std::string outcome;
    };
    // In the array form, position replaces the member name. In [[["h",2222,["a","f"]]]] the
    // outermost array is the KnownHosts record with its one field, the next is the list, then
    // comes one entry, and the innermost array is the identity. By the same reading [[]] is a
    // record whose list is empty.
    const Case cases[] = {
        // Members in another order and extra members.
        {R"({"x":[1,{"y":2}],"entries":[{"identity":{"fingerprint":"f","z":null,"algorithm":"a"},"port":2222,"host":"h"}],"x":3})",
         canonical_one},
        // Array forms at every level.
        {R"([[["h",2222,["a","f"]]]])", canonical_one},
        {"[[]]", KnownHosts{}.to_pretty_json()},
        {" {\"entries\" : [ ] } \n\t", KnownHosts{}.to_pretty_json()},
        {"{\"entries\":[{\"host\":\"h\",\"port\":0,\"identity\":[\"a\",\"f\"]}]}",
         KnownHosts{{KnownHostEntry{"h", 0, HostKeyIdentity{"a", "f"}}}}.to_pretty_json()},
        {"{\"entries\":[{\"host\":\"h\",\"port\":65535,\"identity\":[\"a\",\"f\"]}]}",
         KnownHosts{{KnownHostEntry{"h", 65535, HostKeyIdentity{"a", "f"}}}}.to_pretty_json()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome(c.input), c.outcome) << c.input;
    }
}

TEST(KnownHostsRecords, Refusals) {
    struct Case {
        std::string_view input;
        std::string outcome;
    };
    // The column tells where reading stopped. A short entry array is refused at its closing
    // bracket (20), a surplus element where it stands (31), and a repeated member at the colon
    // after its name (31), before its value is read. The object with only a port lacks identity
    // too, but host is the one reported, at the closing brace.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"entries":[["h",22]]})",
         "invalid length 2, expected struct KnownHostEntry with 3 elements at line 1 column 20"},
        {R"({"entries":[["h",22,["a","f"],1]]})", "trailing characters at line 1 column 31"},
        {R"({"entries":[{"host":"a","host":"b"}]})", "duplicate field `host` at line 1 column 31"},
        {R"({"entries":[{"port":22}]})", "missing field `host` at line 1 column 23"},
        {R"({"entries":[{"host":"h","port":22.0,"identity":["a","f"]}]})",
         "invalid type: floating point `22.0`, expected u16 at line 1 column 35"},
        {R"({"entries":[{"host":"h","port":"22","identity":["a","f"]}]})",
         "invalid type: string \"22\", expected u16 at line 1 column 35"},
        {R"({"entries":[{"host":"h","port":-1,"identity":["a","f"]}]})",
         "invalid value: integer `-1`, expected u16 at line 1 column 33"},
        {R"({"entries":[{"host":"h","port":65536,"identity":["a","f"]}]})",
         "invalid value: integer `65536`, expected u16 at line 1 column 36"},
        {R"({"entries":[{"host":null,"port":1,"identity":["a","f"]}]})",
         "invalid type: null, expected a string at line 1 column 24"},
        {R"({"entries":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
        {R"({"entries":[1]})", "invalid type: integer `1`, expected struct KnownHostEntry at line 1 column 13"},
        {R"({"entries":[{"host":"h","port":1,"identity":"k"}]})",
         "invalid type: string \"k\", expected struct HostKeyIdentity at line 1 column 47"},
        {R"({"entries":[{"host":"h","port":1,"identity":["a"]}]})",
         "invalid length 1, expected struct HostKeyIdentity with 2 elements at line 1 column 49"},
        {"\"pins\"", "invalid type: string \"pins\", expected struct KnownHosts at line 1 column 6"},
        {"[]", "invalid length 0, expected struct KnownHosts with 1 element at line 1 column 2"},
        {"{\"entries\":[]} x", "trailing characters at line 1 column 16"},
        {"{\"entries\":[]}{", "trailing characters at line 1 column 15"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome(c.input), c.outcome) << c.input;
    }
}

TEST(KnownHostsRecords, VisitorsAndFieldReaders) {
    // These names appear after "expected" in the refusal messages, so changing one changes the
    // texts in the table above.
    EXPECT_EQ(HostKeyIdentityVisitor::expecting(), "struct HostKeyIdentity");
    EXPECT_EQ(KnownHostEntryVisitor::expecting(), "struct KnownHostEntry");
    EXPECT_EQ(KnownHostsVisitor::expecting(), "struct KnownHosts");

    // The inner step reads the form it is told, from the value's first byte on.
    json::Reader object(R"({"fingerprint":"f","algorithm":"a"})");
    // read_fields depends on the caller to name the right form and does not choose it from the
    // input: the last case here announces an array, meets an object and is refused.
    auto from_object = HostKeyIdentity::read_fields(object, json::StructForm::Object);
    ASSERT_TRUE(from_object);
    EXPECT_EQ(*from_object, (HostKeyIdentity{"a", "f"}));
    json::Reader array(R"(["h",7,["a","f"]])");
    auto from_array = KnownHostEntry::read_fields(array, json::StructForm::Array);
    ASSERT_TRUE(from_array);
    EXPECT_EQ(*from_array, (KnownHostEntry{"h", 7, HostKeyIdentity{"a", "f"}}));
    json::Reader empty("[[]]");
    // The outer array is the record itself, the inner one its empty list.
    auto none = KnownHosts::read_fields(empty, json::StructForm::Array);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->entries.empty());
    json::Reader wrong(R"({"entries":[]})");
    auto refused = KnownHosts::read_fields(wrong, json::StructForm::Array);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "invalid type: map, expected a sequence at line 1 column 1");
}

TEST(HostKeyProblem, DescribesEachProblem) {
    const HostKeyIdentity other{"ssh-rsa", "SHA256:abc"};
    // Host and port come from the caller; the problem itself holds only the keys or the reason.
    EXPECT_EQ(HostKeyProblem(HostKeyProblem::NeedsTrust{ed25519}).describe("node-7", 22),
              "SSH host key for node-7:22 needs explicit trust: ssh-ed25519 "
              "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s");
    // The expected key comes first and the received one second. Swapping them would compile, as
    // both have the same type, but the message would then name the wrong key as expected.
    EXPECT_EQ(HostKeyProblem(HostKeyProblem::Changed{other, ed25519}).describe("10.0.0.1", 2222),
              "SSH host key changed for 10.0.0.1:2222. Expected ssh-rsa SHA256:abc; received ssh-ed25519 "
              "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s. Connection blocked.");
    EXPECT_EQ(HostKeyProblem(HostKeyProblem::StoreUnavailable{"Permission denied"}).describe("h", 1),
              "SSH host-key store is unavailable: Permission denied");
}

}  // namespace
}  // namespace ondrel::ssh
