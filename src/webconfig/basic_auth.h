// Basic authentication against the bcrypt hashes of the web configuration.
//
// bcrypt is slow on purpose, too slow to pay on every scrape: a successful
// check is remembered, keyed by a keyed hash (HMAC with a key made at start)
// of user and password, never by the password itself. A user that is not
// configured costs one bcrypt run like a known one, against a hash of the
// cost most users have, so the time of a refusal does not tell which user
// names exist (unless the users' costs differ: that is warned about).
//
// bcrypt runs on as many threads at once as there are cores; a check waits
// for one until its deadline and fails then. A remembered credential never
// waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace corvane::webconfig {

// Whether `hash` is a bcrypt hash: $2a$, $2b$ or $2y$, a cost of 04 to 31,
// and 53 characters of salt and hash.
bool IsBcryptHash(std::string_view hash);

// bcrypt of `password` with the salt and cost of `setting` (a bcrypt hash or
// its first 29 characters), through libxcrypt; empty on failure.
std::string Bcrypt(const std::string& password, const std::string& setting);

class BasicAuth {
 public:
  // What a bcrypt run is; tests count the runs.
  using Hasher = std::function<std::string(const std::string& password, const std::string& setting)>;

  // `users`: user name → bcrypt hash, every hash checked by IsBcryptHash.
  explicit BasicAuth(std::map<std::string, std::string> users, Hasher hasher = Bcrypt);
  BasicAuth(const BasicAuth&) = delete;
  BasicAuth& operator=(const BasicAuth&) = delete;

  // Whether an Authorization header value carries the password of a
  // configured user, known by `deadline`. Safe to call from many threads.
  bool Check(std::string_view authorization,
             std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

 private:
  std::string cacheKey(std::string_view user, std::string_view password) const;
  bool takeHashSlot(std::chrono::steady_clock::time_point deadline);
  void giveHashSlot();

  const std::map<std::string, std::string> users_;
  const Hasher hasher_;
  // The hash an unknown user is checked against.
  std::string unknownUserSetting_;
  unsigned hashSlots_ = 1;
  std::string cacheSecret_;

  std::mutex mu_;
  std::unordered_set<std::string> passed_;
  std::condition_variable slotFree_;
  unsigned hashing_ = 0;  // bcrypt runs in progress
};

}  // namespace corvane::webconfig
