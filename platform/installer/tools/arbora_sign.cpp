// arbora-sign: makes the signer key of a distribution and signs its runtime installers.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "arbora/installer_backend/signed_installer.h"

namespace {

constexpr std::string_view kUsage =
    "usage: arbora-sign keygen KEY.pem          write a new private key, print its public key\n"
    "       arbora-sign public-key KEY.pem      print the public key (ARBORA_RUNTIME_SIGNER_KEY)\n"
    "       arbora-sign sign KEY.pem INSTALLER  append the signature line to INSTALLER\n";

// nullopt means the file could not be opened; an empty file is not told apart from an unreadable
// key until the PEM is parsed.
std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Owner-only, and never over an existing key.
bool WriteNewKey(const std::string& path, const std::string& pem) {
  // The mode applies from creation on, so at no moment do others have access. O_EXCL makes the
  // call fail if the path exists.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A partial write counts as a failure.
  bool ok = ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
  // close stands first so that it runs even after a failed write, and its own error counts too.
  ok = ::close(fd) == 0 && ok;
  return ok;
}

int Fail(std::string_view message) {
  std::cerr << "arbora-sign: " << message << '\n';
  return 1;
}

}  // namespace

// Returns 0 on success, 1 when a command fails and 2 for a usage error. A known command with the
// wrong number of arguments falls through to the usage text.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 3) {
    const auto pem = arbora::GenerateSignerKey();
    if (!pem || !WriteNewKey(argv[2], *pem)) return Fail("cannot write a new key there");
    // Only the public key goes to standard output, messages go to standard error, so scripts can
    // capture it.
    std::cout << *arbora::SignerPublicKey(*pem) << '\n';
    return 0;
  }
  if (command == "public-key" && argc == 3) {
    const auto pem = ReadText(argv[2]);
    // An unreadable file and a wrong kind of key both end in the same message.
    const auto publicKey = pem ? arbora::SignerPublicKey(*pem) : std::nullopt;
    if (!publicKey) return Fail("not an Ed25519 private key");
    std::cout << *publicKey << '\n';
    return 0;
  }
  if (command == "sign" && argc == 4) {
    const auto pem = ReadText(argv[2]);
    if (!pem || !arbora::SignInstaller(argv[3], *pem)) return Fail("signing failed");
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}
