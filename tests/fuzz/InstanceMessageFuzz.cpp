// The message a later start sends the running window: any bytes are read without harm, and any
// list of names comes back as it was sent.

#include "FuzzInput.h"
#include "app/InstanceChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The raw bytes are parsed whole here, and the same bytes are read again through FuzzInput
    // below, so both halves of the test see the entire input.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const InstanceMessage any = ParseInstanceMessage(raw);
    if (any.status == InstanceMessage::Complete) {
        // A complete message must end with its closing empty line: either the one-byte message
        // "\n" or a final "\n\n".
        FUZZ_CHECK(raw == "\n" || raw.substr(raw.size() - 2) == "\n\n", "complete without its closing line");
        size_t decodedBytes = 0;
        for (const std::string& f : any.files) {
            FUZZ_CHECK(!f.empty(), "an empty name");
            decodedBytes += f.size();
        }
        // Decoding never expands, so the names together cannot hold more bytes than the message
        // carried.
        FUZZ_CHECK(decodedBytes <= raw.size(), "names longer than the message");
    } else {
        FUZZ_CHECK(any.files.empty(), "names from an unfinished message");
    }

    FuzzInput in(data, size);
    std::vector<std::string> files;
    while (!in.empty()) {
        // range(0, 300) spans more than one byte, so it takes two length bytes. For example, 0x00
        // 0x05 then "abcde" gives n = 5 % 301 = 5 and the name "abcde". Empty names are dropped
        // because a complete message never yields one.
        std::string name = in.text(300);
        if (!name.empty())
            files.push_back(name);
    }
    const std::string message = EncodeInstanceMessage(files);
    // Two line ends in a row may occur only as the last two characters, so no name can close the
    // message early.
    for (size_t i = 0; i + 1 < message.size(); ++i)
        FUZZ_CHECK(message[i] != '\n' || message[i + 1] != '\n' || i + 2 == message.size(),
                   "an empty line before the end");
    const InstanceMessage back = ParseInstanceMessage(message);
    FUZZ_CHECK(back.status == InstanceMessage::Complete, "an encoded message is not complete");
    FUZZ_CHECK(back.files == files, "names changed on the way");
    return 0;
}
