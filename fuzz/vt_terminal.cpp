// Feeds arbitrary server output to a terminal in arbitrary chunks and checks
// the grid's invariants after every chunk, and that the chunking did not
// change the result.
//
// Input layout: cols, rows, then records of (chunk length, chunk bytes).

#include "vt/terminal.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_invariants(const ondrel::vt::Terminal& terminal, std::uint64_t cols,
                      std::uint64_t rows) {
    check(terminal.cols() == cols && terminal.rows() == rows);
    check(terminal.grid().size() == rows);
    for (const auto& row : terminal.grid()) check(row.size() == cols);
    check(terminal.cursor_row() < rows);
    check(terminal.cursor_col() <= cols);
    check(!terminal.fg() || *terminal.fg() < 16);
    for (const auto& row : terminal.grid()) {
        for (const auto& cell : row) {
            check(!cell.fg || *cell.fg < 16);
            check(cell.ch <= 0x10FFFF && !(cell.ch >= 0xD800 && cell.ch <= 0xDFFF));
            check(cell.ch >= 0x20 && cell.ch != 0x7F && !(cell.ch >= 0x80 && cell.ch < 0xA0));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Small sizes reach the edges (wrap, last row, last column) quickly.
    const std::uint64_t cols = std::max<std::uint64_t>(data[0] % 100, 1);
    const std::uint64_t rows = std::max<std::uint64_t>(data[1] % 30, 1);
    ondrel::vt::Terminal chunked(data[0] % 100, data[1] % 30);
    check_invariants(chunked, cols, rows);

    std::span<const std::uint8_t> rest(data + 2, size - 2);
    std::vector<std::uint8_t> stream;
    while (!rest.empty()) {
        const std::size_t length = std::min<std::size_t>(rest[0], rest.size() - 1);
        const auto chunk = rest.subspan(1, length);
        chunked.feed(chunk);
        check_invariants(chunked, cols, rows);
        stream.insert(stream.end(), chunk.begin(), chunk.end());
        rest = rest.subspan(1 + length);
    }

    // One chunk, and one byte per chunk (which settles the grid after every
    // byte), must both give what the fuzzer's chunking gave.
    ondrel::vt::Terminal whole(cols, rows);
    whole.feed(stream);
    ondrel::vt::Terminal bytewise(cols, rows);
    for (std::uint8_t byte : stream) bytewise.feed(std::span(&byte, 1));
    for (const auto* other : {&whole, &bytewise}) {
        check(other->grid() == chunked.grid());
        check(other->cursor_col() == chunked.cursor_col() &&
              other->cursor_row() == chunked.cursor_row());
        check(other->fg() == chunked.fg() && other->bold() == chunked.bold());
    }
    return 0;
}
