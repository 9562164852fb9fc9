// Merging must give one content per set of operations, whatever the order:
// an object deleted and created again under the same key included.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include <fmt/format.h>

#include "actors.hpp"
#include "vorn/ui/doc.hpp"

namespace vorn::ui::doc {
namespace {

using testing::actor;

// Everything a reader can see, as one text: keys, scalars, texts, nesting.
std::string content(const Document& document, const ObjId& object = ObjId::root()) {
    auto type = document.object_type(object);
    if (!type) return "?";
    if (*type == ObjType::Text) return fmt::format("\"{}\"", document.text(object).value());
    std::string out = "{";
    const std::vector<std::string> keys = document.keys(object).value();
    for (const auto& key : keys) {
        out += key + ":";
        const Value value = document.get(object, key).value().value();
        if (const auto* ref = std::get_if<ObjectRef>(&value)) {
            out += content(document, ref->id);
        } else {
            const auto& scalar = std::get<ScalarValue>(value);
            if (const auto* text = scalar.as_string()) out += *text;
            else if (const auto* number = scalar.as_signed()) out += std::to_string(*number);
            else out += fmt::format("kind {}", static_cast<int>(scalar.kind()));
        }
        out += ",";
    }
    return out + "}";
}

// The map under `key`, created when missing or of another type, as the
// application creates its connection maps.
ObjId map_at(Document& document, const ObjId& parent, const std::string& key) {
    auto value = document.get(parent, key).value();
    if (value) {
        if (const auto* ref = std::get_if<ObjectRef>(&*value); ref != nullptr && ref->type == ObjType::Map) {
            return ref->id;
        }
    }
    return document.put_object(parent, key, ObjType::Map).value();
}

std::optional<ObjId> existing_map(const Document& document, const ObjId& parent, const std::string& key) {
    auto value = document.get(parent, key);
    if (!value || !*value) return std::nullopt;
    const auto* ref = std::get_if<ObjectRef>(&**value);
    if (ref == nullptr || ref->type != ObjType::Map) return std::nullopt;
    return ref->id;
}

void upsert(Document& document, const std::string& connection, const std::string& host) {
    const ObjId connections = map_at(document, ObjId::root(), "connections");
    const ObjId profile = map_at(document, connections, connection);
    ASSERT_TRUE(document.put(profile, "host", ScalarValue::string(host)));
    ObjId name;
    auto existing = document.get(profile, "name").value();
    if (existing && std::holds_alternative<ObjectRef>(*existing) &&
        std::get<ObjectRef>(*existing).type == ObjType::Text) {
        name = std::get<ObjectRef>(*existing).id;
    } else {
        name = document.put_object(profile, "name", ObjType::Text).value();
    }
    ASSERT_TRUE(splice_text_diffed(document, name, "name of " + host));
}

TEST(DocumentMergeOrder, RecreatedConnectionMergesToOneContentInEveryOrder) {
    Document first(actor(1));
    upsert(first, "c", "one");
    const ObjId connections = existing_map(first, ObjId::root(), "connections").value();
    const ObjId profile = existing_map(first, connections, "c").value();
    ASSERT_TRUE(first.put(profile, "extra", ScalarValue::string("kept by the first")));

    Document second(actor(2));
    second.merge(first);
    ASSERT_TRUE(second.delete_key(connections, "c"));

    // Never saw the connection: creates it afresh, under the same name.
    Document third(actor(3));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(third.put(ObjId::root(), "tick", ScalarValue::signed_integer(i)));
    upsert(third, "c", "three");

    std::array<const Document*, 3> states{&first, &second, &third};
    std::sort(states.begin(), states.end());
    std::optional<std::string> expected;
    do {
        Document merged(actor(9));
        for (const Document* state : states) merged.merge(*state);
        const std::string seen = content(merged);
        if (!expected) expected = seen;
        EXPECT_EQ(seen, *expected);
    } while (std::next_permutation(states.begin(), states.end()));
    // The deletion came after the extra key was written, the new upsert after
    // the deletion: only the new upsert's content remains.
    EXPECT_EQ(*expected, "{connections:{c:{host:three,name:\"name of three\",},},tick:4,}");
}

// Random creates, deletes, replacements by other values, extra keys (also
// in nested maps), merges and reloads on three replicas; whenever two states hold the same operations
// they must show the same content.
TEST(DocumentMergeOrder, EqualHeadsMeanEqualContent) {
    constexpr int seeds = 400;
    constexpr int steps = 40;
    for (int seed = 0; seed < seeds; ++seed) {
        std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        std::vector<Document> replicas;
        for (std::uint8_t n = 1; n <= 3; ++n) replicas.emplace_back(actor(n));
        const std::string connection_keys[] = {"a", "b"};
        for (int step = 0; step < steps; ++step) {
            const int who = pick(3);
            Document& document = replicas[static_cast<std::size_t>(who)];
            const std::string& key = connection_keys[pick(2)];
            const auto connections = existing_map(document, ObjId::root(), "connections");
            const auto profile = connections ? existing_map(document, *connections, key) : std::nullopt;
            switch (pick(9)) {
                case 0:
                case 1: upsert(document, key, fmt::format("h{}-{}", who, step)); break;
                case 2:
                    if (profile) {
                        ASSERT_TRUE(document.put(*profile, fmt::format("x{}", who), ScalarValue::signed_integer(step)));
                    }
                    break;
                case 3:
                    if (profile) {
                        const ObjId auth = map_at(document, *profile, "auth");
                        ASSERT_TRUE(document.put(auth, fmt::format("y{}", pick(2)), ScalarValue::signed_integer(step)));
                    }
                    break;
                case 4:
                    if (connections) {
                        ASSERT_TRUE(document.delete_key(*connections, key));
                    }
                    break;
                case 5:
                case 6: document.merge(replicas[static_cast<std::size_t>(pick(3))]); break;
                case 7:
                    // Something else than a connection map under its key: a
                    // scalar, or a text (another object of that place).
                    if (connections) {
                        if (pick(2) == 0) {
                            ASSERT_TRUE(document.put(*connections, key, ScalarValue::signed_integer(step)));
                        } else {
                            const ObjId note = document.put_object(*connections, key, ObjType::Text).value();
                            ASSERT_TRUE(splice_text_diffed(document, note, fmt::format("note {}", step)));
                        }
                    }
                    break;
                case 8: {
                    const auto saved = document.save();
                    auto loaded = Document::load(saved, document.actor_id());
                    ASSERT_TRUE(loaded) << loaded.error().message << " seed " << seed << " step " << step;
                    ASSERT_EQ(content(*loaded), content(document));
                    // Taken whole into an empty document, as a file being
                    // opened is, the state is the one merged in piece by piece.
                    Document copied(actor(9));
                    copied.merge(*loaded);
                    Document moved(actor(9));
                    moved.merge(std::move(*Document::load(saved, document.actor_id())));
                    ASSERT_EQ(moved.save(), copied.save()) << "seed " << seed << " step " << step;
                    document = std::move(*loaded);
                    break;
                }
            }
            document.commit();
            for (std::size_t i = 0; i < replicas.size(); ++i) {
                for (std::size_t j = i + 1; j < replicas.size(); ++j) {
                    if (replicas[i].heads() != replicas[j].heads()) continue;
                    ASSERT_EQ(content(replicas[i]), content(replicas[j])) << "seed " << seed << " step " << step;
                }
            }
        }
        // Every order of merging the three ends states gives one content.
        std::array<std::size_t, 3> order{0, 1, 2};
        std::optional<std::string> expected;
        do {
            Document merged(actor(9));
            for (auto index : order) merged.merge(replicas[index]);
            const std::string seen = content(merged);
            if (!expected) expected = seen;
            ASSERT_EQ(seen, *expected) << "seed " << seed;
            // Merging pairs first must come to the same.
            Document pair = replicas[order[0]];
            pair.merge(replicas[order[1]]);
            Document rest = replicas[order[2]];
            rest.merge(pair);
            ASSERT_EQ(content(rest), *expected) << "seed " << seed;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

}  // namespace
}  // namespace vorn::ui::doc
