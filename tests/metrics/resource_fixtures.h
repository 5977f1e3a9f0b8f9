// Small resource documents and log checks shared by the primitive, group and
// clone step tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logger/capture.h"
#include "metrics/decode/crm_mon_struct.h"

namespace corvane::metrics::testing {

// A started, active, managed resource listed on `nodes`.
inline ResourceStruct running(std::string id, std::vector<std::string> nodes,
                              std::string agent = "ocf::heartbeat:IPaddr2") {
  ResourceStruct r;
  r.ID = std::move(id);
  r.ResourceAgent = std::move(agent);
  r.Role = "Started";
  r.Active = true;
  r.Managed = true;
  for (auto& n : nodes) {
    r.Node.emplace_back();
    r.Node.back().Name = std::move(n);
  }
  return r;
}

// A stopped instance: listed on no node.
inline ResourceStruct stopped(std::string id, std::string agent = "ocf::heartbeat:IPaddr2") {
  ResourceStruct r = running(std::move(id), {}, std::move(agent));
  r.Role = "Stopped";
  r.Active = false;
  return r;
}

// Expects the field to be there with this kind and text form.
inline void expectField(const logger::CapturedRecord& r, std::string_view key, logger::Kind kind,
                        std::string_view text) {
  const logger::CapturedField* f = r.field(key);
  ASSERT_NE(f, nullptr) << r.message << ": no field " << key;
  EXPECT_EQ(f->kind, kind) << r.message << ": kind of " << key;
  EXPECT_EQ(f->text, text) << r.message << ": " << key;
}

// Expects `key` with an ordinary integer value.
inline void expectInt(const logger::CapturedRecord& r, std::string_view key, int value) {
  expectField(r, key, logger::Kind::Int, std::to_string(value));
}

// The messages of every record at `level`, in order.
inline std::vector<std::string> messagesAt(const logger::Capture& cap, logger::Level level) {
  std::vector<std::string> out;
  for (const auto& r : cap.records())
    if (r.level == level) out.push_back(r.message);
  return out;
}

}  // namespace corvane::metrics::testing
