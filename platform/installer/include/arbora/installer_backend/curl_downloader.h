// Downloads over HTTP(S) with libcurl, following redirects; an HTTP error status is a failure.
// Thread: any; Download blocks the calling thread.
#pragma once

#include "arbora/platform/installer.h"

namespace arbora {

class CurlDownloader final : public Downloader {
 public:
  CurlDownloader();
  ~CurlDownloader() override;
  CurlDownloader(const CurlDownloader&) = delete;
  CurlDownloader& operator=(const CurlDownloader&) = delete;

  // The file is created owner-only and executable, since it is an installer to be run; on
  // failure nothing is left at the destination.
  bool Download(const std::string& url, const std::string& destination,
                const Progress& onProgress) override;
};

}  // namespace arbora
