/*
 * Signs installer files with Ed25519 and checks them, the signature being one text line of fixed
 * length at the end of the file. Signing hashes the file with SHA-512, signs a fixed context
 * followed by the digest, and appends the line. Checking cuts that line off, hashes the rest and
 * rebuilds the same message. Both sides share the constants and SignedMessage, so a change there
 * invalidates existing signatures. Private keys travel as PEM, public keys as base64 of the raw 32
 * bytes.
 */
#include "arbora/installer_backend/signed_installer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace arbora {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
// Every started group of 3 bytes takes 4 characters: (64 + 2) / 3 = 22 groups, so 88.
constexpr std::size_t kSignatureBase64Size = (kSignatureSize + 2) / 3 * 4;
// The extra 1 is the newline.
constexpr std::size_t kSignatureLineSize = kSignatureLinePrefix.size() + kSignatureBase64Size + 1;

using Digest = std::array<unsigned char, 64>;
using Bytes = std::vector<unsigned char>;

std::string EncodeBase64(const unsigned char* data, std::size_t size) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. For 32 bytes the buffer
  // has 45, and the resize cuts it to the 44 characters reported.
  std::string text((size + 2) / 3 * 4 + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Canonical padded base64 of exactly `size` bytes, else nullopt.
std::optional<Bytes> DecodeBase64(std::string_view text, std::size_t size) {
  if (text.size() != (size + 2) / 3 * 4) return std::nullopt;
  Bytes bytes(text.size() / 4 * 3);
  const int length =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  // EVP_DecodeBlock counts padding as zero bytes: 44 characters give 33 bytes, which the resize
  // below cuts to the 32 expected.
  if (length != static_cast<int>(bytes.size())) return std::nullopt;
  bytes.resize(size);
  // The decoder tolerates variants such as surrounding whitespace or stray bits in the last
  // character. Encoding again and comparing leaves one accepted spelling per value.
  if (EncodeBase64(bytes.data(), bytes.size()) != text) return std::nullopt;
  return bytes;
}

// SHA-512 of the first `length` bytes of the stream.
std::optional<Digest> HashPrefix(std::istream& in, std::uint64_t length) {
  MdCtx context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) != 1) {
    return std::nullopt;
  }
  std::vector<char> buffer(64 * 1024);
  // Reads in pieces of at most 64 KiB: 70000 bytes go as 65536 and then 4464. A stream that ends
  // early gives nullopt, never the hash of a shorter prefix.
  while (length > 0) {
    const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(length, buffer.size()));
    if (!in.read(buffer.data(), chunk)) return std::nullopt;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(chunk)) != 1) {
      return std::nullopt;
    }
    length -= static_cast<std::uint64_t>(chunk);
  }
  Digest digest{};
  if (EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) != 1) return std::nullopt;
  return digest;
}

// The context in front ties the signature to this use: one made over the bare digest does not
// verify.
Bytes SignedMessage(const Digest& digest) {
  Bytes message(kSignatureContext.size() + digest.size());
  std::copy(digest.begin(), digest.end(),
            std::copy(kSignatureContext.begin(), kSignatureContext.end(), message.begin()));
  return message;
}

// Null for text that cannot be parsed and for a key of any other type than Ed25519.
Pkey ReadPrivateKey(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

}  // namespace

Ed25519TrustVerifier::Ed25519TrustVerifier(std::string publicKey)
    : publicKey_(std::move(publicKey)) {}

bool Ed25519TrustVerifier::IsTrusted(const std::string& path) {
  const auto rawKey = DecodeBase64(publicKey_, kPublicKeySize);
  if (!rawKey) return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  // Also keeps the unsigned subtraction below from wrapping around.
  if (error || size < kSignatureLineSize) return false;
  const std::uint64_t contentSize = size - kSignatureLineSize;

  std::ifstream in(path, std::ios::binary);
  std::string line(kSignatureLineSize, '\0');
  in.seekg(static_cast<std::streamoff>(contentSize));
  if (!in.read(line.data(), static_cast<std::streamsize>(line.size()))) return false;
  // Prefix and newline must sit exactly at the ends of the last kSignatureLineSize bytes, so a
  // byte added after the line shifts them and the check fails.
  if (!line.starts_with(kSignatureLinePrefix) || line.back() != '\n') return false;
  const auto signature =
      DecodeBase64(std::string_view(line).substr(kSignatureLinePrefix.size(), kSignatureBase64Size),
                   kSignatureSize);
  if (!signature) return false;

  // Back to the start, to hash everything before the signature line, which is what was signed.
  in.seekg(0);
  const auto digest = HashPrefix(in, contentSize);
  if (!digest) return false;

  const Pkey key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rawKey->data(), rawKey->size()));
  MdCtx context(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 hashes internally and takes its message in one
  // piece.
  if (!key || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  const Bytes message = SignedMessage(*digest);
  // Only 1 means a match; 0 and negative values are failures.
  return EVP_DigestVerify(context.get(), signature->data(), signature->size(), message.data(),
                          message.size()) == 1;
}

std::optional<std::string> GenerateSignerKey() {
  const Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  const Bio bio(BIO_new(BIO_s_mem()));
  // Without a cipher the PEM is written unencrypted, so the caller has to restrict access to it.
  if (!key || !bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::nullopt;
  }
  // The pointer refers to memory owned by `bio`, so the text is copied out before that is freed.
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::optional<std::string> SignerPublicKey(const std::string& privateKeyPem) {
  const Pkey key = ReadPrivateKey(privateKeyPem);
  std::array<unsigned char, kPublicKeySize> raw{};
  std::size_t size = raw.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &size) != 1 ||
      size != raw.size()) {
    return std::nullopt;
  }
  return EncodeBase64(raw.data(), raw.size());
}

// Signs the file as it stands. A signature line already present becomes part of the signed
// content, and the new line goes after it.
bool SignInstaller(const std::string& path, const std::string& privateKeyPem) {
  const Pkey key = ReadPrivateKey(privateKeyPem);
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (!key || error) return false;
  std::ifstream in(path, std::ios::binary);
  const auto digest = HashPrefix(in, size);
  in.close();
  MdCtx context(EVP_MD_CTX_new());
  if (!digest || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  const Bytes message = SignedMessage(*digest);
  std::array<unsigned char, kSignatureSize> signature{};
  // Holds the buffer's capacity on the way in and the signature's length on the way out.
  std::size_t signatureSize = signature.size();
  if (EVP_DigestSign(context.get(), signature.data(), &signatureSize, message.data(),
                     message.size()) != 1) {
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << kSignatureLinePrefix << EncodeBase64(signature.data(), signature.size()) << '\n';
  out.close();
  // Closing flushes the stream, so a write error that appears only then still yields false.
  return static_cast<bool>(out);
}

}  // namespace arbora
