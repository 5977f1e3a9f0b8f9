#include "collectors/sbd/reader.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>
#include <system_error>
#include <thread>

#include "collectors/sbd/decode.h"
#include "utils/system_error.h"
#include "utils/unique_fd.h"

namespace corvane::collectors::sbd {

namespace {

DeviceBytes failed(utils::Error err) {
  DeviceBytes out;
  out.err = std::move(err);
  return out;
}

std::shared_ptr<char[]> alignedBuffer(std::size_t size, std::size_t alignment) {
  void* p = nullptr;
  if (::posix_memalign(&p, std::max(alignment, sizeof(void*)), size) != 0) return nullptr;
  return std::shared_ptr<char[]>(static_cast<char*>(p), [](char* q) { std::free(q); });
}

// Reads `size` bytes at `offset`; O_DIRECT reads may come back short.
utils::Error readFully(int fd, char* into, std::size_t size, std::uint64_t offset, const std::string& path) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::SystemError("read " + path, errno);
    }
    if (n == 0) return utils::Error::New("read " + path + ": unexpected end of device");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The reads of each device path. Never destroyed: a read that hangs in the
// kernel may return after the program has begun to end.
SingleCall<DeviceBytes>& readsOf(const std::string& path) {
  static std::mutex mu;
  static auto* reads = new std::map<std::string, SingleCall<DeviceBytes>>();
  std::lock_guard lock(mu);
  return reads->try_emplace(path).first->second;
}

}  // namespace

DeviceBytes readDevice(const std::string& path) {
  utils::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
  if (!fd) {
    DeviceBytes out = failed(utils::SystemError("open " + path, errno));
    out.accessDenied = errno == EACCES || errno == EPERM;
    return out;
  }
  int sectorSize = 0;
  if (::ioctl(fd.get(), BLKSSZGET, &sectorSize) != 0 || sectorSize <= 0) {
    return failed(utils::Error::New("open " + path + ": not a block device"));
  }
  std::uint64_t deviceSize = 0;
  if (::ioctl(fd.get(), BLKGETSIZE64, &deviceSize) != 0) return failed(utils::SystemError("size of " + path, errno));

  // A detached loop device or a disk gone from its path opens, with size 0.
  if (deviceSize == 0) return failed(utils::Error::New("read " + path + ": the device has no data (size 0)"));

  DeviceBytes out;
  out.sectorSize = static_cast<std::uint32_t>(sectorSize);
  const std::size_t sector = out.sectorSize;
  // Less than a sector is no header: left for the decoder to refuse.
  if (deviceSize < sector) return out;
  auto buffer = alignedBuffer(sector, sector);
  if (!buffer) return failed(utils::Error::New("read " + path + ": out of memory"));
  if (auto err = readFully(fd.get(), buffer.get(), sector, 0, path)) return failed(err);
  out.data = buffer;
  out.size = sector;

  auto header = decodeSbdHeader(out.bytes(), out.sectorSize);
  if (header.err) return out;
  // Slots and mailboxes in one read, as far as the device reaches; a device
  // shorter than its header says is left for the decoder to refuse.
  const std::uint64_t area = std::min<std::uint64_t>(sbdAreaSize(header.value), deviceSize / sector * sector);
  auto whole = alignedBuffer(static_cast<std::size_t>(area), sector);
  if (!whole) return failed(utils::Error::New("read " + path + ": out of memory"));
  std::memcpy(whole.get(), buffer.get(), sector);
  if (auto err = readFully(fd.get(), whole.get() + sector, static_cast<std::size_t>(area) - sector, sector, path)) {
    return failed(err);
  }
  out.data = whole;
  out.size = static_cast<std::size_t>(area);
  return out;
}

PendingRead::PendingRead(const std::string& path, std::chrono::steady_clock::time_point deadline)
    : path_(path), request_(readsOf(path).join(deadline, [&path](SingleCall<DeviceBytes>::Call call) {
        // Detached: a read that hangs in the kernel must not hold the scrape.
        try {
          std::thread([call, path] { call.finish(readDevice(path)); }).detach();
        } catch (const std::system_error& e) {
          call.finish(failed(utils::Error::New("read " + path + ": " + e.what())));
        }
      })) {}

DeviceBytes PendingRead::wait() {
  auto answer = request_.wait();
  switch (answer.ending) {
    case single_call::Ending::kAnswered:
      return std::move(*answer.value);
    case single_call::Ending::kRefused:
      return failed(utils::Error::New("read " + path_ + ": an earlier read has not returned yet"));
    default:
      return failed(utils::Error::New("no answer from the device before the scrape's deadline"));
  }
}

}  // namespace corvane::collectors::sbd
