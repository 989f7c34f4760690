#include "app/SystemActions.h"

#include "app/AppFolder.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pages ship in the program folder so that every link works without a network; the support
// address comes from the build, which also writes it into the support page.
constexpr const char* kSupportEmail = ZEM_SUPPORT_EMAIL;

std::string pageAddress(const std::string& folder, const char* page)
{
    // folder and page are joined directly, so folder must end in '/' for a valid address.
    return "file://" + folder + page;
}

std::string pageAddress(const char* page)
{
    return pageAddress(AppFolder(), page);
}

bool isDirectoryNoFollow(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withoutTrailingSlash(std::string path)
{
    // "/a//" becomes "/a", while "/" stays as it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

bool FormatHms(long long seconds, std::string* out)
{
    if (!out)
        return false;
    // Negative durations are shown as zero. Hours do not wrap: 3725 gives "01:02:05" and 360000
    // gives "100:00:00".
    if (seconds < 0)
        seconds = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", seconds / 3600, (seconds % 3600) / 60,
                  seconds % 60);
    *out = buffer;
    return true;
}

std::string FormatHms(long long seconds)
{
    std::string text;
    FormatHms(seconds, &text);
    return text;
}

int MakeFolderPath(const std::string& path)
{
    std::string folder = withoutTrailingSlash(path);
    if (folder.empty() || folder == "/")
        return 0;
    struct stat st{};
    if (::stat(folder.c_str(), &st) == 0)
        return 0; // exists already (or is a file): nothing created
    // Parents are created first, recursively. A failure there is ignored, because the final mkdir
    // reports it. The result is 1 only when this call created the last folder of the path.
    size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0)
        MakeFolderPath(folder.substr(0, slash));
    return ::mkdir(folder.c_str(), 0755) == 0 ? 1 : 0;
}

bool DeleteFolderTree(const std::string& path)
{
    std::string folder = withoutTrailingSlash(path);
    // An empty path, the root, a link or anything but a folder is refused before anything is
    // removed.
    if (folder.empty() || folder == "/" || !isDirectoryNoFollow(folder))
        return false;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = folder + "/" + name;
            // lstat: a symbolic link is removed as a link, never followed out of the tree.
            if (isDirectoryNoFollow(child))
                DeleteFolderTree(child);
            else
                ::unlink(child.c_str());
        }
        ::closedir(dir);
    }
    return ::rmdir(folder.c_str()) == 0;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat sa{};
    struct stat sb{};
    // When both exist, device and inode decide, so two spellings of one file and hard links
    // compare equal.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    namespace fs = std::filesystem;
    auto resolved = [](const std::string& path) {
        std::error_code ec;
        fs::path p = fs::weakly_canonical(path, ec);
        // weakly_canonical resolves the existing part of a path; when it fails, the absolute path
        // is normalized as text instead. "/tmp/x/../new.mp4" and "/tmp/new.mp4" then match even
        // though neither exists.
        return ec ? fs::absolute(path, ec).lexically_normal() : p;
    };
    return resolved(a) == resolved(b);
}

bool IsNonEmptyFile(const std::string& path)
{
    struct stat st{};
    // stat follows links, so a link to a non-empty file counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::string HyperlinkErrorText(int code)
{
    const char* text = nullptr;
    switch (code) {
    case 0: text = "The operating system is out\nof memory or resources."; break;
    case 2: text = "The specified file was not found."; break;
    case 3: text = "The specified path was not found."; break;
    case 5: text = "The operating system denied\naccess to the specified file."; break;
    case 8: text = "There was not enough memory to complete the operation."; break;
    case 11: text = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
    case 26: text = "A sharing violation occurred. "; break;
    case 27: text = "The filename association is\nincomplete or invalid."; break;
    case 28: text = "The DDE transaction could not\nbe completed because the request timed out."; break;
    case 29: text = "The DDE transaction failed."; break;
    case 30:
        text = "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
        break;
    case 31: text = "There is no application associated\nwith the given filename extension."; break;
    case 32: text = "The specified dynamic-link library was not found."; break;
    default: break;
    }
    // An unknown code such as 99 gives "Unable to open hyperlink:" followed by "Unknown Error (99)
    // occurred.".
    std::string message = "Unable to open hyperlink:\n\n";
    if (text)
        return message + text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Unknown Error (%d) occurred.", code);
    return message + buffer;
}

std::vector<std::string> BrowserCommandFromExec(const std::string& execLine, const std::string& address)
{
    // Cut at the quoted placeholder first, then at a bare one; a line without any keeps it all.
    std::string line = execLine;
    size_t cutAt = std::string::npos;
    // The quoted forms are looked for first so that their quotes are cut along with them: "browser
    // --new \"%u\"" keeps "browser --new ".
    for (const char* placeholder : {"\"%u\"", "\"%U\"", "\"%f\"", "\"%F\""})
        cutAt = std::min(cutAt, line.find(placeholder));
    if (cutAt == std::string::npos)
        for (const char* placeholder : {"%u", "%U", "%f", "%F"})
            cutAt = std::min(cutAt, line.find(placeholder));
    if (cutAt != std::string::npos)
        line.resize(cutAt);

    // Split the remaining Exec line into words (desktop-entry quoting: double quotes, backslash).
    std::vector<std::string> argv;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // Inside quotes, a backslash takes the next character literally, so \" adds a quote
            // instead of ending the quoted part.
            if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                argv.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '%' && i + 1 < line.size()) {
            ++i; // other field codes (%i, %c, %k) carry nothing we have
            if (line[i] == '%') {
                word += '%';
                inWord = true;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        argv.push_back(word);
    // A line with no words gives no command, so the address is never run as a program by itself.
    if (argv.empty())
        return {};
    argv.push_back(address);
    return argv;
}

void OpenFolder(const std::string& path)
{
    CurrentSystemBackend().openUrl(path);
}

void OpenWebPage(const std::string& address)
{
    CurrentSystemBackend().openUrl(address);
}

int OpenInBrowser(const std::string& address)
{
    SystemBackend& backend = CurrentSystemBackend();
    // The result is 33 whenever the address was opened, whether by openUrl or by a started
    // browser. Failing that, it is 31 when no usable Exec line exists, and otherwise
    // startDetached's own nonzero result.
    if (backend.openUrl(address))
        return 33;
    const int shellError = 31; // no application associated
    std::string exec = backend.defaultBrowserExec();
    if (exec.empty())
        return shellError;
    std::vector<std::string> argv = BrowserCommandFromExec(exec, address);
    if (argv.empty())
        return shellError;
    int result = backend.startDetached(argv);
    return result == 0 ? 33 : result;
}

int ShowHelp()
{
    return OpenInBrowser(pageAddress("help.html"));
}

std::string HelpFilePath()
{
    return AppFolder() + "help.html";
}

bool ShutdownComputer()
{
    return CurrentSystemBackend().powerOff();
}

CDisableScreenSave::CDisableScreenSave()
    : m_cookie(CurrentSystemBackend().inhibitScreenSaver())
{
}

CDisableScreenSave::~CDisableScreenSave()
{
    if (m_cookie != 0)
        CurrentSystemBackend().releaseScreenSaver(m_cookie);
}

std::string HomePageAddress()
{
    return pageAddress("index.html");
}

std::string HomePageAddressIn(const std::string& programFolder)
{
    // The same home page address, built for a given program folder rather than AppFolder().
    return pageAddress(programFolder, "index.html");
}

std::string SupportPageAddress()
{
    return pageAddress("support.html");
}

std::string FaqPageAddress()
{
    return pageAddress("faq.html");
}

std::string ToolsPageAddress()
{
    return pageAddress("tools.html");
}

std::string SupportEmail()
{
    return kSupportEmail;
}
