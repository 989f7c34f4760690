// The desktop's user-dirs.dirs: whatever the text, the folder read from it is absolute and never the
// home folder itself.

#include "FuzzInput.h"
#include "app/AppFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const std::string home = in.flag() ? "/home/me" : in.text(40);
    const std::string text = in.rest();
    const std::string folder = UserDirsFolder(text, "XDG_VIDEOS_DIR", home);
    if (folder.empty())
        return 0;
    FUZZ_CHECK(folder[0] == '/', "'%s' is not absolute", folder.c_str());
    FUZZ_CHECK(WithTrailingSlash(folder) != WithTrailingSlash(home), "the home folder itself");
    FUZZ_CHECK(text.find("XDG_VIDEOS_DIR=\"") != std::string::npos, "a folder from a text without the key");
    return 0;
}
