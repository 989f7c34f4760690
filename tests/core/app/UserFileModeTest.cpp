// Files written for the user take the user's umask, whatever way they are created.

#include "TempFolder.h"

#include "app/IniFile.h"
#include "app/UserFileMode.h"
#include "download/WriteWholeFile.h"
#include "engine/OutputClaim.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the process's umask for one test and gives the old one back.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

class UserFiles : public ::testing::TestWithParam<mode_t>
{
};

TEST_P(UserFiles, NewFilesGetEverythingTheUmaskAllows)
{
    const mode_t mask = GetParam();
    const mode_t wanted = 0666 & ~mask;
    TempFolder dir;
    Umask umask(mask);
    EXPECT_EQ(UserFileMode(), wanted);

    // A settings file saved for the first time goes through a temporary file renamed into place.
    IniFile ini(dir.file("option.ini"));
    ini.setString("Options", "Dir", "/srv/out/");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ModeOf(dir.file("option.ini")), wanted);

    ASSERT_EQ(WriteWholeFile(dir.file("YoutubeFlash_1"), "data", 4), 0);
    EXPECT_EQ(ModeOf(dir.file("YoutubeFlash_1")), wanted);

    OutputClaim claim;
    ASSERT_TRUE(ClaimOutput(dir.file("clip"), ".mp4", false, &claim));
    EXPECT_EQ(ModeOf(claim.path), wanted);
    ReleaseClaim(claim);
}

INSTANTIATE_TEST_SUITE_P(Umasks, UserFiles, ::testing::Values(mode_t(002), mode_t(022), mode_t(077)),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Umask%03o", unsigned(info.param));
                             return std::string(name);
                         });

} // namespace
