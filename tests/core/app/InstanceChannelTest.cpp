// Where a later start finds the running window, and the message that carries its files.

#include "TempFolder.h"

#include "app/InstanceChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the link itself with lstat, not its target, and keeps all twelve mode bits. A path that
// cannot be read gives 0, so a missing folder never matches 0700.
mode_t ModeOf(const std::string& path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The variables that choose the folder, set for one test and restored afterwards.
class FolderEnvironment
{
public:
    // Saves each variable's old value, then sets it. An empty argument unsets the variable instead
    // of setting it empty, which is how the tests make a variable absent.
    FolderEnvironment(const std::string& runtime, const std::string& cache, const std::string& home)
    {
        for (auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"XDG_CACHE_HOME", cache},
                                    std::pair{"HOME", home}}) {
            const char* old = std::getenv(name);
            m_saved.push_back({name, old ? old : "", old != nullptr});
            value.empty() ? ::unsetenv(name) : ::setenv(name, value.c_str(), 1);
        }
    }
    // Puts every variable back: a variable that had a value gets it again, one that was unset is
    // unset again.
    ~FolderEnvironment()
    {
        for (const auto& s : m_saved)
            s.had ? ::setenv(s.name, s.value.c_str(), 1) : ::unsetenv(s.name);
    }

private:
    // had tells an unset variable from one set to an empty string, which value alone cannot show.
    struct Saved
    {
        const char* name;
        std::string value;
        bool had;
    };
    std::vector<Saved> m_saved;
};

// A private runtime folder holds the program's folder, which is created with mode 0700, and the
// socket is named instance.socket inside it.
TEST(InstanceFolder, PrivateRuntimeFolderElseTheCacheFolderOfTheHome)
{
    TempFolder dir;
    const std::string runtime = dir.file("run");
    const std::string home = dir.file("home");
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir(home.c_str(), 0755);
    {
        FolderEnvironment env(runtime, "", home);
        EXPECT_EQ(InstanceFolder(), runtime + "/zem-video-converter/");
        EXPECT_EQ(InstanceSocketPath(), runtime + "/zem-video-converter/instance.socket");
        EXPECT_EQ(ModeOf(runtime + "/zem-video-converter"), 0700u);
    }
    // A runtime folder others may enter is passed over; so is one that is not there.
    ::chmod(runtime.c_str(), 0777);
    // The runtime folder opened to 0777, a path that does not exist and an empty value (which
    // unsets the variable) each lead to HOME/.cache. The folder made there is 0700 too.
    for (const std::string& r : {runtime, dir.file("missing"), std::string()}) {
        FolderEnvironment env(r, "", home);
        EXPECT_EQ(InstanceFolder(), home + "/.cache/zem-video-converter/") << r;
        EXPECT_EQ(ModeOf(home + "/.cache/zem-video-converter"), 0700u);
    }
    // With XDG_CACHE_HOME set and no runtime folder, the cache variable comes before HOME/.cache.
    // The folder it names is made after env but before the call.
    FolderEnvironment env("", dir.file("cache"), home);
    ::mkdir(dir.file("cache").c_str(), 0755);
    EXPECT_EQ(InstanceFolder(), dir.file("cache") + "/zem-video-converter/");
}

TEST(InstanceFolder, AFolderOthersCouldUseIsClosedOrRefused)
{
    TempFolder dir;
    // The temporary folder stands as the runtime folder and is closed to 0700, so only the folder
    // inside it is spoiled.
    FolderEnvironment env(dir.path, "", "");
    ::chmod(dir.path.c_str(), 0700);
    const std::string folder = dir.file("zem-video-converter");

    // Left open by an earlier program: closed again.
    ::mkdir(folder.c_str(), 0777);
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(InstanceFolder(), folder + "/");
    EXPECT_EQ(ModeOf(folder), 0700u);
    ::rmdir(folder.c_str());

    // A link, wherever it points, is never followed.
    const std::string elsewhere = dir.file("elsewhere");
    ::mkdir(elsewhere.c_str(), 0700);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    std::string problem;
    // A symbolic link in the folder's place gives an empty folder and "not a folder" as the
    // reason. The socket path is empty with it.
    EXPECT_EQ(InstanceFolder(&problem), "");
    EXPECT_NE(problem.find("not a folder"), std::string::npos) << problem;
    EXPECT_EQ(InstanceSocketPath(), "");
    ::unlink(folder.c_str());

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    ::mkdir(folder.c_str(), 0700);
    // User and group 65534 stand for another owner; only root can chown to them, so this part is
    // skipped for other users.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(InstanceFolder(&problem), "");
    EXPECT_NE(problem.find("another user"), std::string::npos) << problem;
}

TEST(InstanceFolder, ASocketPathTooLongForItsAddressIsNotOffered)
{
    TempFolder dir;
    // The runtime path is 100 characters longer than the temporary path. The folder is still
    // offered, but its socket path will not fit in a Unix socket address.
    std::string deep = dir.path + std::string(100, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    FolderEnvironment env(deep, "", "");
    EXPECT_NE(InstanceFolder(), "");
    EXPECT_EQ(InstanceSocketPath(), "");
}

TEST(InstanceMessage, FilesSurviveTheTripWhateverTheirBytes)
{
    const std::vector<std::string> files = {"/home/me/clip.avi",
                                            "/tmp/two\nlines 100%.mp4",
                                            "/srv/caf\xc3\xa9/%41 not an escape",
                                            std::string("/odd/\xff\xfe bytes\r", 16),
                                            "-looks like an option"};
    // Names with a newline, a percent sign, UTF-8, bytes that are not UTF-8, a carriage return and
    // a leading dash must all come back unchanged.
    const std::string message = EncodeInstanceMessage(files);
    // One line per file and the closing empty line: nothing in a name can end a line early.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 6);
    const InstanceMessage parsed = ParseInstanceMessage(message);
    EXPECT_EQ(parsed.status, InstanceMessage::Complete);
    EXPECT_EQ(parsed.files, files);
}

TEST(InstanceMessage, ReadsAsItArrives)
{
    struct Case
    {
        std::string received;
        InstanceMessage::Status status;
        std::vector<std::string> files;
    };
    // Text stays Incomplete until an empty line ends it, and a lone empty line is a complete list
    // with no files. %2f decodes like %2F. Text holding several ended messages gives the files of
    // all of them. A bad escape such as %zz or a lone %4 is kept as written. One byte over
    // kMaxInstanceMessage is TooLarge.
    const Case cases[] = {
        {"", InstanceMessage::Incomplete, {}},
        {"%2Fa", InstanceMessage::Incomplete, {}},
        {"%2Fa\n", InstanceMessage::Incomplete, {}},
        {"\n", InstanceMessage::Complete, {}},
        {"%2Fa\n\n", InstanceMessage::Complete, {"/a"}},
        {"%2fa\n\n\n%2Fb\n\n", InstanceMessage::Complete, {"/a", "/b"}},
        {"100%\n%zz%4\n%4\n\n", InstanceMessage::Complete, {"100%", "%zz%4", "%4"}},
        {std::string(kMaxInstanceMessage + 1, 'a'), InstanceMessage::TooLarge, {}},
    };
    for (const Case& c : cases) {
        const InstanceMessage m = ParseInstanceMessage(c.received);
        // Only the first 40 bytes are printed, so a failing oversized case stays readable.
        EXPECT_EQ(m.status, c.status) << c.received.substr(0, 40);
        EXPECT_EQ(m.files, c.files) << c.received.substr(0, 40);
    }
}

} // namespace
