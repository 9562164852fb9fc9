#include "vorn/ui/doc.hpp"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstdio>
#include <set>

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

std::expected<std::string, DocError> Document::text(const ObjId& text) const {
    auto object = object_of(text, ObjType::Text);
    if (!object) return std::unexpected(object.error());
    return (*object)->text;
}

void Document::drop_subtree(const ObjId& id) {
    // Iterative: a loaded state may nest deeper than the stack allows.
    std::vector<ObjId> pending{id};
    while (!pending.empty()) {
        ObjId current = pending.back();
        pending.pop_back();
        auto it = objects_.find(current);
        if (it == objects_.end()) continue;
        for (const auto& [key, entry] : it->second.entries) {
            if (const auto* ref = std::get_if<ObjectRef>(&entry.value)) pending.push_back(ref->id);
        }
        objects_.erase(it);
    }
}

void Document::copy_subtree(const Document& from, const ObjId& id) {
    std::vector<ObjId> pending{id};
    while (!pending.empty()) {
        ObjId current = pending.back();
        pending.pop_back();
        auto it = from.objects_.find(current);
        if (it == from.objects_.end()) continue;
        objects_.insert_or_assign(current, it->second);
        for (const auto& [key, entry] : it->second.entries) {
            if (const auto* ref = std::get_if<ObjectRef>(&entry.value)) pending.push_back(ref->id);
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
        entries.emplace(std::string(key), Entry{stamp, std::move(value)});
        return {};
    }
    std::optional<ObjId> replaced;
    if (const auto* ref = std::get_if<ObjectRef>(&it->second.value)) replaced = ref->id;
    it->second = Entry{stamp, std::move(value)};
    if (replaced) drop_subtree(*replaced);
    return {};
}

std::expected<ObjId, DocError> Document::put_object(const ObjId& map, std::string_view key, ObjType type) {
    auto object = object_of(map, ObjType::Map);
    if (!object) return std::unexpected(object.error());
    auto& entries = (*object)->entries;
    OpId stamp = next_op();
    std::optional<ObjId> replaced;
    auto it = entries.find(key);
    const ObjId id = object_id_for(map, key, type, it != entries.end(), stamp);
    if (it == entries.end()) {
        entries.emplace(std::string(key), Entry{stamp, ObjectRef{type, id}});
    } else {
        if (const auto* ref = std::get_if<ObjectRef>(&it->second.value)) replaced = ref->id;
        it->second = Entry{stamp, ObjectRef{type, id}};
    }
    // `object` may dangle once objects_ changes; nothing below uses it.
    if (replaced) drop_subtree(*replaced);
    Object created;
    created.type = type;
    objects_.emplace(id, std::move(created));
    return id;
}

std::expected<void, DocError> Document::delete_key(const ObjId& map, std::string_view key) {
    auto object = object_of(map, ObjType::Map);
    if (!object) return std::unexpected(object.error());
    auto& entries = (*object)->entries;
    auto it = entries.find(key);
    if (it == entries.end() || std::holds_alternative<std::monostate>(it->second.value)) return {};
    std::optional<ObjId> replaced;
    if (const auto* ref = std::get_if<ObjectRef>(&it->second.value)) replaced = ref->id;
    it->second = Entry{next_op(), std::monostate{}};
    if (replaced) drop_subtree(*replaced);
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

bool Document::merge(const Document& other) {
    bool changed = false;
    // Objects both states hold (created by the same operation) are merged
    // entry by entry; iterative for the same reason as drop_subtree.
    std::vector<ObjId> pending{ObjId::root()};
    std::set<ObjId> visited;
    while (!pending.empty()) {
        ObjId id = pending.back();
        pending.pop_back();
        if (!visited.insert(id).second) continue;
        auto mine = objects_.find(id);
        auto theirs = other.objects_.find(id);
        if (mine == objects_.end() || theirs == other.objects_.end() || mine->second.type != theirs->second.type) {
            continue;
        }
        if (mine->second.type == ObjType::Text) {
            if (theirs->second.edited > mine->second.edited) {
                changed = changed || mine->second.text != theirs->second.text;
                mine->second.text = theirs->second.text;
                mine->second.edited = theirs->second.edited;
            }
            continue;
        }
        for (const auto& [key, their_entry] : theirs->second.entries) {
            // Re-found each time: copying subtrees may rebalance objects_.
            auto& entries = objects_.find(id)->second.entries;
            auto it = entries.find(key);
            if (it == entries.end()) {
                entries.emplace(key, their_entry);
                if (const auto* ref = std::get_if<ObjectRef>(&their_entry.value)) copy_subtree(other, ref->id);
                changed = changed || !std::holds_alternative<std::monostate>(their_entry.value);
                continue;
            }
            const auto* their_ref = std::get_if<ObjectRef>(&their_entry.value);
            const auto* my_ref = std::get_if<ObjectRef>(&it->second.value);
            if (their_ref != nullptr && my_ref != nullptr && their_ref->id == my_ref->id) {
                // The same object in both: keep the newer stamp, merge inside.
                if (their_entry.stamp > it->second.stamp) it->second.stamp = their_entry.stamp;
                pending.push_back(their_ref->id);
                continue;
            }
            if (their_entry.stamp <= it->second.stamp) continue;
            const bool was_present = !std::holds_alternative<std::monostate>(it->second.value);
            std::optional<ObjId> replaced;
            if (const auto* ref = std::get_if<ObjectRef>(&it->second.value)) replaced = ref->id;
            it->second = their_entry;
            if (replaced) drop_subtree(*replaced);
            if (const auto* ref = std::get_if<ObjectRef>(&their_entry.value)) copy_subtree(other, ref->id);
            changed = changed || was_present || !std::holds_alternative<std::monostate>(their_entry.value);
        }
    }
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
