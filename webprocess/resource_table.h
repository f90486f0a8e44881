// One file's bytes as a GResource of one entry, registered while this lives, so that WebKit's own
// resource: loader answers them inside the web process in one piece. The table is laid out by
// hand (a GVDB file of one item) in a page of its own, with the bytes right behind it: a private
// mapping of the file, so nothing is copied and the file is never written, or one copy when the
// bytes do not start 8-aligned in the file, as GVariant needs.
// Owner: the loads that name it (each is unregistered a while after it was made); what the loader
// looked up keeps the table's memory alive past it. Thread: made and dropped on one thread; the
// lookups run on any.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "arbora/gtk/gobject_ptr.h"

namespace arbora {

class ResourceTable {
 public:
  // `size` bytes from `offset` of the open file `fd` under the resource path `name`. Null when
  // `offset` is not a multiple of 8 (the caller copies), when `fd` is not a regular file, or when
  // the range is empty, passes the file's end, or is too large for the table's 32-bit offsets.
  static std::unique_ptr<ResourceTable> MapFile(const std::string& name, int fd,
                                                std::uint64_t offset, std::uint64_t size);
  // A copy of `bytes`; null when they are empty or too large.
  static std::unique_ptr<ResourceTable> CopyBytes(const std::string& name,
                                                  std::span<const std::byte> bytes);

  ~ResourceTable();
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  GResource* Resource() const { return resource_.get(); }

  using ResourcePtr = GOwned<GResource, g_resource_unref>;
  // Only MapFile and CopyBytes make one.
  class Key {
    friend class ResourceTable;
    Key() = default;
  };
  ResourceTable(Key, ResourcePtr resource);

 private:
  static std::unique_ptr<ResourceTable> Register(ResourcePtr resource);

  ResourcePtr resource_;
};

}  // namespace arbora
