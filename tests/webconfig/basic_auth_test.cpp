#include "webconfig/basic_auth.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvane::webconfig {
namespace {

// A bcrypt hash of `password` in the given variant, at the cheapest cost.
std::string hashOf(const std::string& password, const char* prefix = "$2b$", unsigned long cost = 4) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(prefix, cost, nullptr, 0, setting, sizeof setting) == nullptr) {
    throw std::runtime_error("crypt_gensalt_rn failed");
  }
  std::string hash = Bcrypt(password, setting);
  if (!IsBcryptHash(hash)) throw std::runtime_error("not a bcrypt hash: " + hash);
  return hash;
}

std::string basic(const std::string& credentials) {
  std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(credentials.data()),
                                static_cast<int>(credentials.size()));
  encoded.resize(static_cast<std::size_t>(n));
  return "Basic " + encoded;
}

TEST(BasicAuth, EachBcryptVariantChecksItsPassword) {
  for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
    SCOPED_TRACE(prefix);
    BasicAuth auth({{"alice", hashOf("s3cret", prefix)}});
    EXPECT_TRUE(auth.Check(basic("alice:s3cret")));
    EXPECT_FALSE(auth.Check(basic("alice:s3cret ")));
    EXPECT_FALSE(auth.Check(basic("alice:S3cret")));
  }
}

TEST(BasicAuth, TheHeaderMustCarryAKnownUserAndThePassword) {
  BasicAuth auth({{"alice", hashOf("pass:word")}, {"bob", hashOf("")}});
  struct Case {
    std::string header;
    bool ok;
  };
  const Case cases[] = {
      {basic("alice:pass:word"), true},  // the password may hold colons
      {"basic " + basic("alice:pass:word").substr(6), true},  // the scheme in any case
      {basic("bob:"), true},  // an empty password, when that is the one hashed
      {basic("alice:pass"), false},
      {basic("carol:pass:word"), false},
      {basic("Alice:pass:word"), false},  // user names are exact
      {basic("alice"), false},            // no colon at all
      {basic("alice:pass:word").substr(6), false},  // no scheme
      {"Bearer " + basic("alice:pass:word").substr(6), false},
      {"Basic  " + basic("alice:pass:word").substr(6), false},  // two blanks
      {"Basic YWxpY2U6cGFzczp3b3Jk\n", false},                   // not base64 as a whole
      {"Basic YWxpY2U6cGFzczp3b3Jk=", false},                    // padding where none belongs
      {basic(std::string("alice:pass:word\0x", 17)), false},      // a NUL would cut the password short
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(auth.Check(c.header), c.ok);
  }
}

// Counts bcrypt runs and records their settings.
struct CountingHasher {
  std::shared_ptr<std::vector<std::string>> settings = std::make_shared<std::vector<std::string>>();
  std::string operator()(const std::string& password, const std::string& setting) const {
    settings->push_back(setting);
    return Bcrypt(password, setting);
  }
};

TEST(BasicAuth, ASuccessfulCheckIsRememberedAndAFailedOneIsNot) {
  CountingHasher hasher;
  BasicAuth auth({{"alice", hashOf("right")}}, hasher);
  EXPECT_TRUE(auth.Check(basic("alice:right")));
  EXPECT_TRUE(auth.Check(basic("alice:right")));
  EXPECT_TRUE(auth.Check(basic("alice:right")));
  EXPECT_EQ(hasher.settings->size(), 1u);

  EXPECT_FALSE(auth.Check(basic("alice:wrong")));
  EXPECT_FALSE(auth.Check(basic("alice:wrong")));
  EXPECT_EQ(hasher.settings->size(), 3u);
  // A remembered pair is user and password together: the other user with the
  // same password is checked anew.
  EXPECT_FALSE(auth.Check(basic("bob:right")));
  EXPECT_EQ(hasher.settings->size(), 4u);
}

// An unknown user is checked against a hash that is no user's, of the cost
// most users have (the lower on a tie): not the costliest, which would make
// every refusal of an unknown name as dear as the dearest user.
TEST(BasicAuth, AnUnknownUserCostsABcryptRunOfTheCommonestCost) {
  struct Case {
    std::vector<unsigned long> costs;
    std::string dummyPrefix;
  };
  const Case cases[] = {
      {{4}, "$2b$04$"},
      {{4, 4, 6}, "$2b$04$"},
      {{6, 5, 5}, "$2b$05$"},
      {{6, 5}, "$2b$05$"},
  };
  for (const Case& c : cases) {
    CountingHasher hasher;
    std::map<std::string, std::string> users;
    for (std::size_t i = 0; i < c.costs.size(); ++i) users["u" + std::to_string(i)] = hashOf("p", "$2b$", c.costs[i]);
    BasicAuth auth(users, hasher);
    EXPECT_FALSE(auth.Check(basic("nobody:p")));
    ASSERT_EQ(hasher.settings->size(), 1u);
    const std::string& used = hasher.settings->front();
    EXPECT_EQ(used.substr(0, 7), c.dummyPrefix);
    for (const auto& [user, hash] : users) EXPECT_NE(used, hash);
  }
}

// With every bcrypt slot busy, a check that cannot get one by its deadline
// fails, and a remembered credential passes without waiting.
TEST(BasicAuth, ABusyHasherRefusesAtTheDeadlineButNotRememberedCredentials) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0};
  const std::string right = hashOf("right");
  BasicAuth auth({{"alice", right}}, [&](const std::string& password, const std::string& setting) {
    if (password == "slow") {
      ++started;
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
    }
    return Bcrypt(password, setting);
  });
  ASSERT_TRUE(auth.Check(basic("alice:right")));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> busy;
  for (unsigned i = 0; i < cores; ++i) busy.emplace_back([&] { EXPECT_FALSE(auth.Check(basic("alice:slow"))); });
  while (started.load() < static_cast<int>(cores)) std::this_thread::yield();

  EXPECT_FALSE(auth.Check(basic("alice:wrong"), std::chrono::steady_clock::now()));
  EXPECT_TRUE(auth.Check(basic("alice:right"), std::chrono::steady_clock::now()));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  for (auto& t : busy) t.join();
  EXPECT_TRUE(auth.Check(basic("alice:right"), std::chrono::steady_clock::now()));
}

TEST(BasicAuth, ManyThreadsCheckAtOnce) {
  BasicAuth auth({{"alice", hashOf("right")}});
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) passed += auth.Check(basic(i % 2 ? "alice:right" : "alice:wrong" + std::to_string(t)));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(passed.load(), 40);
}

}  // namespace
}  // namespace corvane::webconfig
