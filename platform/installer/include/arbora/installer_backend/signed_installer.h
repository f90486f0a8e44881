// The signature a runtime installer carries: one text line appended to the file,
//   "\n#arbora-signature ed25519 " + base64(signature) + "\n",
// where the signature is Ed25519 over kSignatureContext followed by the SHA-512 of every byte
// before that line. The line is a comment to a shell and trailing data to an ELF loader, so a
// signed installer still runs as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "arbora/platform/installer.h"

namespace arbora {

inline constexpr std::string_view kSignatureLinePrefix = "\n#arbora-signature ed25519 ";
inline constexpr std::string_view kSignatureContext = "arbora runtime installer v1\n";

// Trusts only files signed by the key given; an empty or malformed key trusts nothing.
class Ed25519TrustVerifier final : public TrustVerifier {
 public:
  // `publicKey`: base64 of the 32-byte raw Ed25519 public key.
  explicit Ed25519TrustVerifier(std::string publicKey);
  bool IsTrusted(const std::string& path) override;

 private:
  std::string publicKey_;
};

// For distributors. Keys are PKCS#8 PEM texts, as `openssl genpkey -algorithm ed25519` writes.
// Each returns nullopt (or false) on any failure.
std::optional<std::string> GenerateSignerKey();
// Base64 of the raw public key, the form ARBORA_RUNTIME_SIGNER_KEY takes.
std::optional<std::string> SignerPublicKey(const std::string& privateKeyPem);
// Appends the signature line to the file.
bool SignInstaller(const std::string& path, const std::string& privateKeyPem);

}  // namespace arbora
