#include "resource_table.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "arbora/bundle/resource_frame.h"

namespace arbora {
namespace {

// The GVDB layout GLib's reader takes (gvdb-format.h): a header, a hash table (its bucket starts,
// then its items, each bucket's items together), the items' keys, and each item's value: a
// serialized variant "v" holding "(uuay)", the size, the flags, the bytes and a closing NUL, a
// NUL, the type string. Values may lie anywhere after the table, within 4 GiB of its start.
constexpr std::uint32_t kSignature0 = 1918981703;
constexpr std::uint32_t kSignature1 = 1953390953;
constexpr std::size_t kRootStart = 24;
constexpr std::size_t kRootHead = 8;
constexpr std::size_t kBucketSize = 4;
constexpr std::size_t kItemSize = 24;
constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();

struct TableItem {
  std::string_view name;
  std::uint32_t valueStart = 0;
  std::uint32_t valueEnd = 0;
};

std::size_t PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

std::size_t RoundUp(std::size_t value, std::size_t step) {
  return (value + step - 1) / step * step;
}

// An anonymous reservation, unmapped when it goes; the file may be mapped over part of it.
class Region {
 public:
  explicit Region(std::size_t size)
      : size_(size),
        data_(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~Region() {
    if (Valid()) ::munmap(data_, size_);
  }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  bool Valid() const { return data_ != MAP_FAILED; }
  std::byte* Data() const { return static_cast<std::byte*>(data_); }
  std::size_t Size() const { return size_; }

 private:
  std::size_t size_;
  void* data_;
};

void Put32(std::byte* at, std::uint32_t value) {
  const std::uint32_t little = GUINT32_TO_LE(value);
  std::memcpy(at, &little, sizeof little);
}

void Put16(std::byte* at, std::uint16_t value) {
  const std::uint16_t little = GUINT16_TO_LE(value);
  std::memcpy(at, &little, sizeof little);
}

// GVDB's hash of a key (djb2 over signed chars).
std::uint32_t KeyHash(std::string_view key) {
  std::uint32_t hash = 5381;
  for (const char c : key)
    hash = hash * 33 + static_cast<std::uint32_t>(static_cast<signed char>(c));
  return hash;
}

// One bucket per item: a lookup compares about one key.
std::size_t BucketCount(std::size_t items) { return std::max<std::size_t>(items, 1); }

std::size_t TableSize(std::size_t items, std::size_t keyBytes) {
  return kRootStart + kRootHead + BucketCount(items) * kBucketSize + items * kItemSize + keyBytes;
}

// The table of `items` at `base`, TableSize bytes; the values are the caller's.
void WriteTable(std::byte* base, std::vector<TableItem> items) {
  const std::size_t buckets = BucketCount(items.size());
  std::vector<std::uint32_t> hashes;
  hashes.reserve(items.size());
  for (const TableItem& item : items) hashes.push_back(KeyHash(item.name));
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return hashes[a] % buckets < hashes[b] % buckets;
  });
  const std::size_t itemsStart = kRootStart + kRootHead + buckets * kBucketSize;
  const std::size_t keysStart = itemsStart + items.size() * kItemSize;
  const std::uint32_t signature[] = {kSignature0, kSignature1};
  std::memcpy(base, signature, sizeof signature);
  Put32(base + 8, 0);
  Put32(base + 12, 0);
  Put32(base + 16, kRootStart);
  Put32(base + 20, static_cast<std::uint32_t>(keysStart));
  Put32(base + kRootStart, 0);
  Put32(base + kRootStart + 4, static_cast<std::uint32_t>(buckets));
  std::byte* bucketStarts = base + kRootStart + kRootHead;
  std::size_t nextBucket = 0;
  std::size_t key = keysStart;
  for (std::size_t slot = 0; slot < order.size(); ++slot) {
    const TableItem& item = items[order[slot]];
    const std::uint32_t hash = hashes[order[slot]];
    for (; nextBucket <= hash % buckets; ++nextBucket) {
      Put32(bucketStarts + nextBucket * kBucketSize, static_cast<std::uint32_t>(slot));
    }
    std::byte* entry = base + itemsStart + slot * kItemSize;
    Put32(entry, hash);
    Put32(entry + 4, kNoParent);
    Put32(entry + 8, static_cast<std::uint32_t>(key));
    Put16(entry + 12, static_cast<std::uint16_t>(item.name.size()));
    entry[14] = std::byte{'v'};
    entry[15] = std::byte{0};
    Put32(entry + 16, item.valueStart);
    Put32(entry + 20, item.valueEnd);
    std::memcpy(base + key, item.name.data(), item.name.size());
    key += item.name.size();
  }
  for (; nextBucket < buckets; ++nextBucket) {
    Put32(bucketStarts + nextBucket * kBucketSize, static_cast<std::uint32_t>(order.size()));
  }
}

// A table of one item in the region's first page, with the value's head and tail written around
// the bytes at `data`.
void WriteSingleTable(const Region& region, const std::string& name, const std::byte* data,
                      std::size_t size) {
  std::byte* base = region.Data();
  const auto valueStart = static_cast<std::uint32_t>(data - kResourceFrameHeadSize - base);
  const auto valueEnd = static_cast<std::uint32_t>(valueStart + kResourceFrameHeadSize + size +
                                                   kResourceFrameTail.size());
  WriteTable(base, {{name, valueStart, valueEnd}});
  const auto head = ResourceFrameHead(static_cast<std::uint32_t>(size));
  std::memcpy(base + valueStart, head.data(), head.size());
  std::memcpy(base + valueEnd - kResourceFrameTail.size(), kResourceFrameTail.data(),
              kResourceFrameTail.size());
}

// The header page and the pages the bytes and the value's tail take, from `inPage` bytes into
// the first of them; empty when the table's offsets or the key would not fit.
std::optional<std::pair<std::size_t, std::size_t>> Layout(const std::string& name,
                                                          std::size_t inPage, std::uint64_t size) {
  const std::size_t page = PageSize();
  if (size == 0 || TableSize(1, name.size()) > page - kResourceFrameHeadSize ||
      name.size() > std::numeric_limits<std::uint16_t>::max() ||
      size > std::numeric_limits<std::uint32_t>::max() - 2 * page) {
    return std::nullopt;
  }
  return std::pair{page, RoundUp(inPage + size + kResourceFrameTail.size(), page)};
}

void FreeRegion(gpointer region) { delete static_cast<Region*>(region); }

ResourceTable::ResourcePtr NewResource(std::unique_ptr<Region> region) {
  if (::mprotect(region->Data(), region->Size(), PROT_READ) != 0) return {};
  Region* owned = region.release();
  GBytes* bytes = g_bytes_new_with_free_func(owned->Data(), owned->Size(), FreeRegion, owned);
  ResourceTable::ResourcePtr resource(g_resource_new_from_data(bytes, nullptr));
  g_bytes_unref(bytes);
  return resource;
}

}  // namespace

ResourceTable::ResourceTable(Key, ResourcePtr resource) : resource_(std::move(resource)) {
  g_resources_register(resource_.get());
}

ResourceTable::~ResourceTable() { g_resources_unregister(resource_.get()); }

std::unique_ptr<ResourceTable> ResourceTable::Register(ResourcePtr resource) {
  if (!resource) return nullptr;
  return std::make_unique<ResourceTable>(Key(), std::move(resource));
}

std::unique_ptr<ResourceTable> ResourceTable::MapFile(const std::string& name, int fd,
                                                      std::uint64_t offset, std::uint64_t size) {
  struct stat status {};
  if (offset % kResourceFrameAlignment != 0 || ::fstat(fd, &status) != 0 ||
      !S_ISREG(status.st_mode) || offset > static_cast<std::uint64_t>(status.st_size) ||
      size > static_cast<std::uint64_t>(status.st_size) - offset) {
    return nullptr;
  }
  const std::size_t page = PageSize();
  const std::uint64_t fileStart = offset / page * page;
  const auto inPage = static_cast<std::size_t>(offset - fileStart);
  const auto layout = Layout(name, inPage, size);
  if (!layout) return nullptr;
  const auto [head, body] = *layout;
  auto region = std::make_unique<Region>(head + body);
  if (!region->Valid()) return nullptr;
  // Pages wholly past the file's end would fault: they stay anonymous.
  const std::size_t filePages = std::min<std::uint64_t>(
      body,
      RoundUp(static_cast<std::size_t>(static_cast<std::uint64_t>(status.st_size) - fileStart),
              page));
  if (::mmap(region->Data() + head, filePages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd,
             static_cast<off_t>(fileStart)) == MAP_FAILED) {
    return nullptr;
  }
  // The engine reads the bytes on the page's thread; a cold file is read ahead meanwhile, so
  // that thread does not wait on the disk page by page.
  ::madvise(region->Data() + head, filePages, MADV_WILLNEED);
  WriteSingleTable(*region, name, region->Data() + head + inPage, static_cast<std::size_t>(size));
  return Register(NewResource(std::move(region)));
}

std::unique_ptr<ResourceTable> ResourceTable::MapFramedFile(int fd,
                                                            std::span<const FramedEntry> entries) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return nullptr;
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);
  std::vector<const FramedEntry*> inFile;
  std::size_t keyBytes = 0;
  for (const FramedEntry& entry : entries) {
    if (entry.offset % kResourceFrameAlignment == 0 && entry.offset >= kResourceFrameHeadSize &&
        entry.name.size() <= std::numeric_limits<std::uint16_t>::max() &&
        entry.offset <= fileSize && entry.size <= fileSize - entry.offset &&
        fileSize - entry.offset - entry.size >= kResourceFrameTail.size()) {
      inFile.push_back(&entry);
      keyBytes += entry.name.size();
    }
  }
  const std::size_t page = PageSize();
  const std::size_t head = RoundUp(TableSize(inFile.size(), keyBytes), page);
  std::vector<TableItem> items;
  items.reserve(inFile.size());
  for (const FramedEntry* entry : inFile) {
    const std::uint64_t valueEnd = head + entry->offset + entry->size + kResourceFrameTail.size();
    if (valueEnd > std::numeric_limits<std::uint32_t>::max()) continue;
    items.push_back({entry->name,
                     static_cast<std::uint32_t>(head + entry->offset - kResourceFrameHeadSize),
                     static_cast<std::uint32_t>(valueEnd)});
  }
  // Past 4 GiB the table cannot point; the file's pages beyond stay unmapped.
  const std::uint64_t mapped =
      std::min<std::uint64_t>(fileSize, std::numeric_limits<std::uint32_t>::max() - head);
  auto region = std::make_unique<Region>(head + RoundUp(static_cast<std::size_t>(mapped), page));
  if (!region->Valid() || ::mmap(region->Data() + head, static_cast<std::size_t>(mapped), PROT_READ,
                                 MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
    return nullptr;
  }
  WriteTable(region->Data(), std::move(items));
  return Register(NewResource(std::move(region)));
}

bool ResourceTable::Holds(const std::string& name) const {
  return g_resource_get_info(resource_.get(), name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr,
                             nullptr, nullptr) != FALSE;
}

std::unique_ptr<ResourceTable> ResourceTable::CopyBytes(const std::string& name,
                                                        std::span<const std::byte> bytes) {
  const auto layout = Layout(name, 0, bytes.size());
  if (!layout) return nullptr;
  const auto [head, body] = *layout;
  auto region = std::make_unique<Region>(head + body);
  if (!region->Valid()) return nullptr;
  std::memcpy(region->Data() + head, bytes.data(), bytes.size());
  WriteSingleTable(*region, name, region->Data() + head, bytes.size());
  return Register(NewResource(std::move(region)));
}

}  // namespace arbora
