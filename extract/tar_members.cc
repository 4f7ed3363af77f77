/*
 * Walks a tar archive's headers as decompressed bytes arrive and remembers where the file members
 * lie and what they are called. bytes() gathers a whole header or a whole name text into held_,
 * then hands it to header() or extended(), which set next_ and wanted_ for the following piece.
 * Names and sizes from extended headers wait in longName_, paxPath_ and paxSize_ until a header
 * uses them. Blocks must come in order without gaps, and once reading_ turns false it stays so,
 * though members already found can still be looked up.
 */
#include "tar_members.h"

#include <algorithm>
#include <cstring>

namespace extract {
namespace {

constexpr std::size_t kBlock = 512;

// Rounds up to whole 512-byte blocks: 0 stays 0, 1 gives 512, 513 gives 1024.
std::int64_t padded(std::int64_t size) { return (size + 511) / 512 * 512; }

// The text of the field of `length` bytes at `p`, up to its first zero byte.
std::string field(const std::uint8_t* p, std::size_t length) {
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(p, 0, length));
  return std::string(p, zero != nullptr ? zero : p + length);
}

// An octal number as tar writes one: spaces or zeros around its digits. -1 when it is none.
std::int64_t octal(const std::uint8_t* p, std::size_t length) {
  std::size_t i = 0;
  while (i < length && p[i] == ' ') ++i;
  std::int64_t value = 0;
  bool digits = false;
  for (; i < length && p[i] >= '0' && p[i] <= '7'; ++i) {
    // Checked before multiplying: at most 2^58 * 8 + 7, which still fits 63 bits.
    if (value > (std::int64_t{1} << 58)) return -1;
    value = value * 8 + (p[i] - '0');
    digits = true;
  }
  for (; i < length; ++i) {
    if (p[i] != ' ' && p[i] != 0) return -1;
  }
  return digits ? value : -1;
}

// A header's size field: octal, or GNU's base-256 with the high bit of its first byte set.
std::int64_t sizeField(const std::uint8_t* p) {
  if ((p[0] & 0x80) == 0) return octal(p, 12);
  std::int64_t value = 0;
  for (std::size_t i = 1; i < 12; ++i) {
    if (value > (std::int64_t{1} << 54)) return -1;
    value = value << 8 | p[i];
  }
  // The rest of the first byte must be zero, so negative or enormous sizes are refused.
  return (p[0] & 0x7f) == 0 ? value : -1;
}

}  // namespace

// With lo 0 and end 700, a header for a 100-byte file moves next_ to 1024; the loop then returns,
// and a later block that reaches 1024 resumes there. Member data is thus stepped over without
// being copied.
void TarMembers::bytes(const std::uint8_t* low, std::int64_t lo, std::int64_t end) {
  while (!members_.empty() && members_.front().data + members_.front().size <= lo) {
    members_.pop_front();
  }
  while (reading_) {
    const std::int64_t at = next_ + static_cast<std::int64_t>(held_.size());
    if (at >= end || at < lo) return;
    const auto take = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(wanted_ - held_.size()), end - at));
    held_.insert(held_.end(), low + (at - lo), low + (at - lo) + take);
    if (held_.size() < wanted_) return;
    if (textType_ != 0) {
      extended();
    } else {
      header();
    }
  }
}

const TarMembers::Member* TarMembers::holding(std::int64_t at) const {
  for (const Member& member : members_) {
    if (at >= member.data && at < member.data + member.size) return &member;
  }
  return nullptr;
}

void TarMembers::header() {
  const std::uint8_t* h = held_.data();
  if (std::all_of(h, h + kBlock, [](std::uint8_t b) { return b == 0; })) {
    reading_ = false;  // the archive's end
    return;
  }
  unsigned sum = 0;
  // The checksum is taken with its own eight bytes counted as spaces.
  for (std::size_t i = 0; i < kBlock; ++i) sum += i >= 148 && i < 156 ? ' ' : h[i];
  std::int64_t size = sizeField(h + 124);
  if (std::memcmp(h + 257, "ustar", 5) != 0 || octal(h + 148, 8) != sum || size < 0) {
    reading_ = false;
    return;
  }
  const char type = static_cast<char>(h[156]);
  // After a long name or pax header, first_ keeps pointing at that earlier header, so the member's
  // start includes it.
  if (!meta_) first_ = next_;
  if (type == 'L' || type == 'x') {
    if (size > static_cast<std::int64_t>(kMostText)) {
      reading_ = false;
      return;
    }
    meta_ = true;
    textType_ = type;
    textPadded_ = padded(size);
    next_ += kBlock;
    held_.clear();
    wanted_ = static_cast<std::size_t>(size);
    // An empty text has no bytes to wait for, so it is finished at once.
    if (wanted_ == 0) extended();
    return;
  }
  if (paxSize_ >= 0) size = paxSize_;
  if (type == '0' || type == 0 || type == '7') {
    std::string name = !paxPath_.empty() ? paxPath_ : longName_;
    if (name.empty()) {
      name = field(h, 100);
      if (std::memcmp(h + 257, "ustar\0", 6) == 0) {
        const std::string prefix = field(h + 345, 155);
        if (!prefix.empty()) name = prefix + "/" + name;
      }
    }
    // Empty members are left out, since no offset can fall inside them.
    if (size > 0) members_.push_back({std::move(name), first_, next_ + 512, size});
  }
  // A long link name or a global header belongs to no member: what came before it still
  // names the next one.
  if (type != 'K' && type != 'g') {
    longName_.clear();
    paxPath_.clear();
    paxSize_ = -1;
    meta_ = false;
  }
  next_ += static_cast<std::int64_t>(kBlock) + padded(size);
  held_.clear();
  wanted_ = kBlock;
}

void TarMembers::extended() {
  const std::string text(held_.begin(), held_.end());
  if (textType_ == 'L') {
    longName_ = text.substr(0, text.find('\0'));
  } else {
    // Records of the form "LENGTH KEY=VALUE\n", LENGTH counting the whole record.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t space = text.find(' ', at);
      // At most eight digits, so std::stoul cannot overflow.
      if (space == std::string::npos || space == at || space - at > 8) break;
      const std::string digits = text.substr(at, space - at);
      if (digits.find_first_not_of("0123456789") != std::string::npos) break;
      const std::size_t length = std::stoul(digits);
      // The length must cover its digits, the space and the newline, or the subtraction below
      // would wrap. For "12 path=a/b\n" at 0, space is 2 and the record is the 8 characters
      // "path=a/b".
      if (length <= space - at + 1 || at + length > text.size() || text[at + length - 1] != '\n') {
        break;
      }
      const std::string record = text.substr(space + 1, at + length - space - 2);
      const std::size_t equals = record.find('=');
      if (equals != std::string::npos) {
        const std::string key = record.substr(0, equals);
        const std::string value = record.substr(equals + 1);
        if (key == "path") paxPath_ = value;
        if (key == "size" && !value.empty() && value.size() <= 18 &&
            value.find_first_not_of("0123456789") == std::string::npos) {
          paxSize_ = std::stoll(value);
        }
      }
      at += length;
    }
  }
  // header() already moved next_ to the text's start, so this passes the text and its padding.
  next_ += textPadded_;
  textType_ = 0;
  held_.clear();
  wanted_ = kBlock;
}

}  // namespace extract
