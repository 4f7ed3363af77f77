/*
 * Hashes a stream piece by piece into two 64-bit words and looks such digests up among the streams
 * kept so far. Hashing runs begin, add as often as needed, then finish; the constructor already
 * calls begin, so only a further stream needs its own. KeptStreams stores entries in order of
 * number and reaches them through a separate table of slots.
 */
#include "stream_digest.h"

#include <sodium.h>

#include <cstring>
#include <new>

namespace extract {

struct StreamDigest::State {
  crypto_generichash_state state;
};

StreamDigest::StreamDigest() : state_(std::make_unique<State>()) {
  // Picks the fastest BLAKE2b code this processor runs. Should it fail (-1), the portable
  // code is used, which gives the same digests.
  [[maybe_unused]] const int initialised = sodium_init();
  begin();
}

StreamDigest::~StreamDigest() = default;

void StreamDigest::begin() { crypto_generichash_init(&state_->state, nullptr, 0, sizeof(Digest)); }

void StreamDigest::add(const std::uint8_t* data, std::size_t count) {
  crypto_generichash_update(&state_->state, data, count);
}

Digest StreamDigest::finish() {
  unsigned char bytes[sizeof(Digest)];
  crypto_generichash_final(&state_->state, bytes, sizeof bytes);
  Digest digest;
  std::memcpy(digest.data(), bytes, sizeof bytes);
  return digest;
}

std::int64_t KeptStreams::find(const Digest& digest, std::int64_t length) const {
  if (slots_.empty()) return 0;
  // The table size is a power of two, so the mask keeps the low bits: 0x1403 starts at slot 3 of
  // 1024. The walk ends at an empty slot, which a half-full table is sure to have.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = digest[0] & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& kept = entry(slots_[slot] - 1);
    if (kept.digest == digest && kept.length == length) return slots_[slot];
  }
  return 0;
}

bool KeptStreams::add(const Digest& digest, std::int64_t length, std::int64_t number) {
  if (count_ >= kMost || number != count_ + 1) return false;
  const auto index = static_cast<std::uint32_t>(count_);
  if (index % kBlock == 0) blocks_.push_back(std::make_unique<Entry[]>(kBlock));
  blocks_[index / kBlock][index % kBlock] = Entry{digest, length};
  ++count_;
  if (static_cast<std::size_t>(count_) * 2 > slots_.size()) {
    // Twice as many slots, every entry placed again.
    std::vector<std::uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    // The new entry is already counted but left out here, since the call below places it. The
    // 513th entry makes 1026 > 1024 and brings the table to 2048.
    for (std::uint32_t i = 0; i + 1 < static_cast<std::uint32_t>(count_); ++i) place(i);
  }
  place(index);
  return true;
}

void KeptStreams::place(std::uint32_t index) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = entry(index).digest[0] & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = index + 1;
}

}  // namespace extract
