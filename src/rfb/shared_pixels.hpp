#pragma once
// A byte vector shared by an atomic reference count between the VNC worker
// and every published picture. Whoever holds the only reference may write;
// the holder count is read with acquire order, so a share dropped on another
// thread is fully done with the bytes before the worker writes them again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ondrel::rfb {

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
    // into `spare` when that is the same size and held by nobody else,
    // otherwise into a new vector; `spare` (when given) then keeps the shared
    // vector for a later round, so steady publishing allocates nothing.
    void make_exclusive(SharedPixels* spare = nullptr, Contents contents = Contents::Keep);

    friend void swap(SharedPixels& a, SharedPixels& b) noexcept { std::swap(a.block_, b.block_); }

private:
    struct Block {
        explicit Block(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
        std::atomic<std::size_t> holders{1};
        std::vector<std::uint8_t> bytes;
    };
    void release() noexcept;
    Block* block_ = nullptr;
};

}  // namespace ondrel::rfb
