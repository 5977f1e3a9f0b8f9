// The browser tab icon served on "/favicon.ico": a 32×32 Windows icon in
// one colour, its shape drawn by the alpha channel. It is drawn once, at
// start-up, from the shapes in favicon.cpp.
#pragma once

#include <string>

#include "server/http.h"

namespace corvane::server {

// The icon file: ICO header, one directory entry, a 32-bit bitmap of 32×32
// pixels (bottom row first) and an all-zero mask; 4286 bytes.
std::string drawFavicon();

struct favicon {
  std::string body = drawFavicon();

  HttpResponse Serve(const HttpRequest& r) const;
};

}  // namespace corvane::server
