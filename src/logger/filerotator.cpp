#include "logger/filerotator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "utils/system_error.h"

namespace corvane::logger {

namespace {

utils::Error sysError(const char* op, const std::string& path, int err) {
  return utils::SystemError(std::string(op) + " " + path, err, utils::FirstLetter::AsWritten);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Writes all of `data`: 0, or the error number. A write cut short (a full
// file system) is taken back off the end of a regular file, so the file
// never keeps half a line.
int appendWhole(int fd, std::string_view data, bool regular) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    const int err = errno;
    struct stat st {};
    if (done > 0 && regular && ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(done)) {
      [[maybe_unused]] int rc = ::ftruncate(fd, st.st_size - static_cast<off_t>(done));
    }
    return err;
  }
  return 0;
}

}  // namespace

FileRotator::FileRotator(std::string path, std::int64_t maxSize, std::chrono::nanoseconds maxAge)
    : basePath_(std::move(path)), maxSize_(maxSize), maxAge_(maxAge) {}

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
  utils::UniqueFd fd(::open(basePath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return sysError("open", basePath_, errno);
  current_ = std::move(fd);
  regular_ = true;
  size_ = 0;
  startTime_ = std::chrono::system_clock::now();
  return {};
}

utils::Error FileRotator::setupCurrent() {
  if (current_) return {};
  struct stat st {};
  if (::stat(basePath_.c_str(), &st) != 0) {
    if (errno != ENOENT) return sysError("stat", basePath_, errno);
    return createFresh();
  }
  utils::UniqueFd fd(::open(basePath_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) return sysError("open", basePath_, errno);
  current_ = std::move(fd);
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
  // The descriptor is forgotten whatever close says: a failed rotation must
  // not leave a closed file behind as the live one. The next write reopens it.
  if (int err = current_.close()) return sysError("close", basePath_, err);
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

utils::Error FileRotator::prepare() {
  if (utils::Error e = setupCurrent()) return e;
  if (shouldRotate()) return rotate();
  return {};
}

utils::Error FileRotator::Write(std::string_view data) {
  if (utils::Error e = prepare()) return e;
  int err = appendWhole(current_.get(), data, regular_);
  if (err != 0) {
    // A full file system may have room again through the path as it is now:
    // the live file deleted to make room (its space comes free only once
    // closed), or grown past its limit so that it rotates. So let go of the
    // descriptor and try once more; on failure the next line starts afresh.
    current_.reset();
    if (prepare()) return sysError("write", basePath_, err);
    err = appendWhole(current_.get(), data, regular_);
    if (err != 0) {
      current_.reset();
      return sysError("write", basePath_, err);
    }
  }
  size_ += static_cast<std::int64_t>(data.size());
  return {};
}

void FileRotator::Reopen() { current_.reset(); }

utils::Error FileRotator::Close() {
  if (int err = current_.close()) return sysError("close", basePath_, err);
  return {};
}

}  // namespace corvane::logger
