// Finding records by text among hundreds of thousands: an open-addressing table of 32-bit
// indexes into the caller's own records, with each hash beside its index so that most probes
// compare no text. No node per record, no copy of a text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace veskor::po {

class HashIndex {
 public:
  explicit HashIndex(std::size_t expected = 0) { Rebuild(SlotsFor(expected)); }

  static std::uint32_t Hash(std::string_view text) { return static_cast<std::uint32_t>(std::hash<std::string_view>()(text)); }

  // The index stored under `hash` that `same` accepts; else `fresh`, stored now.
  template <typename Same>
  std::pair<std::uint32_t, bool> Insert(std::uint32_t hash, std::uint32_t fresh, Same same) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Rebuild(slots_.size() * 2);
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.index == kEmpty) {
        slot = {hash, fresh};
        ++used_;
        return {fresh, true};
      }
      if (slot.hash == hash && same(slot.index)) return {slot.index, false};
    }
  }

  template <typename Same>
  std::optional<std::uint32_t> Find(std::uint32_t hash, Same same) const {
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.index == kEmpty) return std::nullopt;
      if (slot.hash == hash && same(slot.index)) return slot.index;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t index = kEmpty;
  };

  static std::size_t SlotsFor(std::size_t expected) {
    std::size_t count = 16;
    while (count * 3 < expected * 4 + 4) count *= 2;
    return count;
  }

  void Rebuild(std::size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.index == kEmpty) continue;
      std::size_t at = slot.hash & mask_;
      while (slots_[at].index != kEmpty) at = (at + 1) & mask_;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

}  // namespace veskor::po
