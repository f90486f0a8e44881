// arbora-pack-folder <folder> <bundle>: the build's own packer. It packs as `arbora-pack pack`
// does, without linking the export, so that the demo builds without the export tool.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "pack/packer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: arbora-pack-folder <folder> <bundle>\n";
    return 2;
  }
  try {
    const std::filesystem::path output(argv[2]);
    const auto inputs = arbora::pack::CollectInputs(
        argv[1], output, {},
        [](const std::string& text) { std::cerr << "arbora-pack-folder: " << text << '\n'; });
    arbora::pack::WriteBundle(inputs.files, output, [](const arbora::pack::PackProgress&) {});
    std::cout << "packed " << inputs.files.size() << " files into " << output.string() << '\n';
  } catch (const std::exception& error) {
    std::cerr << "arbora-pack-folder: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
