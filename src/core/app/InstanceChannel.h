#pragma once
// What a later start of the program and the running window share: where the window listens, who may
// talk to it, and the message that carries the files. Pure functions apart from the folder and the
// peer check. Any thread.

#include <string>
#include <string_view>
#include <vector>

// The folder the window's socket lives in, trailing "/": "zem-video-converter" under
// $XDG_RUNTIME_DIR when that folder is the user's own and closed to others, else under
// $XDG_CACHE_HOME (default ~/.cache). Created when missing; it must be a real folder (not a link)
// that belongs to this user, and is kept at mode 0700. Empty, with `problem` saying why, otherwise.
std::string InstanceFolder(std::string* problem = nullptr);
// InstanceFolder() + "instance.socket"; empty when there is no folder or the path is too long for a
// socket address.
std::string InstanceSocketPath();

// True when the process at the other end of the connected local socket `fd` runs as this user.
bool PeerIsThisUser(int fd);

// The files, one per line, every byte outside [A-Za-z0-9._~-] as %XX, and an empty line at the end.
std::string EncodeInstanceMessage(const std::vector<std::string>& files);

struct InstanceMessage
{
    enum Status { Incomplete, Complete, TooLarge };
    Status status = Incomplete;
    std::vector<std::string> files; // when Complete; empty lines are skipped
};
// The largest message a window reads; a sender that goes past it is cut off.
constexpr size_t kMaxInstanceMessage = 1 << 22;
// Reads what arrived so far: Complete once it is a lone "\n" or ends in "\n\n". "%XX" with two hex
// digits is that byte; any other "%" stands for itself.
InstanceMessage ParseInstanceMessage(std::string_view received);
