// The listing of a run's streams, one tab-separated line each, as the command line's --list
// and --report write it and the Results window copies it: the one place that says how a
// record reads as text.
//
// A line is one stream and a tab ends a field, whatever the names hold: each field is
// written as shownText gives it.
#pragma once

#include <string>

#include "stream_record.h"

namespace extract {

// "whole" (or "whole, N bad CRCs" when the chain is whole but CRCs do not match; "whole (iOS)"
// and "whole (iOS), N bad CRCs" for Apple's CgBI form; "repaired header" and "repaired header,
// N bad CRCs" for a whole image whose first 16 bytes were put back), or "broken at OFFSET:
// REASON".
std::string statusText(const PngCheck& check);
// The table's header line (no newline); with `withInput`, a first column names the input;
// with `withFoundIn` (a run that looks inside compressed data), a last column "found in"
// says where each stream lies.
std::string listingHeader(bool withInput, bool withFoundIn = false);
// The table's line for `record` (no newline); `input` fills the first column when not empty.
// A stream a filter dropped has "-" for its number and name, and why in the "skipped" column
// ("same as 000012.png"). The "found in" column holds foundInText(record).
std::string listingLine(const StreamRecord& record, const std::string& input = "",
                        bool withFoundIn = false);
// "file" for a stream that lies in the input itself, with ", also " and each of the record's
// alsoIn after it ("file, also zip entry icons/a.png at 0x0"), else the record's foundIn.
std::string foundInText(const StreamRecord& record);

// `text` (a name, a path, what a stream was found in) as it is shown to a person: in the
// listing and the report, on standard error, in the windows. A backslash, tab, newline and
// carriage return are written as \\, \t, \n and \r; every other control character (codes 0
// to 31 and 127, and U+0080 to U+009F) as \xHH, one escape for each of its bytes in UTF-8;
// each byte that is not part of well-formed UTF-8 as \xHH; and each character that reorders
// or hides the text around it (the format characters: bidirectional marks, embeddings,
// overrides and isolates, zero-width characters, the byte order mark, tags; and the line and
// paragraph separators) as \u{HHHH}, "\u{202E}". Everything else stands as it is. Files are
// still written under their true names; only what is shown is escaped.
std::string shownText(const std::string& text);

}  // namespace extract
