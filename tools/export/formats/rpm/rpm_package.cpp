#include "export/formats/rpm/rpm_package.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "elf/elf_files.h"
#include "export/system_tree.h"
#include "io/export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

// Spec file text: one line, and '%' is the start of a macro unless doubled.
std::string SpecValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    if (c == '%')
      value += "%%";
    else if (c == '\n' || c == '\r')
      value += ' ';
    else
      value += c;
  }
  return value;
}

// A path in %files, quoted for names with spaces.
std::string FilesEntry(const std::string& path) { return "\"" + SpecValue(path) + "\""; }

// Needs no dpkg: the name and version rules are Debian's, but nothing runs a Debian tool.
class RpmFormat final : public ExportFormat {
 public:
  void Check(const FormatInputs& inputs) override {
    const auto [name, version] = MakeSystemPackage(inputs.fileName, inputs.app);
    fields_ = MakeRpmFields(name, version, inputs.app);
    RequireProgram("rpmbuild",
                   "an .rpm needs rpmbuild; install it (Debian and Ubuntu: sudo apt install rpm)");
  }

  std::filesystem::path Make(const FormatInputs& inputs, SharedSystemTree& tree) override {
    return BuildRpmPackage(tree.Root(), fields_, inputs.fileName, inputs.options.outputFolder);
  }

 private:
  RpmFields fields_;
};

}  // namespace

RpmFields MakeRpmFields(const std::string& debianName, const std::string& version,
                        const AppMetadata& app) {
  RpmFields fields;
  fields.name = debianName;
  fields.version = version;
  std::replace(fields.version.begin(), fields.version.end(), '-', '~');
  fields.summary = app.summary;
  // npm's word for a package granting no licence.
  fields.license = app.license.empty() ? "UNLICENSED" : app.license;
  fields.url = app.homepage;
  fields.description = app.description;
  fields.architecture = CommandLine("uname -m");
  return fields;
}

std::vector<std::string> ShippedRequires(const fs::path& tree) {
  std::set<std::string> shipped;
  std::string files;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.is_directory()) continue;
    shipped.insert(entry.path().filename().string());
    if (entry.is_regular_file() && !entry.is_symlink() && IsElfFile(entry.path())) {
      files += entry.path().string() + "\n";
    }
  }
  std::set<std::string> needed;
  if (!files.empty()) {
    // elfdeps reads the file names from its input.
    const fs::path list = tree.parent_path() / (tree.filename().string() + ".elf-files");
    PartialOutputs cleanup;
    cleanup.Add(list);
    WriteText(list, files, kReadable);
    for (std::string& line :
         CommandLines("/usr/lib/rpm/elfdeps --requires < " + ShellQuote(list.string()))) {
      const std::string library = line.substr(0, line.find('('));
      if (!shipped.contains(library)) needed.insert(std::move(line));
    }
  }
  return {needed.begin(), needed.end()};
}

std::string RpmSpec(const RpmFields& fields, const fs::path& tree, const std::string& owned,
                    const std::vector<std::string>& files) {
  std::string spec = "Name: " + fields.name + "\nVersion: " + fields.version +
                     "\nRelease: 1\nSummary: " + SpecValue(fields.summary) +
                     "\nLicense: " + SpecValue(fields.license) + "\n";
  if (!fields.url.empty()) spec += "URL: " + SpecValue(fields.url) + "\n";
  // The requirements below are the whole list; libraries the app ships provide nothing to
  // the system.
  spec += "AutoReqProv: no\n";
  for (const std::string& requirement : fields.requirements) {
    spec += "Requires: " + requirement + "\n";
  }
  spec += "\n%description\n";
  for (const std::string& paragraph : fields.description) spec += SpecValue(paragraph) + "\n\n";
  spec += "%install\ncp -a " + ShellQuote(SpecValue(tree.string())) +
          "/. \"%{buildroot}/\"\n\n%files\n%defattr(-,root,root,-)\n" + FilesEntry(owned) + "\n";
  for (const std::string& file : files) spec += FilesEntry(file) + "\n";
  return spec;
}

fs::path BuildRpmPackage(const fs::path& stagedTree, RpmFields fields,
                         const std::string& appFolderName, const fs::path& outputFolder) {
  const fs::path tree = fs::absolute(stagedTree);
  const std::string owned = kSystemInstallRoot + appFolderName;
  if (!fs::is_directory(tree / owned.substr(1))) {
    throw std::runtime_error(tree.string() + " holds no " + owned.substr(1));
  }
  const fs::path work = fs::absolute(outputFolder / ("." + fields.name + ".rpm-work"));
  fs::remove_all(work);
  PartialOutputs cleanup;
  cleanup.Add(work);
  fs::create_directories(work);
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = "/" + it->path().lexically_relative(tree).string();
    if (path == owned) {
      it.disable_recursion_pending();
    } else if (!it->is_directory() || it->is_symlink()) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  fields.requirements = ShippedRequires(tree);
  const fs::path spec = work / (fields.name + ".spec");
  WriteText(spec, RpmSpec(fields, tree, owned, files), kReadable);
  const std::string file =
      fields.name + "-" + fields.version + "-1." + fields.architecture + ".rpm";
  fs::path rpm = outputFolder / file;
  // Nothing of the build machine's rpm set-up applies: no stripping, no debug packages, no
  // build-id links, the package written straight to the output folder. Its payload is gzip,
  // which every rpm reads and which packs the fixed runtime many times faster than the default
  // zstd at level 19.
  RunTool(
      {"rpmbuild", "-bb", "--quiet", "--nodeps", "--define", "_topdir " + work.string(), "--define",
       "_rpmdir " + fs::absolute(outputFolder).string(), "--define", "_rpmfilename " + file,
       "--define", "__os_install_post %{nil}", "--define", "debug_package %{nil}", "--define",
       "_build_id_links none", "--define", "_binary_payload w6.gzdio", spec.string()},
      rpm);
  return rpm;
}

std::unique_ptr<ExportFormat> MakeRpmFormat() { return std::make_unique<RpmFormat>(); }

}  // namespace arbora::pack
