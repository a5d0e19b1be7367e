// The corrected block TEA (XXTEA) over a whole message, with the length word that lets the
// receiver tell a wrong key from a right one.
#include "container/xxtea.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace veskor::container {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9;

using Key = std::array<std::uint32_t, 4>;

Key KeyWords(std::string_view key) {
  std::uint8_t bytes[16] = {};
  std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 16));
  Key words{};
  for (std::size_t i = 0; i < 4; ++i) {
    words[i] = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
               std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
  }
  return words;
}

std::vector<std::uint32_t> Words(std::string_view bytes, std::size_t count) {
  std::vector<std::uint32_t> words(count, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    words[i / 4] |= std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << (8 * (i % 4));
  }
  return words;
}

std::string Bytes(const std::vector<std::uint32_t>& words, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
  return bytes;
}

std::uint32_t Mix(std::uint32_t sum, std::uint32_t y, std::uint32_t z, std::size_t p, std::uint32_t e, const Key& k) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void Encipher(std::vector<std::uint32_t>& v, const Key& k) {
  const std::size_t n = v.size() - 1;
  if (n < 1) return;
  std::uint32_t z = v[n];
  std::uint32_t sum = 0;
  for (std::size_t rounds = 6 + 52 / (n + 1); rounds > 0; --rounds) {
    sum += kDelta;
    const std::uint32_t e = (sum >> 2) & 3;
    std::size_t p = 0;
    for (; p < n; ++p) z = v[p] += Mix(sum, v[p + 1], z, p, e, k);
    z = v[n] += Mix(sum, v[0], z, p, e, k);
  }
}

void Decipher(std::vector<std::uint32_t>& v, const Key& k) {
  const std::size_t n = v.size() - 1;
  if (n < 1) return;
  std::uint32_t y = v[0];
  const auto rounds = static_cast<std::uint32_t>(6 + 52 / (n + 1));
  for (std::uint32_t sum = rounds * kDelta; sum != 0; sum -= kDelta) {
    const std::uint32_t e = (sum >> 2) & 3;
    std::size_t p = n;
    for (; p > 0; --p) y = v[p] -= Mix(sum, y, v[p - 1], p, e, k);
    y = v[0] -= Mix(sum, y, v[n], p, e, k);
  }
}

}  // namespace

std::string XxteaEncrypt(std::string_view payload, std::string_view key) {
  const std::size_t count = (payload.size() + 3) / 4;
  std::vector<std::uint32_t> words = Words(payload, count + 1);
  words[count] = static_cast<std::uint32_t>(payload.size());
  Encipher(words, KeyWords(key));
  return Bytes(words, words.size() * 4);
}

std::optional<std::string> XxteaDecrypt(std::string_view enciphered, std::string_view key) {
  // At least two words (one of payload, the length), and whole words only.
  if (enciphered.size() < 8 || enciphered.size() % 4 != 0 || enciphered.size() > 0xFFFFFFFFu) return std::nullopt;
  std::vector<std::uint32_t> words = Words(enciphered, enciphered.size() / 4);
  Decipher(words, KeyWords(key));
  const std::size_t room = (words.size() - 1) * 4;
  const std::uint32_t length = words.back();
  // The payload fills the words before the length word, with at most three bytes to spare.
  if (length > room || length + 3 < room) return std::nullopt;
  return Bytes(words, length);
}

}  // namespace veskor::container
