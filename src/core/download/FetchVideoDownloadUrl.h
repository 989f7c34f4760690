#pragma once
// Fetches a watch page and builds the video's direct download address from its marker line.

#include "download/WatchPage.h"

#include <string>

// Reads the page at `watchPageUrl` exactly as typed (an address without its scheme fails) and appends
// the download address, with `host` in it, to the zero-terminated text in `downloadUrl`, a buffer of
// kDownloadUrlSize bytes that the caller passes empty. 1 on success; 0 on any failure, with the
// buffer unchanged. Blocks for the whole exchange: never call it on the GUI thread.
int FetchVideoDownloadUrl(std::string watchPageUrl, char* downloadUrl, const std::string& host);

// Why a fetch failed: the page could not be read at all, or it was read and holds no usable marker
// line (the case another way of fetching may still serve).
enum class FetchFailure { None, PageNotRead, NoUsableMarker };
int FetchVideoDownloadUrl(std::string watchPageUrl, char* downloadUrl, const std::string& host, FetchFailure* why);
// The same with the host of the settings ([Online] VideoHost).
int FetchVideoDownloadUrl(std::string watchPageUrl, char* downloadUrl);
