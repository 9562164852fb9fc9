/*
 * Keeps pixel bytes in a reference-counted block, so copying a handle shares the bytes and writing
 * needs sole ownership. make_exclusive turns a shared handle into a sole one by moving it to a
 * spare block or a new one, after which exclusive_data hands out the write pointer. The spares
 * carry a record of where they lag behind, so a reused one can be refreshed by copying a few
 * rectangles. The block given up joins the spares and becomes usable again once other handles let
 * go of it.
 */
#include "rfb/shared_pixels.hpp"

#include <cstring>
#include <utility>

namespace ondrel::rfb {

SharedPixels::SharedPixels(std::size_t size) : block_(new Block(std::vector<std::uint8_t>(size, 0))) {}

SharedPixels::SharedPixels(const SharedPixels& other) noexcept : block_(other.block_) {
    // A copy is only made from a handle that is already held.
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
}

SharedPixels::SharedPixels(SharedPixels&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}

SharedPixels& SharedPixels::operator=(SharedPixels other) noexcept {
    // The parameter already owns its reference, so after the swap the old block sits in `other`
    // and is released on return; assigning a handle to itself works too.
    swap(*this, other);
    return *this;
}

SharedPixels::~SharedPixels() { release(); }

void SharedPixels::release() noexcept {
    if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    block_ = nullptr;
}

std::span<const std::uint8_t> SharedPixels::bytes() const {
    if (!block_) return {};
    return block_->bytes;
}

bool SharedPixels::is_shared() const { return block_ && block_->holders.load(std::memory_order_acquire) > 1; }

std::uint8_t* SharedPixels::exclusive_data() {
    if (!block_ || block_->bytes.empty() || is_shared()) return nullptr;
    return block_->bytes.data();
}

namespace {

// Copies the rectangles from `from` to `to` (equal sizes); parts past the end are left out.
void copy_areas(std::span<std::uint8_t> to, std::span<const std::uint8_t> from, const ChangedArea& areas,
                std::size_t row_bytes) {
    for (const Area& a : areas.rects()) {
        const std::size_t length = std::size_t{a.width} * 4;
        for (std::uint32_t y = a.y; y < std::uint32_t{a.y} + a.height; ++y) {
            const std::size_t offset = y * row_bytes + std::size_t{a.x} * 4;
            // Both the vector's end and the row's end are checked: with 40-byte rows, x = 8 and
            // width 3 would end at byte 44 and spill into the next row.
            if (offset + length > to.size() || std::size_t{a.x} * 4 + length > row_bytes) break;
            std::memcpy(to.data() + offset, from.data() + offset, length);
        }
    }
}

}  // namespace

void SharedPixels::make_exclusive(SpareVectors* spares, Contents contents, WrittenAreas written) {
    if (!is_shared()) return;
    if (spares) {
        const bool told = written.areas != nullptr && written.row_bytes > 0;
        // Each spare falls behind by what was written since the last round, so those areas join
        // its record. Without that knowledge the record is dropped, and a later Keep copies the
        // whole vector.
        for (auto& stale : spares->stale_) {
            if (!stale) continue;
            if (told) {
                stale->add(*written.areas);
            } else {
                stale.reset();
            }
        }
        for (std::size_t i = 0; i < spares->size(); ++i) {
            SharedPixels& spare = spares->vectors_[i];
            if (!spare.block_ || spare.is_shared() || spare.size() != size()) continue;
            if (contents == Contents::Keep) {
                if (spares->stale_[i] && told) {
                    copy_areas(spare.block_->bytes, block_->bytes, *spares->stale_[i], written.row_bytes);
                } else {
                    std::memcpy(spare.block_->bytes.data(), block_->bytes.data(), size());
                }
            }
            swap(*this, spare);
            spares->stale_[i] = ChangedArea{};
            return;
        }
    }
    SharedPixels copy;
    copy.block_ = new Block(contents == Contents::Keep ? block_->bytes : std::vector<std::uint8_t>(size(), 0));
    swap(*this, copy);
    if (!spares) return;
    // Keep the vector given up in place of one that is of no use now.
    for (std::size_t i = 0; i < spares->size(); ++i) {
        const SharedPixels& spare = spares->vectors_[i];
        if (!spare.block_ || spare.size() != size()) {
            spares->keep(i, std::move(copy));
            return;
        }
    }
    // Both slots hold vectors of the right size that are still shared, so slot 0 is dropped and
    // the newest one goes last.
    spares->vectors_[0] = std::move(spares->vectors_[1]);
    spares->stale_[0] = std::move(spares->stale_[1]);
    spares->keep(1, std::move(copy));
}

void SpareVectors::keep(std::size_t i, SharedPixels vector) {
    vectors_[i] = std::move(vector);
    stale_[i] = ChangedArea{};
}

}  // namespace ondrel::rfb
