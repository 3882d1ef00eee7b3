// suite/: `tarnwick-host test`: case files, checks and the reports of a suite.
//
// Text made safe for the reports' XML and HTML (valid UTF-8 of characters XML 1.0 allows, with
// the markup characters escaped), and the reports' files written whole.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// The text as valid UTF-8 that XML 1.0 and HTML accept: a byte that does not belong to a valid
// UTF-8 sequence, an encoded surrogate and the non-characters U+FFFE and U+FFFF become U+FFFD;
// control characters other than tab, line feed and carriage return become the picture of that
// control (U+2400 + code, so ESC shows as U+241B, DEL as U+2421), so that they stay visible.
std::string CleanText(std::string_view text);

// Clean text for an element's content: & < > escaped.
std::string EscapeText(std::string_view text);
// Clean text for an attribute's value between double quotes: & < > " escaped, and tab, line
// feed and carriage return as character references, which parsers keep (as written they would
// be read as spaces).
std::string EscapeAttribute(std::string_view text);

}  // namespace runner
