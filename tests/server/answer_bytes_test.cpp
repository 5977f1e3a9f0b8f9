// The exact bytes of the answers on the wire, over plain HTTP and TLS: the
// status line, the order and values of the fields, chunk framing, HEAD and
// bodyless answers, HTTP/1.0, the keep-alive decision; and what an answer cut
// off at the write limit reports of itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "../support/test_pki.h"
#include "logger/capture.h"
#include "raw_client.h"
#include "running_server.h"
#include "server/http_server.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::Running;
using testing::TlsClientOptions;

// The streamed answer: "start\n", then one piece that fills a chunk of its
// own, then two small ones gathered into the last chunk.
const std::string kBigAnswerPiece(64 << 10, 'a');

// Each route brings out one rule of how an answer is framed. The handlers set only what their case
// needs; Date, the lengths and the default Content-Type in the expected bytes come from the
// server.
RouteTable answerRoutes() {
  RouteTable table;
  table.Handle("/text", [](const HttpRequest&, HttpResponse& w) {
    w.setHeader("X-First", "1");
    w.setHeader("X-Second", "2");
    w.body = "hello\n";
  });
  table.Handle("/typed", [](const HttpRequest&, HttpResponse& w) {
    w.setHeader("Content-Type", "text/html");
    w.body = "<p>";
  });
  // Leaves the response untouched: the expected answer is a 200 with length 0 and no Content-Type.
  table.Handle("/empty", [](const HttpRequest&, HttpResponse&) {});
  table.Handle("/nothing", [](const HttpRequest&, HttpResponse& w) {
    w.status = 204;
    // Set on purpose, to show that a 204 drops a body the handler supplied.
    w.body = "never sent";
  });
  table.Handle("/unchanged", [](const HttpRequest&, HttpResponse& w) {
    w.status = 304;
    w.setHeader("ETag", "\"x\"");
  });
  table.Handle("/closing", [](const HttpRequest&, HttpResponse& w) {
    // The request to this route does not ask for a close, so this field alone must end the
    // connection.
    w.setHeader("Connection", "close");
    w.body = "bye";
  });
  table.Handle("/streamed", [](const HttpRequest&, HttpResponse& w) {
    w.setHeader("Content-Type", "text/plain");
    w.body = "start\n";
    // Each call appends one piece and returns whether more follow: next becomes 1, 2 and 3, giving
    // true, true and false. The position lives in the closure, which the handler makes anew per
    // request, so a second request on the same connection starts from the first piece again.
    w.more = [next = 0](std::string& out) mutable {
      const char* pieces[] = {kBigAnswerPiece.c_str(), "bbbbbbbbbb", "ccccc"};
      out += pieces[next];
      return ++next < 3;
    };
  });
  return table;
}

// The Date field's value is the one thing that changes from run to run.
std::string withoutDates(const std::string& bytes) {
  // The line breaks on both sides tie the match to a whole field line and are put back by the
  // replacement. Every match is replaced, which pipelined answers with a Date each need.
  static const std::regex date("\r\nDate: [^\r]*\r\n");
  return std::regex_replace(bytes, date, "\r\nDate: D\r\n");
}

struct AnswerCase {
  const char* name;
  std::string request;
  std::string answer;  // every byte until the server closes, Date values as "D"
};

std::vector<AnswerCase> answerCases() {
  // Stops before the blank line that ends the head, so that a case can add a Connection field
  // first. The length 6 is that of "hello\n".
  const std::string text = "HTTP/1.1 200 OK\r\nX-First: 1\r\nX-Second: 2\r\nDate: D\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 6\r\n";
  const std::string streamedHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nDate: D\r\n";
  // The first chunk holds "start\n" and the big piece: 6 + 65536 = 65542 bytes, 10006 in hex. The
  // two small pieces make 10 + 5 = 15 bytes, f in hex, and the zero chunk ends the body.
  const std::string chunks = "10006\r\nstart\n" + kBigAnswerPiece + "\r\nf\r\nbbbbbbbbbbccccc\r\n0\r\n\r\n";
  // 6 + 65536 + 15 = 65557 bytes, the length the HEAD case expects.
  const std::string whole = "start\n" + kBigAnswerPiece + "bbbbbbbbbbccccc";
  // The client reads until the server closes, so each case must end in a close: by a Connection
  // field, by HTTP/1.0 without keep-alive, or by a refusal. Where two requests are sent at once,
  // the first answer must leave the connection open for the second. The streamed HTTP/1.0 case
  // closes despite its keep-alive, because with neither length nor chunks only the close marks the
  // end. The refusal is for an HTTP/1.1 request without Host.
  return {
      {"kept alive, then closed on request",
       "GET /text HTTP/1.1\r\nHost: x\r\n\r\nGET /text HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       text + "\r\nhello\n" + text + "Connection: close\r\n\r\nhello\n"},
      {"HEAD: the length and no body", "HEAD /text HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       text + "Connection: close\r\n\r\n"},
      {"the handler's own Content-Type", "GET /typed HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nDate: D\r\nContent-Length: 3\r\nConnection: close\r\n\r\n<p>"},
      {"an empty body", "GET /empty HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"204: neither length nor body", "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 204 No Content\r\nDate: D\r\nConnection: close\r\n\r\n"},
      {"204 to HEAD", "HEAD /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 204 No Content\r\nDate: D\r\nConnection: close\r\n\r\n"},
      {"304", "GET /unchanged HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\nDate: D\r\nConnection: close\r\n\r\n"},
      {"the answer asks for the close (its field goes last)", "GET /closing HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 3\r\n"
       "Connection: close\r\n\r\nbye"},
      {"HTTP/1.0 kept alive on request, then closed",
       "GET /text HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /text HTTP/1.0\r\n\r\n",
       "HTTP/1.0 200 OK\r\nX-First: 1\r\nX-Second: 2\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Content-Length: 6\r\nConnection: keep-alive\r\n\r\nhello\n"
       "HTTP/1.0 200 OK\r\nX-First: 1\r\nX-Second: 2\r\nDate: D\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Content-Length: 6\r\n\r\nhello\n"},
      {"streamed: chunks, gathered to 64 KiB",
       "GET /streamed HTTP/1.1\r\nHost: x\r\n\r\nGET /streamed HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       streamedHead + "Transfer-Encoding: chunked\r\n\r\n" + chunks + streamedHead +
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunks},
      {"streamed to HEAD: the whole length", "HEAD /streamed HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       streamedHead + "Content-Length: 65557\r\nConnection: close\r\n\r\n"},
      {"streamed to HTTP/1.0: ended by the close", "GET /streamed HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nDate: D\r\n\r\n" + whole},
      {"the server's own refusal", "GET /text HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
       "Date: D\r\nContent-Length: 15\r\nConnection: close\r\n\r\n400 Bad Request"},
  };
}

// Runs one table of requests and expected bytes over both transports, so that plain HTTP and TLS
// cannot drift apart. The certificates are made once for the suite and shared by its tests.
class AnswerBytes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new testing::TestPki();
    pki_->issue("server", "IP:127.0.0.1", 2);
  }
  static void TearDownTestSuite() { delete pki_; }

  static std::shared_ptr<webconfig::Watcher> tls() {
    auto watcher = webconfig::Watcher::Open(
        pki_->write("web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"));
    // Throws because a gtest ASSERT can only be used in a function that returns void.
    if (watcher.err) throw std::runtime_error(watcher.err.text());
    return watcher.value;
  }

  // Each case on a fresh connection that `connect` opens.
  template <class Connect>
  static void expectEveryAnswer(Connect connect) {
    for (const auto& c : answerCases()) {
      SCOPED_TRACE(c.name);
      // A fresh connection is needed because the case before it ended with the server closing its
      // own.
      auto client = connect();
      ASSERT_TRUE(client->send(c.request));
      EXPECT_EQ(withoutDates(client->readAll()), c.answer);
    }
  }

  static testing::TestPki* pki_;
};

testing::TestPki* AnswerBytes::pki_ = nullptr;

TEST_F(AnswerBytes, OverPlainHttp) {
  Running srv(answerRoutes());
  expectEveryAnswer([&] { return std::make_unique<RawClient>(srv.port()); });
}

TEST_F(AnswerBytes, OverTls) {
  Running srv(answerRoutes(), {}, "127.0.0.1:0", tls());
  TlsClientOptions trusting;
  // The client trusts the test authority that issued the server's certificate.
  trusting.caFile = pki_->path("ca.crt");
  expectEveryAnswer([&] { return std::make_unique<RawClient>(srv.port(), trusting); });
}

// Below TLS, as plain HTTP, to a client that did not start a handshake.
TEST_F(AnswerBytes, PlainHttpRefusedOnTheTlsPort) {
  Running srv(answerRoutes(), {}, "127.0.0.1:0", tls());
  // Given no TLS options, this client sends its request in the clear to a port that expects a
  // handshake. The answer must be readable without TLS too, or the client could not see why it was
  // refused.
  RawClient c(srv.port());
  ASSERT_TRUE(c.send("GET /text HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(withoutDates(c.readAll()),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "X-Content-Type-Options: nosniff\r\nDate: D\r\nContent-Length: 48\r\nConnection: close\r\n\r\n"
            "Client sent an HTTP request to an HTTPS server.\n");
}

// An answer the write limit cuts off logs the bytes it sent and the bytes of
// its body: all of a body made before the writing, or what was made of one
// made while written.
TEST_F(AnswerBytes, CutOffAnswersReportTheirBodies) {
  constexpr std::size_t kPieceSize = 256 << 10;
  constexpr int kPieces = 256;  // 64 MB in all, more than the socket buffers take
  // Counts the pieces made. The server adds to it while writing and the test reads it, hence the
  // atomic; shared ownership keeps it alive for the handler's copies.
  auto made = std::make_shared<std::atomic<int>>(0);
  RouteTable table;
  table.Handle("/whole", [](const HttpRequest&, HttpResponse& w) { w.body.assign(kPieceSize * kPieces, 'w'); });
  table.Handle("/streamed", [made](const HttpRequest&, HttpResponse& w) {
    w.body = "start\n";
    w.more = [made](std::string& out) {
      out.append(kPieceSize, 's');
      // True for pieces 1 to 255 and false at 256, so an answer that was never cut off would still
      // end.
      return ++*made < kPieces;
    };
  });
  HttpLimits limits;
  // Short, so that each cut comes soon, and well within the 20 s the test waits for it.
  limits.write = 1s;
  Running srv(std::move(table), limits);

  struct Cut {
    const char* path;
    // A function and not a number, because the size of the streamed body is known only after the
    // cut.
    std::function<std::size_t()> bodyBytes;
  };
  const Cut cuts[] = {
      {"/whole", [] { return kPieceSize * kPieces; }},
      {"/streamed", [made] { return 6 + kPieceSize * static_cast<std::size_t>(made->load()); }},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.path);
    // A new capture for each path, so that exactly one record can be expected below.
    logger::Capture log;
    // Stays open and unread until the end of the pass: the socket buffers fill up, the server can
    // send no more, and the time limit ends the answer instead of a disconnect.
    RawClient c(srv.port());
    ASSERT_TRUE(c.send(std::string("GET ") + cut.path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Reads nothing until the server gives up on the answer.
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (log.find("Answer cut off at the write time limit").empty() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(20ms);
    }
    auto logged = log.find("Answer cut off at the write time limit");
    ASSERT_EQ(logged.size(), 1u);
    // Read only after the record has appeared, when the answer has been given up and no more
    // pieces are being made.
    const std::size_t bodyBytes = cut.bodyBytes();
    EXPECT_EQ(logged[0].text("body_bytes"), std::to_string(bodyBytes));
    const std::size_t sent = std::stoull(logged[0].text("bytes_sent"));
    EXPECT_GT(sent, 0u);
    // The buffers took the start of the answer but cannot hold all of it, so the bytes sent lie
    // strictly between zero and the body's size.
    EXPECT_LT(sent, bodyBytes);
  }
}

}  // namespace
}  // namespace corvane::server
