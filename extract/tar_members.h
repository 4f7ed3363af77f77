// The members of a tar archive that fills the decompressed bytes of a stream from their
// start (a .tar.gz, .tar.xz, a .deb's data.tar.zst): where each member's bytes lie and its
// name, so that what is carved from them can say which member it came from.
//
// A member's name is, first that of a pax extended header ("path="), else a GNU long name
// (a header of type 'L'), else the ustar header's own: its prefix field, "/" and its name
// field (the prefix only where the magic is POSIX's "ustar\0", as GNU's old format keeps
// other fields there). The headers are read as the bytes come, in blocks of any size; a
// header that is not one (no "ustar" magic, or a checksum that does not hold) or a zero
// block ends the reading, and so do extended headers or long names past kMostText bytes.
// Only the members whose bytes reach into the block being carved are kept.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace extract {

class TarMembers {
 public:
  // Extended headers and long names longer than this end the reading.
  static constexpr std::size_t kMostText = 64 * 1024;

  struct Member {
    std::string name;
    std::int64_t header = 0;  // where its first header begins (a pax or long-name one too)
    std::int64_t data = 0;    // where its bytes begin
    std::int64_t size = 0;
  };

  // Takes the stream's bytes [lo, end), at `low`, after those up to lo. Members whose
  // bytes end before lo are forgotten.
  void bytes(const std::uint8_t* low, std::int64_t lo, std::int64_t end);
  // The member whose bytes hold offset `at` (of the block last given), or null.
  const Member* holding(std::int64_t at) const;

 private:
  void header();
  void extended();

  bool reading_ = true;
  std::int64_t next_ = 0;   // where the next header, or the next text wanted, begins
  std::int64_t first_ = 0;  // where the member's first header began
  // The header or the extended header's text being gathered, and how many bytes it wants.
  std::vector<std::uint8_t> held_;
  std::size_t wanted_ = 512;
  char textType_ = 0;  // 'L' or 'x' while a text is gathered, else 0
  bool meta_ = false;  // a long name or an extended header for the next member was read
  std::int64_t textPadded_ = 0;
  std::string longName_;  // from an 'L' header, for the next member
  std::string paxPath_;   // from an 'x' header, for the next member
  std::int64_t paxSize_ = -1;
  std::deque<Member> members_;
};

}  // namespace extract
