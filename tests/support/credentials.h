// The credentials the basic authentication tests share: the password
// "secret" and the user alice who logs in with it.
#pragma once

namespace corvane::support {

// bcrypt of "secret" at cost 4, the lowest the format allows, so that every
// check of it stays quick.
inline constexpr const char* kSecretHash = "$2b$04$F/6cdF4vH9qUWgf1j9J05e5usU6eHG/46eL8Xa.yB7TdfckH.BM2i";

// The request header line that carries alice:secret.
inline constexpr const char* kAliceAuthorization = "Authorization: Basic YWxpY2U6c2VjcmV0\r\n";

}  // namespace corvane::support
