#pragma once
// Shared by the engine tests: a temporary folder per test, the trace log in it, small media made
// with ffmpeg, and reading files back.

#include "app/AppFolder.h"
#include "app/Trace.h"

#include "TestClip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace enginetest {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string fakeEncoder()
{
    return std::string(ZEM_TEST_SOURCE_DIR) + "fake_encoder.py";
}

// A temporary folder that is both program folder and data folder, with an emptied trace log.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_dir = std::filesystem::temp_directory_path() / ("zem-engine-" + std::to_string(::getpid())) / name;
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        SetAppFolders(dir(), dir());
        TraceOpen();
    }
    void TearDown() override
    {
        TraceClose();
        if (!HasFailure()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
            std::filesystem::remove(m_dir.parent_path(), ec); // only when no other test left anything
        }
    }
    std::string dir() const { return m_dir.string() + "/"; }
    std::string trace() const { return readFile(dir() + "zem.dbg"); }

    // A small clip in this test's folder (see MakeTestClip).
    std::string makeClip(const std::string& name, bool video, bool audio, double seconds = 2.0)
    {
        std::string path = dir() + name;
        EXPECT_TRUE(MakeTestClip(path, video, audio, seconds)) << path;
        return path;
    }

    std::filesystem::path m_dir;
};

} // namespace enginetest
