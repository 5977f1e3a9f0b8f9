// JsonObject: writes the small flat JSON bodies of the HTTP front end,
// compact, keys in insertion order, strings escaped so the body is safe to
// embed in HTML ("<", ">", "&", U+2028 and U+2029 as \u escapes).
#pragma once

#include <string>
#include <string_view>

namespace corvane::server {

// A JSON string literal, quotes included. Invalid UTF-8 bytes become \ufffd.
std::string quoteJsonString(std::string_view s);

class JsonObject {
 public:
  JsonObject& add(std::string_view key, std::string_view value);
  JsonObject& add(std::string_view key, int value);
  // The compact object, without a line end.
  std::string str() const;

 private:
  void key(std::string_view k);
  std::string members_;
};

}  // namespace corvane::server
