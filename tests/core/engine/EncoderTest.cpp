/*
 * Tests CEncoderCntl and CFFmpegEncoder against the scripted fake encoder, linked into a temporary
 * program folder as "acm". It also tests the pure helpers ParseProgressSeconds and the
 * source-script functions. The fixture creates the controller with scripting off and a progress
 * callback that records each percentage. convert() sets the scenario and calls Convert, which
 * builds the command line, runs the encoder and reports percentages. Stop tests run Convert on a
 * worker thread and call Stop from the test thread, and a test may call Create again to rebuild
 * the encoder with other settings.
 */
#include "TestSupport.h"

#include "engine/CEncoderCntl.h"
#include "engine/CFFmpegEncoder.h"
#include "engine/SourceScript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace enginetest;

namespace {

struct Progress
{
    std::mutex mutex;
    std::vector<int> values;
    // The context is the Progress registered in EncoderInit; the lock is needed because stop tests
    // read the values while a worker thread's conversion appends to them.
    static void callback(int percent, void* context)
    {
        auto* self = static_cast<Progress*>(context);
        std::lock_guard lock(self->mutex);
        self->values.push_back(percent);
    }
    std::vector<int> get()
    {
        std::lock_guard lock(mutex);
        return values;
    }
};

// The controller over the scripted encoder, installed as "acm" in the test's program folder.
class FakeEncoderTest : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The controller runs the program named acm in appFolder, so this link makes Convert start
        // the fake encoder; removing it makes the encoder missing.
        std::filesystem::create_symlink(fakeEncoder(), dir() + "acm");
        EncoderInit init;
        init.useScript = 0;
        init.progressCallback = &Progress::callback;
        init.callbackContext = &m_progress;
        init.appFolder = dir();
        ASSERT_EQ(m_cntl.Create(&init), 1);
    }
    MediaItem job(int hasVideo)
    {
        MediaItem item;
        item.srcPath = dir() + "in.avi";
        item.outPath = dir() + "out";
        item.formatId = 1;
        item.hasVideo = hasVideo;
        item.hasAudio = 1;
        item.source.duration = 101.0; // 100 seconds
        item.source.audioDuration = 101.0;
        item.output.videoCodec = "mpeg4";
        return item;
    }
    int convert(MediaItem& item, const char* scenario)
    {
        ::setenv("FAKE_ENCODER_SCENARIO", scenario, 1);
        return m_cntl.Convert(&item);
    }

    Progress m_progress;
    CEncoderCntl m_cntl;
};

} // namespace

TEST(ProgressLine, ReadsTheWordAfterSixOrTwoWords)
{
    struct Case
    {
        const char* line;
        bool video;
        bool found;
        int seconds;
    };
    // The time= word must be the seventh word for video and the third for audio, with runs of
    // blanks counting as one separator; the value is truncated, so 45.67 gives 45, and after a
    // miss seconds is 0.
    const Case cases[] = {
        {"frame= 10 fps= 5 q=2.0 size=1kB time=45.67 bitrate=1", true, true, 45},
        {"  frame=   10  fps= 5 q=2.0 size=1kB   time=3 x", true, true, 3},
        {"size= 1kB time=30.20 bitrate=1", false, true, 30},
        {"size= 1kB time=30.20 bitrate=1", true, false, 0},
        {"frame= 10 fps= 5 q=2.0 size= 1kB time=45.67", true, false, 0}, // seven words before
        {"a b c d e f xtime=4", true, false, 0},
        {"a b time=", false, false, 0},
        {"", false, false, 0},
    };
    for (const Case& c : cases) {
        int seconds = 0;
        EXPECT_EQ(ParseProgressSeconds(c.line, c.video, &seconds), c.found) << c.line;
        EXPECT_EQ(seconds, c.seconds) << c.line;
    }
    // Only the first 511 characters are parsed.
    std::string late = std::string(600, 'x') + " b time=5";
    int seconds = 0;
    // Here time= starts after character 600, so within the 511 characters read the two-word form
    // is never reached.
    EXPECT_FALSE(ParseProgressSeconds(late, false, &seconds));
}

TEST_F(FakeEncoderTest, VideoProgressIsAPercentOfTheLengthAndTheEndReportsHundred)
{
    MediaItem item = job(1);
    EXPECT_EQ(convert(item, "progress-video"), 1);
    // 45 of 101 seconds, then a position past the end (0), then the end of the process.
    EXPECT_EQ(m_progress.get(), (std::vector<int>{44, 0, 100}));
    EXPECT_EQ(item.outPath, dir() + "out.avi");
    const std::string log = trace();
    EXPECT_NE(log.find("-i \"" + dir() + "in.avi\""), std::string::npos);
    EXPECT_EQ(log.find("yvvqoq"), std::string::npos) << "the token is never traced";
    EXPECT_NE(log.find("Input #0, aviModule:ffff06,Line:PostMessage,Error Info :Input #0, avi"), std::string::npos)
        << log;
}

TEST_F(FakeEncoderTest, AudioOnlyProgressUsesTheTwoWordForm)
{
    MediaItem item = job(0);
    EXPECT_EQ(convert(item, "progress-audio"), 1);
    // The audio line's time=30.20 gives 30 seconds, and 30 × 100 / 101 = 29.7 is reported as 29.
    EXPECT_EQ(m_progress.get(), (std::vector<int>{29, 100}));
}

TEST_F(FakeEncoderTest, ZeroLengthMakesTheFirstProgressLineFailTheConversion)
{
    MediaItem item = job(1);
    item.startTime = "00:00:00";
    item.endTime = "00:00:00"; // the end mark is the denominator
    // With a zero-length denominator the first progress line fails the conversion, yet the end
    // still reports 100.
    EXPECT_EQ(convert(item, "progress-video"), 0);
    EXPECT_EQ(m_progress.get(), std::vector<int>{100}) << "no percentage, only the end";
}

TEST_F(FakeEncoderTest, FormatWithoutTailStartsNothingAndGivesOne)
{
    MediaItem item = job(1);
    item.formatId = 10;
    ::setenv("FAKE_ENCODER_RECORD", (dir() + "started").c_str(), 1);
    // FAKE_ENCODER_RECORD names a file the fake encoder writes when it starts, so its absence
    // afterwards proves nothing ran.
    EXPECT_EQ(convert(item, "early-exit"), 1);
    ::unsetenv("FAKE_ENCODER_RECORD");
    EXPECT_FALSE(std::filesystem::exists(dir() + "started"));
    EXPECT_EQ(item.outPath, dir() + "out");
    EXPECT_TRUE(m_progress.get().empty());
}

TEST_F(FakeEncoderTest, EncoderReceivesTheArgumentVectorIntact)
{
    MediaItem item = job(1);
    // An apostrophe, double quotes, $HOME and a wildcard must all arrive as one unchanged
    // argument, with nothing expanded.
    item.srcPath = dir() + "it's a \"clip\" $HOME *.avi";
    ::setenv("FAKE_ENCODER_RECORD", (dir() + "argv").c_str(), 1);
    EXPECT_EQ(convert(item, "early-exit"), 0) << "the encoder's failure status fails the conversion";
    ::unsetenv("FAKE_ENCODER_RECORD");
    const std::string argv = readFile(dir() + "argv");
    // rfind at position 0 is a starts-with test: the recorded argv, one argument per line, must
    // begin with exactly these arguments, the source path among them.
    EXPECT_EQ(argv.rfind("yvvqoq-jdzbeykxgwt-fqjc\n-async\n24\n-vsync\n24\n-i\n" + item.srcPath + "\n-b\n", 0), 0u)
        << argv;
    // The last argument, after -y, is the output path with the .avi extension the conversion
    // added.
    EXPECT_EQ(argv.substr(argv.rfind("\n-y\n")), "\n-y\n" + dir() + "out.avi");
}

TEST_F(FakeEncoderTest, MissingEncoderReportsHundredAndFails)
{
    std::filesystem::remove(dir() + "acm");
    MediaItem item = job(1);
    EXPECT_EQ(convert(item, "lines"), 0);
    EXPECT_EQ(m_progress.get(), std::vector<int>{100});
}

TEST_F(FakeEncoderTest, AStoppedConversionIsToldApartAndItsProgressStopsWhereItWas)
{
    MediaItem item = job(1);
    int result = -1;
    std::thread worker([&] { result = convert(item, "wait-quit"); });
    // Wait until the encoder runs (its "ready" line is in the trace), then stop it.
    for (int i = 0; i < 400 && trace().find("ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Stops after at most 400 waits of 25 ms, ten seconds; the scripted encoder prints its "got"
    // line once the quit key reaches it.
    m_cntl.Stop();
    worker.join();
    EXPECT_EQ(result, 1);
    // No 100: the file was not converted to its end.
    EXPECT_EQ(m_progress.get(), std::vector<int>{});
    // Convert still returned 1, so only WasStopped tells this run apart from one that finished.
    EXPECT_TRUE(m_cntl.WasStopped());
    EXPECT_NE(trace().find("got 71000000000000000000"), std::string::npos);

    item = job(1);
    EXPECT_EQ(convert(item, "progress-video"), 1);
    EXPECT_FALSE(m_cntl.WasStopped()) << "the next conversion starts unstopped";
}

TEST_F(FakeEncoderTest, OnlyAnEncoderThatEndsWithStatusZeroConverted)
{
    // early-exit ends with a failure status, so only its row expects 0.
    const std::pair<const char*, int> cases[] = {{"early-exit", 0}, {"lines", 1}, {"progress-video", 1}};
    for (const auto& [scenario, expected] : cases) {
        MediaItem item = job(1);
        EXPECT_EQ(convert(item, scenario), expected) << scenario;
    }
}

TEST_F(FakeEncoderTest, AStopBeforeTheEncoderStartsEndsItAtOnce)
{
    auto* encoder = static_cast<CFFmpegEncoder*>(m_cntl.encoder());
    MediaItem item = job(1);
    // The stop arrives after the command line was built, before the process exists.
    ASSERT_EQ(encoder->BuildCommandLine(item), 1);
    m_cntl.Stop();
    ::setenv("FAKE_ENCODER_SCENARIO", "progress-wait-quit", 1);
    const auto start = std::chrono::steady_clock::now();
    // Run still starts the encoder, and the pending stop sends it the quit key at once, so it ends
    // well within 10 seconds.
    EXPECT_EQ(encoder->Run(item.outPath, item.formatId), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(trace().find("got 71000000000000000000"), std::string::npos) << "the quit key reached the encoder";
    // The progress line that followed the stop moves no bar.
    EXPECT_EQ(m_progress.get(), std::vector<int>{});
    EXPECT_TRUE(m_cntl.WasStopped());

    // The next job starts afresh.
    item = job(1);
    EXPECT_EQ(convert(item, "progress-video"), 1);
    // The same percentages as an unstopped run show that the earlier stop no longer affects this
    // job.
    EXPECT_EQ(m_progress.get(), (std::vector<int>{44, 0, 100}));
    EXPECT_FALSE(m_cntl.WasStopped());
}

TEST_F(FakeEncoderTest, AStopAfterTheEncoderIsGoneReachesNothing)
{
    Progress otherProgress;
    EncoderInit init;
    init.progressCallback = &Progress::callback;
    init.callbackContext = &otherProgress;
    init.appFolder = dir();
    CEncoderCntl other;
    ASSERT_EQ(other.Create(&init), 1);

    MediaItem item = job(1);
    EXPECT_EQ(convert(item, "quick"), 1);
    // The count of percentages already reported lets the check below see any later report reaching
    // this list.
    const std::size_t reported = m_progress.get().size();
    m_cntl.Destroy();
    // The other controller's Stop, before its first conversion, must not call into the encoder
    // that went away (nor reach its own encoder, which runs nothing).
    other.Stop();
    EXPECT_EQ(m_progress.get().size(), reported);
    EXPECT_TRUE(otherProgress.get().empty());
}

TEST_F(FakeEncoderTest, ControllerGuardsItsInputs)
{
    EXPECT_EQ(m_cntl.Convert(nullptr), 0);
    EXPECT_NE(trace().find("Module:.\\COMMON\\CEncoderCntl,Line:109,pointer is NULL "), std::string::npos);
    MediaItem item;
    EXPECT_EQ(m_cntl.GetMediaInfo("", &item), 0);
    EXPECT_EQ(m_cntl.GetMediaInfo(nullptr, &item), 0);
    EXPECT_EQ(m_cntl.GetMediaInfo("x", nullptr), 0);
    // A second Destroy still returns 1; after it, Convert and GetMediaInfo fail because no encoder
    // exists.
    EXPECT_EQ(m_cntl.Destroy(), 1);
    EXPECT_EQ(m_cntl.Destroy(), 1);
    EXPECT_EQ(m_cntl.Convert(&item), 0) << "no encoder";
    EXPECT_EQ(m_cntl.GetMediaInfo("x", &item), 0);
    EXPECT_EQ(m_cntl.Create(nullptr), 0);
    EncoderInit noCallback;
    // An EncoderInit without a progress callback is refused, although the encoder has already been
    // built by then.
    EXPECT_EQ(m_cntl.Create(&noCallback), 0);
    EXPECT_NE(m_cntl.encoder(), nullptr) << "the encoder exists even when Init failed";
}

TEST_F(FakeEncoderTest, FlashOutputWritesThePlayerPageBesideTheOutput)
{
    MediaItem item = job(1);
    item.formatId = 6;
    item.output.variant = 0;
    item.output.videoCodec = "swf";
    item.output.width = 320;
    // Format 6, variant 0, with the swf codec adds .swf to the output and writes the output's stem
    // plus "-player.html" beside it, linking the file by its bare name.
    EXPECT_EQ(convert(item, "quick"), 1);
    EXPECT_EQ(item.outPath, dir() + "out.swf");
    const std::string page = readFile(dir() + "out-player.html");
    EXPECT_NE(page.find("<a href=\"out.swf\">out.swf</a>"), std::string::npos) << page;

    item = job(1);
    item.formatId = 6;
    item.output.variant = 1;
    item.outPath = dir() + "missing-folder/out";
    EXPECT_EQ(convert(item, "early-exit"), 1) << "a page that cannot be written fails the build; nothing runs";
    // outPath keeps the path as given, with no extension added.
    EXPECT_EQ(item.outPath, dir() + "missing-folder/out");
}

TEST_F(FakeEncoderTest, ScriptInputOnlyForDetectorSourcesWithScriptingOn)
{
    EncoderInit init;
    init.useScript = 1;
    init.progressCallback = &Progress::callback;
    init.callbackContext = &m_progress;
    init.appFolder = dir();
    // Create is called again on the same controller to rebuild it with scripting on.
    ASSERT_EQ(m_cntl.Create(&init), 1);
    auto* encoder = static_cast<CFFmpegEncoder*>(m_cntl.encoder());

    MediaItem item = job(1);
    item.srcPath = dir() + "clip.WMV";
    item.avsPath = dir() + "zem.avs";
    item.probedByDetector = 1;
    // A .WMV source found by the detector gets a script of its own, named from avsPath's stem plus
    // a suffix, while avsPath itself is never created.
    EXPECT_EQ(encoder->BuildCommandLine(item), 1);
    // The job's own script, named after the pattern, is what the encoder reads.
    const std::string script = item.avsPath;
    EXPECT_EQ(script.rfind(dir() + "zem-", 0), 0u) << script;
    EXPECT_EQ(script.substr(script.size() - 4), ".avs");
    EXPECT_NE(encoder->command().text.find("-i \"" + script + "\""), std::string::npos);
    EXPECT_EQ(readFile(script), "LoadPlugin(\"DirectShowSource.dll\")\nDirectShowSource(\"" + dir() +
                                    "clip.WMV\", fps=23.976, convertfps=true )\nreturn last");
    EXPECT_FALSE(std::filesystem::exists(dir() + "zem.avs"));

    // A .mp4 source is classed Direct, so the encoder reads it itself, and building this job
    // deletes the previous job's script.
    item = job(1);
    item.srcPath = dir() + "clip.mp4";
    item.avsPath = dir() + "zem.avs";
    item.probedByDetector = 1;
    EXPECT_EQ(encoder->BuildCommandLine(item), 1);
    EXPECT_NE(encoder->command().text.find("-i \"" + dir() + "clip.mp4\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(script)) << "a job's script goes when the next job begins";

    // With scripting off, the job the encoder holds shows probedByDetector as 0, and the source
    // goes straight to -i.
    encoder->SetUseScript(0);
    item = job(1);
    item.srcPath = dir() + "clip.wmv";
    item.probedByDetector = 1;
    EXPECT_EQ(encoder->BuildCommandLine(item), 1);
    EXPECT_EQ(encoder->job().probedByDetector, 0);
    EXPECT_NE(encoder->command().text.find("-i \"" + dir() + "clip.wmv\""), std::string::npos);
}

TEST(SourceScript, ClassesByExtensionWithoutRegardToCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/v/CLIP.WMV", "DirectShowSource(\"/v/CLIP.WMV\", fps=23.976, convertfps=true )"},
        {"/v/a.rmvb", "DirectShowSource(\"/v/a.rmvb\", fps=23.976, convertfps=true )"},
        {"/v/a.Mov", "DirectShowSource(\"/v/a.Mov\", fps=23.976, convertfps=false )"},
        {"/v/a.mkv", "DirectShowSource(\"/v/a.mkv\")"},
        {"/v/noext", "DirectShowSource(\"/v/noext\")"},
        {"/v.wmv/noext", "DirectShowSource(\"/v.wmv/noext\")"},
    };
    // Extensions are matched without regard to case, in the last path component only: wmv and rmvb
    // get convertfps=true, mov gets false, and others or none get the bare call; "/v.wmv/noext"
    // shows that a dot in a folder name does not count.
    for (const auto& [path, line] : cases)
        EXPECT_EQ(SourceScriptText(path),
                  std::string("LoadPlugin(\"DirectShowSource.dll\")\n") + line + "\nreturn last")
            << path;
    std::string written;
    // Direct sources need no script, so WriteSourceScript returns 0 for them.
    for (const char* direct : {"/v/a.mp4", "/v/a.AVI", "/v/a.dvr_ms", "/v/a.mpeg", "/v/a.3g2", "/v/a.h264"}) {
        EXPECT_EQ(ClassifySourceScript(direct), ScriptClass::Direct) << direct;
        EXPECT_EQ(WriteSourceScript("/tmp/zem.avs", direct, &written), 0);
    }
    // Paths that would end the script's line or its quoted text go to the encoder directly.
    for (const char* unsafe : {"/v/a\nb.mkv", "/v/a\rb.wmv", "/v/x\",y.mkv", "/v/\"q\".mov"}) {
        EXPECT_FALSE(ScriptCanCarryPath(unsafe)) << unsafe;
        EXPECT_EQ(WriteSourceScript("/tmp/zem.avs", unsafe, &written), 0) << unsafe;
        // On a 0 result no script path is handed back.
        EXPECT_TRUE(written.empty());
    }
    // Apostrophes, parentheses, $ and commas are accepted; of the cases above, only line breaks
    // and double quotes are refused.
    EXPECT_TRUE(ScriptCanCarryPath("/v/it's (1) $HOME, ok.mkv"));
}

TEST_F(FakeEncoderTest, EveryScriptIsAFileOfItsOwnAndAnUnwritableFolderSendsTheSourceDirect)
{
    const std::string pattern = dir() + "zem.avs";
    // A link planted under the old fixed name is never followed.
    std::filesystem::create_symlink(dir() + "victim", pattern);
    std::string first, second;
    // Each call creates a new file from the pattern, so two calls give two paths, and neither
    // writes through the link to victim.
    EXPECT_EQ(WriteSourceScript(pattern, "/v/first.wmv", &first), 1);
    EXPECT_EQ(WriteSourceScript(pattern, "/v/second.mkv", &second), 1);
    EXPECT_NE(first, second);
    EXPECT_NE(readFile(first).find("first.wmv"), std::string::npos);
    EXPECT_NE(readFile(second).find("second.mkv"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir() + "victim"));
    // The script file is not readable by other users.
    EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    std::string none;
    // A folder that cannot hold the file gives 0 and no path, so the source is sent directly.
    EXPECT_EQ(WriteSourceScript(dir() + "no-such-folder/zem.avs", "/v/a.wmv", &none), 0);
    EXPECT_TRUE(none.empty());
}
