// Answers made while they are written (HttpResponse::more): framing for
// every client, HEAD, and a reader that reads nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "logger/capture.h"
#include "raw_client.h"
#include "running_server.h"
#include "server/http_server.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::Running;

constexpr int kPieces = 40;

std::string piece(int i) { return std::string(1000 + i, static_cast<char>('a' + i % 26)) + "\n"; }

std::string wholeBody() {
  std::string body = "start\n";
  for (int i = 0; i < kPieces; ++i) body += piece(i);
  return body;
}

// A route whose answer is "start\n" and then kPieces pieces made one by one;
// `made` counts the pieces made so far.
Handler streamed(std::shared_ptr<std::atomic<int>> made, int pieces = kPieces,
                 std::size_t pieceSize = 0) {
  return [made, pieces, pieceSize](const HttpRequest&, HttpResponse& w) {
    w.setHeader("Content-Type", "text/plain");
    w.body = "start\n";
    w.more = [made, pieces, pieceSize, next = 0](std::string& out) mutable {
      out += pieceSize ? std::string(pieceSize, 'x') : piece(next);
      ++*made;
      return ++next < pieces;
    };
  };
}

TEST(StreamedAnswer, EveryClientGetsTheWholeBodyInAFramingItReads) {
  auto made = std::make_shared<std::atomic<int>>(0);
  RouteTable routes;
  routes.Handle("/big", streamed(made));
  Running srv(std::move(routes));

  {
    // HTTP/1.1: chunks, and the connection serves the next request.
    RawClient c(srv.port());
    auto first = c.roundTrip("GET", "/big");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(first->header("Content-Length"), "");
    EXPECT_EQ(first->header("Content-Type"), "text/plain");
    EXPECT_EQ(first->body, wholeBody());
    auto second = c.roundTrip("GET", "/big");
    ASSERT_TRUE(second) << "a chunked answer keeps the connection";
    EXPECT_EQ(second->body, wholeBody());
  }
  {
    // HTTP/1.0 knows no chunks: the body runs until the close.
    RawClient c(srv.port());
    ASSERT_TRUE(c.send("GET /big HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    auto reply = c.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("Transfer-Encoding"), "");
    EXPECT_EQ(reply->header("Content-Length"), "");
    EXPECT_EQ(reply->header("Connection"), "");
    EXPECT_EQ(reply->body, wholeBody());
    EXPECT_TRUE(c.waitClosed(5s));
  }
  {
    // HEAD: the length of what GET would send, and no body.
    RawClient c(srv.port());
    auto head = c.roundTrip("HEAD", "/big");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("Content-Length"), std::to_string(wholeBody().size()));
    EXPECT_TRUE(head->body.empty());
    auto after = c.roundTrip("GET", "/big");
    ASSERT_TRUE(after) << "no body bytes follow the HEAD answer";
    EXPECT_EQ(after->body, wholeBody());
  }
}

TEST(StreamedAnswer, AReaderThatReadsNothingHoldsWhatTheSocketTakesAndIsCutAtTheWriteLimit) {
  logger::Capture log;
  auto made = std::make_shared<std::atomic<int>>(0);
  constexpr int kBigPieces = 256;
  constexpr std::size_t kPieceSize = 256 << 10;  // 64 MB in all
  RouteTable routes;
  routes.Handle("/big", streamed(made, kBigPieces, kPieceSize));
  HttpLimits limits;
  limits.write = 1s;
  Running srv(std::move(routes), limits);

  RawClient c(srv.port());
  ASSERT_TRUE(c.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Read nothing until the server gives up on the answer.
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (log.find("Answer cut off at the write time limit").empty() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(20ms);
  }
  auto cut = log.find("Answer cut off at the write time limit");
  ASSERT_EQ(cut.size(), 1u);
  // Only what the socket buffers took was made; the rest never was.
  EXPECT_LT(made->load(), kBigPieces / 4) << "pieces made for a client that read nothing";
  EXPECT_TRUE(c.waitClosed(5s));
}

}  // namespace
}  // namespace corvane::server
