#pragma once
// The web page written beside a Flash-format output ("<output>-player.html"), for today's browsers:
// a <video> element for an FLV file that gives way, when the browser cannot play the file, to a
// link to it and a line saying what plays it; for an SWF file, which no browser plays, the link and
// the line alone. The page names the output by its file name only, as it lies beside it.

#include <string>

// `outputName` is the output's file name with its extension (".flv" or ".swf"); `title` the page
// title; a width or height of 0 leaves the player at the size of the video.
std::string PlayerPage(const std::string& title, const std::string& outputName, int width, int height);
