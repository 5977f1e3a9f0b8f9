// A Beast body for an answer made while it is written (HttpResponse::more):
// the serializer asks for one piece at a time and the previous piece is let
// go, so a slow reader holds one piece (one family's encoding, or a few
// small ones gathered to 64 KiB) and what the socket buffers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

namespace corvane::server {

struct StreamedBody {
  struct value_type {
    std::string start;  // what was made before the writing began
    std::function<bool(std::string&)> more;
    std::size_t made = 0;  // bytes handed to the serializer so far
  };

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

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
    bool going_ = true;
  };
};

}  // namespace corvane::server
