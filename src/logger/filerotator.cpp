#include "logger/filerotator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace corvane::logger {

namespace {

utils::Error sysError(const std::string& op, const std::string& path, int err) {
  return utils::Error::New(op + " " + path + ": " + std::strerror(err));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

FileRotator::FileRotator(std::string path, std::int64_t maxSize, std::chrono::nanoseconds maxAge)
    : basePath_(std::move(path)), maxSize_(maxSize), maxAge_(maxAge) {}

FileRotator::~FileRotator() { Close(); }

std::unique_ptr<FileRotator> NewFileRotator(const std::string& path, std::int64_t maxSize,
                                            std::chrono::nanoseconds maxAge) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (!dir.empty() && !exists(dir.string())) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec) ::chmod(dir.c_str(), 0755);
  }
  return std::make_unique<FileRotator>(path, maxSize, maxAge);
}

std::string FileRotator::getLogPath(int n) const { return basePath_ + "." + std::to_string(n); }

utils::Error FileRotator::createFresh() {
  int fd = ::open(basePath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return sysError("open", basePath_, errno);
  current_ = fd;
  regular_ = true;
  size_ = 0;
  startTime_ = std::chrono::system_clock::now();
  return {};
}

utils::Error FileRotator::setupCurrent() {
  if (current_ >= 0) return {};
  struct stat st {};
  if (::stat(basePath_.c_str(), &st) != 0) {
    if (errno != ENOENT) return sysError("stat", basePath_, errno);
    return createFresh();
  }
  int fd = ::open(basePath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return sysError("open", basePath_, errno);
  current_ = fd;
  regular_ = S_ISREG(st.st_mode);
  size_ = static_cast<std::int64_t>(st.st_size);
  startTime_ = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                     std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return {};
}

bool FileRotator::shouldRotate() const {
  if (!regular_) return false;
  if (size_ > maxSize_) return true;
  return std::chrono::system_clock::now() - startTime_ > maxAge_;
}

utils::Error FileRotator::rotate() {
  if (current_ >= 0) {
    int fd = current_;
    // Forget the descriptor whatever close says: a failed rotation must not
    // leave a closed file behind as the live one. The next write reopens it.
    current_ = -1;
    if (::close(fd) != 0) return sysError("close", basePath_, errno);
  }
  for (int n = keepFiles_ - 1; n >= 1; --n) {
    std::string p = getLogPath(n);
    if (!exists(p)) continue;
    if (n == keepFiles_ - 1) {
      if (::unlink(p.c_str()) != 0) return sysError("remove", p, errno);
    } else {
      std::string next = getLogPath(n + 1);
      if (::rename(p.c_str(), next.c_str()) != 0) return sysError("rename", p, errno);
    }
  }
  std::string first = getLogPath(1);
  if (::rename(basePath_.c_str(), first.c_str()) != 0) return sysError("rename", basePath_, errno);
  return createFresh();
}

utils::Error FileRotator::Write(std::string_view data) {
  if (utils::Error e = setupCurrent()) return e;
  if (shouldRotate()) {
    if (utils::Error e = rotate()) return e;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(current_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", basePath_, errno);
    }
    done += static_cast<size_t>(n);
  }
  size_ += static_cast<std::int64_t>(done);
  return {};
}

utils::Error FileRotator::Close() {
  if (current_ < 0) return {};
  int fd = current_;
  current_ = -1;
  if (::close(fd) != 0) return sysError("close", basePath_, errno);
  return {};
}

}  // namespace corvane::logger
