// A C stdio stream closed by its owner.
#pragma once

#include <cstdio>
#include <memory>

namespace arbora::pack {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace arbora::pack
