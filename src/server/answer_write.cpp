#include "server/answer_write.h"

#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/optional.hpp>

namespace corvane::server {

namespace {

namespace http = boost::beast::http;

// The one body every answer is written with: `start`, made before the
// writing, and, when `more` is set, the rest made while it is written. The
// serializer asks for one piece at a time and the previous piece is let go,
// so a slow reader holds one piece (one family's encoding, or a few small
// ones gathered to 64 KiB) and what the socket buffers. Empty, it is the
// answer without a body (HEAD, the bodyless statuses).
struct AnswerBody {
  struct value_type {
    std::string start;
    std::function<bool(std::string&)> more;
    std::size_t made = 0;  // bytes handed to the serializer so far
  };

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, value_type& body)
        : body_(body), going_(static_cast<bool>(body.more)) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      piece_.clear();
      if (!started_) {
        started_ = true;
        piece_.swap(body_.start);
      }
      // Small pieces (a compressor may even give none) are gathered to a
      // size worth a write of its own.
      while (piece_.size() < kPieceSize && going_) going_ = body_.more(piece_);
      if (piece_.empty()) return boost::none;
      body_.made += piece_.size();
      return std::make_pair(boost::asio::const_buffer(piece_.data(), piece_.size()), going_);
    }

   private:
    static constexpr std::size_t kPieceSize = 64 << 10;

    value_type& body_;
    std::string piece_;
    bool started_ = false;
    bool going_;
  };
};

using Answer = http::response<AnswerBody>;

// A message ready to go, and the size of its body when it is known before the
// writing (none: made while written).
struct Prepared {
  std::shared_ptr<Answer> msg;
  std::optional<std::size_t> bodyBytes;
};

void fillHeader(Answer& msg, const HttpResponse& res) {
  msg.result(static_cast<unsigned>(res.status));
  if (auto reason = statusText(res.status); !reason.empty()) {
    msg.reason(boost::beast::string_view(reason.data(), reason.size()));
  }
  for (const auto& [name, value] : res.headers) msg.insert(name, value);
  if (msg.find(http::field::date) == msg.end()) msg.set(http::field::date, HttpDate());
  if (!Bodyless(res.status) && msg.find(http::field::content_type) == msg.end() && !res.body.empty()) {
    msg.set(http::field::content_type, "text/plain; charset=utf-8");
  }
}

// An answer that asks for the connection to close ("Connection: close").
bool closeAsked(const Answer& msg) {
  return msg.find(http::field::connection) != msg.end() && msg.need_eof();
}

// The framing fields go in the same order for every kind of answer: the
// length or the chunking, then the keep-alive decision.
Prepared prepare(HttpResponse res, unsigned version, bool head, bool keep) {
  auto msg = std::make_shared<Answer>();
  msg->version(version);
  fillHeader(*msg, res);
  if (head || Bodyless(res.status)) {
    if (!Bodyless(res.status)) msg->content_length(BodySize(res));
    msg->keep_alive(keep && !closeAsked(*msg));
    return {std::move(msg), 0};
  }
  if (res.more) {
    msg->body().start = std::move(res.body);
    msg->body().more = std::move(res.more);
    // Without a length the end is told by chunks, or to an HTTP/1.0
    // client by the close.
    if (version >= 11) msg->chunked(true);
    msg->keep_alive(version >= 11 && keep && !closeAsked(*msg));
    return {std::move(msg), std::nullopt};
  }
  const std::size_t size = res.body.size();
  msg->content_length(size);
  msg->body().start = std::move(res.body);
  msg->keep_alive(keep && !closeAsked(*msg));
  return {std::move(msg), size};
}

template <class Stream>
void send(Stream& to, Prepared answer, AnswerDone done) {
  Answer& msg = *answer.msg;
  http::async_write(to, msg,
                    [msg = std::move(answer.msg), bodyBytes = answer.bodyBytes, done = std::move(done)](
                        boost::beast::error_code ec, std::size_t sent) mutable {
                      const bool keepAlive = msg->keep_alive();
                      const std::size_t bytes = bodyBytes ? *bodyBytes : msg->body().made;
                      msg.reset();
                      done(ec, keepAlive, sent, bytes);
                    });
}

}  // namespace

std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::size_t BodySize(HttpResponse& res) {
  std::size_t size = res.body.size();
  if (!res.more) return size;
  std::string piece;
  for (bool going = true; going;) {
    piece.clear();
    going = res.more(piece);
    // Added before the loop ends, since the last call may fill a piece and return false at once.
    size += piece.size();
  }
  res.more = nullptr;
  return size;
}

bool Bodyless(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

void WriteAnswer(boost::beast::tcp_stream& to, HttpResponse res, unsigned version, bool head, bool keep,
                 AnswerDone done) {
  send(to, prepare(std::move(res), version, head, keep), std::move(done));
}

void WriteAnswer(boost::beast::ssl_stream<boost::beast::tcp_stream>& to, HttpResponse res, unsigned version,
                 bool head, bool keep, AnswerDone done) {
  send(to, prepare(std::move(res), version, head, keep), std::move(done));
}

}  // namespace corvane::server
