/*
 * Checks how connection profiles are stored in a document and read back. The writers keep one map
 * per profile under the root key "connections", keyed by the profile's id, and load_connections
 * turns these maps into a list again. Some tests go round the writers and put scalars or objects
 * straight into the maps, to pin down what loading makes of foreign or mistyped data. Others count
 * committed operations, since a writer must touch only the values that differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc/connections.hpp"

namespace ondrel::doc {
namespace {

using app::AuthKind;
using app::ConnectionKind;
using app::ConnectionProfile;
using app::Presence;
using vorn::ui::doc::ObjectRef;
using vorn::ui::doc::ObjType;

const auto id_a = uuid::Uuid::parse("3f2b8c1e-7d4a-4e9b-a6c5-0d1e2f3a4b5c").value();
const auto id_b = uuid::Uuid::parse("00000000-0000-4000-8000-000000000001").value();

// Sets the ten stored fields as well as the id, so comparing a loaded profile with this one covers
// the whole record. The id is not among the stored keys; it is the key of the profile's map.
ConnectionProfile build_box() {
    ConnectionProfile profile;
    profile.id = id_a;
    profile.name = "Build box";
    profile.host = "node-7";
    profile.port = 22;
    profile.user = "ops";
    profile.kind = ConnectionKind::Ssh;
    profile.auth = AuthKind::PublicKey;
    profile.last_used = "just now";
    profile.presence = Presence::Online;
    profile.group = "Lab";
    profile.favorite = true;
    return profile;
}

// The first value() unwraps the call's result, the second the entry, which is absent for an
// unknown key. std::get throws when the entry is a scalar, so this suits only profiles known to be
// maps.
ObjId profile_map(const Document& document, const uuid::Uuid& id) {
    auto connections = document.get(ObjId::root(), "connections").value().value();
    auto map = document.get(std::get<ObjectRef>(connections).id, id.to_string()).value().value();
    return std::get<ObjectRef>(map).id;
}

// A profile map written by hand, with `port` holding the given scalar.
Document with_port(std::optional<ScalarValue> port) {
    // The nesting mirrors what upsert_connection builds, but without the other nine keys. With no
    // port given the key stays absent, which is a different case from a stored null.
    Document document;
    auto connections = document.put_object(ObjId::root(), "connections", ObjType::Map).value();
    auto map = document.put_object(connections, id_a.to_string(), ObjType::Map).value();
    if (port) {
        EXPECT_TRUE(document.put(map, "port", *port));
    }
    return document;
}

TEST(ConnectionsDocument, EmptyDocumentLoadsEmptyAndStaysUnchanged) {
    Document document;
    // Loading only reads: it must not create the missing "connections" map, or merely opening a
    // document would leave an operation to commit.
    EXPECT_TRUE(load_connections(document).empty());
    EXPECT_EQ(document.pending_operations(), 0u);
    EXPECT_TRUE(document.keys(ObjId::root()).value().empty());
}

TEST(ConnectionsDocument, UpsertWritesTheTenKeysAndLoadsBack) {
    Document document;
    upsert_connection(document, build_box());
    auto map = profile_map(document, id_a);
    // The keys come back in alphabetical order, not in the order of the profile's members.
    EXPECT_EQ(document.keys(map).value(),
              (std::vector<std::string>{"auth", "favorite", "group", "host", "kind", "last_used", "name", "port",
                                        "presence", "user"}));
    EXPECT_EQ(get_value(document, map, "port"), ScalarValue::signed_integer(22));
    EXPECT_EQ(get_value(document, map, "kind"), ScalarValue::string("SSH"));
    EXPECT_EQ(get_value(document, map, "auth"), ScalarValue::string("Public key"));
    EXPECT_EQ(get_value(document, map, "presence"), ScalarValue::string("online"));
    EXPECT_EQ(get_value(document, map, "favorite"), ScalarValue::boolean(true));
    auto name = std::get<ObjectRef>(document.get(map, "name").value().value());
    EXPECT_EQ(name.type, ObjType::Text);
    EXPECT_EQ(load_connections(document), app::ConnectionList{build_box()});
}

TEST(ConnectionsDocument, PortConversion) {
    struct Case {
        std::optional<ScalarValue> stored;
        std::uint16_t port;
    };
    // A number is first brought to 64 bits, then cut to its low 16. So 22.9 truncates to 22, -1.5
    // to -1 with low bits 65535, and 65536 + 22 gives 22. The largest int64 and uint64 both end in
    // sixteen one bits, hence 65535, while -2^63 ends in zeros. NaN, strings, booleans, null and
    // an absent key give 0.
    const Case cases[] = {
        {ScalarValue::signed_integer(22), 22},
        {ScalarValue::float64(22.0), 22},
        {ScalarValue::float64(22.9), 22},
        {ScalarValue::float64(-1.5), 65535},
        {ScalarValue::float64(std::nan("")), 0},
        {ScalarValue::float64(1e300), 65535},  // saturates at 2^63 - 1
        {ScalarValue::float64(-1e300), 0},     // saturates at -2^63
        {ScalarValue::string("22"), 0},
        {ScalarValue::unsigned_integer(65536 + 22), 22},
        {ScalarValue::unsigned_integer(std::numeric_limits<std::uint64_t>::max()), 65535},
        {ScalarValue::signed_integer(65536), 0},
        {ScalarValue::signed_integer(-1), 65535},
        {ScalarValue::timestamp(65536 + 80), 80},
        {ScalarValue::counter(5900), 5900},
        {ScalarValue::boolean(true), 0},
        {ScalarValue::null(), 0},
        {std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto loaded = load_connections(with_port(c.stored));
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].port, c.port) << (c.stored ? static_cast<int>(c.stored->kind()) : -1);
    }
}

TEST(ConnectionsDocument, MistypedFieldsReadAsDefaults) {
    Document document = with_port(std::nullopt);
    auto map = profile_map(document, id_a);
    // The text is fine but the type is not: a name is expected as a text object, so a string
    // scalar loads as an empty name.
    ASSERT_TRUE(document.put(map, "name", ScalarValue::string("plain string")));
    ASSERT_TRUE(document.put(map, "favorite", ScalarValue::string("true")));
    ASSERT_TRUE(document.put(map, "kind", ScalarValue::string("vnc")));
    // The one valid value in this group, showing that bad neighbours do not spoil a good field.
    ASSERT_TRUE(document.put(map, "auth", ScalarValue::string("Device identity")));
    ASSERT_TRUE(document.put(map, "presence", ScalarValue::string("Online")));
    ASSERT_TRUE(document.put(map, "host", ScalarValue::bytes({'h'})));
    auto loaded = load_connections(document);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].name, "");
    EXPECT_FALSE(loaded[0].favorite);
    EXPECT_EQ(loaded[0].kind, ConnectionKind::Ssh);
    EXPECT_EQ(loaded[0].auth, AuthKind::DeviceIdentity);
    EXPECT_EQ(loaded[0].presence, Presence::Unknown);
    EXPECT_EQ(loaded[0].host, "");

    // The next upsert replaces the plain string by a text object.
    upsert_connection(document, build_box());
    EXPECT_EQ(std::get<ObjectRef>(document.get(map, "name").value().value()).type, ObjType::Text);
    EXPECT_EQ(load_connections(document)[0].name, "Build box");
}

TEST(ConnectionsDocument, SkipsEntriesThatAreNoConnection) {
    Document document;
    upsert_connection(document, build_box());
    auto connections = connections_map(document);
    // Four entries that must be skipped: two whose key is no UUID, and two with a proper key whose
    // value is a scalar or a list instead of a map.
    ASSERT_TRUE(document.put(connections, "not-a-uuid", ScalarValue::null()));
    ASSERT_TRUE(document.put_object(connections, "also not", ObjType::Map));
    ASSERT_TRUE(document.put(connections, id_b.to_string(), ScalarValue::string("x")));
    ASSERT_TRUE(document.put_object(connections, "00000000-0000-4000-8000-000000000002", ObjType::List));
    // Another text form of a UUID loads as that id.
    ASSERT_TRUE(document.put_object(connections, "{00000000-0000-4000-8000-00000000000A}", ObjType::Map));
    auto loaded = load_connections(document);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].id, id_a);
    EXPECT_EQ(loaded[1].id.to_string(), "00000000-0000-4000-8000-00000000000a");
}

TEST(ConnectionsDocument, ConnectionsOfAnotherTypeAreReplacedByEveryWriter) {
    using Writer = void (*)(Document&);
    const std::pair<const char*, Writer> writers[] = {
        {"upsert", [](Document& d) { upsert_connection(d, build_box()); }},
        {"rename", [](Document& d) { rename_connection(d, id_a, "x"); }},
        {"favorite", [](Document& d) { set_favorite(d, id_a, true); }},
        {"delete", [](Document& d) { delete_connection(d, id_a); }},
    };
    for (const auto& [label, write] : writers) {
        Document document;
        ASSERT_TRUE(document.put_object(ObjId::root(), "connections", ObjType::List));
        EXPECT_TRUE(load_connections(document).empty());
        write(document);
        auto connections = document.get(ObjId::root(), "connections").value().value();
        ASSERT_EQ(std::get<ObjectRef>(connections).type, ObjType::Map) << label;
        // Only the upsert brings a profile; the other three find no id_a in the fresh map and must
        // not create one. The string_view is needed because comparing two const char pointers
        // would compare addresses.
        EXPECT_EQ(load_connections(document).size(), std::string_view(label) == "upsert" ? 1u : 0u) << label;

        // Even a writer that finds nothing to change leaves the root with the map.
        Document empty;
        write(empty);
        auto created = empty.get(ObjId::root(), "connections").value();
        ASSERT_TRUE(created.has_value()) << label;
        EXPECT_EQ(std::get<ObjectRef>(*created).type, ObjType::Map) << label;
    }
}

TEST(ConnectionsDocument, WritesOnlyWhatDiffers) {
    Document document;
    upsert_connection(document, build_box());
    // Clears the operations of the first write, so that the counts returned below belong to the
    // later calls alone.
    document.commit();

    upsert_connection(document, build_box());
    EXPECT_EQ(document.commit(), 0u);
    set_favorite(document, id_a, true);
    EXPECT_EQ(document.commit(), 0u);

    auto changed = build_box();
    changed.group = "Prod";
    const auto before = document.get(profile_map(document, id_a), "host").value();
    upsert_connection(document, changed);
    EXPECT_EQ(document.commit(), 1u);
    EXPECT_EQ(get_value(document, profile_map(document, id_a), "group"), ScalarValue::string("Prod"));
    EXPECT_EQ(document.get(profile_map(document, id_a), "host").value(), before);

    // An unsigned port of the same value is still rewritten as signed.
    ASSERT_TRUE(document.put(profile_map(document, id_a), "port", ScalarValue::unsigned_integer(22)));
    document.commit();
    upsert_connection(document, changed);
    EXPECT_EQ(document.commit(), 1u);
    EXPECT_EQ(get_value(document, profile_map(document, id_a), "port"), ScalarValue::signed_integer(22));

    // The helpers compare type as well as value: the signed 22 is already stored, so nothing is
    // written, while a boolean over an integer counts as a change.
    EXPECT_FALSE(put_int_if_changed(document, profile_map(document, id_a), "port", 22));
    EXPECT_TRUE(put_bool_if_changed(document, profile_map(document, id_a), "port", true));
}

TEST(ConnectionsDocument, RenameFavoriteAndDeleteOfAbsentIds) {
    Document document;
    upsert_connection(document, build_box());
    // None of the three calls may create an entry for an unknown id, or the list would gain a
    // second profile.
    rename_connection(document, id_b, "Ghost");
    set_favorite(document, id_b, true);
    delete_connection(document, id_b);
    EXPECT_EQ(load_connections(document), app::ConnectionList{build_box()});

    rename_connection(document, id_a, "  Build fox ");
    set_favorite(document, id_a, false);
    auto loaded = load_connections(document);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].name, "  Build fox ");
    EXPECT_FALSE(loaded[0].favorite);

    delete_connection(document, id_a);
    EXPECT_TRUE(load_connections(document).empty());
}

TEST(ConnectionsDocument, ExtraKeysSurviveUpserts) {
    Document document;
    upsert_connection(document, build_box());
    // An upsert updates keys in the existing map. Rebuilding the map instead would lose keys the
    // profile has no field for, such as this one.
    ASSERT_TRUE(document.put(profile_map(document, id_a), "note", ScalarValue::string("keep me")));
    auto changed = build_box();
    changed.host = "node-8";
    upsert_connection(document, changed);
    EXPECT_EQ(get_value(document, profile_map(document, id_a), "note"), ScalarValue::string("keep me"));
}

TEST(ConnectionsDocument, KeyOrderIsStableAcrossSaveAndLoad) {
    Document document;
    upsert_connection(document, build_box());
    auto second = build_box();
    // This id sorts before the first as text, so insertion order and key order differ. A reload
    // that put the profiles in another order would fail the comparison.
    second.id = id_b;
    second.name = "Other";
    upsert_connection(document, second);
    auto loaded = Document::load(document.save()).value();
    EXPECT_EQ(load_connections(loaded), load_connections(document));
}

}  // namespace
}  // namespace ondrel::doc
