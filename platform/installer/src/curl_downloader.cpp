/*
 * Fetches a URL into a local file, blocking the calling thread until the transfer ends. Download
 * opens the destination, then hands libcurl a Transfer holding the descriptor and the caller's
 * progress handler. While curl_easy_perform runs, libcurl calls WriteBody and ReportProgress with
 * that Transfer. The result is true only when both the transfer and the closing of the file
 * succeed; otherwise the destination is unlinked.
 */
#include "arbora/installer_backend/curl_downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "arbora/common/error_boundary.h"

namespace arbora {

namespace {

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Curl = std::unique_ptr<CURL, CurlFree>;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  int Get() const { return fd_; }
  // Don't retry close on EINTR: the descriptor is gone either way.
  bool Close() {
    if (fd_ < 0) return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

struct Transfer {
  int fd;
  const Downloader::Progress* onProgress;
};

// One write may take only part of a block: of 16384 bytes, 10000 may go first and 6384 on the next
// pass. Returning fewer bytes than were offered makes libcurl end the transfer with an error.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  const int fd = static_cast<Transfer*>(user)->fd;
  const std::size_t total = size * count;
  std::size_t written = 0;
  while (written < total) {
    const ssize_t result = ::write(fd, data + written, total - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return written;
    written += static_cast<std::size_t>(result);
  }
  return written;
}

// Zero lets the transfer go on; another value such as 1 aborts it. The total is 0 while libcurl
// does not know the length.
int ReportProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                   curl_off_t) {
  const auto& onProgress = *static_cast<Transfer*>(user)->onProgress;
  if (!onProgress) return 0;
  // A progress handler that fails ends the download.
  return GuardEdge("download progress", 1, [&] {
    onProgress(static_cast<std::uint64_t>(downloadNow), static_cast<std::uint64_t>(downloadTotal));
    return 0;
  });
}

}  // namespace

CurlDownloader::CurlDownloader() { curl_global_init(CURL_GLOBAL_DEFAULT); }

CurlDownloader::~CurlDownloader() { curl_global_cleanup(); }

bool CurlDownloader::Download(const std::string& url, const std::string& destination,
                              const Progress& onProgress) {
  const Curl curl(curl_easy_init());
  if (!curl) return false;
  FileDescriptor file(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700));
  if (file.Get() < 0) return false;
  // An existing file keeps its old mode through O_TRUNC.
  ::fchmod(file.Get(), 0700);

  // Borrows the descriptor and the handler, so it must stay in scope until curl_easy_perform
  // returns.
  Transfer transfer{file.Get(), &onProgress};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
  // Without this, a 404 page would be saved as the file and count as success.
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  // No signals: this runs on a worker thread.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // libcurl calls the progress function only when this is 0.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, ReportProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

  const bool downloaded = curl_easy_perform(handle) == CURLE_OK;
  // Closed before the verdict because close can still report a write error.
  const bool closed = file.Close();
  if (downloaded && closed) return true;
  ::unlink(destination.c_str());
  return false;
}

}  // namespace arbora
