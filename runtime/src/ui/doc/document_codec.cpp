// The document's file form:
//
//   "VORNDOC\n"  u32 version  u32 body length  u32 CRC-32 of the body  body
//
// body: clock, the actor table, the heads, then every object once (the root
// first), each as its id, its type, its clearing stamp (from version 2 on;
// version 1 files read as never cleared) and its content; an entry naming an
// object says whether the object is named by the entry's stamp or by its
// place (then the 16 bytes of the name follow, checked on reading); from
// version 2 on each entry then lists its hidden place-named objects, each as
// its type and its name. Numbers are LEB128
// varints (signed ones zig-zag encoded), texts and bytes are a length and the
// bytes. Every count and length is checked against the bytes that remain
// before anything is allocated for it, and the object graph is checked to be
// one tree under the root.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <set>

#include <fmt/format.h>
#include <zlib.h>

#include "ui/doc/object_names.hpp"
#include "ui/doc/utf8.hpp"
#include "vorn/ui/doc.hpp"

namespace vorn::ui::doc {

namespace {

// Checked before anything else in load, so a short file of another kind reports "not a document
// file" and not "truncated".
constexpr std::array<std::uint8_t, 8> magic{'V', 'O', 'R', 'N', 'D', 'O', 'C', '\n'};
// save writes this number, and load takes versions 1 up to and including it. A change to the
// body's layout needs a higher number here and a version test in read_body, as the clearing stamps
// have.
constexpr std::uint32_t format_version = 2;
constexpr std::uint32_t first_version_with_clearing = 2;
// 8 + 12 = 20 bytes: the version at offset 8, the body length at 12, the checksum at 16, and the
// body from 20 on. load reads these fields at those fixed offsets.
constexpr std::size_t header_size = magic.size() + 12;

// These values are written to the file as they stand, so renumbering them would change the meaning
// of files already saved. The same goes for ObjType and ScalarKind, whose values are also cast
// straight to bytes.
enum class EntryTag : std::uint8_t { Deleted = 0, Scalar = 1, Object = 2 };

// CRC-32 (ISO-HDLC, the one zip and PNG use).
std::uint32_t checksum(std::span<const std::uint8_t> bytes) {
    // zlib takes lengths as uInt; a body is far below 4 GiB, but go in steps all the same.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // crc32 carries its running value from step to step, so the result does not depend on the step
    // size: 2.5 GiB goes in as 1, 1 and 0.5 GiB. An empty span skips the loop and gives 0.
    for (std::size_t at = 0; at < bytes.size();) {
        const auto step = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        crc = ::crc32(crc, bytes.data() + at, step);
        at += step;
    }
    return static_cast<std::uint32_t>(crc);
}

// An append-only byte buffer whose encodings mirror the reads of Input; a change to one side needs
// the same change on the other. save uses two of them, one for the body and one for the finished
// file.
class Output {
public:
    void byte(std::uint8_t b) { out_.push_back(b); }
    // Seven bits to a byte, lowest first, with the top bit set while more follow. 300 becomes AC
    // 02: its low seven bits 2C with 80 added, then 300 >> 7 = 2. Zero still takes one byte, and
    // 64 bits take at most ten.
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. The left shift is done on the unsigned value, where losing the top bit is
    // well defined; v >> 63 is all ones for a negative number and zero otherwise.
    void zigzag(std::int64_t v) {
        varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    // Lowest byte first by shifting, so the file does not depend on the machine's byte order.
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Fixed width, used for the bit pattern of a double: its sign and exponent sit in the top
    // bits, so a varint would often need nine or ten bytes.
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void blob(std::span<const std::uint8_t> bytes) {
        varint(bytes.size());
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    void blob(std::string_view text) {
        blob(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // Open to changes so that save can append the 16 bytes of an actor or a name without a length
    // in front, and can move the finished buffer out.
    std::vector<std::uint8_t>& bytes() { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

// Why reading stopped: a fixed text, so that the result of every small read
// stays trivial to pass back; the LoadError is made once, at the end.
struct Fault {
    // Not owned, so it must point at text that outlives the reading, such as the string literals
    // used here; load copies it into the LoadError.
    const char* message;
};

template <class T>
using Read = std::expected<T, Fault>;

// The result converts to a Read of any type, so one helper serves the functions and lambdas here
// whatever they return.
std::unexpected<Fault> fault(const char* message) { return std::unexpected(Fault{message}); }

// A cursor over the body. Each read checks the remaining bytes before it moves on, so position_
// stays within bytes_ and the subtraction in remaining() cannot wrap.
class Input {
public:
    explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - position_; }

    Read<std::uint8_t> byte() {
        if (remaining() < 1) return truncated();
        return bytes_[position_++];
    }
    Read<std::uint64_t> varint() {
        // Most numbers of a document are one byte long.
        if (remaining() > 0 && bytes_[position_] < 0x80) return bytes_[position_++];
        std::uint64_t value = 0;
        // Ten groups of seven bits reach past 64, so the last one, at shift 63, has room for a
        // single bit.
        for (int shift = 0; shift < 64; shift += 7) {
            auto b = byte();
            if (!b) return std::unexpected(b.error());
            // In the tenth byte any payload bit but the lowest would be shifted out of the value
            // unnoticed. The largest number, nine bytes FF and then 01, passes; 02 in the tenth
            // place stops here, and a tenth byte that announces an eleventh ends the loop. Both
            // end as a malformed number.
            if (shift == 63 && (*b & 0x7E) != 0) break;
            value |= static_cast<std::uint64_t>(*b & 0x7F) << shift;
            if (!(*b & 0x80)) return value;
        }
        return fault("malformed number");
    }
    Read<std::int64_t> zigzag() {
        auto v = varint();
        if (!v) return std::unexpected(v.error());
        // ~(x & 1) + 1 negates the lowest bit without signed arithmetic, giving zero or all ones.
        // For 3 that is 1 xor all ones, which is -2.
        return static_cast<std::int64_t>((*v >> 1) ^ (~(*v & 1) + 1));
    }
    Read<std::uint64_t> u64() {
        if (remaining() < 8) return truncated();
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(bytes_[position_++]) << (8 * i);
        return v;
    }
    // A count of items each at least `item_size` bytes long.
    Read<std::size_t> count(std::size_t item_size) {
        auto n = varint();
        if (!n) return std::unexpected(n.error());
        // Dividing what remains, instead of multiplying the count, cannot overflow. With 10 bytes
        // left and items of at least 4 bytes, 10 / 4 allows 2, so a count of 3 is refused. This
        // bound is what lets callers reserve memory by the count; item_size must not be zero.
        if (*n > remaining() / item_size) return fault("count exceeds the file");
        return static_cast<std::size_t>(*n);
    }
    // A length and that many bytes, as a view into the file's bytes.
    Read<std::string_view> blob() {
        auto n = count(1);
        if (!n) return std::unexpected(n.error());
        // The view points into the bytes given to load and is good only as long as they are, so
        // anything kept in the document has to be copied out of it.
        std::string_view out(reinterpret_cast<const char*>(bytes_.data() + position_), *n);
        position_ += *n;
        return out;
    }
    // The 16 bytes of an actor id or an object name.
    Read<std::array<std::uint8_t, 16>> bytes16() {
        if (remaining() < 16) return truncated();
        std::array<std::uint8_t, 16> out;
        std::memcpy(out.data(), bytes_.data() + position_, out.size());
        position_ += out.size();
        return out;
    }

private:
    static std::unexpected<Fault> truncated() { return fault("truncated"); }
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

// Works on the tables of Document directly. save gathers the actors, builds the body and puts the
// header in front; load checks the header, has read_body fill a new document, and read_body ends
// with check_tree over a flat list of what it read. The order of writes in save and of reads in
// read_body must stay the same, since the body carries no field names to resynchronize on.
class DocumentCodec {
public:
    static std::vector<std::uint8_t> save(const Document& document);
    static std::expected<Document, LoadError> load(std::span<const std::uint8_t> bytes, ActorId actor);

private:
    using Object = Document::Object;
    using Entry = Document::Entry;

    // Everything after the header into `document`.
    static std::expected<void, Fault> read_body(std::span<const std::uint8_t> body, std::uint32_t version,
                                                Document& document);
    // What the tree check needs of each object, kept apart from the
    // document's table so that the check never visits its nodes.
    struct Placed {
        // An object's position in the list of these is its place in the file, which is also the
        // number by which references name the object holding them.
        ObjId id;
        // Compared between parent and child: a child must be cleared at least as far as its
        // parent.
        OpId cleared;
        // Must equal the type given by the reference to the object, and must be Map for the root.
        ObjType type = ObjType::Map;
    };
    // That the objects form one tree under the root map.
    static std::expected<void, Fault> check_tree(std::span<const Placed> placed,
                                                 std::span<const std::pair<std::size_t, ObjectRef>> references);
};

// Needs two passes over the objects: stamps are written as indexes into the actor table, so the
// whole table has to be known before the first stamp goes out.
std::vector<std::uint8_t> DocumentCodec::save(const Document& document) {
    // The actor table: every actor any stamp names, in order.
    std::set<ActorId> actor_set;
    for (const auto& [actor, counter] : document.seen_) actor_set.insert(actor);
    for (const auto& [id, object] : document.objects_) {
        // With a counter of 0 the actor field of an id holds the bytes of a derived name, or the
        // root's, and no actor. It must stay out of the table; such names are written out in full
        // below.
        if (id.created.counter != 0) actor_set.insert(id.created.actor);
        if (object.edited.counter != 0) actor_set.insert(object.edited.actor);
        if (object.cleared.counter != 0) actor_set.insert(object.cleared.actor);
        for (const auto& [key, entry] : object.entries) actor_set.insert(entry.stamp.actor);
    }
    // The set hands the actors over sorted, which the binary search in index_of relies on. That
    // search does not notice a missing actor and would return a neighbour's index, so any new
    // stamp added to the format must also be collected above.
    std::vector<ActorId> actors(actor_set.begin(), actor_set.end());
    auto index_of = [&](const ActorId& actor) {
        return static_cast<std::uint64_t>(std::lower_bound(actors.begin(), actors.end(), actor) - actors.begin());
    };
    Output body;
    // An empty stamp is written as two zero bytes whatever its actor field holds; read_stamp
    // refuses any other index beside a zero counter.
    auto stamp = [&](const OpId& op) {
        body.varint(op.counter);
        body.varint(op.counter == 0 ? 0 : index_of(op.actor));
    };
    // The clock and the actors come first because the reader checks the stamps that follow against
    // both.
    body.varint(document.clock_);
    body.varint(actors.size());
    for (const auto& actor : actors) body.bytes().insert(body.bytes().end(), actor.bytes.begin(), actor.bytes.end());
    body.varint(document.seen_.size());
    for (const auto& [actor, counter] : document.seen_) {
        body.varint(index_of(actor));
        body.varint(counter);
    }
    // The root first, so a reader meets the tree's top before anything else.
    // In id order, so that one state always gives the same bytes.
    std::vector<const std::pair<const ObjId, Object>*> ordered;
    ordered.reserve(document.objects_.size());
    // Pointers, so that sorting moves no objects about.
    for (const auto& object : document.objects_) ordered.push_back(&object);
    std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    body.varint(ordered.size());
    for (const auto* element : ordered) {
        const auto& [id, object] = *element;
        if (id.created.counter != 0) {
            stamp(id.created);
        } else {
            // The root, or a name derived from the object's place.
            stamp(OpId{});
            // This byte exists only after a zero counter, and the reader relies on that to know
            // whether to expect it: 0 for the root, 1 when the 16 bytes of a name follow.
            body.byte(id.is_root() ? 0 : 1);
            if (!id.is_root()) {
                body.bytes().insert(body.bytes().end(), id.created.actor.bytes.begin(), id.created.actor.bytes.end());
            }
        }
        body.byte(static_cast<std::uint8_t>(object.type));
        stamp(object.cleared);
        switch (object.type) {
            case ObjType::Map:
                body.varint(object.entries.size());
                // The reader refuses keys that are not strictly increasing, so this depends on the
                // entries being walked in key order.
                for (const auto& [key, entry] : object.entries) {
                    body.blob(key);
                    stamp(entry.stamp);
                    if (const auto* scalar = std::get_if<ScalarValue>(&entry.value)) {
                        body.byte(static_cast<std::uint8_t>(EntryTag::Scalar));
                        body.byte(static_cast<std::uint8_t>(scalar->kind()));
                        // The kind byte just written is what picks the decoder in read_body, so
                        // each branch must match the case of that kind there. It also tells apart
                        // kinds that share an encoding, such as integers, counters and timestamps.
                        // A null matches no branch and has nothing after its kind.
                        std::visit(
                            [&](const auto& v) {
                                using T = std::decay_t<decltype(v)>;
                                if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) body.blob(v);
                                else if constexpr (std::is_same_v<T, std::string>) body.blob(v);
                                else if constexpr (std::is_same_v<T, std::int64_t>) body.zigzag(v);
                                else if constexpr (std::is_same_v<T, std::uint64_t>) body.varint(v);
                                else if constexpr (std::is_same_v<T, double>) body.u64(std::bit_cast<std::uint64_t>(v));
                                else if constexpr (std::is_same_v<T, Counter>) body.zigzag(v.value);
                                else if constexpr (std::is_same_v<T, Timestamp>) body.zigzag(v.value);
                                else if constexpr (std::is_same_v<T, bool>) body.byte(v ? 1 : 0);
                                else if constexpr (std::is_same_v<T, UnknownScalar>) {
                                    // The foreign type code and raw bytes are kept as they are, so
                                    // a value of a kind not understood here survives loading and
                                    // saving.
                                    body.byte(v.type_code);
                                    body.blob(v.bytes);
                                }
                            },
                            scalar->data());
                    } else if (const auto* ref = std::get_if<ObjectRef>(&entry.value)) {
                        body.byte(static_cast<std::uint8_t>(EntryTag::Object));
                        body.byte(static_cast<std::uint8_t>(ref->type));
                        // An object created by this very write has the entry's stamp as its id, so
                        // a 0 is enough to rebuild it. Otherwise the 16 bytes of the name are
                        // written, and the reader compares them with the name it works out itself.
                        if (ref->id.created == entry.stamp) {
                            body.byte(0);
                        } else {
                            body.byte(1);
                            body.bytes().insert(body.bytes().end(), ref->id.created.actor.bytes.begin(),
                                                ref->id.created.actor.bytes.end());
                        }
                    } else {
                        body.byte(static_cast<std::uint8_t>(EntryTag::Deleted));
                    }
                    // Written even when there are none, as a single 0 byte, because a version 2
                    // reader expects the count after each entry. The reader also wants the hidden
                    // objects in strictly increasing id order.
                    body.varint(entry.hidden.size());
                    for (const auto& hidden : entry.hidden) {
                        body.byte(static_cast<std::uint8_t>(hidden.type));
                        body.bytes().insert(body.bytes().end(), hidden.id.created.actor.bytes.begin(),
                                            hidden.id.created.actor.bytes.end());
                    }
                }
                break;
            case ObjType::Text:
                stamp(object.edited);
                body.blob(object.text);
                break;
            case ObjType::List: break;
        }
    }
    // The header needs the length and the checksum of the body, so it can be written only once the
    // body is complete.
    Output file;
    file.bytes().assign(magic.begin(), magic.end());
    file.u32(format_version);
    file.u32(static_cast<std::uint32_t>(body.bytes().size()));
    file.u32(checksum(body.bytes()));
    file.bytes().insert(file.bytes().end(), body.bytes().begin(), body.bytes().end());
    // bytes() returns a reference, so without the move the whole file would be copied here.
    return std::move(file.bytes());
}

// Gives either a whole document or one error. The checks run from the outside in: magic, version,
// length, checksum, then the content. A matching checksum shows only that the bytes are the ones
// the header was made for, so read_body still checks what they say.
std::expected<Document, LoadError> DocumentCodec::load(std::span<const std::uint8_t> bytes, ActorId actor) {
    auto fail = [](std::string message) { return std::unexpected(LoadError{std::move(message)}); };
    // The size test has to come first, or the comparison could run past the end of a short input.
    if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin())) {
        return fail("not a document file");
    }
    if (bytes.size() < header_size) return fail("truncated");
    // Reads without a bounds check, which is sound only because the input is known by now to hold
    // the whole header.
    auto u32_at = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        return v;
    };
    const std::uint32_t version = u32_at(8);
    // Tested before the length and the checksum, so a file of version 3 is reported as unsupported
    // even if its other fields would fail as well.
    if (version == 0 || version > format_version) return fail(fmt::format("unsupported document version {}", version));
    const std::uint32_t length = u32_at(12);
    // The subtraction cannot wrap after the header size check, while adding the header size to the
    // length could where size_t has 32 bits. Together with the next test it demands an exact fit:
    // a file of 120 bytes must state a length of 100.
    if (bytes.size() - header_size < length) return fail("truncated");
    if (bytes.size() - header_size > length) return fail("unexpected bytes after the document");
    auto body = bytes.subspan(header_size);
    if (checksum(body) != u32_at(16)) return fail("checksum mismatch");

    Document document(actor);
    // Whatever the constructor put into the table has to go: read_body adds the root from the file
    // like any other object and reports an id already present as a duplicate.
    document.objects_.clear();
    if (auto read = read_body(body, version, document); !read) return fail(read.error().message);
    return document;
}

std::expected<void, Fault> DocumentCodec::read_body(std::span<const std::uint8_t> body, std::uint32_t version,
                                                    Document& document) {
    Input in(body);
// Declares var with the value read, or returns the fault from the enclosing function or lambda. It
// expands to three statements, so it cannot be the body of an if without braces, and a name can be
// used only once in a scope.
#define TRY(var, expr)                                                \
    auto var##_result = (expr);                                       \
    if (!var##_result) return std::unexpected(var##_result.error()); \
    auto var = *var##_result
    TRY(clock, in.varint());
    TRY(actor_count, in.count(16));
    // The count was held against 16 bytes per actor, so this takes no more actors than the file
    // has bytes for.
    std::vector<ActorId> actors(actor_count);
    for (auto& a : actors) {
        TRY(actor_bytes, in.bytes16());
        a.bytes = actor_bytes;
    }
    // With two actors and a clock of 9, the pair 5 1 is counter 5 of the second actor and 0 0 is
    // the empty stamp. 0 1 is refused so that the empty stamp has one form, 5 2 names an unknown
    // actor, and 10 0 lies ahead of the clock.
    auto read_stamp = [&]() -> Read<OpId> {
        TRY(counter, in.varint());
        TRY(index, in.varint());
        if (counter == 0) {
            if (index != 0) return fault("malformed stamp");
            return OpId{};
        }
        if (index >= actors.size()) return fault("unknown actor");
        if (counter > clock) return fault("stamp ahead of the clock");
        return OpId{counter, actors[index]};
    };
    // The 16 bytes of a place-derived name, which must be `expected`'s.
    auto check_name = [&](const ObjId& expected) -> Read<void> {
        TRY(name, in.bytes16());
        if (name != expected.created.actor.bytes) return fault("object name does not match its place");
        return {};
    };
    TRY(head_count, in.count(2));
    for (std::size_t i = 0; i < head_count; ++i) {
        TRY(index, in.varint());
        TRY(counter, in.varint());
        if (index >= actors.size() || counter > clock) return fault("malformed heads");
        // emplace reports an actor that is already there, so a second head for the same actor
        // fails instead of being dropped silently.
        if (!document.seen_.emplace(actors[index], counter).second) return fault("malformed heads");
    }
    TRY(object_count, in.count(3));
    document.objects_.reserve(object_count);
    // The objects in file order, and every reference by the index of the
    // object holding it, to check below that the objects form one tree.
    std::vector<Placed> placed;
    placed.reserve(object_count);
    std::vector<std::pair<std::size_t, ObjectRef>> references;
    references.reserve(object_count);
    bool swept = true;
    for (std::size_t i = 0; i < object_count; ++i) {
        TRY(created_stamp, read_stamp());
        OpId created = created_stamp;
        if (created.counter == 0) {
            TRY(naming, in.byte());
            if (naming == 1) {
                TRY(name, in.bytes16());
                created.actor.bytes = name;
                // The root has its own form, naming 0. Spelling it out as a derived name is
                // refused, so the root can be written in only one way.
                if (ObjId{created}.is_root()) return fault("malformed object name");
            } else if (naming != 0) {
                return fault("unknown object naming");
            }
        }
        TRY(type_code, in.byte());
        // Checked before the cast below, so no object ends up with a type outside the enumeration.
        if (type_code > static_cast<std::uint8_t>(ObjType::Text)) return fault("unknown object type");
        Object object;
        object.type = static_cast<ObjType>(type_code);
        const ObjId id{created};
        // A version 1 body has no bytes for this stamp; reading one anyway would shift everything
        // after it. The object then keeps its default stamp.
        if (version >= first_version_with_clearing) {
            TRY(cleared, read_stamp());
            object.cleared = cleared;
        }
        if (object.type == ObjType::Map) {
            // The smallest entry has 4 bytes: an empty key's length, the two parts of its stamp
            // and the tag. The hidden count is left out because version 1 lacks it.
            TRY(entry_count, in.count(4));
            for (std::size_t e = 0; e < entry_count; ++e) {
                TRY(key, in.blob());
                // Strictly increasing keys: no duplicates, one form per state.
                if (!object.entries.empty() && !(std::prev(object.entries.end())->first < key)) {
                    return fault("map keys out of order");
                }
                TRY(stamp, read_stamp());
                TRY(tag, in.byte());
                // Only a deletion that keeps hidden objects may have no write.
                if (stamp.counter == 0 && tag != static_cast<std::uint8_t>(EntryTag::Deleted)) {
                    return fault("malformed stamp");
                }
                // monostate stands for a deleted entry, so the Deleted tag needs no branch of its
                // own to set a value.
                Entry entry{stamp, std::monostate{}, {}};
                if (tag == static_cast<std::uint8_t>(EntryTag::Scalar)) {
                    TRY(kind, in.byte());
                    switch (static_cast<ScalarKind>(kind)) {
                        case ScalarKind::Bytes: {
                            TRY(v, in.blob());
                            entry.value = ScalarValue::bytes(std::vector<std::uint8_t>(v.begin(), v.end()));
                            break;
                        }
                        case ScalarKind::Str: {
                            TRY(v, in.blob());
                            entry.value = ScalarValue::string(std::string(v));
                            break;
                        }
                        case ScalarKind::Int: {
                            TRY(v, in.zigzag());
                            entry.value = ScalarValue::signed_integer(v);
                            break;
                        }
                        case ScalarKind::Uint: {
                            TRY(v, in.varint());
                            entry.value = ScalarValue::unsigned_integer(v);
                            break;
                        }
                        case ScalarKind::F64: {
                            // The bits are taken over as they are, so negative zero and the
                            // payload of a NaN come back as saved.
                            TRY(v, in.u64());
                            entry.value = ScalarValue::float64(std::bit_cast<double>(v));
                            break;
                        }
                        case ScalarKind::Counter: {
                            TRY(v, in.zigzag());
                            entry.value = ScalarValue::counter(v);
                            break;
                        }
                        case ScalarKind::Timestamp: {
                            TRY(v, in.zigzag());
                            entry.value = ScalarValue::timestamp(v);
                            break;
                        }
                        case ScalarKind::Boolean: {
                            TRY(v, in.byte());
                            // Other non-zero bytes are not read as true, which leaves each boolean
                            // value one form in the file.
                            if (v > 1) return fault("malformed boolean");
                            entry.value = ScalarValue::boolean(v == 1);
                            break;
                        }
                        case ScalarKind::Null: entry.value = ScalarValue::null(); break;
                        case ScalarKind::Unknown: {
                            TRY(code, in.byte());
                            TRY(v, in.blob());
                            entry.value = ScalarValue::unknown(code, std::vector<std::uint8_t>(v.begin(), v.end()));
                            break;
                        }
                        default: return fault("unknown scalar kind");
                    }
                } else if (tag == static_cast<std::uint8_t>(EntryTag::Object)) {
                    TRY(ref_type, in.byte());
                    if (ref_type > static_cast<std::uint8_t>(ObjType::Text)) return fault("unknown object type");
                    // Named by the write that created it, or by its place.
                    TRY(naming, in.byte());
                    ObjectRef ref{static_cast<ObjType>(ref_type), ObjId{stamp}};
                    if (naming == 1) {
                        // The name is worked out from the holder's id, the key and the type, and
                        // the file's copy is only compared with it. A reference therefore cannot
                        // claim an object that belongs to another place.
                        ref.id = object_id_for(id, key, ref.type, false, stamp);
                        if (auto checked = check_name(ref.id); !checked) return std::unexpected(checked.error());
                    } else if (naming != 0) {
                        return fault("unknown object naming");
                    }
                    // i is the holder's future index in placed: one element is added there for
                    // each object, at the end of its turn. The object referred to may come later
                    // in the file, so whether it exists is left to check_tree.
                    references.emplace_back(i, ref);
                    entry.value = ref;
                } else if (tag != static_cast<std::uint8_t>(EntryTag::Deleted)) {
                    return fault("unknown entry tag");
                }
                // Only a deletion may be as old as the object's clearing.
                if (stamp <= object.cleared && tag != static_cast<std::uint8_t>(EntryTag::Deleted)) {
                    return fault("entry older than its object");
                }
                if (version >= first_version_with_clearing) {
                    // One byte of type and 16 of name for each hidden object.
                    TRY(hidden_count, in.count(17));
                    for (std::size_t h = 0; h < hidden_count; ++h) {
                        TRY(hidden_type, in.byte());
                        if (hidden_type > static_cast<std::uint8_t>(ObjType::Text)) return fault("unknown object type");
                        ObjectRef hidden{static_cast<ObjType>(hidden_type),
                                         object_id_for(id, key, static_cast<ObjType>(hidden_type), false, stamp)};
                        if (auto checked = check_name(hidden.id); !checked) return std::unexpected(checked.error());
                        const auto* shown = std::get_if<ObjectRef>(&entry.value);
                        const bool ordered = entry.hidden.empty() || entry.hidden.back().id < hidden.id;
                        // Strictly increasing ids rule out duplicates, and the object the entry
                        // shows may not be listed as hidden too. For a scalar or a deletion shown
                        // is null and only the order counts.
                        if (!ordered || (shown != nullptr && shown->id == hidden.id)) {
                            return fault("malformed hidden objects");
                        }
                        // Hidden objects count as children like shown ones; without this
                        // check_tree would find them without a parent and refuse the file.
                        references.emplace_back(i, hidden);
                        entry.hidden.push_back(hidden);
                    }
                }
                const bool deleted = tag == static_cast<std::uint8_t>(EntryTag::Deleted);
                // The document counts as swept only if no entry keeps hidden objects and no
                // deletion is as old as its object's clearing or older. One such entry anywhere
                // settles it for the whole document.
                if (!entry.hidden.empty() || (deleted && stamp <= object.cleared)) swept = false;
                // The keys were just checked to increase, so the end is the right hint and the
                // insertion needs no search.
                object.entries.emplace_hint(object.entries.end(), std::piecewise_construct, std::forward_as_tuple(key),
                                            std::forward_as_tuple(std::move(entry)));
            }
        } else if (object.type == ObjType::Text) {
            TRY(edited, read_stamp());
            TRY(text, in.blob());
            if (!utf8::is_valid(text)) return fault("text is not valid UTF-8");
            // A text with an empty edit stamp was not edited and is exempt; otherwise it would
            // fail this comparison, since an empty stamp is not newer than any clearing.
            if (edited.counter != 0 && edited <= object.cleared) return fault("text older than its object");
            object.edited = edited;
            object.text = text;
        }
        // Must come before the next line, which moves the object away.
        placed.push_back({id, object.cleared, object.type});
        if (!document.objects_.emplace(id, std::move(object)).second) return fault("duplicate object");
    }
#undef TRY
    // The checksum cannot catch this: the bytes may be intact and still go on after the last
    // object that was announced.
    if (in.remaining() != 0) return fault("unexpected bytes after the objects");
    document.clock_ = clock;
    document.known_swept_ = swept;
    // Only now are all objects known, so references to objects later in the file can be resolved.
    return check_tree(placed, references);
}

std::expected<void, Fault> DocumentCodec::check_tree(std::span<const Placed> placed,
                                                     std::span<const std::pair<std::size_t, ObjectRef>> references) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // Each object's index by its id, in an open-addressed table of at most
    // half-used slots: small and flat, where the document's own table of
    // objects would cost a scattered node visit per look-up.
    const std::size_t mask = std::bit_ceil(placed.size() * 2 + 1) - 1;
    // Three objects give bit_ceil(7) = 8 slots and a mask of 7. Some slot is always free, which is
    // what ends the probing for an id that is not there; with no objects at all there is one free
    // slot.
    std::vector<std::size_t> slots(mask + 1, none);
    const ObjIdHash hash;
    // Returns the slot that holds the id or, if there is none, the free slot where it belongs, so
    // the same probing serves both filling the table and looking up.
    auto slot_of = [&](const ObjId& id) {
        std::size_t slot = hash(id) & mask;
        while (slots[slot] != none && placed[slots[slot]].id != id) slot = (slot + 1) & mask;
        return slot;
    };
    // The ids are told apart already: the document's table took each once.
    for (std::size_t i = 0; i < placed.size(); ++i) slots[slot_of(placed[i].id)] = i;
    auto index_of = [&](const ObjId& id) { return slots[slot_of(id)]; };
    const std::size_t root = index_of(ObjId::root());
    if (root == none || placed[root].type != ObjType::Map) return fault("no root map");
    // Every reference names an object of its type ...
    std::vector<std::size_t> children;
    children.reserve(references.size());
    for (const auto& [parent, ref] : references) {
        const std::size_t child = index_of(ref.id);
        // The test for none has to come first, as it guards the access to placed. Refusing the
        // root as a child leaves it without a parent, which the walk below builds on.
        if (child == none || placed[child].type != ref.type || ref.id.is_root()) {
            return fault("dangling object reference");
        }
        // children[r] belongs to references[r], which saves the next pass a second look-up.
        children.push_back(child);
    }
    // ... no object is referenced twice or cleared less than its parent ...
    std::vector<std::size_t> parent_of(placed.size(), none);
    for (std::size_t r = 0; r < references.size(); ++r) {
        const std::size_t parent = references[r].first;
        const std::size_t child = children[r];
        if (parent_of[child] != none) return fault("object referenced twice");
        if (placed[child].cleared < placed[parent].cleared) {
            return fault("object cleared less than its parent");
        }
        parent_of[child] = parent;
    }
    // ... and every object's line of parents ends at the root, not in a
    // loop of its own.
    enum class Reach : std::uint8_t { Unknown, Walking, Root };
    std::vector<Reach> reach(placed.size(), Reach::Unknown);
    // Set beforehand so that walks stop at the root; it has no parent to go on to.
    reach[root] = Reach::Root;
    // Each walk marks its path and stops at an object already decided. For A under B under the
    // root, A and B are marked, the root is met, and both become Root. For C and D that name each
    // other as parent, the walk from C comes back to C while it is still Walking and fails. An
    // object is marked only once, so the time grows with the number of objects, not with the depth
    // of the tree.
    for (std::size_t start = 0; start < placed.size(); ++start) {
        std::size_t at = start;
        while (reach[at] == Reach::Unknown) {
            reach[at] = Reach::Walking;
            at = parent_of[at];
            // An object other than the root that nothing refers to.
            if (at == none) return fault("object outside the tree");
        }
        if (reach[at] == Reach::Walking) return fault("object outside the tree");
        // The path has to be settled before the next start, or a later walk that meets it would
        // take the leftover marks for a loop.
        for (at = start; reach[at] == Reach::Walking; at = parent_of[at]) reach[at] = Reach::Root;
    }
    return {};
}

std::vector<std::uint8_t> Document::save() const { return DocumentCodec::save(*this); }

std::expected<Document, LoadError> Document::load(std::span<const std::uint8_t> bytes, ActorId actor) {
    return DocumentCodec::load(bytes, actor);
}

}  // namespace vorn::ui::doc
