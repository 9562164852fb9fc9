/*
 * Reads and writes the three nested records, where a store holds entries and each entry holds an
 * identity. Reading starts at parse and goes down through read_json, which settles the form of a
 * record, and read_fields, which fills it by field number. An error at any level is passed up
 * unchanged, so callers get a complete record or none. Writing takes the same path down with one
 * shared writer, which carries the layout.
 */
#include "ssh/known_hosts_records.hpp"

#include <array>

#include "json/record.hpp"

namespace ondrel::ssh {

namespace {

using json::keep;

// The order of names matters in these arrays: a name's position is the field number that the
// read_fields callbacks test. Swapping two names here without changing the callback would put
// values in the wrong members.
constexpr std::array<std::string_view, 2> identity_fields{"algorithm", "fingerprint"};
constexpr std::array<std::string_view, 3> entry_fields{"host", "port", "identity"};
constexpr std::array<std::string_view, 1> known_hosts_fields{"entries"};

constexpr json::StructShape identity_shape{HostKeyIdentityVisitor::expecting(),
                                           "struct HostKeyIdentity with 2 elements", identity_fields};
constexpr json::StructShape entry_shape{KnownHostEntryVisitor::expecting(), "struct KnownHostEntry with 3 elements",
                                        entry_fields};
constexpr json::StructShape known_hosts_shape{KnownHostsVisitor::expecting(), "struct KnownHosts with 1 element",
                                              known_hosts_fields};

// A record in either form: its members or elements by `read_fields`.
template <typename Record>
json::Result<Record> read_record(json::Reader& reader, const json::StructShape& shape) {
    // The form has to be known before any field is read, because read_fields is told which one to
    // expect.
    auto form = json::struct_form(reader, shape.description);
    if (!form) return std::unexpected(form.error());
    return Record::read_fields(reader, *form);
}

// Reads the list in file order. Repeated host and port pairs are not merged or refused here, so
// both entries stay in the vector.
json::Result<std::vector<KnownHostEntry>> read_entries(json::Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return std::unexpected(kind.error());
    // Peeking first lets a value of another kind be refused by name before begin_array is tried.
    if (*kind != json::ValueKind::Array) return std::unexpected(reader.invalid_type("a sequence"));
    if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
    std::vector<KnownHostEntry> entries;
    for (;;) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        // The end of the array is the only successful way out of the loop; an empty array gives an
        // empty vector.
        if (!*more) return entries;
        auto entry = KnownHostEntry::read_json(reader);
        // One bad entry fails the whole list, and the entries read before it are dropped.
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
}

}  // namespace

json::Result<HostKeyIdentity> HostKeyIdentity::read_json(json::Reader& reader) {
    return read_record<HostKeyIdentity>(reader, identity_shape);
}

json::Result<HostKeyIdentity> HostKeyIdentity::read_fields(json::Reader& reader, json::StructForm form) {
    HostKeyIdentity identity;
    auto read = json::read_struct_fields(reader, identity_shape, form, [&](std::size_t field) -> json::Result<void> {
        // Field 0 is the algorithm and field 1 the fingerprint, so the array form ["ssh-rsa",
        // "SHA256:x"] fills them in that order.
        return keep(json::read_text(reader), field == 0 ? identity.algorithm : identity.fingerprint);
    });
    if (!read) return std::unexpected(read.error());
    return identity;
}

void HostKeyIdentity::write_json(json::Writer& writer) const {
    writer.begin_object();
    writer.key("algorithm");
    writer.string(algorithm);
    writer.key("fingerprint");
    writer.string(fingerprint);
    writer.end_object();
}

json::Result<KnownHostEntry> KnownHostEntry::read_json(json::Reader& reader) {
    return read_record<KnownHostEntry>(reader, entry_shape);
}

json::Result<KnownHostEntry> KnownHostEntry::read_fields(json::Reader& reader, json::StructForm form) {
    KnownHostEntry entry;
    auto read = json::read_struct_fields(reader, entry_shape, form, [&](std::size_t field) -> json::Result<void> {
        switch (field) {
            case 0: return keep(json::read_text(reader), entry.host);
            case 1: return keep(json::read_u16(reader), entry.port);
            // Field 2 is the identity. It goes through its own read_json, so its form is settled
            // apart from that of the entry around it.
            default: return keep(HostKeyIdentity::read_json(reader), entry.identity);
        }
    });
    if (!read) return std::unexpected(read.error());
    return entry;
}

void KnownHostEntry::write_pretty_json(json::Writer& writer) const {
    writer.begin_object();
    writer.key("host");
    writer.string(host);
    writer.key("port");
    writer.unsigned_integer(port);
    writer.key("identity");
    identity.write_pretty_json(writer);
    writer.end_object();
}

json::Result<KnownHosts> KnownHosts::read_json(json::Reader& reader) {
    return read_record<KnownHosts>(reader, known_hosts_shape);
}

json::Result<KnownHosts> KnownHosts::read_fields(json::Reader& reader, json::StructForm form) {
    KnownHosts known_hosts;
    // The field number is ignored because known_hosts_fields has a single name.
    auto read = json::read_struct_fields(reader, known_hosts_shape, form, [&](std::size_t) -> json::Result<void> {
        return keep(read_entries(reader), known_hosts.entries);
    });
    if (!read) return std::unexpected(read.error());
    return known_hosts;
}

json::Result<KnownHosts> KnownHosts::parse(std::string_view bytes) {
    return json::read_whole(bytes, [](json::Reader& reader) { return read_json(reader); });
}

// With no pins the entries key is still written, holding an empty array.
void KnownHosts::write_pretty_json(json::Writer& writer) const {
    writer.begin_object();
    writer.key("entries");
    writer.begin_array();
    for (const auto& entry : entries) {
        entry.write_pretty_json(writer);
    }
    writer.end_array();
    writer.end_object();
}

// The writer puts its text into out, so out is returned only after write_pretty_json has closed
// the outermost object.
std::string KnownHosts::to_pretty_json() const {
    std::string out;
    auto writer = json::Writer::pretty(out);
    write_pretty_json(writer);
    return out;
}

}  // namespace ondrel::ssh
