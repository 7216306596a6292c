/*
 * Keeps one table's index in memory and on disk: keys_ holds each record's fixed-width key at slot
 * recno-1, and order_ holds record numbers sorted by key, then record number. build fills both and
 * calls sort; update moves a single record within order_ when its key changes or it is appended.
 * seek and position_of search order_; seek first narrows the range through a row of every 32nd
 * key, rebuilt lazily after any change. write saves a 512-byte header and the sorted entries, and
 * write_counter rewrites only the counter byte when nothing else changed.
 */
#include "platform/index.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <cstring>

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace vx {

namespace {
// Sixteen bytes counting the terminating zero; write copies all sixteen, so the width field starts
// right after at byte 16.
constexpr char kMagic[16] = "VELTRAX INDEX 1";
constexpr std::size_t kHeaderSize = 512;
// Kept at a fixed offset so write_counter can patch this one byte in place.
constexpr std::size_t kCounterOffset = 24;

// Compares over the shorter length only, so "AB" matches "ABC"; an empty side always compares
// equal.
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

// Ties fall back to the record number, so no two entries are equal and position_of can find one
// exact record with lower_bound.
bool Index::less(std::uint32_t a, std::uint32_t b) const {
  int c = std::memcmp(&keys_[static_cast<std::size_t>(a - 1) * width_],
                      &keys_[static_cast<std::size_t>(b - 1) * width_], width_);
  return c < 0 || (c == 0 && a < b);
}

// Sorts by (key, record number). Keys repeat a lot (one journal is cited
// thousands of times), so the distinct keys are sorted once and the records
// are then placed by the rank of their key, in record order within a key.
void Index::sort() {
  const std::size_t n = order_.size();
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(n / 4 + 16);
  std::vector<std::string_view> distinct;
  std::vector<std::uint32_t> group(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view k = key(static_cast<std::uint32_t>(i + 1));
    auto [it, added] = ids.try_emplace(k, static_cast<std::uint32_t>(distinct.size()));
    if (added) distinct.push_back(k);
    group[i] = it->second;
  }
  ids = {};
  std::vector<std::uint32_t> by_key(distinct.size());
  for (std::uint32_t g = 0; g < by_key.size(); ++g) by_key[g] = g;
  std::sort(by_key.begin(), by_key.end(),
            [&distinct](std::uint32_t a, std::uint32_t b) { return compare(distinct[a], distinct[b]) < 0; });
  // Where each key's records begin in the order, by the key's group.
  std::vector<std::uint32_t> place(by_key.size());
  // Counts records per key, then turns counts into starting slots in key order. Example: keys
  // 1:"B", 2:"A", 3:"B" give groups 0,1,0; sorted groups are [1,0]; counts [2,1] become starts "A"
  // at 0 and "B" at 1, so order_ becomes [2,1,3].
  for (std::uint32_t g : group) ++place[g];
  std::uint32_t at = 0;
  for (std::uint32_t g : by_key) {
    const std::uint32_t records = place[g];
    place[g] = at;
    at += records;
  }
  for (std::size_t i = 0; i < n; ++i) order_[place[group[i]]++] = static_cast<std::uint32_t>(i + 1);
  samples_valid_ = false;
}

void Index::build_samples() const {
  samples_.clear();
  samples_.reserve((order_.size() / kSampleStride + 1) * width_);
  for (std::size_t pos = 0; pos < order_.size(); pos += kSampleStride) samples_.append(key(order_[pos]));
  samples_valid_ = true;
}

std::size_t Index::seek(std::string_view search) const {
  // Search text longer than a key is cut to the key width.
  std::size_t m = std::min<std::size_t>(search.size(), width_);
  std::string_view s = search.substr(0, m);
  if (!samples_valid_) build_samples();
  // The first sample not below the search text: the first key not below it
  // lies after the sample before that one, and not after that one.
  const std::size_t count = width_ ? samples_.size() / width_ : 0;
  std::size_t lo = 0, hi = count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (compare(std::string_view(samples_).substr(mid * width_, m), s) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Sample lo-1 is below the search text, so the first match lies after its position; sample lo is
  // not below it, so the search stops at sample lo's position. Example: lo=3 searches positions 65
  // to 95, and finding nothing gives 96, the position of sample 3 itself, which the check below
  // then tests.
  const std::size_t from = lo == 0 ? 0 : (lo - 1) * kSampleStride + 1;
  const std::size_t to = lo == count ? order_.size() : std::min(order_.size(), lo * kSampleStride);
  auto it = std::lower_bound(order_.begin() + static_cast<long>(from), order_.begin() + static_cast<long>(to), s,
                             [this, m](std::uint32_t r, std::string_view v) {
                               return compare(key(r).substr(0, m), v) < 0;
                             });
  if (it == order_.end() || compare(key(*it).substr(0, m), s) != 0) return order_.size();
  return static_cast<std::size_t>(it - order_.begin());
}

std::size_t Index::position_of(std::uint32_t recno) const {
  // Record 0 or a number past the end gives size(), the same value as not found.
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
  // The key is appended at slot size(), so an appended recno must be size()+1 for key() to find
  // it.
  if (static_cast<std::size_t>(recno) > order_.size()) {
    // An appended record: its key goes after every equal key.
    keys_.append(fresh);
    auto it = std::upper_bound(order_.begin(), order_.end(), recno,
                               [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });
    order_.insert(it, recno);
    dirty_ = true;
    samples_valid_ = false;
    return;
  }
  // An unchanged key leaves the order and the dirty flag untouched.
  if (key(recno) == fresh) return;
  // The entry is found and erased while the old key is still stored; overwriting the key first
  // would break the search over order_.
  std::size_t pos = position_of(recno);
  if (pos < order_.size()) order_.erase(order_.begin() + static_cast<long>(pos));
  std::memcpy(&keys_[static_cast<std::size_t>(recno - 1) * width_], fresh.data(), width_);
  auto it = std::lower_bound(order_.begin(), order_.end(), recno,
                             [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });
  order_.insert(it, recno);
  dirty_ = true;
  samples_valid_ = false;
}

bool Index::write(std::uint8_t counter) {
  files::OutFile out;
  if (!out.create(file_)) return false;
  std::string header(kHeaderSize, '\0');
  std::memcpy(header.data(), kMagic, sizeof kMagic);
  auto put32 = [&header](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // Width and count are stored little-endian at bytes 16 and 20; byte 25 holds the upper-case
  // flag.
  put32(16, width_);
  put32(20, static_cast<std::uint32_t>(order_.size()));
  header[kCounterOffset] = static_cast<char>(counter);
  header[25] = upper_ ? 1 : 0;
  // The expression text fills bytes 64 onward, cut to 448 bytes; the rest of the header stays
  // zero.
  std::size_t n = std::min<std::size_t>(expression_.size(), kHeaderSize - 64);
  std::memcpy(header.data() + 64, expression_.data(), n);
  out.write(header);
  std::string chunk;
  chunk.reserve(1 << 20);
  // Each entry is the key followed by its record number in four little-endian bytes, sent out in
  // blocks of about 1 MiB.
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
  // Any change to keys or order needs the whole file written again, with the new counter in its
  // header.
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
