#include "vorn/ui/doc.hpp"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "ui/doc/object_names.hpp"
#include "ui/doc/utf8.hpp"

namespace vorn::ui::doc {

ActorId ActorId::random() {
    ActorId actor;
    std::size_t filled = 0;
    while (filled < actor.bytes.size()) {
        ssize_t n = ::getrandom(actor.bytes.data() + filled, actor.bytes.size() - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            // Without randomness two instances could share an actor id and
            // overwrite each other's changes; that is not a state to run in.
            std::fprintf(stderr, "getrandom failed for a document actor id\n");
            std::abort();
        }
    }
    return actor;
}

std::string ActorId::to_hex() const {
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

std::size_t ObjIdHash::operator()(const ObjId& id) const noexcept {
    // Names are random or hashed bytes already; the counter tells apart the
    // objects one actor created.
    std::uint64_t halves[2];
    std::memcpy(halves, id.created.actor.bytes.data(), sizeof halves);
    std::uint64_t h = halves[0] ^ std::rotl(halves[1], 29) ^ (id.created.counter * 0x9e3779b97f4a7c15ull);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
}

bool operator==(const ScalarValue& a, const ScalarValue& b) {
    if (a.data_.index() != b.data_.index()) return false;
    if (const double* x = a.as_float()) {
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*b.as_float());
    }
    return a.data_ == b.data_;
}

std::string_view describe(DocError error) {
    switch (error) {
        case DocError::NoSuchObject: return "no such object in the document";
        case DocError::WrongObjectType: return "the object has another type";
        case DocError::OutOfRange: return "text position out of range";
        case DocError::InvalidText: return "text is not valid UTF-8";
    }
    return "document error";
}

bool Heads::lacks_some_of(const Heads& other) const {
    for (const auto& [actor, counter] : other.clocks) {
        auto it = std::lower_bound(clocks.begin(), clocks.end(), actor,
                                   [](const auto& entry, const ActorId& a) { return entry.first < a; });
        if (it == clocks.end() || it->first != actor || it->second < counter) return true;
    }
    return false;
}

ObjId object_id_for(const ObjId& map, std::string_view key, ObjType type, bool slot_was_used, const OpId& stamp) {
    if (slot_was_used) {
        // After a deletion or a replacement the name must be new: the old
        // object may still live, with stale contents, in another state.
        return ObjId{stamp};
    }
    // Two FNV-1a passes with different bases over the map's id, the type and
    // the key give the 16 bytes of the name.
    std::uint64_t halves[2] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull};
    auto feed = [&](std::uint8_t byte) {
        for (auto& h : halves) {
            h ^= byte;
            h *= 0x100000001b3ull;
        }
    };
    for (int i = 0; i < 8; ++i) feed(static_cast<std::uint8_t>(map.created.counter >> (8 * i)));
    for (auto b : map.created.actor.bytes) feed(b);
    feed(static_cast<std::uint8_t>(type));
    for (char c : key) feed(static_cast<std::uint8_t>(c));
    feed(0xFF);
    ObjId id;
    for (int half = 0; half < 2; ++half) {
        std::uint64_t h = halves[half];
        h ^= h >> 33;  // spread the last bytes' effect over all bits
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        for (int i = 0; i < 8; ++i) id.created.actor.bytes[half * 8 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    }
    id.created.actor.bytes[0] |= 1;  // never the root's all-zero name
    return id;
}

namespace {

bool place_named(const ObjId& id) { return id.created.counter == 0 && !id.is_root(); }

bool hides(const std::vector<ObjectRef>& hidden, const ObjId& id) {
    return std::any_of(hidden.begin(), hidden.end(), [&](const ObjectRef& ref) { return ref.id == id; });
}

void hide(std::vector<ObjectRef>& hidden, const ObjectRef& ref) {
    auto at = std::lower_bound(hidden.begin(), hidden.end(), ref,
                               [](const ObjectRef& a, const ObjectRef& b) { return a.id < b.id; });
    if (at == hidden.end() || at->id != ref.id) hidden.insert(at, ref);
}

void unhide(std::vector<ObjectRef>& hidden, const ObjId& id) {
    std::erase_if(hidden, [&](const ObjectRef& ref) { return ref.id == id; });
}

// Calls `visit(id, object)` for `id` and every object under it, shown or
// hidden, parents first. Iterative: a loaded state may nest deeper than the
// stack allows.
template <class Objects, class Visit>
void walk_subtree(Objects& objects, const ObjId& id, Visit&& visit) {
    std::vector<ObjId> pending{id};
    while (!pending.empty()) {
        auto it = objects.find(pending.back());
        pending.pop_back();
        if (it == objects.end()) continue;
        visit(it->first, it->second);
        for (const auto& [key, entry] : it->second.entries) {
            if (const auto* ref = std::get_if<ObjectRef>(&entry.value)) pending.push_back(ref->id);
            for (const auto& hidden : entry.hidden) pending.push_back(hidden.id);
        }
    }
}

}  // namespace

Document::Document() : Document(ActorId::random()) {}

Document::Document(ActorId actor) : actor_(actor) { objects_.emplace(ObjId::root(), Object{}); }

Heads Document::heads() const {
    Heads heads;
    heads.clocks.assign(seen_.begin(), seen_.end());
    return heads;
}

OpId Document::next_op() {
    ++clock_;
    seen_[actor_] = clock_;
    ++pending_;
    return OpId{clock_, actor_};
}

std::expected<Document::Object*, DocError> Document::object_of(const ObjId& id, ObjType type) {
    auto it = objects_.find(id);
    if (it == objects_.end()) return std::unexpected(DocError::NoSuchObject);
    if (it->second.type != type) return std::unexpected(DocError::WrongObjectType);
    return &it->second;
}

std::expected<const Document::Object*, DocError> Document::object_of(const ObjId& id, ObjType type) const {
    auto it = objects_.find(id);
    if (it == objects_.end()) return std::unexpected(DocError::NoSuchObject);
    if (it->second.type != type) return std::unexpected(DocError::WrongObjectType);
    return &it->second;
}

std::expected<ObjType, DocError> Document::object_type(const ObjId& object) const {
    auto it = objects_.find(object);
    if (it == objects_.end()) return std::unexpected(DocError::NoSuchObject);
    return it->second.type;
}

std::expected<std::optional<Value>, DocError> Document::get(const ObjId& map, std::string_view key) const {
    auto object = object_of(map, ObjType::Map);
    if (!object) return std::unexpected(object.error());
    auto it = (*object)->entries.find(key);
    if (it == (*object)->entries.end()) return std::optional<Value>{};
    const auto& value = it->second.value;
    if (const auto* scalar = std::get_if<ScalarValue>(&value)) return std::optional<Value>(*scalar);
    if (const auto* ref = std::get_if<ObjectRef>(&value)) return std::optional<Value>(*ref);
    return std::optional<Value>{};
}

std::expected<std::vector<std::string>, DocError> Document::keys(const ObjId& map) const {
    auto object = object_of(map, ObjType::Map);
    if (!object) return std::unexpected(object.error());
    std::vector<std::string> keys;
    for (const auto& [key, entry] : (*object)->entries) {
        if (!std::holds_alternative<std::monostate>(entry.value)) keys.push_back(key);
    }
    return keys;
}

std::expected<std::size_t, DocError> Document::entries_kept(const ObjId& map) const {
    auto object = object_of(map, ObjType::Map);
    if (!object) return std::unexpected(object.error());
    return (*object)->entries.size();
}

const ScalarValue* Document::find_scalar(const ObjId& map, std::string_view key) const {
    auto object = object_of(map, ObjType::Map);
    if (!object) return nullptr;
    auto it = (*object)->entries.find(key);
    if (it == (*object)->entries.end()) return nullptr;
    return std::get_if<ScalarValue>(&it->second.value);
}

std::expected<std::string, DocError> Document::text(const ObjId& text) const {
    auto object = object_of(text, ObjType::Text);
    if (!object) return std::unexpected(object.error());
    return (*object)->text;
}

std::vector<ObjId> Document::subtree_of(const ObjId& id) const {
    std::vector<ObjId> found;
    walk_subtree(objects_, id, [&](const ObjId& current, const Object&) { found.push_back(current); });
    return found;
}

void Document::drop_subtree(const ObjId& id) {
    for (const auto& object : subtree_of(id)) objects_.erase(object);
}

void Document::copy_subtree(const Document& from, const ObjId& id, Document* movable) {
    for (const auto& object : from.subtree_of(id)) {
        if (movable == nullptr) {
            objects_.insert_or_assign(object, from.objects_.at(object));
            continue;
        }
        // Moving the node itself: no allocation for the object, its key or
        // anything it holds.
        auto moved = objects_.insert(movable->objects_.extract(object));
        if (!moved.inserted) moved.position->second = std::move(moved.node.mapped());
    }
}

bool Document::clear_up_to(const ObjId& id, const OpId& stamp) {
    bool changed = false;
    std::vector<ObjId> pending{id};
    std::vector<ObjId> dropped;
    while (!pending.empty()) {
        ObjId current = pending.back();
        pending.pop_back();
        auto it = objects_.find(current);
        // Cleared this far already: so is everything under it.
        if (it == objects_.end() || it->second.cleared >= stamp) continue;
        Object& object = it->second;
        object.cleared = stamp;
        if (object.type == ObjType::Text) {
            if (object.edited <= stamp) {
                changed = changed || !object.text.empty();
                object.text.clear();
                object.edited = OpId{};
            }
            continue;
        }
        for (auto& [key, entry] : object.entries) {
            for (const auto& hidden : entry.hidden) pending.push_back(hidden.id);
            const auto* ref = std::get_if<ObjectRef>(&entry.value);
            if (entry.stamp > stamp) {
                if (ref != nullptr) pending.push_back(ref->id);
                continue;
            }
            changed = changed || !std::holds_alternative<std::monostate>(entry.value);
            if (ref != nullptr) {
                // A place-named object may be given again; keep what it got
                // after this stamp for then.
                if (place_named(ref->id)) {
                    hide(entry.hidden, *ref);
                    pending.push_back(ref->id);
                } else {
                    dropped.push_back(ref->id);
                }
            }
            entry.value = std::monostate{};
        }
    }
    for (const auto& gone : dropped) drop_subtree(gone);
    return changed;
}

bool Document::has_sweepable() const {
    // One pass over the table, in its own order: far cheaper than the walk
    // of the tree, which most merges would make for nothing.
    for (const auto& [id, object] : objects_) {
        for (const auto& [key, entry] : object.entries) {
            if (!entry.hidden.empty()) return true;
            if (std::holds_alternative<std::monostate>(entry.value) && entry.stamp <= object.cleared) return true;
        }
    }
    return false;
}

void Document::sweep(const ObjId& id) {
    // Children first: whether a hidden object holds nothing depends on its
    // own. Each object is found once, parents before children; a hidden
    // object dropped below takes only objects of its own subtree with it,
    // which come later in this order and so were swept already.
    std::vector<Object*> order;
    walk_subtree(objects_, id, [&](const ObjId&, Object& object) { order.push_back(&object); });
    auto holds_nothing = [&](const ObjId& object_id) {
        auto it = objects_.find(object_id);
        if (it == objects_.end()) return true;
        const Object& object = it->second;
        switch (object.type) {
            case ObjType::Map: return object.entries.empty();
            case ObjType::Text: return object.text.empty() && object.edited == OpId{};
            case ObjType::List: return true;
        }
        return true;
    };
    for (auto current = order.rbegin(); current != order.rend(); ++current) {
        Object& object = **current;
        for (auto entry = object.entries.begin(); entry != object.entries.end();) {
            auto& hidden = entry->second.hidden;
            for (auto h = hidden.begin(); h != hidden.end();) {
                if (holds_nothing(h->id)) {
                    drop_subtree(h->id);
                    h = hidden.erase(h);
                } else {
                    ++h;
                }
            }
            const bool stale = std::holds_alternative<std::monostate>(entry->second.value) &&
                               entry->second.stamp <= object.cleared && hidden.empty();
            entry = stale ? object.entries.erase(entry) : std::next(entry);
        }
    }
}

std::expected<void, DocError> Document::put(const ObjId& map, std::string_view key, ScalarValue value) {
    auto object = object_of(map, ObjType::Map);
    if (!object) return std::unexpected(object.error());
    auto& entries = (*object)->entries;
    auto it = entries.find(key);
    OpId stamp = next_op();
    if (it == entries.end()) {
        entries.emplace(std::string(key), Entry{stamp, std::move(value), {}});
        return {};
    }
    // A local write is newer than anything the replaced objects hold.
    std::vector<ObjectRef> replaced = std::exchange(it->second.hidden, {});
    if (const auto* ref = std::get_if<ObjectRef>(&it->second.value)) replaced.push_back(*ref);
    it->second = Entry{stamp, std::move(value), {}};
    for (const auto& gone : replaced) drop_subtree(gone.id);
    return {};
}

std::expected<ObjId, DocError> Document::put_object(const ObjId& map, std::string_view key, ObjType type) {
    auto object = object_of(map, ObjType::Map);
    if (!object) return std::unexpected(object.error());
    auto& entries = (*object)->entries;
    OpId stamp = next_op();
    std::vector<ObjectRef> replaced;
    auto it = entries.find(key);
    const ObjId id = object_id_for(map, key, type, it != entries.end(), stamp);
    if (it == entries.end()) {
        entries.emplace(std::string(key), Entry{stamp, ObjectRef{type, id}, {}});
    } else {
        replaced = std::exchange(it->second.hidden, {});
        if (const auto* ref = std::get_if<ObjectRef>(&it->second.value)) replaced.push_back(*ref);
        it->second = Entry{stamp, ObjectRef{type, id}, {}};
    }
    const OpId parent_cleared = (*object)->cleared;
    // `object` may dangle once objects_ changes; nothing below uses it.
    for (const auto& gone : replaced) drop_subtree(gone.id);
    Object created;
    created.type = type;
    created.cleared = parent_cleared;
    objects_.emplace(id, std::move(created));
    return id;
}

std::expected<void, DocError> Document::delete_key(const ObjId& map, std::string_view key) {
    auto object = object_of(map, ObjType::Map);
    if (!object) return std::unexpected(object.error());
    auto& entries = (*object)->entries;
    auto it = entries.find(key);
    if (it == entries.end() || std::holds_alternative<std::monostate>(it->second.value)) return {};
    std::vector<ObjectRef> replaced = std::exchange(it->second.hidden, {});
    if (const auto* ref = std::get_if<ObjectRef>(&it->second.value)) replaced.push_back(*ref);
    it->second = Entry{next_op(), std::monostate{}, {}};
    for (const auto& gone : replaced) drop_subtree(gone.id);
    return {};
}

std::expected<void, DocError> Document::splice_text(const ObjId& text, std::size_t position, std::size_t deleted,
                                                    std::string_view inserted) {
    auto object = object_of(text, ObjType::Text);
    if (!object) return std::unexpected(object.error());
    if (!utf8::is_valid(inserted)) return std::unexpected(DocError::InvalidText);
    std::string& content = (*object)->text;
    const std::size_t length = utf8::length(content);
    if (position > length) return std::unexpected(DocError::OutOfRange);
    deleted = std::min(deleted, length - position);
    if (deleted == 0 && inserted.empty()) return {};
    const std::size_t begin = utf8::byte_offset(content, position);
    const std::size_t end = begin + utf8::byte_offset(std::string_view(content).substr(begin), deleted);
    content.replace(begin, end - begin, inserted);
    (*object)->edited = next_op();
    return {};
}

std::size_t Document::commit() { return std::exchange(pending_, 0); }

bool Document::merge_entry(const Document& other, const ObjId& id, const std::string& key, const Entry& theirs,
                           std::vector<ObjId>& pending, Document* movable) {
    Object& object = objects_.find(id)->second;
    const OpId cleared = object.cleared;
    const auto* their_ref = std::get_if<ObjectRef>(&theirs.value);
    // A write at or before the object's clearing belongs to an earlier life.
    const bool their_value_counts = theirs.stamp > cleared;
    std::vector<ObjectRef> their_places = theirs.hidden;
    if (their_ref != nullptr && place_named(their_ref->id)) hide(their_places, *their_ref);
    auto it = object.entries.find(key);
    if (it == object.entries.end()) {
        if (!their_value_counts && their_places.empty()) return false;
        // Missing is older than any write.
        it = object.entries.emplace(key, Entry{OpId{}, std::monostate{}, {}}).first;
    }
    // Stays valid: objects_ gains and loses only other elements below.
    Entry& mine = it->second;
    bool changed = false;

    // Place-named objects under this key merge with mine of the same name,
    // wherever each state keeps them; the others come over hidden for now.
    auto my_ref = [&]() { return std::get_if<ObjectRef>(&mine.value); };
    for (const auto& place : their_places) {
        if ((my_ref() != nullptr && my_ref()->id == place.id) || hides(mine.hidden, place.id)) {
            pending.push_back(place.id);
        } else {
            copy_subtree(other, place.id, movable);
            hide(mine.hidden, place);
        }
    }

    if (their_ref != nullptr && my_ref() != nullptr && their_ref->id == my_ref()->id) {
        // The same object in both: keep the newer stamp, merge inside.
        if (theirs.stamp > mine.stamp) mine.stamp = theirs.stamp;
        pending.push_back(their_ref->id);
    } else if (their_value_counts && theirs.stamp > mine.stamp) {
        const OpId superseded = mine.stamp;
        changed = !std::holds_alternative<std::monostate>(mine.value) ||
                  !std::holds_alternative<std::monostate>(theirs.value);
        if (const auto* replaced = my_ref()) {
            if (place_named(replaced->id)) {
                hide(mine.hidden, *replaced);
            } else {
                drop_subtree(replaced->id);
            }
        }
        mine.stamp = theirs.stamp;
        mine.value = theirs.value;
        if (their_ref != nullptr) {
            if (place_named(their_ref->id)) {
                unhide(mine.hidden, their_ref->id);
            } else {
                copy_subtree(other, their_ref->id, movable);
            }
            // It keeps nothing older than the write it superseded here.
            clear_up_to(their_ref->id, std::max(superseded, cleared));
        }
    } else if (const auto* kept = my_ref()) {
        // Their write to this place came before mine: my object there keeps
        // nothing older than it.
        if (clear_up_to(kept->id, theirs.stamp)) changed = true;
    }
    // The objects that are not the value keep only what came after it.
    const OpId value_stamp = std::max(mine.stamp, cleared);
    for (const auto& hidden : mine.hidden) clear_up_to(hidden.id, value_stamp);
    return changed;
}

bool Document::merge(const Document& other) { return merge_from(other, nullptr); }

// A moved object is one this state lacked or replaces whole; the walk never
// comes back to it in `other`, since each object sits once in its tree.
bool Document::merge(Document&& other) { return merge_from(other, &other); }

bool Document::holds_nothing_yet() const {
    if (objects_.size() != 1) return false;
    const Object& root = objects_.begin()->second;
    return root.entries.empty() && root.cleared == OpId{};
}

void Document::adopt_objects(Document& other) {
    // Their table becomes mine and my (empty) root takes the place of theirs,
    // which stays with them for the walk below to merge from.
    auto my_root = objects_.extract(ObjId::root());
    objects_.swap(other.objects_);
    auto their_root = objects_.extract(ObjId::root());
    objects_.insert(std::move(my_root));
    other.objects_.clear();
    other.objects_.insert(std::move(their_root));
}

bool Document::merge_from(const Document& other, Document* movable) {
    bool changed = false;
    const bool adopting = movable != nullptr && movable != this && holds_nothing_yet();
    // Taken over into an empty state, what was swept stays so: the walk
    // below then only copies their root's entries, with their hidden objects.
    const bool swept = adopting && other.known_swept_;
    known_swept_ = false;
    if (adopting) {
        // Into a state that holds nothing (a file being opened) the walk
        // would move every object of theirs but the root, one by one: each
        // sits in their tree, whose entries are all newer than the clearing
        // of the object holding them. Taking their whole table at once leaves
        // copy_subtree nothing to find in theirs, and the walk does the rest.
        adopt_objects(*movable);
        movable->known_swept_ = false;
    } else if (movable != nullptr) {
        // At most all of theirs comes over: one growth of the table instead of many.
        objects_.reserve(objects_.size() + other.objects_.size());
    }
    // Objects both states hold (created by the same operation) are merged
    // entry by entry; iterative for the same reason as drop_subtree.
    std::vector<ObjId> pending{ObjId::root()};
    std::unordered_set<ObjId, ObjIdHash> visited;
    while (!pending.empty()) {
        ObjId id = pending.back();
        pending.pop_back();
        if (!visited.insert(id).second) continue;
        auto mine = objects_.find(id);
        auto theirs = other.objects_.find(id);
        if (mine == objects_.end() || theirs == other.objects_.end() || mine->second.type != theirs->second.type) {
            continue;
        }
        // The later clearing of the two holds in both.
        if (clear_up_to(id, theirs->second.cleared)) changed = true;
        mine = objects_.find(id);
        if (mine->second.type == ObjType::Text) {
            const Object& their_text = theirs->second;
            if (their_text.edited > mine->second.edited && their_text.edited > mine->second.cleared) {
                changed = changed || mine->second.text != their_text.text;
                mine->second.text = their_text.text;
                mine->second.edited = their_text.edited;
            }
            continue;
        }
        for (const auto& [key, their_entry] : theirs->second.entries) {
            if (merge_entry(other, id, key, their_entry, pending, movable)) changed = true;
        }
    }
    if (!swept && has_sweepable()) sweep(ObjId::root());
    clock_ = std::max(clock_, other.clock_);
    for (const auto& [actor, counter] : other.seen_) {
        auto& mine = seen_[actor];
        mine = std::max(mine, counter);
    }
    return changed;
}

std::expected<TextSplice, DocError> splice_text_diffed(Document& document, const ObjId& text,
                                                       std::string_view new_text) {
    auto current = document.text(text);
    if (!current) return std::unexpected(current.error());
    if (!utf8::is_valid(new_text)) return std::unexpected(DocError::InvalidText);
    const std::string_view old_text = *current;
    // Common prefix and suffix in bytes, then moved back to character starts
    // so that a multi-byte character is never split.
    std::size_t prefix = 0;
    while (prefix < old_text.size() && prefix < new_text.size() && old_text[prefix] == new_text[prefix]) ++prefix;
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    while (prefix > 0 && ((prefix < old_text.size() && continuation(old_text[prefix])) ||
                          (prefix < new_text.size() && continuation(new_text[prefix])))) {
        --prefix;
    }
    std::size_t suffix = 0;
    while (suffix < old_text.size() - prefix && suffix < new_text.size() - prefix &&
           old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
        ++suffix;
    }
    while (suffix > 0 && continuation(old_text[old_text.size() - suffix])) --suffix;
    const std::string_view removed = old_text.substr(prefix, old_text.size() - prefix - suffix);
    TextSplice splice{utf8::length(old_text.substr(0, prefix)), utf8::length(removed),
                      std::string(new_text.substr(prefix, new_text.size() - prefix - suffix))};
    if (splice.deleted == 0 && splice.inserted.empty()) return splice;
    if (auto done = document.splice_text(text, splice.position, splice.deleted, splice.inserted); !done) {
        return std::unexpected(done.error());
    }
    return splice;
}

}  // namespace vorn::ui::doc
