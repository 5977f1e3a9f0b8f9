// An HTTP server on a free loopback port, served from a thread of its own,
// for the engine's tests; closed when the object goes.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/http_server.h"
#include "server/web_access.h"
#include "webconfig/watcher.h"

namespace corvane::testing {

class Running {
 public:
  explicit Running(server::RouteTable routes, server::HttpLimits limits = {}, std::string address = "127.0.0.1:0",
                   std::shared_ptr<webconfig::Watcher> web = nullptr)
      : Running(std::move(routes), server::ListenOn{{std::move(address)}, {}}, limits, std::move(web)) {}
  Running(server::RouteTable routes, server::ListenOn where, server::HttpLimits limits = {},
          std::shared_ptr<webconfig::Watcher> web = nullptr)
      : server_(std::make_unique<server::HttpServer>(std::move(where), std::move(routes), limits,
                                                     server::WebPolicy(std::move(web)))) {
    auto err = server_->Listen();
    if (err) throw std::runtime_error(err.text());
    thread_ = std::thread([this] { result_ = server_->Serve(); });
  }
  ~Running() {
    server_->Close();
    thread_.join();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  server::HttpServer& server() { return *server_; }
  std::uint16_t port() const { return server_->Port(); }
  // Waits for Serve to return; its result.
  utils::Error joinServe() {
    thread_.join();
    thread_ = std::thread([] {});
    return result_;
  }

 private:
  std::unique_ptr<server::HttpServer> server_;
  std::thread thread_;
  utils::Error result_;
};

}  // namespace corvane::testing
