// Files and programs arbora-pack export works with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace arbora::pack {

// Throws std::runtime_error naming the file.
std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text,
               std::filesystem::perms perms);

inline constexpr auto kReadable =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::others_read;
inline constexpr auto kRunnable = kReadable | std::filesystem::perms::owner_exec |
                                  std::filesystem::perms::group_exec |
                                  std::filesystem::perms::others_exec;

// What an export has written so far, removed again unless the export reaches its end.
class PartialOutputs {
 public:
  PartialOutputs() = default;
  PartialOutputs(const PartialOutputs&) = delete;
  PartialOutputs& operator=(const PartialOutputs&) = delete;
  ~PartialOutputs();
  void Add(std::filesystem::path path) { paths_.push_back(std::move(path)); }
  void Keep() { paths_.clear(); }

 private:
  std::vector<std::filesystem::path> paths_;
};

// Runs a program found on PATH (args[0]) that writes `output`; throws std::runtime_error when
// it cannot start or fails.
void RunTool(std::vector<std::string> args, const std::filesystem::path& output);

// The first line a shell command prints, without its line end; throws when it prints none.
std::string CommandLine(const std::string& command);

// Every line a shell command prints, without line ends; throws when it fails.
std::vector<std::string> CommandLines(const std::string& command);

// Throws std::runtime_error(`missing`) unless `program` is found on PATH.
void RequireProgram(const std::string& program, const std::string& missing);

// `text` as one word for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace arbora::pack
