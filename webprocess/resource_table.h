// Files' bytes as a GResource, registered while this lives, so that WebKit's own resource: loader
// answers them inside the web process in one piece. The table is laid out by hand (a GVDB file)
// in pages of its own, with the bytes right behind it, never copied and the file never written:
// for one file, a private mapping of it behind a table of one item; for a bundle whose files sit
// in their resource frames, the whole bundle behind a table naming its files. Bytes that do not
// start 8-aligned in the file, as GVariant needs, are copied once.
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
  // A file's bytes in their resource frame, as the packer leaves each file of a bundle.
  struct FramedEntry {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  // The whole regular file `fd` mapped once, behind one table naming every entry that lies in
  // it 8-aligned with room for its frame and within the table's 32-bit offsets. The frames are
  // not read here: a cold bundle would be read from the disk in one go. Only a name whose frame
  // the caller checked may be handed to the loader.
  static std::unique_ptr<ResourceTable> MapFramedFile(int fd, std::span<const FramedEntry> entries);
  // A copy of `bytes`; null when they are empty or too large.
  static std::unique_ptr<ResourceTable> CopyBytes(const std::string& name,
                                                  std::span<const std::byte> bytes);

  ~ResourceTable();
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  // Whether the table names `name`; no other table is asked.
  bool Holds(const std::string& name) const;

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
