/*
 * Cleans and splits strings that may carry a NUL and padding behind it: each public function first
 * cuts its text at the first NUL and works on what is left.
 */
#include "app/classes/imaging/OCLWText.h"

namespace tonkara {

namespace {
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
std::string upToNul(const std::string& text) { return text.substr(0, text.find('\0')); }
} // namespace

std::string OCLWTrimmed(const std::string& text) {
    const std::string s = upToNul(text);
    std::size_t begin = 0, end = s.size();
    while (begin < end && isWhite(s[begin])) ++begin;
    while (end > begin && isWhite(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

std::string OCLWCollapsedAndTrimmed(const std::string& text) {
    // Only the space character is collapsed: "a   b" becomes "a b", while tabs and line ends
    // inside the text stay.
    std::string collapsed;
    for (char c : upToNul(text))
        if (c != ' ' || collapsed.empty() || collapsed.back() != ' ') collapsed.push_back(c);
    return OCLWTrimmed(collapsed);
}

std::vector<std::string> OCLWSplitAtSpaces(const std::string& text) {
    const std::string s = upToNul(text);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = s.find(' ', start);
        // "a  b" gives "a", "" and "b", and an empty text gives one empty piece, so the list is
        // never empty.
        pieces.push_back(s.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return pieces;
}

} // namespace tonkara
