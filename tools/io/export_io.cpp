/*
 * Reads and writes the export's files and runs outside programs for it. RunTool starts a program
 * directly from an argument list, while CommandLine, CommandLines and RequireProgram go through
 * the shell, so text put into their commands needs ShellQuote. Failures surface as
 * std::runtime_error.
 */
#include "io/export_io.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

// POSIX leaves this declaration to the program; inside the namespace it would name a different
// variable.
extern char** environ;

namespace arbora::pack {
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so a full disk may show up only here; the stream is therefore
  // tested afterwards.
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot be written");
  fs::permissions(path, perms);
}

PartialOutputs::~PartialOutputs() {
  for (const fs::path& path : paths_) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

// `args` must hold at least the program name. `argv` points into its strings, which therefore have
// to outlive the spawn.
void RunTool(std::vector<std::string> args, const fs::path& output) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0] + " to write " + output.string());
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::error_code ignored;
    // A failed tool may leave a partial file behind.
    fs::remove(output, ignored);
    throw std::runtime_error(args[0] + " failed to write " + output.string());
  }
}

std::string CommandLine(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buffer[256] = {};
  // What counts here is a printed line; the exit status is not examined.
  if (!pipe || std::fgets(buffer, sizeof buffer, pipe.get()) == nullptr) {
    throw std::runtime_error(command + " gave no answer");
  }
  std::string line(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::vector<std::string> CommandLines(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::vector<std::string> lines;
  std::string line;
  // `c` is an int so that EOF stays distinct from the byte 0xFF.
  for (int c = std::fgetc(pipe.get()); c != EOF; c = std::fgetc(pipe.get())) {
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  // A last line without a line end still counts: "a\nb" gives two lines, and so does "a\nb\n".
  if (!line.empty()) lines.push_back(std::move(line));
  // Released so that the exit status can be read here and the pipe is not closed twice.
  const int status = ::pclose(pipe.release());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(command + " failed");
  }
  return lines;
}

void RequireProgram(const std::string& program, const std::string& missing) {
  if (std::system(("command -v " + ShellQuote(program) + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error(missing);
  }
}

std::string ShellQuote(const std::string& text) {
  // Each single quote closes the quoted run, adds an escaped quote and opens a new run: it's
  // becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace arbora::pack
