// The contract between arbora and arbora-download.so, the module that holds the download
// (libcurl) and the signature check (OpenSSL). arbora loads it only when a download is to
// happen, so a player's machine needs neither library to start the program.
#pragma once

#include "arbora/platform/installer.h"

namespace arbora {

inline constexpr const char* kDownloadModuleFile = "arbora-download.so";
inline constexpr const char* kCreateDownloadModuleSymbol = "ArboraCreateDownloadModule";

// Owner: the caller, which deletes it before unloading the module.
class DownloadModule {
 public:
  virtual ~DownloadModule() = default;
  virtual Downloader& Downloads() = 0;
  virtual TrustVerifier& Trust() = 0;
};

// `signerKey`: base64 of the raw Ed25519 public key a downloaded installer must be signed with.
// Null on failure.
using CreateDownloadModuleFunction = DownloadModule*(const char* signerKey);

}  // namespace arbora
