#include "import/line_tags.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vx::import {
namespace {

struct FileId {
  std::uint64_t dev = 0, ino = 0, size = 0;
  std::int64_t mtime_ns = 0;
  unsigned char header[32] = {};  // count and change counter among them
};

// What tells the table file apart from a changed one: its identity, size
// and time, and its header (the time stamp alone is too coarse to show a
// change made right after the load).
bool file_id(int fd, FileId& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || ::pread(fd, id.header, sizeof id.header, 0) != sizeof id.header) return false;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// The file at `path`, open for reading while it is in use here.
struct ReadFd {
  int fd;
  explicit ReadFd(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadFd() {
    if (fd >= 0) ::close(fd);
  }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
};

}  // namespace

LineTags& LineTags::loaded() {
  static LineTags* tags = new LineTags;
  return *tags;
}

void LineTags::start() {
  forget();
  dictionary_.reserve(64);
}

void LineTags::forget() {
  codes_.clear();
  codes_.shrink_to_fit();
  dictionary_.clear();
  last_key_ = 0;
  last_code_ = 0;
  slot_key_.fill(0);
  slots_used_ = 0;
  valid_ = false;
  count_ = 0;
}

void LineTags::add(std::string_view tag) {
  if (tag.size() != 3) {
    codes_.push_back(code_new(tag));
    return;
  }
  // The key never is 0 (the top byte is set), so 0 marks an empty slot.
  const std::uint32_t key = static_cast<std::uint8_t>(tag[0]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[1])) << 8 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(tag[2])) << 16 | 1u << 24;
  if (key == last_key_) {
    codes_.push_back(last_code_);
    return;
  }
  std::size_t i = (key * 2654435761u) >> 22;  // 10 bits: kSlots
  while (slot_key_[i] != 0 && slot_key_[i] != key) i = (i + 1) % kSlots;
  if (slot_key_[i] == 0) {
    const std::uint8_t code = code_new(tag);
    // The table is kept at most half full (a binary download brings
    // thousands of "tags"): the others are looked up by name each time.
    if (slots_used_ >= kSlots / 2) {
      codes_.push_back(code);
      return;
    }
    ++slots_used_;
    slot_key_[i] = key;
    slot_code_[i] = code;
  }
  last_key_ = key;
  last_code_ = slot_code_[i];
  codes_.push_back(last_code_);
}

// The code of a tag not looked up before.
std::uint8_t LineTags::code_new(std::string_view tag) {
  auto it = dictionary_.find(std::string(tag));
  if (it != dictionary_.end()) return it->second;
  if (dictionary_.size() >= kUnnoted - 1) return kUnnoted;
  const auto code = static_cast<std::uint8_t>(dictionary_.size() + 1);
  dictionary_.emplace(std::string(tag), code);
  return code;
}

void LineTags::finish(const std::string& path, std::size_t tag_offset, std::size_t tag_width) {
  tag_offset_ = tag_offset;
  tag_width_ = tag_width;
  FileId id;
  const ReadFd file(path);
  valid_ = file.fd >= 0 && file_id(file.fd, id) && codes_.size() <= UINT32_MAX;
  // The rows' place in the file, from its header.
  header_length_ = id.header[8] | static_cast<std::uint64_t>(id.header[9]) << 8;
  record_length_ = id.header[10] | static_cast<std::uint64_t>(id.header[11]) << 8;
  if (!valid_) {
    forget();
    return;
  }
  count_ = static_cast<std::uint32_t>(codes_.size());
  dev_ = id.dev;
  ino_ = id.ino;
  size_ = id.size;
  mtime_ns_ = id.mtime_ns;
  std::memcpy(header_, id.header, sizeof header_);
}

const std::vector<std::uint8_t>* LineTags::codes_for(const Table& data, const std::string& path) const {
  if (!valid_ || !data.used() || data.count() != count_) return nullptr;
  const ReadFd file(path);
  FileId id;
  if (file.fd < 0 || !file_id(file.fd, id)) return nullptr;
  if (id.dev != dev_ || id.ino != ino_ || id.size != size_ || id.mtime_ns != mtime_ns_ ||
      std::memcmp(id.header, header_, sizeof header_) != 0)
    return nullptr;
  if (!rows_agree(file.fd)) return nullptr;
  return &codes_;
}

// Some rows spread over the table, the last one among them, still carry
// the tags noted for them: the file is the one loaded, not another that
// came to have its name, size and header.
bool LineTags::rows_agree(int fd) const {
  if (count_ == 0) return true;
  constexpr std::uint32_t kSamples = 64;
  std::string tag(tag_width_, ' ');
  for (std::uint32_t i = 0; i <= kSamples; ++i) {
    const std::uint32_t r = static_cast<std::uint32_t>(1 + (static_cast<std::uint64_t>(count_ - 1) * i) / kSamples);
    const off_t at = static_cast<off_t>(header_length_ + static_cast<std::uint64_t>(r - 1) * record_length_ + tag_offset_);
    if (::pread(fd, tag.data(), tag.size(), at) != static_cast<ssize_t>(tag.size())) return false;
    const std::uint8_t noted = codes_[r - 1];
    if (noted != kUnnoted && code_of(tag) != noted) return false;
  }
  return true;
}

std::uint8_t LineTags::code_of(std::string_view tag) const {
  auto it = dictionary_.find(std::string(tag));
  return it == dictionary_.end() ? kUnnoted : it->second;
}

TagJump::TagJump(const Table& data, std::initializer_list<std::string_view> tags) {
  init(data, std::vector<std::string_view>(tags));
}

void TagJump::init(const Table& data, const std::vector<std::string_view>& tags) {
  const LineTags& noted = LineTags::loaded();
  std::string path = data.name();
  if (path.find('.') == std::string::npos) path += ".dbf";
  // Record order only: the rows after the current one are the next ones.
  codes_ = data.ordered() ? nullptr : noted.codes_for(data, path);
  if (!codes_) return;
  // Rows noted without their tag are always read.
  wanted_[LineTags::kUnnoted] = true;
  for (std::string_view t : tags) wanted_[noted.code_of(t)] = true;
}

void TagJump::next(Table& data) const {
  if (!codes_) {
    data.skip();
    return;
  }
  // The rows after the current one: record number r is codes_[r - 1].
  const std::uint32_t count = static_cast<std::uint32_t>(codes_->size());
  std::uint32_t r = data.recno();
  if (r > count) return;
  const std::uint8_t* c = codes_->data();
  std::uint32_t i = r;  // index of the row after the current one
  while (i < count && !wanted_[c[i]]) ++i;
  data.go_to(i + 1);
}

}  // namespace vx::import
