#include "platform/index.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace vx {

namespace {
constexpr char kMagic[16] = "VELTRAX INDEX 1";
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kCounterOffset = 24;

int compare(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  return n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
}
}  // namespace

Index::Index(std::string file, int field, bool upper, unsigned offset, unsigned width, std::string expression)
    : file_(std::move(file)), field_(field), upper_(upper), offset_(offset), width_(width),
      expression_(std::move(expression)) {}

void Index::key_of(const char* record, char* out) const {
  std::memcpy(out, record + offset_, width_);
  if (upper_) text::upper_in_place(out, width_);
}

bool Index::less(std::uint32_t a, std::uint32_t b) const {
  int c = std::memcmp(&keys_[static_cast<std::size_t>(a - 1) * width_],
                      &keys_[static_cast<std::size_t>(b - 1) * width_], width_);
  return c < 0 || (c == 0 && a < b);
}

// Sorts by (key, record number). The first eight key bytes are taken as one
// big-endian number kept beside the record number, so that most comparisons
// need neither a memory compare nor a look into the key buffer.
void Index::sort() {
  struct Entry {
    std::uint64_t head;
    std::uint32_t recno;
  };
  const std::size_t head_len = std::min<std::size_t>(8, width_);
  std::vector<Entry> entries(order_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const auto* k = reinterpret_cast<const unsigned char*>(&keys_[static_cast<std::size_t>(order_[i] - 1) * width_]);
    std::uint64_t h = 0;
    for (std::size_t j = 0; j < 8; ++j) h = (h << 8) | (j < head_len ? k[j] : 0u);
    entries[i] = {h, order_[i]};
  }
  const std::size_t rest = width_ - head_len;
  std::sort(entries.begin(), entries.end(), [this, head_len, rest](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (rest != 0) {
      int c = std::memcmp(&keys_[static_cast<std::size_t>(a.recno - 1) * width_ + head_len],
                          &keys_[static_cast<std::size_t>(b.recno - 1) * width_ + head_len], rest);
      if (c != 0) return c < 0;
    }
    return a.recno < b.recno;
  });
  for (std::size_t i = 0; i < entries.size(); ++i) order_[i] = entries[i].recno;
}

std::size_t Index::seek(std::string_view search) const {
  std::size_t m = std::min<std::size_t>(search.size(), width_);
  std::string_view s = search.substr(0, m);
  auto it = std::lower_bound(order_.begin(), order_.end(), s, [this, m](std::uint32_t r, std::string_view v) {
    return compare(key(r).substr(0, m), v) < 0;
  });
  if (it == order_.end() || compare(key(*it).substr(0, m), s) != 0) return order_.size();
  return static_cast<std::size_t>(it - order_.begin());
}

std::size_t Index::position_of(std::uint32_t recno) const {
  if (recno == 0 || static_cast<std::size_t>(recno) > order_.size()) return order_.size();
  auto it = std::lower_bound(order_.begin(), order_.end(), recno,
                             [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });
  if (it == order_.end() || *it != recno) return order_.size();
  return static_cast<std::size_t>(it - order_.begin());
}

void Index::update(std::uint32_t recno, const char* record) {
  // The key buffer is reused: records are written back once per row in walks.
  scratch_.resize(width_);
  key_of(record, scratch_.data());
  const std::string_view fresh(scratch_);
  if (static_cast<std::size_t>(recno) > order_.size()) {
    // An appended record: its key goes after every equal key.
    keys_.append(fresh);
    auto it = std::upper_bound(order_.begin(), order_.end(), recno,
                               [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });
    order_.insert(it, recno);
    dirty_ = true;
    return;
  }
  if (key(recno) == fresh) return;
  std::size_t pos = position_of(recno);
  if (pos < order_.size()) order_.erase(order_.begin() + static_cast<long>(pos));
  std::memcpy(&keys_[static_cast<std::size_t>(recno - 1) * width_], fresh.data(), width_);
  auto it = std::lower_bound(order_.begin(), order_.end(), recno,
                             [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });
  order_.insert(it, recno);
  dirty_ = true;
}

bool Index::write(std::uint8_t counter) {
  files::OutFile out;
  if (!out.create(file_)) return false;
  std::string header(kHeaderSize, '\0');
  std::memcpy(header.data(), kMagic, sizeof kMagic);
  auto put32 = [&header](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(16, width_);
  put32(20, static_cast<std::uint32_t>(order_.size()));
  header[kCounterOffset] = static_cast<char>(counter);
  header[25] = upper_ ? 1 : 0;
  std::size_t n = std::min<std::size_t>(expression_.size(), kHeaderSize - 64);
  std::memcpy(header.data() + 64, expression_.data(), n);
  out.write(header);
  std::string chunk;
  chunk.reserve(1 << 20);
  for (std::uint32_t r : order_) {
    chunk.append(key(r));
    char rec[4] = {static_cast<char>(r & 0xFF), static_cast<char>((r >> 8) & 0xFF),
                   static_cast<char>((r >> 16) & 0xFF), static_cast<char>((r >> 24) & 0xFF)};
    chunk.append(rec, 4);
    if (chunk.size() >= (1 << 20)) {
      out.write(chunk);
      chunk.clear();
    }
  }
  out.write(chunk);
  out.close();
  dirty_ = false;
  return true;
}

void Index::write_counter(std::uint8_t counter) {
  if (dirty_) {
    write(counter);
    return;
  }
  // Only the counter byte changes: patch it in place.
  int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  char c = static_cast<char>(counter);
  if (::pwrite(fd, &c, 1, kCounterOffset) != 1) {
    // The index is private to the runtime; a stale counter copy is harmless.
  }
  ::close(fd);
}

}  // namespace vx
