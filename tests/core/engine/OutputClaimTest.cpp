#include "TestSupport.h"

#include "engine/OutputClaim.h"

#include <gtest/gtest.h>

#include <thread>

using namespace enginetest;
namespace fs = std::filesystem;

class OutputClaimTest : public TempFolderTest
{
};

TEST_F(OutputClaimTest, TakesTheFirstFreeNameAndNeverAnythingThatStandsThere)
{
    writeFile(dir() + "clip.mpg", "keep");
    fs::create_directory(dir() + "clip (2).mpg");
    fs::create_symlink(dir() + "target", dir() + "clip (3).mpg"); // dangling: still a taken name
    OutputClaim claim;
    ASSERT_TRUE(ClaimOutput(dir() + "clip", ".mpg", false, &claim));
    EXPECT_EQ(claim.path, dir() + "clip (4).mpg");
    EXPECT_TRUE(claim.placeholder);
    EXPECT_EQ(fs::file_size(claim.path), 0u);
    EXPECT_FALSE(fs::exists(dir() + "target"));
    EXPECT_EQ(readFile(dir() + "clip.mpg"), "keep");

    // The claim itself takes the name: the next job of the run gets the next one.
    OutputClaim next;
    ASSERT_TRUE(ClaimOutput(dir() + "clip", ".mpg", false, &next));
    EXPECT_EQ(next.path, dir() + "clip (5).mpg");

    EXPECT_EQ(NumberedName("/o/a.b", "", 1), "/o/a.b");
    EXPECT_EQ(NumberedName("/o/a.b", ".avi", 12), "/o/a.b (12).avi");
}

TEST_F(OutputClaimTest, ManyClaimsAtOnceGetDistinctNames)
{
    constexpr int kThreads = 8;
    std::vector<std::string> paths(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            OutputClaim claim;
            if (ClaimOutput(dir() + "same", ".avi", false, &claim))
                paths[i] = claim.path;
        });
    for (auto& t : threads)
        t.join();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    EXPECT_FALSE(paths.front().empty());
}

TEST_F(OutputClaimTest, OnlyAFileWrittenSinceTheClaimCounts)
{
    // Claimed and left empty, or never replaced: nothing was converted; the placeholder goes.
    OutputClaim claim;
    ASSERT_TRUE(ClaimOutput(dir() + "a", ".avi", false, &claim));
    EXPECT_FALSE(OutputWrittenSince(claim));
    ReleaseClaim(claim);
    EXPECT_FALSE(fs::exists(claim.path));

    // Replaced by a finished conversion (a rename over the claim): counts, and is never released.
    ASSERT_TRUE(ClaimOutput(dir() + "b", ".avi", false, &claim));
    writeFile(dir() + "work", "frames");
    fs::rename(dir() + "work", claim.path);
    EXPECT_TRUE(OutputWrittenSince(claim));
    ReleaseClaim(claim);
    EXPECT_TRUE(fs::exists(claim.path));

    // With overwrite an older file stands there: untouched, it does not count; replaced, it does.
    writeFile(dir() + "c.avi", std::string(1000, 'x'));
    ASSERT_TRUE(ClaimOutput(dir() + "c", ".avi", true, &claim));
    EXPECT_EQ(claim.path, dir() + "c.avi");
    EXPECT_FALSE(claim.placeholder);
    EXPECT_FALSE(OutputWrittenSince(claim));
    ReleaseClaim(claim);
    EXPECT_TRUE(fs::exists(claim.path));
    writeFile(dir() + "work", "new");
    fs::rename(dir() + "work", claim.path);
    EXPECT_TRUE(OutputWrittenSince(claim));
}

TEST_F(OutputClaimTest, AFolderThatCannotTakeTheFileGivesTheReason)
{
    OutputClaim claim;
    EXPECT_FALSE(ClaimOutput(dir() + "missing/clip", ".avi", false, &claim));
    EXPECT_EQ(claim.error, ENOENT);
    EXPECT_FALSE(ClaimOutput(dir() + std::string(300, 'n'), ".avi", false, &claim));
    EXPECT_EQ(claim.error, ENAMETOOLONG);
}

TEST_F(OutputClaimTest, AStoppedOutputMovesToAPartialNameAndReplacesNothing)
{
    OutputClaim claim;
    ASSERT_TRUE(ClaimOutput(dir() + "clip", ".mpg", false, &claim));
    writeFile(claim.path, "cut short");
    writeFile(dir() + "clip (partial).mpg", "the user's");
    EXPECT_EQ(KeepAsPartial(claim, dir() + "clip", ".mpg"), dir() + "clip (partial) (2).mpg");
    EXPECT_EQ(readFile(dir() + "clip (partial) (2).mpg"), "cut short");
    EXPECT_EQ(readFile(dir() + "clip (partial).mpg"), "the user's");
    EXPECT_FALSE(fs::exists(claim.path)) << "the plain name is free for the next conversion";

    // An output that is gone by now stays where it was said to be.
    EXPECT_EQ(KeepAsPartial(claim, dir() + "clip", ".mpg"), claim.path);
}
