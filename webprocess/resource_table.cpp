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

namespace arbora {
namespace {

// The GVDB layout GLib's reader takes (gvdb-format.h): a header, a hash table of one bucket and
// one item, its key, then the item's value, a serialized variant "v" holding "(uuay)": the size,
// the flags, the bytes and a closing NUL, a NUL, the type string.
constexpr std::uint32_t kSignature0 = 1918981703;
constexpr std::uint32_t kSignature1 = 1953390953;
constexpr std::size_t kRootStart = 24;
constexpr std::size_t kItemStart = kRootStart + 12;
constexpr std::size_t kKeyStart = kItemStart + 24;
// The size and flags in front of the bytes.
constexpr std::size_t kValueHead = 8;
constexpr std::array<char, 8> kValueTail = {'\0', '\0', '(', 'u', 'u', 'a', 'y', ')'};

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
std::uint32_t KeyHash(const std::string& key) {
  std::uint32_t hash = 5381;
  for (const char c : key)
    hash = hash * 33 + static_cast<std::uint32_t>(static_cast<signed char>(c));
  return hash;
}

// The table's header page: the whole region is the table; the value starts 8 bytes before `data`.
void WriteTable(const Region& region, const std::string& name, const std::byte* data,
                std::size_t size) {
  std::byte* base = region.Data();
  const auto valueStart = static_cast<std::uint32_t>(data - kValueHead - base);
  const auto valueEnd =
      static_cast<std::uint32_t>(valueStart + kValueHead + size + kValueTail.size());
  const std::uint32_t signature[] = {kSignature0, kSignature1};
  std::memcpy(base, signature, sizeof signature);
  Put32(base + 8, 0);
  Put32(base + 12, 0);
  Put32(base + 16, kRootStart);
  Put32(base + 20, kKeyStart);
  Put32(base + kRootStart, 0);
  Put32(base + kRootStart + 4, 1);
  Put32(base + kRootStart + 8, 0);
  std::byte* item = base + kItemStart;
  Put32(item, KeyHash(name));
  Put32(item + 4, std::numeric_limits<std::uint32_t>::max());
  Put32(item + 8, kKeyStart);
  Put16(item + 12, static_cast<std::uint16_t>(name.size()));
  item[14] = std::byte{'v'};
  item[15] = std::byte{0};
  Put32(item + 16, valueStart);
  Put32(item + 20, valueEnd);
  std::memcpy(base + kKeyStart, name.data(), name.size());
  std::byte* value = base + valueStart;
  Put32(value, static_cast<std::uint32_t>(size));
  Put32(value + 4, 0);
  std::memcpy(value + kValueHead + size, kValueTail.data(), kValueTail.size());
}

// The header page and the pages the bytes and the value's tail take, from `inPage` bytes into
// the first of them; empty when the table's offsets or the key would not fit.
std::optional<std::pair<std::size_t, std::size_t>> Layout(const std::string& name,
                                                          std::size_t inPage, std::uint64_t size) {
  const std::size_t page = PageSize();
  if (size == 0 || kKeyStart + name.size() > page - kValueHead ||
      size > std::numeric_limits<std::uint32_t>::max() - 2 * page) {
    return std::nullopt;
  }
  return std::pair{page, RoundUp(inPage + size + kValueTail.size(), page)};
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
  if (offset % kValueHead != 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      offset > static_cast<std::uint64_t>(status.st_size) ||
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
  WriteTable(*region, name, region->Data() + head + inPage, static_cast<std::size_t>(size));
  return Register(NewResource(std::move(region)));
}

std::unique_ptr<ResourceTable> ResourceTable::CopyBytes(const std::string& name,
                                                        std::span<const std::byte> bytes) {
  const auto layout = Layout(name, 0, bytes.size());
  if (!layout) return nullptr;
  const auto [head, body] = *layout;
  auto region = std::make_unique<Region>(head + body);
  if (!region->Valid()) return nullptr;
  std::memcpy(region->Data() + head, bytes.data(), bytes.size());
  WriteTable(*region, name, region->Data() + head, bytes.size());
  return Register(NewResource(std::move(region)));
}

}  // namespace arbora
