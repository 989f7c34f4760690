/*
 * Checks the arguments before any "--" for --help or -h and, if one is there, prints the usage and
 * exits with 0; otherwise it passes every argument unchanged to the application and returns what
 * its run() returns.
 */
#include "app/CZemVideoConverterApp.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] = "Usage: zemvideoconverter [FILE]...\n"
                      "Opens the converter's window with the given video or audio files in its list (a folder\n"
                      "gives the media files in it). When the window is already open, the files are added to it.\n"
                      "\n"
                      "  --help   show this text and exit\n"
                      "\n"
                      "For converting from a terminal, see zemconvert --help.\n";

} // namespace

int main(int argc, char** argv)
{
    // The scan stops at "--", so a file literally named --help can still be opened when given
    // after it.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    CZemVideoConverterApp app(argc, argv);
    return app.run();
}
