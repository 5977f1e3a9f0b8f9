/*
 * Turns the pieces of a body into gzip, zstd or unchanged bytes behind one interface. Open picks a
 * coder and hands it out only once it has started; the caller then calls Add for each piece and
 * Finish once at the end. Both library coders grow the caller's string, let the library write into
 * the new tail and trim it to what was produced, so no buffer stands in between. Compress chains
 * these steps for a body already in memory.
 */
#include "exposition/compression.h"

#include <algorithm>

#include <zlib.h>
#include <zstd.h>

namespace corvane::exposition {

namespace {

// Output grows in steps of this much while a coder still has bytes to give.
constexpr std::size_t kOutStep = 16 << 10;

class Gzip final : public Compressor {
 public:
  ~Gzip() override {
    // A stream that deflateInit2 never set up must not be passed to deflateEnd.
    if (open_) deflateEnd(&zs_);
  }

  utils::Error open(std::optional<std::size_t>) {
    // 15 window bits plus 16 asks zlib for the gzip wrapper.
    if (deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return utils::Error::New("gzip: cannot start compression");
    }
    open_ = true;
    return {};
  }

  utils::Error Add(std::string_view in, std::string& out) override {
    // zlib counts input in 32 bits; a longer piece goes in slices.
    while (!in.empty()) {
      const std::size_t n = std::min<std::size_t>(in.size(), 1u << 30);
      if (auto err = run(in.substr(0, n), Z_NO_FLUSH, out)) return err;
      in.remove_prefix(n);
    }
    return {};
  }

  utils::Error Finish(std::string& out) override { return run({}, Z_FINISH, out); }

 private:
  utils::Error run(std::string_view in, int flush, std::string& out) {
    // The cast is for zlib's non-const pointer type; deflate only reads its input.
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    for (;;) {
      const std::size_t before = out.size();
      // At least one step, and enough for the worst case of this slice: a 100-byte piece gets
      // 16384 bytes of room.
      const std::size_t room = std::max<std::size_t>(kOutStep, deflateBound(&zs_, zs_.avail_in));
      out.resize(before + room);
      zs_.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      zs_.avail_out = static_cast<uInt>(room);
      const int rc = deflate(&zs_, flush);
      // avail_out is the part left unused: with 16384 of room and 16000 left, 384 bytes stay.
      out.resize(before + room - zs_.avail_out);
      if (rc == Z_STREAM_END) return {};
      // Z_BUF_ERROR only means that no progress was possible, as when the turn before filled its
      // room exactly and nothing was pending.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return utils::Error::New("gzip: compression failed");
      // Without Z_FINISH, deflate is done once it took all input and had room left.
      if (flush == Z_NO_FLUSH && zs_.avail_in == 0 && zs_.avail_out != 0) return {};
    }
  }

  z_stream zs_{};
  bool open_ = false;
};

class Zstd final : public Compressor {
 public:
  ~Zstd() override { ZSTD_freeCCtx(cctx_); }

  utils::Error open(std::optional<std::size_t> size) {
    if (!cctx_) return utils::Error::New("zstd: cannot start compression");
    ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, ZSTD_CLEVEL_DEFAULT);
    // The pledge is binding: zstd reports an error if the frame ends with a different total, so a
    // caller must pass an exact size or none.
    if (size) ZSTD_CCtx_setPledgedSrcSize(cctx_, *size);
    return {};
  }

  utils::Error Add(std::string_view in, std::string& out) override { return run(in, ZSTD_e_continue, out); }
  utils::Error Finish(std::string& out) override { return run({}, ZSTD_e_end, out); }

 private:
  utils::Error run(std::string_view in, ZSTD_EndDirective mode, std::string& out) {
    // Declared outside the loop because its position carries over from one turn to the next.
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    for (;;) {
      const std::size_t before = out.size();
      const std::size_t room = std::max(kOutStep, ZSTD_CStreamOutSize());
      out.resize(before + room);
      ZSTD_outBuffer output{out.data() + before, room, 0};
      const std::size_t left = ZSTD_compressStream2(cctx_, &output, &input, mode);
      // Trimmed before the error check, so `out` holds no filler bytes even on failure.
      out.resize(before + output.pos);
      if (ZSTD_isError(left)) return utils::Error::New(std::string("zstd: ") + ZSTD_getErrorName(left));
      // Continuing is done once all input is taken; ending once nothing is left to flush.
      if (mode == ZSTD_e_continue ? input.pos == input.size : left == 0) return {};
    }
  }

  // A failed creation leaves null here, which open() reports.
  ZSTD_CCtx* cctx_ = ZSTD_createCCtx();
};

class Identity final : public Compressor {
 public:
  utils::Error Add(std::string_view in, std::string& out) override {
    out.append(in);
    return {};
  }
  utils::Error Finish(std::string&) override { return {}; }
};

// Works on the concrete type because open() is not part of the Compressor interface.
template <class C>
utils::Result<std::unique_ptr<Compressor>> opened(std::optional<std::size_t> size) {
  auto c = std::make_unique<C>();
  if (auto err = c->open(size)) return {nullptr, err};
  return {std::move(c), {}};
}

}  // namespace

utils::Result<std::unique_ptr<Compressor>> Compressor::Open(Encoding encoding, std::optional<std::size_t> size) {
  switch (encoding) {
    case Encoding::Gzip:
      return opened<Gzip>(size);
    case Encoding::Zstd:
      return opened<Zstd>(size);
    case Encoding::Identity:
      break;
  }
  return {std::make_unique<Identity>(), {}};
}

utils::Result<std::string> Compress(Encoding encoding, std::string_view body) {
  auto c = Compressor::Open(encoding, body.size());
  if (c.err) return {{}, c.err};
  std::string out;
  if (auto err = c.value->Add(body, out)) return {{}, err};
  if (auto err = c.value->Finish(out)) return {{}, err};
  return {std::move(out), {}};
}

}  // namespace corvane::exposition
