/*
 * Checks the mergeable document: its values and objects, its text editing, how copies changed
 * apart come together, and its file format. Each write carries a stamp of a counter and an actor,
 * and a merge keeps the greater stamp for each entry, so the tests fix the actor ids to know who
 * wins a tie. Deletions stay behind as entries that hide older writes. The last tests write file
 * bodies by hand to reach states that a saved document would not have.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "actors.hpp"
#include "vorn/ui/doc.hpp"

namespace vorn::ui::doc {
namespace {

using testing::actor;

// An error, an absent key and a value that is an object all give nothing here. A test that needs
// to tell them apart must call get itself.
std::optional<ScalarValue> scalar_at(const Document& document, const ObjId& map, std::string_view key) {
    auto value = document.get(map, key);
    if (!value || !*value) return std::nullopt;
    if (const auto* scalar = std::get_if<ScalarValue>(&**value)) return *scalar;
    return std::nullopt;
}

std::optional<ObjectRef> object_at(const Document& document, const ObjId& map, std::string_view key) {
    auto value = document.get(map, key);
    if (!value || !*value) return std::nullopt;
    if (const auto* ref = std::get_if<ObjectRef>(&**value)) return *ref;
    return std::nullopt;
}

// One value of each kind in the order of the kind numbers, which a test below checks against the
// index. Several are edge values: a zero byte, the largest unsigned number, a negative timestamp
// and an unknown kind with raw bytes.
std::vector<ScalarValue> every_kind() {
    return {ScalarValue::bytes({1, 2, 0}),
            ScalarValue::string("x\xC3\xA9"),
            ScalarValue::signed_integer(-5),
            ScalarValue::unsigned_integer(std::numeric_limits<std::uint64_t>::max()),
            ScalarValue::float64(22.5),
            ScalarValue::counter(7),
            ScalarValue::timestamp(-1),
            ScalarValue::boolean(true),
            ScalarValue::null(),
            ScalarValue::unknown(42, {9, 9})};
}

TEST(Document, ScalarEqualityIsExactInKindAndValue) {
    EXPECT_EQ(ScalarValue::signed_integer(22), ScalarValue::signed_integer(22));
    EXPECT_NE(ScalarValue::signed_integer(22), ScalarValue::unsigned_integer(22));
    EXPECT_NE(ScalarValue::float64(22.0), ScalarValue::signed_integer(22));
    EXPECT_NE(ScalarValue::counter(22), ScalarValue::signed_integer(22));
    EXPECT_NE(ScalarValue::timestamp(22), ScalarValue::signed_integer(22));
    // Differs from the comparison of doubles in C++, where NaN is unequal to itself and the two
    // zeros are equal. Here a value must equal its own copy, and values that differ in sign must
    // not be merged into one.
    EXPECT_EQ(ScalarValue::float64(std::nan("")), ScalarValue::float64(std::nan("")));
    EXPECT_NE(ScalarValue::float64(0.0), ScalarValue::float64(-0.0));
    EXPECT_NE(ScalarValue::string("1"), ScalarValue::bytes({'1'}));
    auto kinds = every_kind();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(kinds[i].kind()), i);
    }
}

TEST(Document, PutGetKeysAndDelete) {
    Document document(actor(1));
    const auto root = ObjId::root();
    ASSERT_TRUE(document.put(root, "b", ScalarValue::string("x")));
    auto map = document.put_object(root, "a", ObjType::Map);
    ASSERT_TRUE(map);
    ASSERT_TRUE(document.put(*map, "inner", ScalarValue::boolean(false)));
    // The keys come back sorted: "b" was written before "a".
    EXPECT_EQ(document.keys(root).value(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(scalar_at(document, root, "b"), ScalarValue::string("x"));
    EXPECT_EQ(object_at(document, root, "a"), (ObjectRef{ObjType::Map, *map}));
    // An absent key is a successful lookup with an empty result, not an error.
    EXPECT_FALSE(document.get(root, "missing").value().has_value());

    // Replacing an object drops it: its id names nothing afterwards.
    ASSERT_TRUE(document.put(root, "a", ScalarValue::null()));
    EXPECT_EQ(document.get(*map, "inner").error(), DocError::NoSuchObject);

    ASSERT_TRUE(document.delete_key(root, "b"));
    // Deleting a key that does not exist succeeds.
    ASSERT_TRUE(document.delete_key(root, "never-there"));
    EXPECT_EQ(document.keys(root).value(), (std::vector<std::string>{"a"}));

    // Operations on the wrong kind of object.
    auto text = document.put_object(root, "t", ObjType::Text);
    ASSERT_TRUE(text);
    EXPECT_EQ(document.put(*text, "k", ScalarValue::null()).error(), DocError::WrongObjectType);
    EXPECT_EQ(document.text(root).error(), DocError::WrongObjectType);
    EXPECT_EQ(document.object_type(*text).value(), ObjType::Text);
}

TEST(Document, ChangesGoIntoAnImplicitTransactionAndMoveTheHeads) {
    Document document(actor(1));
    const Heads empty = document.heads();
    ASSERT_TRUE(document.put(ObjId::root(), "a", ScalarValue::signed_integer(1)));
    ASSERT_TRUE(document.put(ObjId::root(), "a", ScalarValue::signed_integer(2)));
    // Both writes count, even though the second replaces the first under the same key.
    EXPECT_EQ(document.pending_operations(), 2u);
    // The heads move with the write itself; no commit has been made yet.
    EXPECT_NE(document.heads(), empty);
    // Reads as "the empty state lacks something the current one has". The opposite question on the
    // next line is false, so the relation has a direction.
    EXPECT_TRUE(empty.lacks_some_of(document.heads()));
    EXPECT_FALSE(document.heads().lacks_some_of(empty));
    // The commit answers how many operations it closed and starts the count again from 0.
    EXPECT_EQ(document.commit(), 2u);
    EXPECT_EQ(document.pending_operations(), 0u);
    // Deleting what is absent is no operation.
    ASSERT_TRUE(document.delete_key(ObjId::root(), "zzz"));
    EXPECT_EQ(document.pending_operations(), 0u);
}

TEST(Document, DiffedSpliceChangesOnlyTheMiddle) {
    struct Case {
        std::string before;
        std::string after;
        // Position, number of characters removed, and the text inserted. Positions count
        // characters, not bytes.
        TextSplice splice;
    };
    // Text shared at the start and at the end is left alone. "Build box" to "Build fox" keeps six
    // characters in front and "ox" behind, so one character is replaced at 6. The shared start is
    // taken first: "aaa" to "aaaa" inserts at 3, not at 0. Equal texts give an empty splice at the
    // end, 9. A four-byte emoji counts as one character.
    const Case cases[] = {
        {"", "Build box", {0, 0, "Build box"}},
        {"Build box", "Build box", {9, 0, ""}},
        {"Build box", "Build fox", {6, 1, "f"}},
        {"Build box", "Build", {5, 4, ""}},
        {"Build box", "", {0, 9, ""}},
        {"aaa", "aaaa", {3, 0, "a"}},
        // Whole characters only: é (C3 A9) and è (C3 A8) share a first byte.
        {"caf\xC3\xA9", "caf\xC3\xA8", {3, 1, "\xC3\xA8"}},
        {"\xC3\xA9x", "\xC3\xA8x", {0, 1, "\xC3\xA8"}},
        {"a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x81z", {1, 1, "\xF0\x9F\x98\x81"}},
    };
    for (const auto& c : cases) {
        Document document(actor(1));
        auto text = document.put_object(ObjId::root(), "t", ObjType::Text);
        ASSERT_TRUE(text);
        ASSERT_TRUE(document.splice_text(*text, 0, 0, c.before));
        // Closes the operations of the setup, so that the count checked below belongs to the
        // splice alone.
        document.commit();
        auto splice = splice_text_diffed(document, *text, c.after);
        ASSERT_TRUE(splice) << c.after;
        EXPECT_EQ(*splice, c.splice) << c.before << " -> " << c.after;
        EXPECT_EQ(document.text(*text).value(), c.after);
        // Equal texts must not create an operation, or saving an unchanged field would move the
        // heads.
        EXPECT_EQ(document.pending_operations(), c.before == c.after ? 0u : 1u);
    }
    Document document(actor(1));
    auto text = document.put_object(ObjId::root(), "t", ObjType::Text);
    // The byte FF cannot occur in UTF-8, so the new text is refused.
    EXPECT_EQ(splice_text_diffed(document, *text, "\xFF").error(), DocError::InvalidText);
    // The text is still empty, so position 1 lies past its end.
    EXPECT_EQ(document.splice_text(*text, 1, 0, "x").error(), DocError::OutOfRange);
}

TEST(Document, MergeKeepsTheLaterWritePerEntry) {
    Document base(actor(1));
    auto map = base.put_object(ObjId::root(), "m", ObjType::Map);
    ASSERT_TRUE(base.put(*map, "same", ScalarValue::string("base")));
    ASSERT_TRUE(base.put(*map, "deleted", ScalarValue::string("base")));
    // Both copies are loaded from these bytes, so they share the map and its id, and the same id
    // works in either.
    auto bytes = base.save();

    Document first = Document::load(bytes, actor(2)).value();
    Document second = Document::load(bytes, actor(3)).value();
    ASSERT_TRUE(first.put(*map, "from-first", ScalarValue::signed_integer(1)));
    ASSERT_TRUE(second.put(*map, "from-second", ScalarValue::signed_integer(2)));
    // Equal clocks: the greater actor id wins.
    ASSERT_TRUE(first.put(*map, "same", ScalarValue::string("first")));
    // Each copy has made one write before this one, so the two stamps have equal counters. Actor 3
    // beats actor 2, and "second" wins on both sides.
    ASSERT_TRUE(second.put(*map, "same", ScalarValue::string("second")));
    // The second copy leaves this key alone, so the deletion is the latest stamp and must win over
    // the base value.
    ASSERT_TRUE(first.delete_key(*map, "deleted"));

    // Merging into copies keeps the originals unmerged, so each direction starts from the same two
    // states.
    Document a = first;
    Document b = second;
    EXPECT_TRUE(a.merge(second));
    EXPECT_TRUE(b.merge(first));
    for (const Document* merged : {&a, &b}) {
        EXPECT_EQ(merged->keys(*map).value(), (std::vector<std::string>{"from-first", "from-second", "same"}));
        EXPECT_EQ(scalar_at(*merged, *map, "same"), ScalarValue::string("second"));
    }
    // Both directions must end in the same state; otherwise copies would drift apart depending on
    // who merged first.
    EXPECT_EQ(a.heads(), b.heads());
    // Merging again changes nothing.
    EXPECT_FALSE(a.merge(b));
    // The base holds nothing that the merged copy has not seen, so an older state reports no
    // change either.
    EXPECT_FALSE(a.merge(base));

    // A write after having seen the tombstone brings the key back.
    ASSERT_TRUE(a.put(*map, "deleted", ScalarValue::string("again")));
    // The new write has a greater stamp than the deletion, as its document had already merged it.
    EXPECT_TRUE(b.merge(a));
    EXPECT_EQ(scalar_at(b, *map, "deleted"), ScalarValue::string("again"));
}

TEST(Document, ObjectsCreatedConcurrentlyInAnEmptySlotMergeTheirContents) {
    Document first(actor(1));
    Document second(actor(2));
    auto a = first.put_object(ObjId::root(), "connections", ObjType::Map);
    auto b = second.put_object(ObjId::root(), "connections", ObjType::Map);
    ASSERT_TRUE(a && b);
    // Two actors made these objects without knowing of each other, yet the ids agree. That is what
    // lets the merge join their contents instead of choosing one map.
    EXPECT_EQ(*a, *b);
    ASSERT_TRUE(first.put(*a, "one", ScalarValue::boolean(true)));
    ASSERT_TRUE(second.put(*b, "two", ScalarValue::boolean(true)));
    EXPECT_TRUE(first.merge(second));
    EXPECT_EQ(first.keys(*a).value(), (std::vector<std::string>{"one", "two"}));

    // Replacing an existing object names the new one afresh, so the merge
    // drops the stale one instead of mixing the two.
    auto replaced = first.put_object(ObjId::root(), "connections", ObjType::Map);
    ASSERT_TRUE(replaced);
    // The slot was already taken, so this object gets an id of its own.
    EXPECT_NE(*replaced, *a);
    ASSERT_TRUE(second.put(*b, "three", ScalarValue::boolean(true)));
    first.merge(second);
    // "one" and "two" went with the old object, and "three", written later into the stale map of
    // the other copy, does not carry over to the new one.
    EXPECT_EQ(first.keys(*replaced).value(), std::vector<std::string>{});
}

TEST(Document, TextMergesAsOneValue) {
    Document first(actor(1));
    auto text = first.put_object(ObjId::root(), "name", ObjType::Text);
    ASSERT_TRUE(splice_text_diffed(first, *text, "Build box"));
    Document second = Document::load(first.save(), actor(2)).value();
    ASSERT_TRUE(splice_text_diffed(second, *text, "Build fox"));
    EXPECT_TRUE(first.merge(second));
    // The second copy's text was changed after it had loaded the first, so its stamp is later and
    // its whole text replaces the other.
    EXPECT_EQ(first.text(*text).value(), "Build fox");
    // The second copy was loaded from the first and already has all of it.
    EXPECT_FALSE(second.merge(first));
}

TEST(Document, SaveAndLoadKeepTheWholeState) {
    Document document(actor(1));
    auto map = document.put_object(ObjId::root(), "m", ObjType::Map);
    auto kinds = every_kind();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        ASSERT_TRUE(document.put(*map, "k" + std::to_string(i), kinds[i]));
    }
    auto list = document.put_object(*map, "list", ObjType::List);
    auto text = document.put_object(*map, "text", ObjType::Text);
    ASSERT_TRUE(list && text);
    ASSERT_TRUE(splice_text_diffed(document, *text, "h\xC3\xA9llo"));
    ASSERT_TRUE(document.put(ObjId::root(), "gone", ScalarValue::null()));
    ASSERT_TRUE(document.delete_key(ObjId::root(), "gone"));
    auto replaced = document.put_object(ObjId::root(), "m2", ObjType::Map);
    // The slot is replaced on purpose: the second map has a fresh id, and that kind of id must
    // survive the file as well.
    replaced = document.put_object(ObjId::root(), "m2", ObjType::Map);
    ASSERT_TRUE(replaced);

    const auto bytes = document.save();
    auto loaded = Document::load(bytes, actor(9));
    ASSERT_TRUE(loaded) << loaded.error().message;
    // The actor id is the one given to load, not the one that wrote the file. New writes are
    // therefore made in the new name.
    EXPECT_EQ(loaded->actor_id(), actor(9));
    EXPECT_EQ(loaded->heads(), document.heads());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(scalar_at(*loaded, *map, "k" + std::to_string(i)), kinds[i]) << i;
    }
    EXPECT_EQ(loaded->text(*text).value(), "h\xC3\xA9llo");
    EXPECT_EQ(loaded->object_type(*list).value(), ObjType::List);
    EXPECT_FALSE(loaded->get(ObjId::root(), "gone").value().has_value());
    // The deletion is kept as an entry, though not as a key.
    EXPECT_EQ(loaded->keys(ObjId::root())->size(), 2u);
    // Two live keys, "m" and "m2", plus the deleted "gone" make three entries.
    EXPECT_EQ(loaded->entries_kept(ObjId::root()).value(), 3u);
    EXPECT_EQ(loaded->entries_kept(*text).error(), DocError::WrongObjectType);
    // Loading and saving gives the same bytes, although the document now belongs to another actor.
    EXPECT_EQ(loaded->save(), bytes);
    // The tombstone survived: an older write of the key does not come back.
    Document older(actor(0));
    ASSERT_TRUE(older.put(ObjId::root(), "gone", ScalarValue::string("old")));
    loaded->merge(older);
    EXPECT_FALSE(loaded->get(ObjId::root(), "gone").value().has_value());
    // New operations of the loaded document come after every loaded one.
    ASSERT_TRUE(loaded->put(ObjId::root(), "later", ScalarValue::null()));
    // The original lacks the new write, which shows that its stamp lies beyond those in the file.
    EXPECT_TRUE(document.heads().lacks_some_of(loaded->heads()));
}

TEST(Document, LoadRefusesDamagedFiles) {
    Document document(actor(1));
    auto map = document.put_object(ObjId::root(), "m", ObjType::Map);
    ASSERT_TRUE(document.put(*map, "k", ScalarValue::string("value")));
    const auto bytes = document.save();
    // Each shorter length is tried, from the empty file to one byte short.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        auto cut = std::span<const std::uint8_t>(bytes).first(length);
        EXPECT_FALSE(Document::load(cut)) << length;
    }
    // Flips one bit in each byte in turn, so damage to the header, the checksum or the body must
    // be noticed alike.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto flipped = bytes;
        flipped[i] ^= 0x10;
        EXPECT_FALSE(Document::load(flipped)) << i;
    }
    auto version = bytes;
    // Byte 8 is the first after the eight-byte signature and the low byte of the version. The
    // checksum covers only the body, so the refusal names the version.
    version[8] = 3;
    EXPECT_EQ(Document::load(version).error().message, "unsupported document version 3");
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(Document::load(longer).error().message, "unexpected bytes after the document");
    EXPECT_EQ(Document::load(std::vector<std::uint8_t>{'{', '}'}).error().message, "not a document file");
}

// A hand-written file body: one actor (index 0), clock 9, objects named by
// the stamps of the entries that hold them, so that the tree check sees
// states no document would save.
class Body {
public:
    // Writes seven bits per byte, lowest group first, with the top bit set while more follow. For
    // example 300 becomes AC 02: its low seven bits 2C with the top bit, then 300 >> 7 = 2.
    Body& varint(std::uint64_t v) {
        for (; v >= 0x80; v >>= 7) bytes_.push_back(static_cast<std::uint8_t>(v | 0x80));
        bytes_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // A stamp is the counter followed by the actor's index, which is 0 because the file lists one
    // actor.
    Body& stamp(std::uint64_t counter) { return varint(counter).varint(0); }
    // An object: its name (0 for the root), its type, its clearing stamp,
    // and for a map how many entries follow.
    Body& map(std::uint64_t name, std::uint64_t cleared, std::uint64_t entries) {
        stamp(name);
        if (name == 0) bytes_.push_back(0);  // the root's naming
        bytes_.push_back(static_cast<std::uint8_t>(ObjType::Map));
        return stamp(cleared).varint(entries);
    }
    // An entry holding the map named by its stamp, with no hidden objects.
    Body& holds(std::string_view key, std::uint64_t child) {
        key_and_stamp(key, child);
        // The leading 2 marks a value that is an object; a deletion has a 0 in this place.
        bytes_.insert(bytes_.end(), {2, static_cast<std::uint8_t>(ObjType::Map), 0});
        return varint(0);
    }
    // A deletion, with no hidden objects.
    Body& deleted(std::string_view key, std::uint64_t stamp) {
        key_and_stamp(key, stamp);
        bytes_.push_back(0);
        return varint(0);
    }
    // The whole file around a body of `objects` objects.
    std::vector<std::uint8_t> file(std::uint64_t objects) const {
        // The part before the objects is built last, because it has to state how many of them
        // follow. The caller passes that number, and it must match the map calls.
        Body head;
        head.varint(9).varint(1);
        // The sole actor has sixteen bytes of 11, so actor(0x11) names it when a test needs an id
        // from such a file.
        head.bytes_.insert(head.bytes_.end(), 16, 0x11);
        head.varint(1).varint(0).varint(9).varint(objects);
        std::vector<std::uint8_t> body = head.bytes_;
        body.insert(body.end(), bytes_.begin(), bytes_.end());
        // The usual CRC-32, computed bit by bit over the body. Without a correct checksum the
        // loader would refuse the file before it reached the checks on the tree.
        std::uint32_t crc = 0xFFFFFFFFu;
        for (auto b : body) {
            crc ^= b;
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        crc ^= 0xFFFFFFFFu;
        std::vector<std::uint8_t> out{'V', 'O', 'R', 'N', 'D', 'O', 'C', '\n'};
        // Version 2, the body length and the checksum follow the signature, each as four bytes
        // with the lowest first. With the eight signature bytes the body starts at offset 20.
        for (std::uint32_t v : {2u, static_cast<std::uint32_t>(body.size()), crc}) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    // The key is written as its length in bytes, then the bytes themselves, then the stamp of the
    // entry.
    void key_and_stamp(std::string_view key, std::uint64_t counter) {
        varint(key.size());
        bytes_.insert(bytes_.end(), key.begin(), key.end());
        stamp(counter);
    }
    std::vector<std::uint8_t> bytes_;
};

TEST(Document, LoadRefusesObjectsThatAreNotOneTree) {
    // Each refused file is well formed as bytes and wrong only in how its objects refer to each
    // other. In the chain, map 1 is listed before map 2, which holds it, so the order in the file
    // need not follow the nesting.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        const char* refusal;  // null: the file loads
    } cases[] = {
        {"root holding one map", Body().map(0, 0, 1).holds("a", 1).map(1, 0, 0).file(2), nullptr},
        {"a chain of maps", Body().map(0, 0, 1).holds("a", 2).map(1, 0, 0).map(2, 0, 1).holds("b", 1).file(3),
         nullptr},
        {"no root", Body().map(1, 0, 0).file(1), "no root map"},
        {"a reference to nothing", Body().map(0, 0, 1).holds("a", 1).file(1), "dangling object reference"},
        {"a map nobody holds", Body().map(0, 0, 0).map(1, 0, 0).file(2), "object outside the tree"},
        {"two maps holding each other",
         Body().map(0, 0, 0).map(1, 0, 1).holds("x", 2).map(2, 0, 1).holds("y", 1).file(3),
         "object outside the tree"},
        {"a map holding itself", Body().map(0, 0, 0).map(1, 0, 1).holds("x", 1).file(2), "object outside the tree"},
        {"one map under two keys", Body().map(0, 0, 2).holds("a", 1).holds("b", 1).map(1, 0, 0).file(2),
         "object referenced twice"},
        {"a map cleared less than its parent", Body().map(0, 1, 1).holds("a", 2).map(2, 0, 0).file(2),
         "object cleared less than its parent"},
    };
    for (const auto& c : cases) {
        auto loaded = Document::load(c.file);
        if (c.refusal == nullptr) {
            // The message after the arrows is built only when the check fails, so the error is not
            // read from a document that loaded.
            EXPECT_TRUE(loaded) << c.what << ": " << loaded.error().message;
        } else {
            ASSERT_FALSE(loaded) << c.what;
            EXPECT_EQ(loaded.error().message, c.refusal) << c.what;
        }
    }
}

TEST(Document, AnEmptyDocumentMergedIntoItselfKeepsItsRoot) {
    Document document(actor(1));
    // Source and target are the same object, so a merge that takes over the source's contents must
    // not empty the target. Nothing is new, hence false.
    EXPECT_FALSE(document.merge(std::move(document)));
    EXPECT_EQ(document.object_type(ObjId::root()).value(), ObjType::Map);
    // A write after the merge shows that the root can still be used and not merely found.
    ASSERT_TRUE(document.put(ObjId::root(), "k", ScalarValue::null()));
    EXPECT_EQ(document.keys(ObjId::root()).value(), std::vector<std::string>{"k"});
}

TEST(Document, OpeningIntoAnEmptyDocumentDropsDeletionsThatDecideNothing) {
    // The root and the map under "c" are cleared at 3: deletions at 2 and 3
    // decide nothing any more, those at 4 and 6 still do.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        // How many root entries must be left, counting live keys and the deletions that still
        // matter. In the first case "a" at 2 goes, while "b" at 4 and "c" stay, which makes 2.
        std::size_t root_entries;
    } cases[] = {
        {"stale deletions in the root and below",
         Body().map(0, 3, 3).deleted("a", 2).deleted("b", 4).holds("c", 5)
             .map(5, 3, 2).deleted("x", 3).deleted("y", 6)
             .file(2),
         2},
        {"none", Body().map(0, 3, 1).holds("c", 5).map(5, 3, 1).deleted("y", 6).file(2), 1},
    };
    // The map under "c" is named by the stamp of its entry: counter 5 and the one actor of the
    // file.
    const ObjId map{OpId{5, actor(0x11)}};
    for (const auto& c : cases) {
        auto loaded = Document::load(c.file);
        ASSERT_TRUE(loaded) << c.what << ": " << loaded.error().message;
        Document copied(actor(1));
        // The copying merge has to run first, because the moving one may take the contents out of
        // the loaded document.
        copied.merge(*loaded);
        Document moved(actor(1));
        moved.merge(std::move(*loaded));
        // Taking over the contents by moving must give the same bytes as merging entry by entry
        // into an empty document.
        EXPECT_EQ(moved.save(), copied.save()) << c.what;
        EXPECT_EQ(moved.entries_kept(ObjId::root()).value(), c.root_entries) << c.what;
        // In the first case the deletion of "x" is stamped 3, equal to the clearing stamp, and
        // goes; "y" at 6 is later and stays. The second case has just "y".
        EXPECT_EQ(moved.entries_kept(map).value(), 1u) << c.what;
        EXPECT_EQ(moved.keys(ObjId::root()).value(), std::vector<std::string>{"c"}) << c.what;
    }
}

}  // namespace
}  // namespace vorn::ui::doc
