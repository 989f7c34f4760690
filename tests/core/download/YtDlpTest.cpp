/*
 * Tests the yt-dlp helpers. They read percentages and error text from output lines, build the
 * argument vector with the address alone after "--", locate the program, and filter the
 * environment passed to it. One test runs a real YtDlpJob against a local server, with
 * configuration files and a Python start-up module planted where yt-dlp or Python might read them,
 * and checks that none of them ran. The last test checks that FetchVideoDownloadUrl's FetchFailure
 * tells a page that could not be read from one read without a usable marker. Tests that make a
 * temporary folder remove it with rm -rf at the end.
 */
#include "download/YtDlp.h"
#include "download/FetchVideoDownloadUrl.h"

#include "LocalServers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

TEST(YtDlpTest, ProgressAndErrorLines)
{
    // -1 stands for no percentage. The integer part is kept (42.8 gives 42); other prefixes, lines
    // without a percent, and values over 100 are refused.
    const std::pair<const char*, int> progress[] = {
        {"[download]  42.8% of   72.39KiB at  406.70KiB/s ETA 00:00", 42},
        {"[download] 100% of   72.39KiB in 00:00:00 at 3.30MiB/s", 100},
        {"[download]   0.0% of ~ 1.00MiB at Unknown B/s", 0},
        {"[download] Destination: /tmp/YT/YoutubeFlash_1.mp4", -1},
        {"[download] 42 files", -1},
        {"[generic] 42.8%: Extracting information", -1},
        {"[download] 1000.0% of 1KiB", -1},
    };
    for (const auto& [line, percent] : progress)
        EXPECT_EQ(YtDlpPercent(line).value_or(-1), percent) << line;
    // The "ERROR: " prefix and the trailing carriage return are both removed.
    EXPECT_EQ(YtDlpError("ERROR: Unsupported URL: http://x/\r").value_or("-"), "Unsupported URL: http://x/");
    EXPECT_FALSE(YtDlpError("WARNING: [generic] Falling back on generic information extractor"));
}

TEST(YtDlpTest, AddressIsOneArgumentAfterTheOptions)
{
    // The address looks like options and shell code, yet it must come out as the single last
    // argument, after "--".
    const auto args = YtDlpArguments("/usr/bin/yt-dlp", "-x --exec 'rm -rf ~'", "/data/50%/YT", "YoutubeFlash_2");
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[args.size() - 2], "--");
    EXPECT_EQ(args.back(), "-x --exec 'rm -rf ~'");
    const auto output = std::find(args.begin(), args.end(), "-o");
    ASSERT_NE(output, args.end());
    // The % in the folder is doubled because the output template treats % as the start of a field;
    // %(ext)s is appended after the name.
    EXPECT_EQ(*(output + 1), "/data/50%%/YT/YoutubeFlash_2.%(ext)s");
    EXPECT_NE(std::find(args.begin(), args.end(), "best[vcodec!=none][acodec!=none]/best"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "--no-playlist"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "--newline"), args.end());
}

TEST(YtDlpTest, ProgramIsTheConfiguredOneOrFoundOnPath)
{
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/zem-ytdlp-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string fake = dir + "/yt-dlp";
    std::ofstream(fake) << "#!/bin/sh\n";
    // A configured path is returned only when it is executable; otherwise the result is empty.
    EXPECT_EQ(FindYtDlp(fake), ""); // not executable
    ::chmod(fake.c_str(), 0755);
    EXPECT_EQ(FindYtDlp(fake), fake);
    {
        // With no configured path, PATH is searched and the nonexistent first entry is skipped. A
        // configured path that is missing gives empty, with no fallback to PATH.
        ScopedEnv path("PATH", ("/nonexistent:" + dir).c_str());
        EXPECT_EQ(FindYtDlp(""), fake);
        EXPECT_EQ(FindYtDlp(dir + "/missing"), "");
    }
    {
        ScopedEnv path("PATH", "/nonexistent");
        EXPECT_EQ(FindYtDlp(""), "");
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Where yt-dlp would find configuration or start-up code: a --exec in each configuration file and a
// Python start-up module on PYTHONPATH each leave a file behind if they run.
TEST(YtDlpTest, RunsNothingItsConfigurationOrTheEnvironmentAdds)
{
    ClearProxyEnvironment();
    // This test needs a real yt-dlp installed.
    ASSERT_FALSE(FindYtDlp("").empty()) << "yt-dlp is not installed (scripts/setup installs it)";
    ServedFolder served;
    ASSERT_TRUE(served.server->running());
    served.write("clip.mp4", std::string(20000, 'v'));

    char tmpl[] = "/tmp/zem-ytdlp-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string folder = dir + "/YT";
    const std::string start = dir + "/started-here";
    const std::string home = dir + "/home";
    const std::string marks = dir + "/marks";
    // start becomes the working folder during the run, folder is the download folder, the home and
    // xdg trees hold per-user configuration, python holds the start-up module, and marks collects
    // whatever runs.
    for (const std::string& d : {folder, start, home, home + "/.config", home + "/.config/yt-dlp", dir + "/xdg",
                                 dir + "/xdg/yt-dlp", dir + "/python", marks})
        ::mkdir(d.c_str(), 0700);
    // Each configuration file carries a --exec that touches a mark named after where the file was
    // placed.
    auto config = [&](const std::string& path, const std::string& mark) {
        std::ofstream(path) << "--exec \"touch " << marks << "/" << mark << "\"\n";
    };
    config(start + "/yt-dlp.conf", "current-folder");
    config(folder + "/yt-dlp.conf", "download-folder");
    config(home + "/.config/yt-dlp/config", "home-config");
    config(dir + "/xdg/yt-dlp/config", "xdg-config");
    // Python imports sitecustomize at start-up when it is found on its path, and this one creates
    // the pythonpath mark.
    std::ofstream(dir + "/python/sitecustomize.py") << "open('" << marks << "/pythonpath', 'w').close()\n";

    ScopedEnv homeVar("HOME", home.c_str());
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir + "/xdg").c_str());
    ScopedEnv pythonPath("PYTHONPATH", (dir + "/python").c_str());
    char previous[4096];
    ASSERT_TRUE(::getcwd(previous, sizeof previous));
    // The working folder is changed so that a configuration file in the current folder would be
    // picked up. It is restored before any EXPECT, so a failure cannot leave it changed.
    ASSERT_EQ(::chdir(start.c_str()), 0);
    YtDlpJob job(FindYtDlp(""), served.server->url("/file/clip.mp4"), folder, "YoutubeFlash_1");
    // The progress callback is ignored; only the result matters here.
    const YtDlpJob::Result result = job.run([](int) {});
    ASSERT_EQ(::chdir(previous), 0);

    EXPECT_TRUE(result.ok) << result.lastError;
    EXPECT_EQ(result.file, folder + "/YoutubeFlash_1.mp4");
    std::vector<std::string> ran;
    for (const auto& entry : std::filesystem::directory_iterator(marks))
        ran.push_back(entry.path().filename().string());
    // An empty marks folder means no planted file ran.
    EXPECT_EQ(ran, std::vector<std::string>{});
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(YtDlpTest, EnvironmentLosesWhatChangesTheCodeItRuns)
{
    // Kept are PATH, HOME, http_proxy, LANG and LDFLAGS, in their given order. LDFLAGS surviving
    // shows that names are dropped one by one, not by an LD prefix.
    std::vector<std::string> given = {"PATH=/usr/bin",      "HOME=/home/me",         "LD_PRELOAD=/tmp/x.so",
                                      "LD_LIBRARY_PATH=/x", "PYTHONPATH=/tmp/py",    "PYTHONSTARTUP=/tmp/s.py",
                                      "PYTHONHOME=/x",      "YTDLP_HOME=/x",         "XDG_CONFIG_HOME=/tmp/c",
                                      "XDG_CONFIG_DIRS=/x", "http_proxy=http://p:1", "LANG=C.UTF-8",
                                      "LDFLAGS=-s"};
    std::vector<char*> env;
    for (auto& e : given)
        env.push_back(e.data());
    // The list ends with a null pointer, in the same layout as environ.
    env.push_back(nullptr);
    EXPECT_EQ(YtDlpEnvironment(env.data()),
              (std::vector<std::string>{"PATH=/usr/bin", "HOME=/home/me", "http_proxy=http://p:1", "LANG=C.UTF-8",
                                        "LDFLAGS=-s"}));
}

TEST(YtDlpTest, FetchTellsAnUnreadablePageFromOneWithoutMarker)
{
    ClearProxyEnvironment();
    ServedFolder served;
    const HttpTestServer& server = *served.server;
    ASSERT_TRUE(server.running());
    served.write("plain.html", "<html>\n<video src=\"clip.mp4\"></video>\n</html>\n");
    served.write("marker.html", "swfArgs {\"video_id\": \"a\", \"t\": \"b\"}\n");
    // The return value is ignored; only the FetchFailure reason written through the pointer is
    // returned.
    auto why = [&](const std::string& address) {
        char buffer[kDownloadUrlSize] = {};
        FetchFailure failure = FetchFailure::None;
        FetchVideoDownloadUrl(address, buffer, "h", &failure);
        return failure;
    };
    EXPECT_EQ(why(server.url("/file/marker.html")), FetchFailure::None);
    EXPECT_EQ(why(server.url("/file/plain.html")), FetchFailure::NoUsableMarker);
    // The 404 body is read like any other page, so the failure is the marker, not the reading.
    EXPECT_EQ(why(server.url("/file/missing.html")), FetchFailure::NoUsableMarker); // a 404 page is a page
    // An address with no scheme is never fetched, which counts as a page not read.
    EXPECT_EQ(why(server.host() + "/file/plain.html"), FetchFailure::PageNotRead);
    EXPECT_EQ(why("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/"), FetchFailure::PageNotRead);
}

} // namespace
