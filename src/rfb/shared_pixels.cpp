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

void SharedPixels::make_exclusive(SpareVectors* spares, Contents contents) {
    if (!is_shared()) return;
    if (spares) {
        for (SharedPixels& spare : spares->vectors_) {
            if (!spare.block_ || spare.is_shared() || spare.size() != size()) continue;
            if (contents == Contents::Keep) std::memcpy(spare.block_->bytes.data(), block_->bytes.data(), size());
            swap(*this, spare);
            return;
        }
    }
    SharedPixels copy;
    copy.block_ = new Block(contents == Contents::Keep ? block_->bytes : std::vector<std::uint8_t>(size(), 0));
    swap(*this, copy);
    if (!spares) return;
    // Keep the vector given up in place of one that is of no use now.
    for (SharedPixels& spare : spares->vectors_) {
        if (!spare.block_ || spare.size() != size()) {
            spare = std::move(copy);
            return;
        }
    }
    spares->vectors_[0] = std::move(spares->vectors_[1]);
    spares->vectors_[1] = std::move(copy);
}

}  // namespace ondrel::rfb
