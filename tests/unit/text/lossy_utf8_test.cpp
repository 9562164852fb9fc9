/*
 * Checks that lossy_utf8() keeps valid text unchanged and puts U+FFFD, the bytes ef bf bd, in
 * place of what isn't UTF-8.
 */
#include <gtest/gtest.h>

#include "text/text.hpp"

namespace ondrel::text {
namespace {

TEST(LossyUtf8, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string bytes, shown;
    };
    // The cut-off sequence e2 82 gives one replacement, since it is a valid beginning. In ed a0 80
    // the second byte is already not allowed after ed, so the three bytes are replaced one by one.
    const Case cases[] = {
        {"/home/ana/.ssh/id_ed25519", "/home/ana/.ssh/id_ed25519"},
        {"/keys/\xc3\xa9t\xc3\xa9", "/keys/\xc3\xa9t\xc3\xa9"},
        {"/keys/a\xff" "b", "/keys/a\xef\xbf\xbd" "b"},
        {"/keys/\xe2\x82", "/keys/\xef\xbf\xbd"},
        {"/keys/\xed\xa0\x80", "/keys/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate is no scalar
    };
    for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.shown) << c.bytes;
}

}  // namespace
}  // namespace ondrel::text
