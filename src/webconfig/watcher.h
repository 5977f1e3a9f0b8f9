// The web configuration in force while serving, read again when it changes.
//
// Every look at it first compares the file, and the files it names, with
// what they were at the last look (device, inode, size, modification and
// change times): an edited file or a certificate renewed on disk is read
// again at the next connection or request, without a restart, as the
// toolkit does. A change that does not load is logged at error level once
// and the last good configuration goes on serving. Whether the server speaks
// TLS at all is fixed at start; a change that would switch it is refused the
// same way.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "utils/error.h"
#include "webconfig/basic_auth.h"
#include "webconfig/web_config.h"

namespace corvane::webconfig {

// A loaded and checked configuration, ready to serve with.
struct Active {
  WebConfig config;
  std::shared_ptr<boost::asio::ssl::context> tls;  // null: plain HTTP
  std::shared_ptr<BasicAuth> auth;                 // null: no authentication
};

class Watcher {
 public:
  // Loads the file; its error when it, or a file it names, does not load.
  static utils::Result<std::shared_ptr<Watcher>> Open(std::string path);

  // Whether connections are served over TLS, for the life of the watcher.
  bool Tls() const { return tls_; }
  // The configuration in force, read again first if a file changed.
  std::shared_ptr<const Active> Current();

  // What a look at one file finds; equal when the file has not changed.
  struct FileState {
    int error = 0;  // errno of a failed stat
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileState& o) const;
  };

 private:
  explicit Watcher(std::string path) : path_(std::move(path)) {}

  const std::string path_;
  bool tls_ = false;
  std::mutex mu_;
  std::shared_ptr<const Active> active_;
  std::vector<std::string> watched_;  // the file itself first, then the ones it names
  std::vector<FileState> seen_;
};

}  // namespace corvane::webconfig
