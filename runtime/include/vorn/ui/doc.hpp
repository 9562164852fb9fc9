#pragma once
// The replicated document applications keep their shared state in: a root
// map holding maps, lists and text objects, whose leaves are typed scalars.
//
// Replication is state based. Every change is an operation stamped with a
// Lamport clock and the actor id of the document instance that made it; a map
// entry holds the stamp of its last write, a deletion stays as a tombstone,
// and merging two states keeps, per entry, the write with the greater stamp
// (clock first, actor id on ties); where both states hold the same object
// under a key, its contents merge the same way. A text object is one value
// for merging: the later edit of two concurrent ones wins as a whole.
//
// An object named by its place can be deleted and created again under the
// same name by an instance that never saw it. Each object therefore keeps
// the stamp of the latest other write to its place below its own: what it
// and the objects under it held at or before that stamp belonged to the
// deleted life and is gone. What a deleted place-named object received after
// its deletion (from an instance that had not seen it yet) stays hidden under
// its place, so that whatever order the states meet in, one content results.
//
// Changes go into an implicit transaction that the first change opens and
// `commit` closes; reads always see every change made so far.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vorn::ui::doc {

// The identity of one document instance (16 random bytes).
struct ActorId {
    std::array<std::uint8_t, 16> bytes{};

    [[nodiscard]] static ActorId random();
    [[nodiscard]] std::string to_hex() const;

    friend auto operator<=>(const ActorId&, const ActorId&) = default;
};

// The stamp of one operation: clock first, the actor breaks ties.
struct OpId {
    std::uint64_t counter = 0;
    ActorId actor;

    friend auto operator<=>(const OpId&, const OpId&) = default;
};

// An object is named by the operation that created it. An object created
// where its map never held the key is named by the map, the key and the type
// instead (clock 0), so that two instances creating the same object at the
// same time create one object whose contents merge. The root is OpId{}.
struct ObjId {
    OpId created;

    [[nodiscard]] static ObjId root() { return ObjId{}; }
    [[nodiscard]] bool is_root() const { return *this == root(); }

    friend auto operator<=>(const ObjId&, const ObjId&) = default;
};

// For hashed containers of object ids.
struct ObjIdHash {
    [[nodiscard]] std::size_t operator()(const ObjId& id) const noexcept;
};

enum class ObjType : std::uint8_t { Map, List, Text };

// The ten kinds of scalar, in this order.
enum class ScalarKind : std::uint8_t { Bytes, Str, Int, Uint, F64, Counter, Timestamp, Boolean, Null, Unknown };

struct Counter {
    std::int64_t value = 0;
    friend bool operator==(const Counter&, const Counter&) = default;
};

// Milliseconds since the Unix epoch.
struct Timestamp {
    std::int64_t value = 0;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// A scalar of a kind this runtime does not know, kept as it came.
struct UnknownScalar {
    std::uint8_t type_code = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const UnknownScalar&, const UnknownScalar&) = default;
};

class ScalarValue {
public:
    // The alternatives' order is that of ScalarKind.
    using Data = std::variant<std::vector<std::uint8_t>, std::string, std::int64_t, std::uint64_t, double, Counter,
                              Timestamp, bool, std::monostate, UnknownScalar>;

    [[nodiscard]] static ScalarValue bytes(std::vector<std::uint8_t> value) { return ScalarValue(Data(std::in_place_index<0>, std::move(value))); }
    [[nodiscard]] static ScalarValue string(std::string value) { return ScalarValue(Data(std::in_place_index<1>, std::move(value))); }
    [[nodiscard]] static ScalarValue signed_integer(std::int64_t value) { return ScalarValue(Data(std::in_place_index<2>, value)); }
    [[nodiscard]] static ScalarValue unsigned_integer(std::uint64_t value) { return ScalarValue(Data(std::in_place_index<3>, value)); }
    [[nodiscard]] static ScalarValue float64(double value) { return ScalarValue(Data(std::in_place_index<4>, value)); }
    [[nodiscard]] static ScalarValue counter(std::int64_t value) { return ScalarValue(Data(std::in_place_index<5>, Counter{value})); }
    [[nodiscard]] static ScalarValue timestamp(std::int64_t value) { return ScalarValue(Data(std::in_place_index<6>, Timestamp{value})); }
    [[nodiscard]] static ScalarValue boolean(bool value) { return ScalarValue(Data(std::in_place_index<7>, value)); }
    [[nodiscard]] static ScalarValue null() { return ScalarValue(Data(std::in_place_index<8>)); }
    [[nodiscard]] static ScalarValue unknown(std::uint8_t type_code, std::vector<std::uint8_t> bytes) {
        return ScalarValue(Data(std::in_place_index<9>, UnknownScalar{type_code, std::move(bytes)}));
    }

    [[nodiscard]] ScalarKind kind() const { return static_cast<ScalarKind>(data_.index()); }
    [[nodiscard]] const Data& data() const { return data_; }
    // The value when the scalar is of that kind, else null.
    [[nodiscard]] const std::string* as_string() const { return std::get_if<1>(&data_); }
    [[nodiscard]] const std::int64_t* as_signed() const { return std::get_if<2>(&data_); }
    [[nodiscard]] const std::uint64_t* as_unsigned() const { return std::get_if<3>(&data_); }
    [[nodiscard]] const double* as_float() const { return std::get_if<4>(&data_); }
    [[nodiscard]] const Counter* as_counter() const { return std::get_if<5>(&data_); }
    [[nodiscard]] const Timestamp* as_timestamp() const { return std::get_if<6>(&data_); }
    [[nodiscard]] const bool* as_bool() const { return std::get_if<7>(&data_); }

    // Exact: the same kind and the same value (floats bit for bit), so an
    // unsigned 22 differs from a signed 22 and a float never equals an integer.
    friend bool operator==(const ScalarValue& a, const ScalarValue& b);

private:
    explicit ScalarValue(Data data) : data_(std::move(data)) {}
    Data data_;
};

struct ObjectRef {
    ObjType type = ObjType::Map;
    ObjId id;
    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// What a map holds under a key.
using Value = std::variant<ScalarValue, ObjectRef>;

enum class DocError : std::uint8_t {
    NoSuchObject,     // the object id names nothing in this document
    WrongObjectType,  // a map operation on a text, a text operation on a map, …
    OutOfRange,       // a text position past the end
    InvalidText,      // text that is not valid UTF-8
};
[[nodiscard]] std::string_view describe(DocError error);

// The version vector of a state: per actor, the newest clock value of its
// operations that the state holds. Equal states have equal heads.
struct Heads {
    std::vector<std::pair<ActorId, std::uint64_t>> clocks;  // by actor

    // Whether this state may lack an operation that `other` holds.
    [[nodiscard]] bool lacks_some_of(const Heads& other) const;

    friend bool operator==(const Heads&, const Heads&) = default;
};

// Why a saved document could not be read.
struct LoadError {
    std::string message;
};

// A copy keeps the actor id: two copies that both go on changing must not
// be merged with each other (load one from `save` with a new actor instead).
class Document {
public:
    // An empty document (just the root map) with a random actor id.
    Document();
    explicit Document(ActorId actor);

    // Reads a state written by `save`; the loaded document gets `actor`.
    [[nodiscard]] static std::expected<Document, LoadError> load(std::span<const std::uint8_t> bytes,
                                                                 ActorId actor = ActorId::random());

    // Queries.
    [[nodiscard]] const ActorId& actor_id() const { return actor_; }
    [[nodiscard]] Heads heads() const;
    [[nodiscard]] std::expected<ObjType, DocError> object_type(const ObjId& object) const;
    // Nothing when the key is missing or deleted.
    [[nodiscard]] std::expected<std::optional<Value>, DocError> get(const ObjId& map, std::string_view key) const;
    // The present keys in byte order: the same order for the same state.
    [[nodiscard]] std::expected<std::vector<std::string>, DocError> keys(const ObjId& map) const;
    // How many entries the map keeps, deletions included: at least as many as
    // `keys` answers, enough to reserve room for what `for_each_entry` visits.
    [[nodiscard]] std::expected<std::size_t, DocError> entries_kept(const ObjId& map) const;
    // Calls `visit(key, scalar, object)` for each present entry of the map in
    // key order, with exactly one of `scalar` and `object` not null; the
    // views are valid for the call only.
    template <class Visit>
    [[nodiscard]] std::expected<void, DocError> for_each_entry(const ObjId& map, Visit&& visit) const {
        auto object = object_of(map, ObjType::Map);
        if (!object) return std::unexpected(object.error());
        for (const auto& [key, entry] : (*object)->entries) {
            if (const auto* scalar = std::get_if<ScalarValue>(&entry.value)) {
                visit(std::string_view(key), scalar, static_cast<const ObjectRef*>(nullptr));
            } else if (const auto* ref = std::get_if<ObjectRef>(&entry.value)) {
                visit(std::string_view(key), static_cast<const ScalarValue*>(nullptr), ref);
            }
        }
        return {};
    }
    // The scalar under the key without copying it, valid until the next
    // change; null when the key is missing or deleted, holds an object, or
    // `map` is no map.
    [[nodiscard]] const ScalarValue* find_scalar(const ObjId& map, std::string_view key) const;
    [[nodiscard]] std::expected<std::string, DocError> text(const ObjId& text) const;
    // Operations made since the last commit.
    [[nodiscard]] std::size_t pending_operations() const { return pending_; }

    // Changes.
    [[nodiscard]] std::expected<void, DocError> put(const ObjId& map, std::string_view key, ScalarValue value);
    // A new empty object under the key, replacing what was there.
    [[nodiscard]] std::expected<ObjId, DocError> put_object(const ObjId& map, std::string_view key, ObjType type);
    // Deleting a missing key changes nothing and is no error.
    [[nodiscard]] std::expected<void, DocError> delete_key(const ObjId& map, std::string_view key);
    // Replaces `deleted` characters (Unicode scalar values) at `position` by `inserted`.
    [[nodiscard]] std::expected<void, DocError> splice_text(const ObjId& text, std::size_t position,
                                                            std::size_t deleted, std::string_view inserted);
    // Closes the current transaction; answers how many operations it held.
    std::size_t commit();

    // Replication.
    // Takes in every operation of `other` this state lacks; answers whether
    // anything in this state changed.
    bool merge(const Document& other);
    // The same, taking the objects this state lacks out of `other` instead
    // of copying them; `other` is left only to be destroyed or assigned.
    bool merge(Document&& other);
    // The whole state (committing first is the caller's choice).
    [[nodiscard]] std::vector<std::uint8_t> save() const;

private:
    struct Entry {
        OpId stamp;
        // monostate: a deletion kept as a tombstone.
        std::variant<std::monostate, ScalarValue, ObjectRef> value;
        // Place-named objects under this key that are not its value, kept
        // for what they received after their deletion; by id.
        std::vector<ObjectRef> hidden;
    };
    struct Object {
        ObjType type = ObjType::Map;
        std::map<std::string, Entry, std::less<>> entries;  // maps
        std::string text;                                    // texts
        OpId edited;                                         // texts: stamp of the last edit
        // Writes at or before this stamp belong to an earlier life of the
        // object; never below the containing object's.
        OpId cleared;
    };

    friend class DocumentCodec;

    OpId next_op();
    std::expected<Object*, DocError> object_of(const ObjId& id, ObjType type);
    std::expected<const Object*, DocError> object_of(const ObjId& id, ObjType type) const;
    // `id` and every object under it, shown or hidden, parents first.
    std::vector<ObjId> subtree_of(const ObjId& id) const;
    void drop_subtree(const ObjId& id);
    // Copies, or moves when `movable` is `from`, the objects `from` holds
    // under `id`.
    void copy_subtree(const Document& from, const ObjId& id, Document* movable);
    // Raises the clearing stamp of `id` and the objects under it to `stamp`,
    // removing what they held at or before it; answers whether anything
    // present went.
    bool clear_up_to(const ObjId& id, const OpId& stamp);
    // Drops hidden objects that hold nothing and tombstones that no longer
    // decide anything, in the tree under `id`.
    void sweep(const ObjId& id);
    // Whether any entry anywhere keeps hidden objects or is a tombstone that
    // no longer decides anything: else sweeping changes nothing.
    [[nodiscard]] bool has_sweepable() const;
    // Merges their entry under `key` of the object `id` into mine.
    bool merge_entry(const Document& other, const ObjId& id, const std::string& key, const Entry& theirs,
                     std::vector<ObjId>& pending, Document* movable);
    bool merge_from(const Document& other, Document* movable);
    // Only the root, empty and never cleared: what a new document holds.
    [[nodiscard]] bool holds_nothing_yet() const;
    // Takes every object of `other` but its root, which is left to `other`
    // alone.
    void adopt_objects(Document& other);

    ActorId actor_;
    std::uint64_t clock_ = 0;
    std::map<ActorId, std::uint64_t> seen_;
    // Hashed: lookups by id are what loading, reading and merging spend
    // their time on; `save` writes them in id order.
    std::unordered_map<ObjId, Object, ObjIdHash> objects_;
    std::size_t pending_ = 0;
    // Known to hold no entry that keeps hidden objects and no deletion as
    // old as its object's clearing, so that sweeping would change nothing.
    // The file reader sets it; local changes keep it (they write stamps newer
    // than any clearing and drop the hidden objects of what they replace);
    // merging gives it up.
    bool known_swept_ = false;
};

// What a diffed splice changed: `deleted` characters at `position` became `inserted`.
struct TextSplice {
    std::size_t position = 0;
    std::size_t deleted = 0;
    std::string inserted;
    friend bool operator==(const TextSplice&, const TextSplice&) = default;
};

// Leaves the text object holding exactly `new_text`, changing only the part
// between the longest common prefix and suffix (whole characters); no
// operation at all when the text is already equal.
[[nodiscard]] std::expected<TextSplice, DocError> splice_text_diffed(Document& document, const ObjId& text,
                                                                    std::string_view new_text);

}  // namespace vorn::ui::doc
