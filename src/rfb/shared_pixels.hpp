#pragma once
// A byte vector shared by an atomic reference count between the VNC worker
// and every published picture. Whoever holds the only reference may write;
// the holder count is read with acquire order, so a share dropped on another
// thread is fully done with the bytes before the worker writes them again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rfb/changed_area.hpp"

namespace ondrel::rfb {

class SpareVectors;

// Where a handle's bytes were written since its last make_exclusive with the
// same spares: rectangles of 4-byte pixels in rows of `row_bytes`.
struct WrittenAreas {
    const ChangedArea* areas = nullptr;
    std::size_t row_bytes = 0;
};

class SharedPixels {
public:
    SharedPixels() = default;
    // `size` zero bytes, held only by this handle.
    explicit SharedPixels(std::size_t size);
    SharedPixels(const SharedPixels& other) noexcept;
    SharedPixels(SharedPixels&& other) noexcept;
    SharedPixels& operator=(SharedPixels other) noexcept;
    ~SharedPixels();

    [[nodiscard]] std::span<const std::uint8_t> bytes() const;
    [[nodiscard]] std::size_t size() const { return bytes().size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    // Another handle holds the same bytes.
    [[nodiscard]] bool is_shared() const;

    // The bytes to write, or nullptr while shared (or empty).
    [[nodiscard]] std::uint8_t* exclusive_data();

    enum class Contents { Keep, Discard };

    // Makes the bytes this handle's own. While shared they are copied (with
    // Discard: the caller overwrites them all, so they are left unspecified)
    // into a vector of `spares` of the same size that nobody else holds, or
    // else into a new one; `spares` then keeps the vector given up for a
    // later round, so steady publishing allocates nothing. Told what was
    // written, the spares remember where they differ, and a spare is brought
    // up to date by copying only those rectangles; without it, whole.
    void make_exclusive(SpareVectors* spares = nullptr, Contents contents = Contents::Keep,
                        WrittenAreas written = {});

    friend void swap(SharedPixels& a, SharedPixels& b) noexcept { std::swap(a.block_, b.block_); }

private:
    friend class SpareVectors;
    struct Block {
        explicit Block(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
        std::atomic<std::size_t> holders{1};
        std::vector<std::uint8_t> bytes;
    };
    void release() noexcept;
    Block* block_ = nullptr;
};

// Vectors given up by earlier copies, kept by the worker for reuse. Two
// cover the steady state: one in the framebuffer slot, one the UI still
// paints from.
class SpareVectors {
public:
    [[nodiscard]] std::size_t size() const { return 2; }
    [[nodiscard]] const SharedPixels& at(std::size_t i) const { return vectors_[i]; }

private:
    friend class SharedPixels;
    // Makes `i` hold `vector`, whose bytes equal those in use.
    void keep(std::size_t i, SharedPixels vector);

    SharedPixels vectors_[2];
    // Where each vector's bytes differ from those in use; none: anywhere.
    std::optional<ChangedArea> stale_[2];
};

}  // namespace ondrel::rfb
