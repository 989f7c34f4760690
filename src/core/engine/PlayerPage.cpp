/*
 * Builds the HTML page placed beside a Flash-format output. EndsWith decides between SWF and FLV
 * from the file name, and HtmlAttributeEscape makes the title and the shown name inert as markup.
 * For FLV the page holds a video element and a hidden paragraph with a link, revealed when the
 * element fails; for SWF only the link paragraph shows.
 */
#include "engine/PlayerPage.h"

#include "app/PercentEncode.h"

#include <cctype>

namespace {

// Escapes &, <, >, " and ' for use inside an HTML attribute value.
std::string HtmlAttributeEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Only the text is lowered before comparing, so `tail` must be given in lower case; ".SWF" then
// matches ".swf".
bool EndsWith(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

} // namespace

std::string PlayerPage(const std::string& title, const std::string& outputName, int width, int height)
{
    const bool swf = EndsWith(outputName, ".swf");
    // A relative address in which no name can end the attribute or read as a scheme ("javascript:...").
    const std::string address = PercentEncode(outputName);
    const std::string line = swf ? "This Shockwave Flash (SWF) file needs a standalone Flash player: web browsers "
                                   "no longer play Flash."
                                 : "Your browser cannot play this Flash Video (FLV) file: open it with a desktop "
                                   "video player that reads FLV.";
    // The title is escaped as well, since it may hold characters of markup.
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlAttributeEscape(title) +
                       "</title>\n<style>body{font-family:sans-serif;text-align:center;margin:2em}</style></head>\n"
                       "<body>\n";
    // The link comes first in the page so that the player, when it fails, only has to show it.
    page += std::string("<p id=\"file\"") + (swf ? "" : " hidden") + "><a href=\"" + address + "\">" +
            HtmlAttributeEscape(outputName) + "</a><br>" + line + "</p>\n";
    // The paragraph above starts hidden here; the onerror handler removes the video element and
    // shows it.
    if (!swf) {
        page += "<video id=\"player\" src=\"" + address + "\" controls preload=\"metadata\"";
        // Size attributes are written only when both are positive, so a 0 in either leaves the
        // browser to use the video's own size.
        if (width > 0 && height > 0)
            page += " width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
        page += " onerror=\"this.remove();document.getElementById('file').hidden=false\"></video>\n";
    }
    page += "</body></html>\n";
    return page;
}
