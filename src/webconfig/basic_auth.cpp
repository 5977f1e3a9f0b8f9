/*
 * Checks Basic credentials against bcrypt hashes and remembers the ones that passed. Check decodes
 * the header, splits user from password and looks up their HMAC among the remembered ones; only a
 * miss waits for a hash slot and runs the hasher. One mutex guards that memory and the count of
 * running hashes. The users, the secret, the slot limit and the hash for unknown users are set up
 * in the constructor and only read afterwards.
 */
#include "webconfig/basic_auth.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "logger/logger.h"
#include "utils/equal_fold.h"

namespace corvane::webconfig {

namespace {

// Remembered successful checks; past this many the memory is started afresh
// (only right passwords get in, so this takes many users or very long
// passwords that bcrypt cuts to the same 72 bytes).
constexpr std::size_t kCacheLimit = 1024;

bool isBcryptChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

// Reads two fixed positions, so the hash must have passed IsBcryptHash: "$2b$12$..." gives 1 * 10
// + 2 = 12.
int bcryptCost(std::string_view hash) { return (hash[4] - '0') * 10 + (hash[5] - '0'); }

bool isBase64Char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard base64 with padding, nothing else.
std::optional<std::string> decodeBase64(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < in.size() && in[in.size() - 1 - padding] == '=') ++padding;
  // The characters are checked here because EVP_DecodeBlock itself puts up with white space around
  // the text. An '=' before the final padding is refused too.
  for (std::size_t i = 0; i + padding < in.size(); ++i) {
    if (!isBase64Char(in[i])) return std::nullopt;
  }
  std::string out(in.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  // EVP_DecodeBlock counts padding as decoded zero bytes: "YTo=" yields 3, and taking off the one
  // '=' leaves the two bytes "a:".
  if (n < 0 || static_cast<std::size_t>(n) < padding) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// The hash an unknown user is checked against: of the cost most users have
// (the lower on a tie), so a refused unknown name costs what a refused known
// one usually does. Its salt and hash match no password.
std::string dummyHash(const std::map<std::string, std::string>& users) {
  std::map<int, int> usersByCost;
  for (const auto& [user, hash] : users) ++usersByCost[bcryptCost(hash)];
  int cost = 10;
  int most = 0;
  // The map runs from low to high cost and only a larger count replaces the choice, so two users
  // at 10 and two at 12 give 10. Without users the cost stays 10.
  for (const auto& [c, n] : usersByCost) {
    if (n > most) {
      cost = c;
      most = n;
    }
  }
  // "$2b$10$" is seven characters and a NUL, which fills the buffer. With the 53 dots the text has
  // the 60 characters of a real hash.
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "$2b$%02d$", cost);
  return prefix + std::string(53, '.');
}

}  // namespace

bool IsBcryptHash(std::string_view hash) {
  // The length is tested first, so the fixed positions read here and below exist.
  if (hash.size() != 60 || !hash.starts_with("$2") || hash[3] != '$' || hash[6] != '$') return false;
  if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
  if (hash[4] < '0' || hash[4] > '9' || hash[5] < '0' || hash[5] > '9') return false;
  const int cost = bcryptCost(hash);
  if (cost < 4 || cost > 31) return false;
  for (char c : hash.substr(7)) {
    if (!isBcryptChar(c)) return false;
  }
  return true;
}

std::string Bcrypt(const std::string& password, const std::string& setting) {
  // Value-initialised: crypt_r wants its work area zeroed before first use.
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_r(password.c_str(), setting.c_str(), data.get());
  // libxcrypt signals failure by a text starting with '*'.
  if (out == nullptr || out[0] == '*') return {};
  // The result lies inside `data`, so it is copied into the returned string before `data` is
  // freed.
  return out;
}

BasicAuth::BasicAuth(std::map<std::string, std::string> users, Hasher hasher)
    : users_(std::move(users)), hasher_(std::move(hasher)) {
  unknownUserSetting_ = dummyHash(users_);
  const bool costsDiffer = std::any_of(users_.begin(), users_.end(), [this](const auto& entry) {
    return bcryptCost(entry.second) != bcryptCost(users_.begin()->second);
  });
  if (costsDiffer) {
    LOG_WARN("The basic_auth_users hashes have different bcrypt costs: the time a refusal takes then shows "
             "which user names exist; give every user the same cost");
  }
  // hardware_concurrency may return 0 when the number is not known; with no slot at all, a check
  // could never get to hash.
  const unsigned cores = std::thread::hardware_concurrency();
  hashSlots_ = cores > 0 ? cores : 1;
  unsigned char secret[32];
  if (RAND_bytes(secret, sizeof secret) != 1) throw std::runtime_error("no random bytes for the credential cache");
  cacheSecret_.assign(reinterpret_cast<const char*>(secret), sizeof secret);
  OPENSSL_cleanse(secret, sizeof secret);
}

std::string BasicAuth::cacheKey(std::string_view user, std::string_view password) const {
  std::string message;
  message.reserve(user.size() + 1 + password.size());
  // The NUL keeps pairs apart that would otherwise join to the same text, such as "ab" with "c"
  // and "a" with "bc".
  message.append(user).push_back('\0');
  message.append(password);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), cacheSecret_.data(), static_cast<int>(cacheSecret_.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  OPENSSL_cleanse(message.data(), message.size());
  return std::string(reinterpret_cast<const char*>(digest), length);
}

bool BasicAuth::takeHashSlot(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // The wait gives up the mutex while it sleeps. A free slot is taken even if the deadline has
  // passed; false comes back only when none is free by then. After true the caller owes one
  // giveHashSlot.
  if (!slotFree_.wait_until(lock, deadline, [this] { return hashing_ < hashSlots_; })) return false;
  ++hashing_;
  return true;
}

void BasicAuth::giveHashSlot() {
  {
    std::lock_guard lock(mu_);
    --hashing_;
  }
  // Notified after the lock is gone, so the woken thread does not at once block on it. One slot
  // came free, so one waiter is enough.
  slotFree_.notify_one();
}

bool BasicAuth::Check(std::string_view authorization, std::chrono::steady_clock::time_point deadline) {
  constexpr std::string_view kScheme = "Basic ";
  if (users_.empty() || authorization.size() < kScheme.size() ||
      !utils::EqualFold(authorization.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  std::optional<std::string> credentials = decodeBase64(authorization.substr(kScheme.size()));
  if (!credentials) return false;
  // The first colon divides the two, so a password may contain more of them: "a:b:c" is user "a"
  // with password "b:c".
  const auto colon = credentials->find(':');
  if (colon == std::string::npos) {
    OPENSSL_cleanse(credentials->data(), credentials->size());
    return false;
  }
  const std::string user = credentials->substr(0, colon);
  std::string password = credentials->substr(colon + 1);
  OPENSSL_cleanse(credentials->data(), credentials->size());

  const std::string key = cacheKey(user, password);
  {
    // The lock covers the lookup only and is not held during bcrypt, so a slow run does not hold
    // up other threads' lookups.
    std::lock_guard lock(mu_);
    if (passed_.contains(key)) {
      OPENSSL_cleanse(password.data(), password.size());
      return true;
    }
  }

  const auto it = users_.find(user);
  // A password crypt_r would cut at a NUL byte is never right; it still costs a run.
  const bool usable = it != users_.end() && password.find('\0') == std::string::npos;
  const std::string& setting = usable ? it->second : unknownUserSetting_;
  if (!takeHashSlot(deadline)) {
    OPENSSL_cleanse(password.data(), password.size());
    return false;
  }
  const std::string computed = hasher_(password, setting);
  giveHashSlot();
  OPENSSL_cleanse(password.data(), password.size());
  const bool ok = usable && computed.size() == setting.size() &&
                  CRYPTO_memcmp(computed.data(), setting.data(), setting.size()) == 0;
  if (ok) {
    std::lock_guard lock(mu_);
    // At 1024 entries the set is emptied and this key becomes its only one; the others pay for one
    // more bcrypt run each at their next check.
    if (passed_.size() >= kCacheLimit) passed_.clear();
    passed_.insert(key);
  }
  return ok;
}

}  // namespace corvane::webconfig
