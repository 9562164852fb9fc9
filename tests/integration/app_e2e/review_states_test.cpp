// Every review state of the sample workspace rendered headless and held
// against its reference picture in tests/fixtures/review. After a deliberate
// change of the look, ONDREL_UPDATE_REVIEW_IMAGES=1 writes the pictures anew;
// look at each before committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/launch.hpp"
#include "ondrel_process.hpp"

namespace app_e2e {
namespace {

namespace fs = std::filesystem;

// Pixels whose colour differs by more than the fuzz may be at most this
// share of the picture: a text cursor or an anti-aliased edge, not a control.
constexpr double most_differing_share = 0.002;
constexpr const char* colour_fuzz = "6%";

fs::path reference(std::string_view state) {
    return ondrel::testing::source_dir() / "tests" / "fixtures" / "review" / (std::string(state) + ".png");
}

// The two narrow states are looked at in a narrow window.
std::string size_of(std::string_view state) { return state.starts_with("narrow") ? "600x800" : "1280x800"; }

// How many pixels of the two pictures differ, or nothing when they cannot
// be compared (missing file, other size).
std::optional<long> differing_pixels(const fs::path& a, const fs::path& b) {
    auto [status, out] = runner_test::run_command(
        {"/bin/sh", "-c", "compare -metric AE -fuzz \"$2\" \"$0\" \"$1\" null: 2>&1", a.string(), b.string(),
         colour_fuzz},
        {});
    // compare answers 0 for equal, 1 for different and 2 for trouble.
    if (status != 0 && status != 1) return std::nullopt;
    try {
        return std::stol(out);
    } catch (...) {
        return std::nullopt;
    }
}

TEST(ReviewStates, EachMatchesItsReferencePicture) {
    const bool update = std::getenv("ONDREL_UPDATE_REVIEW_IMAGES") != nullptr &&
                        std::string_view(std::getenv("ONDREL_UPDATE_REVIEW_IMAGES")) == "1";
    for (std::string_view state : ondrel::app::REVIEW_STATES) {
        SCOPED_TRACE(state);
        UserDirs user;
        Ondrel app(user.env({{"VORN_ONDREL_SAMPLE", "1"}}), std::nullopt,
                   {"--review-state", std::string(state), "--size", size_of(state)});
        const fs::path rendered = user.root() / "rendered.png";
        const json answer = app.command({{"cmd", "render"}, {"path", rendered.string()}});
        ASSERT_EQ(answer.value("ok", false), true) << answer.dump() << app.process().stderr_text();
        EXPECT_EQ(app.finish(), 0) << app.process().stderr_text();
        if (update) {
            fs::create_directories(reference(state).parent_path());
            fs::copy_file(rendered, reference(state), fs::copy_options::overwrite_existing);
            continue;
        }
        ASSERT_TRUE(fs::exists(reference(state))) << reference(state);
        const auto differing = differing_pixels(rendered, reference(state));
        ASSERT_TRUE(differing) << "cannot compare " << rendered << " with " << reference(state);
        const long total = answer["width"].get<long>() * answer["height"].get<long>();
        EXPECT_LE(*differing, static_cast<long>(most_differing_share * static_cast<double>(total)))
            << *differing << " of " << total << " pixels differ from " << reference(state);
    }
}

}  // namespace
}  // namespace app_e2e
